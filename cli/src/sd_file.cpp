#include "sd_file.h"

#include "files.h"
#include "text/text.h"

namespace kelvane_cli {

namespace text = kelvane::text;

namespace {

// ASCII white space as text::is_white_space has it (tab to CR, space).
bool ascii_white(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_separator(std::string_view line) { return text::trim(line) == "$$$$"; }

}  // namespace

void RecordCounter::Lines::feed(std::string_view piece) {
  for (;;) {
    const std::size_t at = piece.find(end);
    const std::string_view part = piece.substr(0, at);
    // A line is decided at its first ASCII character that is neither white
    // space nor "$"; until then (and for other bytes, which may be part of
    // a white-space character) it is kept.
    if (!filled) {
      std::size_t k = 0;
      while (k < part.size()) {
        const auto c = static_cast<unsigned char>(part[k]);
        if (c < 0x80 && !ascii_white(c) && c != '$') break;
        ++k;
      }
      if (k < part.size()) {
        filled = true;
        line.clear();
      } else {
        line.append(part);
      }
    }
    if (at == std::string_view::npos) return;
    end_line();
    piece.remove_prefix(at + 1);
  }
}

void RecordCounter::Lines::end_line() {
  if (!filled && is_separator(line)) {
    records += record ? 1 : 0;
    record = false;
  } else if (filled || !text::is_blank(line)) {
    record = true;
  }
  line.clear();
  filled = false;
}

void RecordCounter::feed(std::string_view piece) {
  saw_lf = saw_lf || piece.find('\n') != std::string_view::npos;
  lf.feed(piece);
  // Lines end at CR only in a text without any LF.
  if (!saw_lf) cr.feed(piece);
}

std::size_t RecordCounter::finish() {
  Lines& used = saw_lf ? lf : cr;
  used.end_line();
  return used.records + (used.record ? 1 : 0);
}

std::size_t count_records(std::string_view text) {
  RecordCounter counter;
  counter.feed(text);
  return counter.finish();
}

std::string_view first_record(std::string_view text) {
  const char end = text.find('\n') == std::string_view::npos ? '\r' : '\n';
  std::size_t start = 0;
  for (std::size_t index = 0; start < text.size(); ++index) {
    const std::size_t at = text.find(end, start);
    if (at == std::string_view::npos) break;
    if (index >= 4 && is_separator(text.substr(start, at - start))) return text.substr(0, at + 1);
    start = at + 1;
  }
  return text;
}

std::expected<FirstRecord, std::string> read_first_record(const std::filesystem::path& path) {
  FirstRecord out;
  RecordCounter counter;
  bool cut = false;  // the record's end is found: later pieces are only counted
  std::size_t start = 0, index = 0;  // the next line of `out.text` to look at
  auto read = read_in_pieces(path, [&](std::string_view piece) {
    counter.feed(piece);
    if (cut) return;
    out.text.append(piece);
    // Before the first LF the lines may yet end at CR.
    if (!counter.saw_lf) return;
    for (std::size_t at; (at = out.text.find('\n', start)) != std::string::npos; start = at + 1, ++index) {
      if (index >= 4 && is_separator(std::string_view(out.text).substr(start, at - start))) {
        out.text.resize(at + 1);
        cut = true;
        return;
      }
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (!cut) out.text.resize(first_record(out.text).size());
  out.records = counter.finish();
  return out;
}

}  // namespace kelvane_cli
