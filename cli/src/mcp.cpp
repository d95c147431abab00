/*
 * Serves JSON-RPC requests from a stream, one per line: serve_mcp reads a line, mcp_answer guards
 * and parses it, dispatch picks the method, and call_tool runs the tool. Failures travel on two
 * levels. A line that cannot be parsed or an unknown method becomes a JSON-RPC error, while a tool
 * that cannot do its work returns an ordinary result with isError set. The code here carries
 * nothing from one request to the next but the line buffer, so a tool call does not need an
 * earlier initialize.
 */
#include "mcp.h"

#include <cerrno>

#include "format.h"
#include "load.h"
#include "name.h"
#include "properties.h"
#include "run.h"
#include "screen.h"
#include "text/text.h"
#include "write.h"

namespace kelvane_cli {

namespace {

using nlohmann::json;

// Used when the client states no protocolVersion as text; a version it does state is echoed back
// unchanged.
constexpr std::string_view kDefaultProtocol = "2024-11-05";

// A member of an object, or nothing when `v` is no object or lacks it.
const json* member(const json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find(key);
  // The pointer aims into `v`, so it holds only while `v` is alive and unchanged.
  return it == v.end() ? nullptr : &*it;
}

// A text member, or nothing when it is absent or of another type.
std::optional<std::string> text_member(const json& v, const char* key) {
  const json* m = member(v, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// An empty description is left out of the schema rather than sent as an empty text.
json string_schema(std::string_view description) {
  json s = json::object();
  s["type"] = "string";
  if (!description.empty()) s["description"] = description;
  return s;
}

// `required` is an array of names that should be keys of `properties`; the two are not compared
// here, so the caller keeps them in step.
json tool(std::string_view name, std::string_view description, json properties, json required) {
  json schema = json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  schema["required"] = std::move(required);
  json t = json::object();
  t["name"] = name;
  t["description"] = description;
  t["inputSchema"] = std::move(schema);
  return t;
}

// Whether brackets nest deeper than `limit` anywhere outside strings.
bool nests_deeper_than(std::string_view s, std::size_t limit) {
  // This scans raw text ahead of the parser, so it has to cope with malformed JSON. It does not
  // match bracket kinds; it only tracks depth.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets after it still count as text.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 2, "[[]]" peaks at 2 and passes, while "[[[" returns here at its third
      // bracket.
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // An unmatched closer leaves the depth at 0, because the unsigned counter would wrap around
      // below it.
      --depth;
    }
  }
  return false;
}

// The id goes back as the client sent it, whatever its type, so that the client can pair the
// answer with its request.
json result(const json& id, json value) {
  json r = json::object();
  r["id"] = id;
  r["jsonrpc"] = "2.0";
  r["result"] = std::move(value);
  return r;
}

// An error answer carries "error" in place of "result"; a response holds one or the other.
json error(const json& id, int code, std::string message) {
  json e = json::object();
  e["code"] = code;
  e["message"] = std::move(message);
  json r = json::object();
  r["error"] = std::move(e);
  r["id"] = id;
  r["jsonrpc"] = "2.0";
  return r;
}

// The id is null because a line that was not parsed has no id to echo.
std::string parse_error() { return kelvane::text::json_compact(error(nullptr, -32700, "Parse error")); }

json initialize(const json& params) {
  json info = json::object();
  info["name"] = "kelvane";
  info["version"] = "0.1.0";
  json capabilities = json::object();
  capabilities["tools"] = json::object();
  json r = json::object();
  r["capabilities"] = std::move(capabilities);
  r["protocolVersion"] = text_member(params, "protocolVersion").value_or(std::string(kDefaultProtocol));
  r["serverInfo"] = std::move(info);
  return r;
}

// Method names are compared exactly, case included. Exceptions are left to mcp_answer, which turns
// them into an internal error for the same id.
json dispatch(const json& id, std::string_view method, const json& params) {
  if (method == "ping") return result(id, json::object());
  if (method == "initialize") return result(id, initialize(params));
  if (method == "tools/list") {
    json r = json::object();
    r["tools"] = mcp_tools();
    return result(id, std::move(r));
  }
  if (method == "tools/call") {
    const std::string name = text_member(params, "name").value_or("");
    const json* arguments = member(params, "arguments");
    // Absent arguments become an empty object, so the tool itself reports what it lacks: "name"
    // then answers "No structure was given."
    return result(id, call_tool(name, arguments ? *arguments : json::object()));
  }
  return error(id, -32601, "Method not found: " + std::string(method));
}

// A tool result with the notes of the reading after its text.
json noted(json result, const Notes& notes) {
  // `result` must come from tool_text: the notes are appended to its content array, which keeps
  // the tool's own text first and leaves isError as it was.
  for (const std::string& note : notes) {
    json item = json::object();
    item["text"] = "note: " + note;
    item["type"] = "text";
    result["content"].push_back(std::move(item));
  }
  return result;
}

// The target format is settled before the structure is read, so a bad "to" is reported even when
// the structure is unreadable as well.
json convert_tool(const json& arguments) {
  const std::string to = text_member(arguments, "to").value_or("");
  const std::optional<Format> format = format_from_name(to);
  // An empty optional equals neither format, so an unknown name passes this test and gets its own
  // message below.
  if (format == Format::Cdx || format == Format::Container)
    return tool_text("That format is binary; ask for a text format.", true);
  if (!format) return tool_text("Unknown format: " + to, true);
  Notes notes;
  auto doc = load_structure(arguments, &notes);
  if (!doc) return tool_text(doc.error(), true);
  // The writer is handed the list the loader has already filled, and a failed write still returns
  // those notes beside its error.
  auto bytes = write(*doc, *format, "Untitled", &notes);
  if (!bytes) return noted(tool_text(bytes.error(), true), notes);
  return noted(tool_text(kelvane::text::lossy(*bytes), false), notes);
}

// Reads one line into `line` without its "\n"; false at end of input or on
// a read error with nothing read. `too_long` is set, and the rest of the
// line dropped, once it passes kMcpMaxLine bytes.
bool read_line(std::FILE* in, std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  // Tells a last line without "\n", which is still returned, from the end of input, where nothing
  // was read.
  bool any = false;
  for (;;) {
    // No lock is taken for each byte, so no other thread may use `in` during the read.
    const int c = getc_unlocked(in);
    if (c == EOF) {
      // A signal can interrupt a blocked read. That is not the end of input: the error flag is
      // cleared and reading goes on, with the bytes so far kept.
      if (std::ferror(in) && errno == EINTR) {
        std::clearerr(in);
        continue;
      }
      return any;
    }
    any = true;
    if (c == '\n') return true;
    // The rest of an overlong line is still consumed up to its "\n", so the next call starts at a
    // fresh line.
    if (too_long) continue;
    // A line of exactly kMcpMaxLine bytes is accepted; one byte more trips the limit.
    if (line.size() >= kMcpMaxLine) {
      too_long = true;
      line.clear();
      continue;
    }
    line.push_back(static_cast<char>(c));
  }
}

}  // namespace

// The tool names must match those call_tool compares with, and the property names those the tools
// read from their arguments, or clients would be offered something the server does not answer.
json mcp_tools() {
  const json structure = string_schema("The structure: SMILES, a molfile, CDXML, MRV, CML or XYZ text.");
  const json from = string_schema("Its format (smi, mol, cdxml, mrv, cml, xyz); read from the text when left out.");
  // Builds a fresh object on each call, so one can be moved into each tool and convert can add
  // "to" to its own without changing the others.
  const auto reading = [&] {
    json p = json::object();
    p["structure"] = structure;
    p["from"] = from;
    return p;
  };
  json convert_props = reading();
  convert_props["to"] = string_schema("smi, mol, cdxml, mrv, cml, xyz or pdb.");
  json screen_props = json::object();
  screen_props["smiles"] = string_schema("");

  json tools = json::array();
  tools.push_back(tool("convert", "Convert a structure between formats with Kelvane's engine, offline.",
                       std::move(convert_props), json::array({"structure", "to"})));
  tools.push_back(tool("name",
                       "The systematic IUPAC name Kelvane works out from the structure, or the reason it will not "
                       "give one.",
                       reading(), json::array({"structure"})));
  tools.push_back(tool("properties",
                       "Formula, exact and average mass, and descriptors, as Kelvane's Compound info shows them.",
                       reading(), json::array({"structure"})));
  tools.push_back(tool("check",
                       "Every problem Kelvane's editor would flag in the structure (valence, charge, stereo).",
                       reading(), json::array({"structure"})));
  tools.push_back(tool("screen",
                       "Kelvane's safety screening of a structure as a synthesis target (CWC, Australia Group, "
                       "controlled substances).",
                       std::move(screen_props), json::array({"smiles"})));
  return tools;
}

json tool_text(std::string_view text, bool is_error) {
  json item = json::object();
  item["text"] = text;
  item["type"] = "text";
  json r = json::object();
  // The array call is spelled out because bare braces around a single json value can be taken as a
  // copy of that value instead of a list of one.
  r["content"] = json::array({std::move(item)});
  r["isError"] = is_error;
  return r;
}

std::expected<kelvane::Document, std::string> load_structure(const json& arguments, Notes* notes) {
  const std::string structure = text_member(arguments, "structure").value_or("");
  if (kelvane::text::is_blank(structure)) return std::unexpected(std::string("No structure was given."));
  Format format;
  // A "from" given as text decides the format without a look at the content. One of another type
  // counts as absent, and the format is then sniffed.
  if (const auto from = text_member(arguments, "from")) {
    const std::optional<Format> named = format_from_name(*from);
    if (!named) return std::unexpected("Unknown format: " + *from);
    format = *named;
  } else {
    format = format_sniff(structure);
  }
  return load(structure, format, notes);
}

// An unknown tool name is answered as a tool result marked as an error, not as a JSON-RPC error.
// The screen tool takes its SMILES text directly, bypassing load_structure, so it has no reader's
// notes to add.
json call_tool(std::string_view name, const json& arguments) {
  if (name == "convert") return convert_tool(arguments);
  if (name == "screen")
    return tool_text(kelvane::text::json_compact(screen(text_member(arguments, "smiles").value_or(""))), false);
  if (name == "name" || name == "properties" || name == "check") {
    Notes notes;
    auto doc = load_structure(arguments, &notes);
    if (!doc) return tool_text(doc.error(), true);
    if (name == "properties") return noted(tool_text(kelvane::text::json_compact(properties(*doc)), false), notes);
    if (name == "check") return noted(tool_text(kelvane::text::json_compact(check(*doc).first), false), notes);
    // Qualified because the parameter `name` hides the function of that name.
    auto named = kelvane_cli::name(*doc);
    return noted(named ? tool_text(*named, false) : tool_text(named.error(), true), notes);
  }
  return tool_text("Unknown tool: " + std::string(name), true);
}

std::optional<std::string> mcp_answer(std::string_view line) {
  if (kelvane::text::is_blank(line)) return std::nullopt;
  // Both limits are tested before parsing, so an oversized or very deep line never becomes a json
  // value.
  if (line.size() > kMcpMaxLine || nests_deeper_than(line, kMcpMaxDepth)) return parse_error();
  const std::optional<json> request = kelvane::text::parse_json(line);
  if (!request) return parse_error();
  const json* id = member(*request, "id");
  // Without an id the method is not run at all. A JSON array ends here too, since member finds
  // nothing in it, while an explicit "id": null is present and gets an answer.
  if (!id) return std::nullopt;
  const std::string method = text_member(*request, "method").value_or("");
  const json* params = member(*request, "params");
  try {
    return kelvane::text::json_compact(dispatch(*id, method, params ? *params : json::object()));
  } catch (const std::exception&) {
    // Every member is type-checked before use; should a library call throw
    // anyway, the request still gets its one answer.
    return kelvane::text::json_compact(error(*id, -32603, "Internal error"));
  }
}

void serve_mcp(std::FILE* in, std::FILE* out) {
  std::string line;
  bool too_long = false;
  while (read_line(in, line, too_long)) {
    // Accepts lines ending in "\r\n". The line is empty after an overlong read, hence the test
    // before back().
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::optional<std::string> answer;
    if (too_long) {
      answer = parse_error();
    } else {
      // Text that is not UTF-8 ends the session without an answer, unlike a line that merely fails
      // to parse.
      if (!kelvane::text::valid_utf8(line)) return;
      answer = mcp_answer(line);
    }
    // One long line must not keep its buffer for the rest of the session.
    if (line.capacity() > (std::size_t{1} << 20)) std::string().swap(line);
    if (!answer) continue;
    answer->push_back('\n');
    std::fwrite(answer->data(), 1, answer->size(), out);
    // A client may wait for this answer before it sends more; left in the buffer, it could stall
    // both sides.
    std::fflush(out);
  }
}

}  // namespace kelvane_cli
