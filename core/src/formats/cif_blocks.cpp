#include "formats/cif_blocks.h"

#include <cmath>
#include <utility>

#include "text/text.h"

namespace kelvane::formats::cif {

namespace {

bool starts_with_lower(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) return false;
  return text::ascii_lower(s.substr(0, lower_prefix.size())) == lower_prefix;
}

bool is_loop_word(std::string_view t) { return t.size() == 5 && starts_with_lower(t, "loop_"); }

// Turns the token stream into blocks as it comes, so that no token list is
// held beside the blocks.
class Builder {
 public:
  void token(std::string t) {
    switch (state_) {
      case State::Value:
        current().values.insert_or_assign(std::move(tag_), std::move(t));
        state_ = State::Normal;
        return;
      case State::LoopTags:
        if (t.starts_with('_')) {
          loop_.tags.push_back(text::ascii_lower(t));
          return;
        }
        state_ = State::LoopValues;
        [[fallthrough]];
      case State::LoopValues:
        if (t.starts_with('_') || is_loop_word(t) || starts_with_lower(t, "data_")) {
          end_loop();
          break;  // the token that ended the loop is read as any other
        }
        if (!loop_.tags.empty()) {
          if (row_.empty()) row_.reserve(loop_.tags.size());
          row_.push_back(std::move(t));
          if (row_.size() == loop_.tags.size()) loop_.rows.push_back(std::exchange(row_, {}));
        }
        return;
      case State::Normal: break;
    }
    if (t.starts_with("data_") || t.starts_with("DATA_")) {
      blocks_.push_back(Block{t.substr(5), {}, {}});
    } else if (is_loop_word(t)) {
      loop_ = Loop{};
      row_.clear();
      state_ = State::LoopTags;
    } else if (t.starts_with('_')) {
      tag_ = text::ascii_lower(t);
      state_ = State::Value;
    }
  }

  std::vector<Block> finish() && {
    if (state_ == State::Value) current().values.insert_or_assign(std::move(tag_), std::string());
    if (state_ == State::LoopTags || state_ == State::LoopValues) end_loop();
    return std::move(blocks_);
  }

 private:
  enum class State { Normal, Value, LoopTags, LoopValues };

  Block& current() {
    if (blocks_.empty()) blocks_.emplace_back();
    return blocks_.back();
  }

  // An incomplete last row is set aside, and a loop without tags dropped.
  void end_loop() {
    state_ = State::Normal;
    loop_.incomplete = std::exchange(row_, {});
    if (!loop_.tags.empty()) current().loops.push_back(std::move(loop_));
    loop_ = Loop{};
  }

  std::vector<Block> blocks_;
  State state_ = State::Normal;
  std::string tag_;
  Loop loop_;
  std::vector<std::string> row_;
};

// Where a quoted token that opens just before `pos` ends: the position of its
// closing quote, which must be followed by white space or the line's end
// (so O'Brien inside single quotes stays one value); the line's end when
// there is none.
std::size_t closing_quote(std::string_view line, std::size_t pos, char32_t quote) {
  while (pos < line.size()) {
    const std::size_t at = pos;
    if (text::next_char(line, pos) != quote) continue;
    std::size_t after = pos;
    if (pos == line.size() || text::is_white_space(text::next_char(line, after))) return at;
  }
  return line.size();
}

// Where a bare token that starts at `pos` ends: at the next white space.
std::size_t bare_end(std::string_view line, std::size_t pos) {
  while (pos < line.size()) {
    const std::size_t at = pos;
    if (text::is_white_space(text::next_char(line, pos))) return at;
  }
  return line.size();
}

// The tokens of one ordinary line (not a text field).
template <typename Sink>
void scan_line(std::string_view line, Sink&& sink) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = pos;
    const char32_t c = text::next_char(line, pos);
    if (text::is_white_space(c)) continue;
    if (c == '#') return;
    if (c == '\'' || c == '"') {
      const std::size_t end = closing_quote(line, pos, c);
      sink(std::string(line.substr(pos, end - pos)));
      // Scanning goes on after the closing quote.
      pos = end == line.size() ? end : end + 1;
      continue;
    }
    pos = bare_end(line, start);
    sink(std::string(line.substr(start, pos - start)));
  }
}

// The value of a coefficient such as "2", "0.5" or "1/2".
std::optional<double> coefficient(std::string_view s) {
  const std::size_t slash = s.find('/');
  if (slash == std::string_view::npos) return text::parse_f64(s);
  const std::optional<double> num = text::parse_f64(s.substr(0, slash));
  const std::optional<double> den = text::parse_f64(s.substr(slash + 1));
  // "1/0" names no number: taken, it would move every atom to infinity.
  if (!num || !den || *den == 0.0) return std::nullopt;
  return *num / *den;
}

bool is_coefficient_char(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '/'; }

// One part of an operation ("-x+1/2") as x, y, z coefficients and a
// translation; white space already removed.
std::optional<std::array<double, 4>> symop_row(std::string_view part) {
  std::array<double, 4> row{};
  std::size_t i = 0;
  while (i < part.size()) {
    double sign = 1.0;
    while (i < part.size() && (part[i] == '+' || part[i] == '-')) {
      if (part[i] == '-') sign = -sign;
      ++i;
    }
    const std::size_t start = i;
    while (i < part.size() && is_coefficient_char(part[i])) ++i;
    std::optional<double> coef;
    if (i > start) {
      coef = coefficient(part.substr(start, i - start));
      if (!coef) return std::nullopt;
    }
    if (i < part.size() && part[i] == '*') ++i;
    int column = -1;
    if (i < part.size()) {
      switch (part[i]) {
        case 'x': case 'X': column = 0; break;
        case 'y': case 'Y': column = 1; break;
        case 'z': case 'Z': column = 2; break;
        default: break;
      }
    }
    if (column >= 0) {
      ++i;
      row[static_cast<std::size_t>(column)] += sign * coef.value_or(1.0);
    } else if (coef) {
      row[3] += sign * *coef;
    } else {
      return std::nullopt;
    }
  }
  return row;
}

std::string without_white_space(std::string_view s) {
  std::string out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    if (!text::is_white_space(text::next_char(s, pos))) out += s.substr(start, pos - start);
  }
  return out;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<std::string_view> Block::get(std::string_view tag) const {
  const auto it = values.find(tag);
  if (it == values.end()) return std::nullopt;
  return std::string_view(it->second);
}

const Loop* Block::table(std::string_view tag) const {
  for (const Loop& loop : loops)
    for (const std::string& t : loop.tags)
      if (t == tag) return &loop;
  return nullptr;
}

std::vector<Block> blocks(std::string_view input) {
  Builder builder;
  const auto sink = [&](std::string t) { builder.token(std::move(t)); };
  const std::vector<std::string_view> lines = text::lines(input);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string_view line = lines[k];
    if (!line.starts_with(';')) {
      scan_line(line, sink);
      continue;
    }
    // A text field runs to the next line that starts with ";", which is
    // dropped whole, or to the end of the file.
    std::string field(line.substr(1));
    while (++k < lines.size() && !lines[k].starts_with(';')) {
      field += '\n';
      field += lines[k];
    }
    sink(std::move(field));
  }
  return std::move(builder).finish();
}

bool unstated(std::string_view s) {
  s = text::trim(s.substr(0, s.find('(')));
  return s.empty() || s == "." || s == "?";
}

std::optional<double> number(std::string_view s) {
  s = text::trim(s.substr(0, s.find('(')));
  if (unstated(s)) return std::nullopt;
  const std::optional<double> v = text::parse_f64(s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<Symop> symop(std::string_view s) {
  std::array<std::string_view, 3> parts;
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = s.find(',', start);
    if (count == parts.size()) return std::nullopt;
    parts[count++] = s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count != parts.size()) return std::nullopt;
  Symop op{};
  for (std::size_t r = 0; r < parts.size(); ++r) {
    const std::optional<std::array<double, 4>> row = symop_row(without_white_space(parts[r]));
    if (!row) return std::nullopt;
    op[r] = *row;
  }
  return op;
}

std::optional<std::map<std::string, double>> counts_of(std::string_view s) {
  const std::vector<std::string_view> words = text::split_white(s);
  if (words.empty()) return std::nullopt;
  std::map<std::string, double> counts;
  for (const std::string_view word : words) {
    std::size_t n = 0;
    while (n < word.size() && is_ascii_letter(word[n])) ++n;
    double count = 1.0;
    if (n < word.size()) {
      const std::optional<double> v = text::parse_f64(word.substr(n));
      if (!v || !std::isfinite(*v)) return std::nullopt;
      count = *v;
    }
    counts[std::string(word.substr(0, n))] += count;
  }
  return counts;
}

std::string hill_spaced(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i > 0 && s[i] >= 'A' && s[i] <= 'Z') out += ' ';
    out += s[i];
  }
  return out;
}

}  // namespace kelvane::formats::cif
