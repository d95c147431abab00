#include "sd_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "text/text.h"

namespace kelvane_cli {
namespace {

using testing::TempDir;
namespace text = kelvane::text;

// The plain procedure over the whole text: split it into lines, count the
// stretches between "$$$$" lines that hold more than white space, and end
// the first record at the first "$$$$" line from line 4 on.
std::size_t records_by_lines(std::string_view t) {
  std::size_t records = 0;
  bool filled = false;
  for (const std::string_view line : text::lines(t)) {
    if (text::trim(line) == "$$$$") {
      records += filled ? 1 : 0;
      filled = false;
    } else if (!text::is_blank(line)) {
      filled = true;
    }
  }
  return records + (filled ? 1 : 0);
}

std::string first_by_lines(std::string_view t) {
  const std::vector<std::string_view> ls = text::lines(t);
  for (std::size_t i = 4; i < ls.size(); ++i)
    if (text::trim(ls[i]) == "$$$$") {
      // Up to the end of that line, with its line end.
      const std::size_t end = static_cast<std::size_t>(ls[i].data() - t.data()) + ls[i].size();
      const std::size_t sep = t.find(t.find('\n') == std::string_view::npos ? '\r' : '\n', end);
      return std::string(sep == std::string_view::npos ? t : t.substr(0, sep + 1));
    }
  return std::string(t);
}

// Line ends and separators as files have them: CR LF, CR alone, "$$$$" among
// blanks, empty records, a last record without its "$$$$", bytes that are
// no UTF-8, a "$$$$" in the header, white space that is not ASCII.
std::vector<std::pair<std::string, std::string>> texts() {
  const std::string three = testing::fixture("molfile/three_records_rdkit.sdf");
  const auto replaced = [](std::string s, std::string_view from, std::string_view to) {
    std::string out;
    for (std::size_t pos = 0, at; pos <= s.size(); pos = at + from.size()) {
      at = s.find(from, pos);
      out.append(s, pos, at == std::string::npos ? std::string::npos : at - pos);
      if (at == std::string::npos) break;
      out += to;
    }
    return out;
  };
  return {
      {"as written", three},
      {"CR LF", replaced(three, "\n", "\r\n")},
      {"CR alone", replaced(three, "\n", "\r")},
      {"padded separators", replaced(three, "$$$$\n", " \t$$$$  \n")},
      {"empty records", replaced(three, "$$$$\n", "$$$$\n\n  \n$$$$\n")},
      {"no final separator", three.substr(0, three.rfind("$$$$"))},
      {"invalid bytes", replaced(three, "RDKit", "\xff\xfeRDKit")},
      {"separator in the header", "$$$$\n" + three},
      {"non-ASCII blank line", replaced(three, "$$$$\n", "$$$$\n\xc2\xa0\xe3\x80\x80\n$$$$\n")},
      {"five dollars", replaced(three, "$$$$\n", "$$$$$\n")},
      {"one molfile", three.substr(0, three.find("$$$$"))},
      {"empty", ""},
  };
}

TEST(SdFile, CountAndFirstRecordAsThePlainProcedureGivesThem) {
  ASSERT_EQ(records_by_lines(texts().front().second), 3u);
  for (const auto& [what, t] : texts()) {
    SCOPED_TRACE(what);
    const std::size_t want = records_by_lines(t);
    EXPECT_EQ(count_records(t), want);
    EXPECT_EQ(std::string(first_record(t)), first_by_lines(t));
    // In pieces of any size, lines and characters cut anywhere.
    for (const std::size_t size : {1u, 2u, 3u, 5u, 64u}) {
      RecordCounter counter;
      for (std::size_t at = 0; at < t.size(); at += size) counter.feed(std::string_view(t).substr(at, size));
      EXPECT_EQ(counter.finish(), want) << size;
    }
  }
}

TEST(SdFile, AFileGivesItsFirstRecordAndCount) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> cases = texts();
  // Larger than one piece read from the file, with a record across pieces.
  std::string many;
  for (int k = 0; many.size() < 300000; ++k) many += testing::fixture("molfile/three_records_rdkit.sdf");
  cases.emplace_back("many records", many);
  for (const auto& [what, t] : cases) {
    SCOPED_TRACE(what);
    const auto read = read_first_record(dir.put("in.sdf", t));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->text, first_by_lines(t));
    EXPECT_EQ(read->records, records_by_lines(t));
  }
  EXPECT_FALSE(read_first_record(dir.path / "missing.sdf"));
}

}  // namespace
}  // namespace kelvane_cli
