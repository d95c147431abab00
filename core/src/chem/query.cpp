/*
 * Turns query labels into `Query` values and back into text, does the same for query properties,
 * and decides which elements a query accepts. `parse` tries the one-character labels first, then
 * R-groups, then bracketed lists, and gives nothing as soon as a part does not fit.
 * `molfile_symbol` writes the label and `fits` tests an element, both by switching on the kind
 * that `parse` stored. The functions share no state, so they can be called in any order.
 */
#include "chem/query.h"

#include "text/text.h"

namespace kelvane::query {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "R#" or "R" followed by one or two ASCII digits; the number, or nothing.
std::optional<std::uint32_t> rgroup_number(std::string_view s) {
  if (s.empty() || s.front() != 'R') return std::nullopt;
  s.remove_prefix(1);
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  // A bare "R" or "R#" has no digits left and gives nothing; the two-digit limit keeps the number
  // at 99 or below.
  if (s.empty() || s.size() > 2) return std::nullopt;
  std::uint32_t n = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n;
}

// The 24 nonmetals that `Query::M` excludes.
bool is_nonmetal(std::uint8_t z) {
  // Atomic number 0 is not in these ranges, so `fits` has to rule it out separately for M.
  return z == 1 || z == 2 || (z >= 5 && z <= 10) || (z >= 14 && z <= 18) || (z >= 32 && z <= 36) ||
         (z >= 51 && z <= 54) || z == 85 || z == 86;
}

}  // namespace

std::optional<Query> parse(std::string_view text) {
  std::string_view s = text::trim(text);
  if (s.empty()) return std::nullopt;
  if (s.size() == 1) {
    switch (s.front()) {
      case 'A': return Query::of(Query::Kind::A);
      case 'Q': return Query::of(Query::Kind::Q);
      case 'X': return Query::of(Query::Kind::X);
      case 'M': return Query::of(Query::Kind::M);
      case '*': return Query::of(Query::Kind::Star);
      default: return std::nullopt;
    }
  }
  if (auto n = rgroup_number(s)) {
    // "R0" and "R#00" are rejected here, which keeps stored R-group numbers in 1..99.
    if (*n == 0) return std::nullopt;
    return Query::rgroup(*n);
  }
  bool negated = false;
  if (s.starts_with("!")) {
    negated = true;
    s = text::trim(s.substr(1));
  } else if (s.starts_with("NOT")) {
    negated = true;
    // Trimming again lets "NOT [C,N]" through with a space before the bracket.
    s = text::trim(s.substr(3));
  }
  // The size test comes first because a bare "NOT" leaves `s` empty, where front() and back() are
  // undefined. It also turns down "!A": only lists can be negated.
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') return std::nullopt;
  std::string_view inside = s.substr(1, s.size() - 2);
  std::vector<Element> elements;
  while (true) {
    // For "C, N" the first pass takes "C" and leaves " N"; the second finds no comma, takes "N"
    // after trimming and stops.
    const std::size_t comma = inside.find(',');
    const std::string_view piece = text::trim(inside.substr(0, comma));
    const auto e = Element::from_symbol(piece);
    if (!e || e->number == 0) return std::nullopt;
    elements.push_back(*e);
    if (comma == std::string_view::npos) break;
    inside.remove_prefix(comma + 1);
  }
  if (negated) return Query::not_list(std::move(elements));
  // A plain list needs two entries, so "[C]" is no query while "![C]" is. Duplicates are kept and
  // counted.
  if (elements.size() < 2) return std::nullopt;
  return Query::list(std::move(elements));
}

std::string symbols(const std::vector<Element>& elements) {
  std::string out;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i) out += ',';
    // The range test guards the symbol() call for numbers above kMaxElement.
    const std::string_view sym = elements[i].number <= kMaxElement ? elements[i].symbol() : std::string_view();
    out += sym.empty() ? std::string_view("?") : sym;
  }
  return out;
}

std::string molfile_symbol(const Query& q) {
  switch (q.kind) {
    case Query::Kind::A: return "A";
    case Query::Kind::Q: return "Q";
    case Query::Kind::X: return "X";
    case Query::Kind::M: return "M";
    case Query::Kind::Star: return "*";
    case Query::Kind::List: return "[" + symbols(q.elements) + "]";
    case Query::Kind::NotList: return "NOT[" + symbols(q.elements) + "]";
    // The R-group number is not part of this text, and `parse` gives nothing for "R#".
    case Query::Kind::RGroup: return "R#";
  }
  return "*";
}

QueryProps props_from_text(std::string_view text) {
  QueryProps p;
  std::size_t start = 0;
  // With "a;D3" `start` goes 0, 2, 5 and the loop ends once it passes size 4. Equality is allowed
  // because substr at the very end is valid and yields an empty piece, skipped below.
  while (start <= text.size()) {
    const std::size_t semi = text.find(';', start);
    const std::size_t end = semi == std::string_view::npos ? text.size() : semi;
    const std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    if (piece == "A") {
      p.aromatic = 0;
    } else if (piece == "a") {
      p.aromatic = 1;
    } else if (piece == "R") {
      p.ring = 1;
    } else if (piece == "R0") {
      p.ring = 0;
    } else if (piece.front() == 'D') {
      p.degree = text::parse_int<std::uint8_t>(piece.substr(1));
    } else if (piece.front() == 'x') {
      if (const auto n = text::parse_int<std::uint8_t>(piece.substr(1))) {
        p.ring = 2;
        p.ring_count = *n;
      } else {
        // 255 means unset, so an "x" without a readable count also cancels an earlier "R" or "R0".
        p.ring = 255;
      }
    }
  }
  return p;
}

std::string props_text(const QueryProps& p) {
  std::string out;
  const auto piece = [&](std::string_view s) {
    if (!out.empty()) out += ';';
    out += s;
  };
  if (p.ring == 0) piece("R0");
  if (p.ring == 1) piece("R");
  if (p.ring == 2) piece("x" + std::to_string(p.ring_count));
  if (p.aromatic == 1) piece("a");
  if (p.aromatic == 0) piece("A");
  // to_string promotes the small integer to int, so digits are written: ring count 2, aromatic and
  // degree 3 give "x2;a;D3".
  if (p.degree) piece("D" + std::to_string(*p.degree));
  return out;
}

// 2 and 255 are the unset values of `aromatic` and `ring`; `ring_count` matters only when `ring`
// is 2.
bool has_props(const QueryProps& p) { return p.degree.has_value() || p.aromatic != 2 || p.ring != 255; }

bool fits(const Query& q, Element element) {
  const std::uint8_t z = element.number;
  switch (q.kind) {
    case Query::Kind::A: return z != 1;
    case Query::Kind::Q: return z != 1 && z != 6;
    case Query::Kind::X: return z == 9 || z == 17 || z == 35 || z == 53 || z == 85;
    case Query::Kind::M: return z != 0 && !is_nonmetal(z);
    case Query::Kind::Star: return true;
    case Query::Kind::List:
      for (Element e : q.elements)
        if (e == element) return true;
      return false;
    case Query::Kind::NotList:
      // Hydrogen never matches a negated list, even one that does not name it.
      if (z == 1) return false;
      for (Element e : q.elements)
        if (e == element) return false;
      return true;
    case Query::Kind::RGroup: return true;
  }
  return false;
}

}  // namespace kelvane::query
