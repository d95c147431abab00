// SD files (molfile records, each ended by a "$$$$" line): the first record
// and the number of records, taken from a file without holding more of it
// than that record.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvane_cli {

// Counts the records of an SD text handed over in pieces of any size: the
// stretches between "$$$$" lines (trimmed) that hold more than white space.
// Lines end as text::lines ends them: at LF, or at CR in a text without LF.
// Only the line being read is kept, and only while it may still be blank or
// "$$$$".
struct RecordCounter {
  // One way of ending lines.
  struct Lines {
    char end = '\n';
    std::string line;   // the current line so far, while it is undecided
    bool filled = false;  // the current line holds more than white space and is no "$$$$"
    bool record = false;  // the current record holds a filled line
    std::size_t records = 0;

    void feed(std::string_view piece);
    void end_line();
  };
  Lines lf{'\n', {}, false, false, 0};
  Lines cr{'\r', {}, false, false, 0};
  bool saw_lf = false;

  void feed(std::string_view piece);
  // The count once the whole text was fed.
  std::size_t finish();
};

std::size_t count_records(std::string_view text);

// The first record of an SD text: everything up to and including the first
// "$$$$" line from line 4 on (lines 0 to 3 are the header and counts), or
// the whole text when there is none. The molfile reader stops within it,
// so it reads the record as it reads the whole text.
std::string_view first_record(std::string_view text);

struct FirstRecord {
  std::string text;          // as `first_record` gives it
  std::size_t records = 0;   // as `count_records` counts them
};

// Reads a file piece by piece, keeping only its first record, and counts
// its records on the way; the system's error text when it cannot be read.
// A file whose lines end in CR alone is held whole, since a later LF would
// end its lines differently.
std::expected<FirstRecord, std::string> read_first_record(const std::filesystem::path& path);

}  // namespace kelvane_cli
