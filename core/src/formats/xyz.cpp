#include "formats/xyz.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "formats/positions.h"
#include "text/text.h"

namespace kelvane::formats::xyz {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The leading ASCII letters as a symbol: "Cl2" and "CL" are chlorine.
std::optional<LabelElement> by_letters(std::string_view label) {
  std::size_t n = 0;
  while (n < label.size() && is_ascii_letter(label[n])) ++n;
  if (n == 0) return std::nullopt;
  std::string symbol = text::ascii_lower(label.substr(0, n));
  symbol[0] = static_cast<char>(symbol[0] - 'a' + 'A');
  if (symbol == "D") return LabelElement{Element(1), 2};
  if (symbol == "T") return LabelElement{Element(1), 3};
  const std::optional<Element> e = Element::from_symbol(symbol);
  if (!e || e->number == 0) return std::nullopt;
  return LabelElement{*e, std::nullopt};
}

std::size_t skip_white(std::string_view s, std::size_t pos) {
  while (pos < s.size()) {
    const std::size_t before = pos;
    if (!text::is_white_space(text::next_char(s, pos))) return before;
  }
  return pos;
}

std::expected<coords3d::Atom3, std::string> atom_line(std::string_view line, std::size_t number) {
  const std::vector<std::string_view> fields = text::split_white(line);
  if (fields.size() < 4)
    return std::unexpected(fmt::format("line {} should be an element and three coordinates: \"{}\".", number,
                                       text::shown(text::trim(line))));
  const std::optional<LabelElement> element = element_of(fields[0]);
  if (!element)
    return std::unexpected(
        fmt::format("line {} names an element Kelvane does not know: \"{}\".", number, text::shown(fields[0])));
  double xyz[3] = {};
  for (int k = 0; k < 3; ++k) {
    const std::optional<double> v = text::parse_f64(fields[1 + k]);
    if (!v || !std::isfinite(*v))
      return std::unexpected(
          fmt::format("line {} has a coordinate that is not a number: \"{}\".", number, text::shown(text::trim(line))));
    xyz[k] = *v;
  }
  coords3d::Atom3 atom;
  atom.x = xyz[0];
  atom.y = xyz[1];
  atom.z = xyz[2];
  atom.element = element->element.number;
  atom.isotope = element->isotope;
  return atom;
}

// What follows the first frame: the number of complete frames after it (a
// count n >= 1 with a comment and n lines after it; their atom lines are not
// looked at), and the first line after the first frame when that line is
// neither blank nor a count: the count line then disagrees with the atom
// lines. A count that starts no complete frame (a file cut short) ends the
// scan quietly.
struct AfterFirst {
  std::size_t frames = 0;
  std::optional<std::size_t> stray;  // index of the line
};

AfterFirst after_first(const std::vector<std::string_view>& lines, std::size_t pos) {
  AfterFirst out;
  for (;;) {
    while (pos < lines.size() && text::is_blank(lines[pos])) ++pos;
    if (pos >= lines.size()) return out;
    const auto n = text::parse_int<std::uint64_t>(text::trim(lines[pos]));
    if (!n && out.frames == 0) out.stray = pos;
    const std::size_t left = lines.size() - pos;
    if (!n || *n == 0 || left < 2 || left - 2 < *n) return out;
    ++out.frames;
    pos += 2 + static_cast<std::size_t>(*n);
  }
}

// Why a count line disagrees with the atom lines, given the first line
// after the atoms it counts.
std::string stray_message(std::string_view line, std::size_t number, std::uint64_t count) {
  if (atom_line(line, number))
    return fmt::format("it says it holds {} atoms, but line {} after them is an atom too: \"{}\".", count, number,
                       text::shown(text::trim(line)));
  return fmt::format("line {} follows the {} atoms the file says it holds and is neither blank nor the start of a "
                     "next frame: \"{}\".",
                     number, count, text::shown(text::trim(line)));
}

}  // namespace

std::optional<LabelElement> element_of(std::string_view label) {
  if (label.empty()) return std::nullopt;
  if (label == "+" || label == "-") return by_letters(label);
  std::string_view rest = label;
  if (rest.front() == '+') rest.remove_prefix(1);
  bool digits = true;
  for (const char c : rest) digits = digits && is_digit(c);
  if (digits) {
    // An atomic number; one too large for a byte is read as letters (and so
    // names nothing).
    if (const auto z = text::parse_int<std::uint8_t>(rest)) {
      if (*z >= 1 && *z <= kMaxElement) return LabelElement{Element(*z), std::nullopt};
      return std::nullopt;
    }
  }
  return by_letters(label);
}

std::optional<std::int32_t> stated_charge(std::string_view comment) {
  const std::size_t at = text::ascii_lower(comment).find("charge");
  if (at == std::string::npos) return std::nullopt;
  std::size_t pos = skip_white(comment, at + 6);
  while (pos < comment.size() && (comment[pos] == '=' || comment[pos] == ':')) ++pos;
  pos = skip_white(comment, pos);
  const std::size_t start = pos;
  if (pos < comment.size() && (comment[pos] == '+' || comment[pos] == '-')) ++pos;
  while (pos < comment.size() && is_digit(comment[pos])) ++pos;
  return text::parse_int<std::int32_t>(comment.substr(start, pos - start));
}

std::expected<coords3d::LoadedPoints, std::string> read(std::string_view input) {
  // Some editors start a UTF-8 file with a byte-order mark; it is not text.
  if (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);
  const std::vector<std::string_view> lines = text::lines(input);
  std::size_t k = 0;
  while (k < lines.size() && text::is_blank(lines[k])) ++k;
  if (k == lines.size()) return std::unexpected(std::string("the file is empty."));
  const std::string_view count_line = text::trim(lines[k]);
  const auto count = text::parse_int<std::uint64_t>(count_line);
  if (!count)
    return std::unexpected(fmt::format("an XYZ file starts with its atom count, and the first line here is \"{}\".",
                                       text::shown(count_line)));
  if (*count == 0) return std::unexpected(std::string("the file says it holds no atoms."));
  const std::string_view comment = k + 1 < lines.size() ? lines[k + 1] : std::string_view();
  const std::size_t first = k + 2;
  const std::size_t remaining = first < lines.size() ? lines.size() - first : 0;
  if (remaining < *count)
    return std::unexpected(fmt::format("it says it holds {} atoms and has lines for {}.", *count, remaining));

  const std::size_t n = static_cast<std::size_t>(*count);
  std::vector<coords3d::Atom3> atoms;
  atoms.reserve(n);
  for (std::size_t i = first; i < first + n; ++i) {
    auto atom = atom_line(lines[i], i + 1);
    if (!atom) return std::unexpected(std::move(atom.error()));
    atoms.push_back(*atom);
  }
  const AfterFirst after = after_first(lines, first + n);
  if (after.stray) return std::unexpected(stray_message(lines[*after.stray], *after.stray + 1, *count));
  const std::size_t frames = 1 + after.frames;
  // A file that states no charge is read as neutral where it can be, so
  // that a radical is not read as an ion; other programs leave an ion's
  // charge out, so one that cannot is read as the ion it fits.
  auto reading = coords3d::read_points(atoms, stated_charge(comment), coords3d::Unstated::NeutralFirst);
  if (reading && frames >= 2)
    reading->notes.insert(reading->notes.begin(), fmt::format("This file holds {} frames; the first was read.", frames));
  return reading;
}

namespace {

std::string_view label_of(const coords3d::Placed& a) {
  if (a.element == 1 && a.isotope == 2) return "D";
  if (a.element == 1 && a.isotope == 3) return "T";
  const std::string_view symbol = Element(a.element).symbol();
  return symbol.empty() ? "?" : symbol;
}

}  // namespace

std::expected<std::string, std::string> write(const coords3d::Conformer& model, std::string_view title) {
  for (const coords3d::Placed& a : model.atoms)
    if (!positions::finite(a)) return std::unexpected(std::string(positions::kUnwritable));
  std::string line(title);
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  std::int64_t charge = 0;
  std::int64_t electrons = 0;
  for (const coords3d::Placed& a : model.atoms) {
    charge += a.charge;
    electrons += a.element - a.charge;
  }
  std::string out = fmt::format("{}\n{}", model.atoms.size(), text::trim(line));
  // A radical (an odd number of electrons) states its charge even when it is
  // 0: a reader that finds no neutral structure for its atoms takes an ion.
  if (charge != 0 || electrons % 2 != 0) out += fmt::format(" charge={}", charge);
  // A model that does not read back as drawn says so where readers show the title.
  for (const std::string& note : model.notes) out += "; " + note;
  out += '\n';
  for (const coords3d::Placed& a : model.atoms)
    out += fmt::format("{} {} {} {}\n", text::left(label_of(a), 2), text::right(text::fixed(a.x, 6), 12),
                       text::right(text::fixed(a.y, 6), 12), text::right(text::fixed(a.z, 6), 12));
  return out;
}

}  // namespace kelvane::formats::xyz
