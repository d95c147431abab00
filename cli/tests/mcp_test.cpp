/*
 * Checks a server that reads JSON-RPC requests one per line and writes its answers one per line,
 * mostly by comparing the output text exactly. The Mcp tests run serve_mcp inside the test process
 * over memory streams: call() builds a request line, serve() runs a script, and tool_answer()
 * unpacks a single tool result. The McpProcess tests start the built binary through Server and
 * talk to it over pipes, to see memory use, exit status and a closed output; they are compiled in
 * only when KELVANE_BINARY is defined. Expected texts are partly literal and partly computed with
 * the same library functions the tools report from, such as load, properties, check and screen.
 */
#include "mcp.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "load.h"
#include "name.h"
#include "properties.h"
#include "run.h"
#include "screen.h"
#include "temp_dir.h"
#include "text/text.h"
#include "write.h"

namespace kelvane_cli {
namespace {

using nlohmann::json;

// Runs the server over a script of request lines held in memory and returns
// everything it wrote.
std::string serve(const std::string& script) {
  std::string copy = script.empty() ? std::string("\n") : script;  // an empty memory stream cannot be opened
  // The stream reads straight from copy's storage, so copy has to outlive the fclose. The size
  // leaves out the terminating zero, which would otherwise reach the server as one more byte.
  std::FILE* in = ::fmemopen(copy.data(), copy.size(), "r");
  char* buf = nullptr;
  std::size_t len = 0;
  // open_memstream sets buf and len reliably only after a flush or close, so out is closed before
  // they are read. The buffer then belongs to this function, which copies it by length and frees
  // it.
  std::FILE* out = ::open_memstream(&buf, &len);
  EXPECT_NE(in, nullptr);
  EXPECT_NE(out, nullptr);
  if (!in || !out) return {};
  serve_mcp(in, out);
  std::fclose(in);
  std::fclose(out);
  std::string written(buf, len);
  std::free(buf);
  return written;
}

// Compact JSON writes line feeds inside strings as escapes, so a whole molfile in the arguments
// still makes a one-line request. The arguments are passed on as given and need not be an object,
// which lets cases send malformed ones.
std::string call(int id, const std::string& tool, const json& arguments) {
  json params = json::object();
  params["name"] = tool;
  params["arguments"] = arguments;
  json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", params}};
  return kelvane::text::json_compact(request) + "\n";
}

// The one tool result of a one-request script.
struct ToolAnswer {
  // Taken from the first content item. When the reply does not parse, both fields keep their
  // defaults, an empty text and no error.
  std::string text;
  bool is_error = false;
};
// Requires exactly one line: the first line feed must also be the last character. It also requires
// exactly one content item, so it suits only inputs that load without reader's notes; the notes
// test unpacks its replies itself.
ToolAnswer tool_answer(const std::string& tool, const json& arguments) {
  const std::string line = serve(call(1, tool, arguments));
  const auto reply = kelvane::text::parse_json(line);
  EXPECT_TRUE(reply && line.ends_with("\n") && line.find('\n') == line.size() - 1) << line;
  if (!reply) return {};
  const json& r = (*reply)["result"];
  EXPECT_EQ(r["content"].size(), 1u) << line;
  EXPECT_EQ(r["content"][0]["type"], "text") << line;
  return {r["content"][0]["text"].get<std::string>(), r["isError"].get<bool>()};
}

// Keys stand in alphabetical order because the JSON library keeps object keys sorted, and the
// exact comparisons here depend on that. The id is null even where the bad line seems to hold one.
// There is no line feed at the end, so callers add it where they need it.
constexpr std::string_view kParseError = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";

// A protocol version given as a string comes back as sent; a missing one, or the number 7, gets
// 2024-11-05. The initialized notification has no id and gets no answer, but the same method sent
// with id 7 is answered as an unknown method. Six lines therefore give five answers.
TEST(Mcp, Handshake) {
  const std::string script =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":"two","method":"ping"})"
      "\n"
      R"({"jsonrpc":"2.0","id":3,"method":"initialize"})"
      "\n"
      R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"protocolVersion":7}})"
      "\n"
      R"({"jsonrpc":"2.0","id":7,"method":"notifications/initialized"})"
      "\n";
  EXPECT_EQ(serve(script),
            R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18",)"
            R"("serverInfo":{"name":"kelvane","version":"0.1.0"}}})"
            "\n"
            R"({"id":"two","jsonrpc":"2.0","result":{}})"
            "\n"
            R"({"id":3,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05",)"
            R"("serverInfo":{"name":"kelvane","version":"0.1.0"}}})"
            "\n"
            R"({"id":4,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05",)"
            R"("serverInfo":{"name":"kelvane","version":"0.1.0"}}})"
            "\n"
            R"({"error":{"code":-32601,"message":"Method not found: notifications/initialized"},"id":7,)"
            R"("jsonrpc":"2.0"})"
            "\n");
}

// Pins the complete tools/list reply, so a change to a tool's order, description or schema has to
// be repeated here.
TEST(Mcp, ToolList) {
  const std::string structure =
      R"("structure":{"description":"The structure: SMILES, a molfile, CDXML, MRV, CML or XYZ text.","type":"string"})";
  // Listed as a property but in no tool's required list, so leaving it out stays valid.
  const std::string from =
      R"("from":{"description":"Its format (smi, mol, cdxml, mrv, cml, xyz); read from the text when left out.",)"
      R"("type":"string"})";
  // Builds the entry for the tools that take just a structure and an optional format: name,
  // properties and check. The properties come out as from, then structure, to match the sorted
  // keys.
  const auto reading = [&](std::string_view name, std::string_view description) {
    return R"({"description":")" + std::string(description) + R"(","inputSchema":{"properties":{)" + from + "," +
           structure + R"(},"required":["structure"],"type":"object"},"name":")" + std::string(name) + R"("})";
  };
  // The tools array keeps its own order, convert first and screen last; only object keys are
  // sorted. The entries for convert and screen are spelled out because convert adds a required
  // "to" and screen takes "smiles" instead of "structure".
  const std::string expected =
      R"({"id":1,"jsonrpc":"2.0","result":{"tools":[)"
      R"({"description":"Convert a structure between formats with Kelvane's engine, offline.","inputSchema":)"
      R"({"properties":{)" +
      from + "," + structure +
      R"(,"to":{"description":"smi, mol, cdxml, mrv, cml, xyz or pdb.","type":"string"}},)"
      R"("required":["structure","to"],"type":"object"},"name":"convert"},)" +
      reading("name",
              "The systematic IUPAC name Kelvane works out from the structure, or the reason it will not give one.") +
      "," +
      reading("properties", "Formula, exact and average mass, and descriptors, as Kelvane's Compound info shows them.") +
      "," + reading("check", "Every problem Kelvane's editor would flag in the structure (valence, charge, stereo).") +
      R"(,{"description":"Kelvane's safety screening of a structure as a synthesis target (CWC, Australia Group, )"
      R"(controlled substances).","inputSchema":{"properties":{"smiles":{"type":"string"}},"required":["smiles"],)"
      R"("type":"object"},"name":"screen"}]}})"
      "\n";
  EXPECT_EQ(serve(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                  "\n"),
            expected);
}

TEST(Mcp, ToolsWithGoodAndBadInput) {
  const std::string five_bonds = testing::fixture("cli/five_bonds.mol");
  // An empty fixture would make the convert case answer that no structure was given, which would
  // hide the real cause.
  ASSERT_FALSE(five_bonds.empty());
  // Computes the expected report by calling the library directly on the loaded structure, so the
  // case checks that the tool passes the report on unchanged and does not pin its values.
  const auto report_of = [](const std::string& smiles, auto report) {
    auto doc = load(smiles, Format::Smiles);
    EXPECT_TRUE(doc.has_value());
    return doc ? kelvane::text::json_compact(report(*doc)) : std::string();
  };
  struct Case {
    std::string tool;
    json arguments;
    // Empty together with is_error means that any message will do, as long as there is one.
    std::string text;
    bool is_error;
  };
  // Arguments that are missing or of the wrong type act as if left out: "to" given as 5 reads as
  // an empty format name, and "from" given as 3 still lets the format be read from the text. The
  // target format is checked before the structure, so a lone "to" of cdx is refused as binary and
  // not for want of a structure. A structure of only white space counts as none. Screening trims
  // its input and reports on an empty string without an error.
  const std::vector<Case> cases = {
      {"convert", {{"structure", "CCO"}, {"to", "smi"}}, "CCO\n", false},
      {"convert", {{"structure", "CCO"}, {"to", " .SMILES"}}, "CCO\n", false},
      {"convert", {{"structure", five_bonds}, {"to", "smi"}}, "C(C)(C)(C)(C)C\n", false},
      {"convert", {{"structure", "CCO"}, {"from", "smi"}, {"to", "xyz2"}}, "Unknown format: xyz2", true},
      {"convert", {{"structure", "CCO"}}, "Unknown format: ", true},
      {"convert", {{"structure", "CCO"}, {"to", 5}}, "Unknown format: ", true},
      {"convert", {{"to", "cdx"}}, "That format is binary; ask for a text format.", true},
      {"convert", {{"to", "kelvane"}}, "That format is binary; ask for a text format.", true},
      {"convert", {{"to", "mol"}}, "No structure was given.", true},
      {"convert", {{"structure", " \n "}, {"to", "mol"}}, "No structure was given.", true},
      {"convert", {{"structure", 5}, {"to", "mol"}}, "No structure was given.", true},
      {"convert", json("CCO"), "Unknown format: ", true},
      {"convert", {{"structure", "CCO"}, {"from", "nonsense"}, {"to", "mol"}}, "Unknown format: nonsense", true},
      {"convert", {{"structure", "C1CC"}, {"to", "mol"}}, "ring bond 1 was never closed", true},
      {"name", {{"structure", "CC(=O)O"}}, "acetic acid", false},
      {"name", {{"structure", "CC(=O)O"}, {"from", 3}}, "acetic acid", false},
      {"name", {{"structure", "[NH4+]"}}, "This carries a charge, and naming an ion needs its own nomenclature.", true},
      {"name", json::object(), "No structure was given.", true},
      {"name", {{"structure", "C1CC"}}, "ring bond 1 was never closed", true},
      {"properties", {{"structure", "CCO"}}, report_of("CCO", [](auto& d) { return properties(d); }), false},
      {"properties", {{"structure", "CCO"}, {"from", "cdxml"}}, "", true},
      {"properties", {{"structure", ""}}, "No structure was given.", true},
      {"check", {{"structure", "CC"}}, "[]", false},
      {"check", {{"structure", "CCO"}, {"from", "xyz2"}}, "Unknown format: xyz2", true},
      {"screen", {{"smiles", "CCO"}}, kelvane::text::json_compact(screen("CCO")), false},
      {"screen", {{"smiles", " ClCCSCCCl "}}, kelvane::text::json_compact(screen("ClCCSCCCl")), false},
      {"screen", json::object(), kelvane::text::json_compact(screen("")), false},
      {"screen", {{"smiles", json::array()}}, kelvane::text::json_compact(screen("")), false},
      {"frobnicate", {{"structure", "CCO"}}, "Unknown tool: frobnicate", true},
  };
  for (const Case& c : cases) {
    // Names the tool and arguments in a failure message, since the cases share the same checks.
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    const ToolAnswer a = tool_answer(c.tool, c.arguments);
    EXPECT_EQ(a.is_error, c.is_error);
    // A failed load says why in its own words; only its kind is fixed here.
    if (!c.text.empty() || !c.is_error) EXPECT_EQ(a.text, c.text);
    else EXPECT_FALSE(a.text.empty());
  }
  // A molfile comes back titled "Untitled"; findings do not make an error.
  const ToolAnswer mol = tool_answer("convert", {{"structure", "CCO"}, {"to", "mol"}});
  EXPECT_FALSE(mol.is_error);
  EXPECT_TRUE(mol.text.starts_with("Untitled\n")) << mol.text;
  EXPECT_TRUE(mol.text.ends_with("M  END\n")) << mol.text;
  const ToolAnswer checked = tool_answer("check", {{"structure", five_bonds}});
  EXPECT_FALSE(checked.is_error);
  const auto findings = kelvane::text::parse_json(checked.text);
  ASSERT_TRUE(findings && findings->is_array()) << checked.text;
  EXPECT_EQ(count_errors(checked.text).second, 1u) << checked.text;
}

// A tool that read a structure gives the reader's notes as further content
// after its text, which is the text the tool gives without them.
TEST(Mcp, ReadersNotesFollowTheToolText) {
  const std::string query = testing::fixture("molfile/query_bonds.mol");
  const std::string frames = testing::fixture("space/ethene_two_frames.xyz");
  // Checked before loading, so a missing fixture stops the test here and not in a puzzling
  // comparison further on.
  ASSERT_FALSE(query.empty());
  ASSERT_FALSE(frames.empty());
  const std::string carbons = testing::fixture("space/cyclohexane_carbons.xyz");
  auto query_doc = load(query, Format::Molfile);
  auto frames_doc = load(frames, Format::Xyz);
  // Collects what the reader says about this file, so the expected note for the refusal case
  // follows the reader's own wording.
  Notes carbon_notes;
  ASSERT_TRUE(query_doc && frames_doc && load(carbons, Format::Xyz, &carbon_notes));
  // The case below lists this note as the complete set, so a second one would make its count
  // wrong.
  ASSERT_EQ(carbon_notes.size(), 1u);
  // The notes follow the order of the lines in the file. The "note: " prefix is not part of the
  // reader's text: the carbon case adds it to the note that load returned.
  const std::vector<std::string> query_notes = {
      "note: line 9: bond type 5 (single or double) was read as a single bond",
      "note: line 10: bond type 6 (single or aromatic) was read as a single bond",
      "note: line 11: bond type 7 (double or aromatic) was read as a double bond",
      "note: line 12: bond type 8 (any bond) was read as a single bond"};
  const std::vector<std::string> frame_notes = {"note: This file holds 2 frames; the first was read."};
  struct Case {
    std::string tool;
    json arguments;
    std::string text;
    bool is_error;
    // What must follow the tool text, in this order and with the prefix. An empty list means the
    // text is the only content item.
    std::vector<std::string> notes;
  };
  // The molfile case writes with the title "Untitled" because that is the title the tool gives.
  // Where an input holds several structures, the result is that of the first: "CCO ethanol"
  // followed by "CC ethane" converts to CCO and carries a note that counts 2 SMILES.
  const std::vector<Case> cases = {
      {"convert", {{"structure", query}, {"to", "mol"}}, *write(*query_doc, Format::Molfile, "Untitled"), false,
       query_notes},
      {"convert", {{"structure", frames}, {"to", "smi"}}, "C=C\n", false, frame_notes},
      {"properties", {{"structure", frames}, {"from", "xyz"}}, kelvane::text::json_compact(properties(*frames_doc)),
       false, frame_notes},
      {"check", {{"structure", query}}, kelvane::text::json_compact(check(*query_doc).first), false, query_notes},
      {"name", {{"structure", frames}}, "ethene", false, frame_notes},
      {"name", {{"structure", query}}, "(2E)-pent-2-ene", false, query_notes},
      // A refusal after a reading with notes carries them too.
      {"name", {{"structure", carbons}}, "This has an isotope, a radical, or an R group on it, and none of those are "
       "named here.", true, {"note: " + carbon_notes.at(0)}},
      {"convert", {{"structure", "CCO"}, {"to", "smi"}}, "CCO\n", false, {}},
      {"convert", {{"structure", "CCO ethanol\nCC ethane\n"}, {"to", "smi"}}, "CCO\n", false,
       {"note: This file holds 2 SMILES; the first was read."}},
      {"name", {{"structure", testing::fixture("molfile/three_records_rdkit.sdf")}}, "ethanol", false,
       {"note: This file holds 3 records; the first was read."}},
  };
  for (const Case& c : cases) {
    // Cut to 60 characters because the arguments can hold a whole file.
    SCOPED_TRACE(c.tool + " " + c.arguments.dump().substr(0, 60));
    const std::string line = serve(call(1, c.tool, c.arguments));
    const auto reply = kelvane::text::parse_json(line);
    ASSERT_TRUE(reply) << line;
    const json& result = (*reply)["result"];
    EXPECT_EQ(result["isError"], c.is_error);
    const json& content = result["content"];
    // Stops the test on a wrong count, because the loop below indexes content by the number of
    // expected notes.
    ASSERT_EQ(content.size(), 1 + c.notes.size()) << line;
    EXPECT_EQ(content[0]["text"], c.text);
    for (std::size_t k = 0; k < c.notes.size(); ++k) {
      EXPECT_EQ(content[1 + k]["type"], "text");
      EXPECT_EQ(content[1 + k]["text"], c.notes[k]);
    }
  }
}

// The lines go to a single serve() run, so a line that stopped the server or drew an extra answer
// would shift or cut off the answers after it.
TEST(Mcp, BadLinesGetOneAnswerEachAndServingGoesOn) {
  // Balanced brackets, so only the nesting depth of 100000 is at fault. It must be answered as a
  // parse error and not exhaust the stack.
  const std::string deep_array = std::string(100000, '[') + std::string(100000, ']');
  // The same depth inside the id of an otherwise good request. The answer has a null id, since the
  // line as a whole is refused.
  const std::string deep_id = R"({"id":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"method":"ping"})";
  // Brackets inside a string are not nesting, so a depth check that merely counted characters
  // would wrongly refuse this line.
  const std::string deep_in_text =
      R"({"id":"t","method":"ping","params":{"s":")" + std::string(100000, '[') + R"("}})";
  // 10 << 20 is 10485760 characters of padding in a valid request, which must be read as one line
  // and answered normally.
  const std::string long_request =
      R"({"id":"long","method":"ping","params":{"pad":")" + std::string(10 << 20, 'x') + R"("}})";
  // Long, deep and never closed at once; it must still give one parse error and not one for each
  // piece read.
  const std::string long_junk(10 << 20, '{');
  struct Case {
    std::string line;
    std::string answer;  // empty: no answer at all
  };
  // Text that does not parse gets a parse error, and two objects on one line get a single one.
  // Valid JSON that is not an object, batch arrays included, gets no answer, and neither does an
  // object without an id. A null id counts as present, and ids of other types come back unchanged.
  // The "jsonrpc" member is not required, and a carriage return before the line feed is accepted.
  const std::vector<Case> cases = {
      {"not json", std::string(kParseError)},
      {R"({"id":1,"method":"ping")", std::string(kParseError)},
      {R"({"id":1} {"id":2})", std::string(kParseError)},
      {"[1,2]", ""},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", ""},
      {R"("ping")", ""},
      {"42", ""},
      {R"({"jsonrpc":"2.0","method":"ping"})", ""},
      {"", ""},
      {"   \t", ""},
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":{"a":[1]},"method":"ping"})", R"({"id":{"a":[1]},"jsonrpc":"2.0","result":{}})"},
      {R"({"id":true,"method":"ping"})", R"({"id":true,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":-1.5,"method":"ping"})", R"({"id":-1.5,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":2,"method":"ping"})"
       "\r",
       R"({"id":2,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":3,"method":5})", R"({"error":{"code":-32601,"message":"Method not found: "},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":4})", R"({"error":{"code":-32601,"message":"Method not found: "},"id":4,"jsonrpc":"2.0"})"},
      {R"({"id":5,"method":"tools/call","params":"convert"})",
       R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: ","type":"text"}],"isError":true}})"},
      {R"({"id":6,"method":"tools/call","params":{"name":["convert"],"arguments":{"to":"smi"}}})",
       R"({"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: ","type":"text"}],"isError":true}})"},
      {R"({"id":7,"method":"tools/call","params":{"name":"name","arguments":[1]}})",
       R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"No structure was given.","type":"text"}],)"
       R"("isError":true}})"},
      {R"({"id":8,"method":"tools/list","params":3})", ""},  // checked below: an answer of its own
      {deep_array, std::string(kParseError)},
      {deep_id, std::string(kParseError)},
      {deep_in_text, R"({"id":"t","jsonrpc":"2.0","result":{}})"},
      {long_request, R"({"id":"long","jsonrpc":"2.0","result":{}})"},
      {long_junk, std::string(kParseError)},
  };
  // Built side by side in case order, so the answers must come in the order of the requests.
  std::string script, expected;
  for (const Case& c : cases) {
    script += c.line + "\n";
    if (!c.answer.empty()) expected += c.answer + "\n";
    // This case has an empty answer in the table, but it does get one: the tool list, taken from
    // mcp_tools() so that its text stays pinned in the ToolList test alone.
    if (c.line.find(R"("id":8)") != std::string::npos)
      expected += R"({"id":8,"jsonrpc":"2.0","result":{"tools":)" + kelvane::text::json_compact(mcp_tools()) + "}}\n";
  }
  // The last line needs no line feed.
  script += R"({"id":"end","method":"ping"})";
  // An answer to this request shows that the server got through the lines before it.
  expected += R"({"id":"end","jsonrpc":"2.0","result":{}})"
              "\n";
  const std::string got = serve(script);
  // Compared line by line, so a failure shows the line and not 20 MB.
  const auto got_lines = kelvane::text::lines(got), want_lines = kelvane::text::lines(expected);
  // Equal counts are needed before the loop, which indexes both lists with the same i.
  ASSERT_EQ(got_lines.size(), want_lines.size());
  for (std::size_t i = 0; i < got_lines.size(); ++i) EXPECT_EQ(got_lines[i], want_lines[i]) << "answer " << i;
}

// Unlike a line that is merely bad JSON, one that is not UTF-8 gets no answer and ends the
// serving, so the request with id 2 stays unanswered.
TEST(Mcp, TextThatIsNotUtf8EndsTheServer) {
  EXPECT_EQ(serve("{\"id\":1,\"method\":\"ping\"}\n\xff\xfe\n{\"id\":2,\"method\":\"ping\"}\n"),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  // serve() turns this into one blank line, which draws no answer.
  EXPECT_EQ(serve(""), "");
}

#ifdef KELVANE_BINARY
// The server as a process, spoken to over pipes one request at a time.
struct Server {
  // Stays -1 when a pipe or the fork fails, so tests check that it is above 0 before using the
  // streams.
  pid_t pid = -1;
  std::FILE* to = nullptr;
  // Null once a test has closed it itself; finish() then neither reads nor closes it.
  std::FILE* from = nullptr;

  // The pipe named in carries requests to the child and out carries its answers back, so each side
  // keeps one end of each.
  Server() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid = ::fork();
    // The child moves its ends to standard input and output and closes the four originals. If it
    // kept in[1], its own input would never reach an end. Should the exec fail, _exit(127) leaves
    // without running the test program's exit handlers, and finish() would report 127.
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
      // Freed memory is reused at once, so resident size follows what is
      // really held, also under AddressSanitizer.
      std::string asan = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
      // Options already set in the environment are kept, with these added after them.
      if (const char* given = std::getenv("ASAN_OPTIONS")) asan = std::string(given) + ":" + asan;
      ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
      ::execl(KELVANE_BINARY, KELVANE_BINARY, "mcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends were closed just above. A copy of out[1] left open here would keep the read
    // in finish() from ever seeing the end of the output.
    to = ::fdopen(in[1], "w");
    from = ::fdopen(out[0], "r");
  }
  // Reads up to one line feed and drops it. The line must end in a line feed and be one the server
  // answers: after a notification, say, this would wait forever. The flush matters because a
  // stream on a pipe is buffered, and the server would otherwise wait for a request that never
  // left.
  std::string ask(const std::string& line) {
    std::fputs(line.c_str(), to);
    std::fflush(to);
    std::string answer;
    for (int c; (c = std::fgetc(from)) != EOF && c != '\n';) answer.push_back(static_cast<char>(c));
    return answer;
  }
  // Resident memory in kB, from the kernel's view of the process.
  long rss_kb() const {
    // Relies on Linux's /proc. The result is -1 when the file cannot be opened or has no such row,
    // so callers have to check for a positive value.
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return -1;
    char row[256];
    long kb = -1;
    // row + 6 skips the six characters of "VmRSS:"; strtol then passes over the blanks and stops
    // at the unit, so "VmRSS:   5120 kB" gives 5120.
    while (std::fgets(row, sizeof row, f))
      if (std::string_view(row).starts_with("VmRSS:")) kb = std::strtol(row + 6, nullptr, 10);
    std::fclose(f);
    return kb;
  }
  // Closes its input and returns the exit status.
  int finish() {
    // Closing the stream sends what is still buffered and gives the server its end of input, which
    // is what makes it exit. Nothing may be asked after this.
    std::fclose(to);
    std::string rest;
    // Read to the end before waiting for the process: a server blocked on a full pipe would never
    // exit, and waitpid would never return.
    if (from) {
      for (int c; (c = std::fgetc(from)) != EOF;) rest.push_back(static_cast<char>(c));
      std::fclose(from);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(rest, "") << "nothing but answers on standard output";
    // A process ended by a signal gives -1, so it cannot pass for a normal exit with status 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST(McpProcess, ThousandCallsWithoutGrowingMemory) {
  Server s;
  ASSERT_GT(s.pid, 0);
  const char* tools[] = {"convert", "name", "properties", "check", "screen"};
  // Goes through the five tools in turn, so 200 calls make 40 of each and 1000 make 200 of each.
  const auto round = [&](int n, int first_id) {
    for (int i = 0; i < n; ++i) {
      const std::string tool = tools[i % 5];
      // One set of arguments serves the five tools: screen reads smiles, the others read
      // structure, and convert also needs to. Members a tool does not use do no harm.
      json args = {{"structure", "CC(=O)Oc1ccccc1C(=O)O"}, {"smiles", "CC(=O)Oc1ccccc1C(=O)O"}, {"to", "mol"}};
      const std::string answer = s.ask(call(first_id + i, tool, args));
      // In a successful reply id is the first key in sorted order. The comma after the number
      // keeps id 100 from matching an answer to 1000.
      ASSERT_TRUE(answer.starts_with(R"({"id":)" + std::to_string(first_id + i) + ",")) << answer;
      ASSERT_NE(answer.find(R"("isError":false)"), std::string::npos) << answer;
    }
  };
  // A warm-up, so that memory taken once on first use is already counted in the starting figure.
  round(200, 0);
  const long before = s.rss_kb();
  round(1000, 1000);
  const long after = s.rss_kb();
  ASSERT_GT(before, 0);
  // Allows 8192 kB of growth over 1000 calls, so a steady loss of more than about 8 kB a call
  // fails.
  EXPECT_LT(after - before, 8 * 1024) << "resident kB before " << before << ", after " << after;
  EXPECT_EQ(s.finish(), 0);
}

// A client that stops reading does not kill the server: it reads on to the
// end of its input and exits normally.
TEST(McpProcess, ClosedOutputIsNotFatal) {
  // Set before the server starts. An ignored signal stays ignored through fork and exec, so the
  // child begins with it ignored too.
  const auto old = std::signal(SIGPIPE, SIG_IGN);  // this side writes to a server that might have died
  Server s;
  ASSERT_GT(s.pid, 0);
  // This was the only read end left open, so the server's later writes to its output fail.
  std::fclose(s.from);
  s.from = nullptr;
  // The requests are written without waiting for answers, so ask() cannot be used here; finish()
  // sends whatever is still buffered.
  for (int i = 0; i < 200; ++i) std::fputs(R"({"id":1,"method":"tools/list"})"
                                           "\n",
                                           s.to);
  EXPECT_EQ(s.finish(), 0);
  std::signal(SIGPIPE, old);
}

TEST(McpProcess, EndsCleanlyAtEndOfInput) {
  Server s;
  ASSERT_GT(s.pid, 0);
  // ask() drops the line feed, so the answer matches the constant as it stands. The ping after it
  // shows that the process goes on serving after a bad line.
  EXPECT_EQ(s.ask("not json\n"), kParseError);
  EXPECT_EQ(s.ask(R"({"id":1,"method":"ping"})"
                  "\n"),
            R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(s.finish(), 0);
}
#endif

}  // namespace
}  // namespace kelvane_cli
