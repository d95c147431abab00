/*
 * Turns counts, locants and substituent names into the pieces of a chemical name and settles their
 * order. prefix_key gives the sort key of a name and LocantKey that of a locant. by_name gathers
 * equal prefixes and orders them by that key; group_prefixes and assemble_prefixes then write each
 * gathered name as locants, multiplier and name, the second also handling nitrogen locants. Apart
 * from sort_prefixes, which reorders its argument, the functions declared for callers return new
 * text or keys and leave their input alone.
 */
#include "naming/name_text.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace kelvane::naming {

namespace {

// The index is the carbon count less one, so 1 gives "meth" and 20 gives "icos", the longest stem
// available.
constexpr std::array<std::string_view, 20> kStems = {
    "meth",  "eth",   "prop",   "but",      "pent",     "hex",     "hept",     "oct",      "non",      "dec",
    "undec", "dodec", "tridec", "tetradec", "pentadec", "hexadec", "heptadec", "octadec", "nonadec", "icos",
};

// Counts 2 to 40. A structure the engine names has at most 60 atoms, so no
// parent carries more than 40 identical prefixes, suffixes or multiple bonds.
constexpr std::array<std::string_view, 39> kPlain = {
    "di",           "tri",           "tetra",         "penta",          "hexa",          "hepta",
    "octa",         "nona",          "deca",          "undeca",         "dodeca",        "trideca",
    "tetradeca",    "pentadeca",     "hexadeca",      "heptadeca",      "octadeca",      "nonadeca",
    "icosa",        "henicosa",      "docosa",        "tricosa",        "tetracosa",     "pentacosa",
    "hexacosa",     "heptacosa",     "octacosa",      "nonacosa",       "triaconta",     "hentriaconta",
    "dotriaconta",  "tritriaconta",  "tetratriaconta", "pentatriaconta", "hexatriaconta", "heptatriaconta",
    "octatriaconta", "nonatriaconta", "tetraconta",
};

// Runs parallel to kPlain: index 0 stands for a count of 2 in both. multiplier checks the count
// against the size of kPlain alone, so the two tables must keep the same length.
constexpr std::array<std::string_view, 39> kComplex = {
    "bis",              "tris",              "tetrakis",           "pentakis",          "hexakis",
    "heptakis",         "octakis",           "nonakis",            "decakis",           "undecakis",
    "dodecakis",        "tridecakis",        "tetradecakis",       "pentadecakis",      "hexadecakis",
    "heptadecakis",     "octadecakis",       "nonadecakis",        "icosakis",          "henicosakis",
    "docosakis",        "tricosakis",        "tetracosakis",       "pentacosakis",      "hexacosakis",
    "heptacosakis",     "octacosakis",       "nonacosakis",        "triacontakis",      "hentriacontakis",
    "dotriacontakis",   "tritriacontakis",   "tetratriacontakis",  "pentatriacontakis", "hexatriacontakis",
    "heptatriacontakis", "octatriacontakis", "nonatriacontakis",   "tetracontakis",
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Decimal digits read by hand, saturating at `limit`, so that no prefix or
// locant text, however long, can overflow.
std::uint64_t saturating_value(std::string_view digits, std::uint64_t limit) {
  std::uint64_t v = 0;
  for (char c : digits) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // The test is made before multiplying, so nothing wraps. With the limit 4294967295 and v at
    // 429496729, a digit 5 still fits exactly, while a 6 lowers the bound to 429496728 and gives
    // the limit. Later digits leave v at the limit. The text must be digits only and the limit at
    // least 9.
    v = v > (limit - d) / 10 ? limit : v * 10 + d;
  }
  return v;
}

// Accepts the inside of a stereo marker such as "2R,3S" or "E". An empty pair of parentheses is
// not one and stays in the text.
bool is_stereo_group(std::string_view inner) {
  if (inner.empty()) return false;
  return std::all_of(inner.begin(), inner.end(), [](char c) {
    return is_digit(c) || c == ',' || c == 'E' || c == 'R' || c == 'S' || c == 'Z' || c == 'r' || c == 's';
  });
}

// The locant ordering key: nitrogen locants ("N", "N'") first by their
// primes, then numbers by value.
struct LocantKey {
  // The defaulted comparison goes through the fields in the order they are declared, so that order
  // is the sorting rule. Nitrogen locants come first because false is less than true, "N" precedes
  // "N'" by length, and 2 precedes 10 by value. The text is a view, so the string must outlive the
  // key.
  bool number = false;
  std::uint64_t value = 0;
  std::size_t length = 0;
  std::string_view text;

  explicit LocantKey(std::string_view t) : text(t) {
    number = !t.empty() && std::all_of(t.begin(), t.end(), is_digit);
    value = number ? saturating_value(t, std::numeric_limits<std::uint64_t>::max()) : 0;
    length = t.size();
  }
  friend auto operator<=>(const LocantKey&, const LocantKey&) = default;
};

// Identical names gathered in order of first appearance, each with the
// indices of its prefixes, then ordered by the key of the name.
std::vector<std::vector<std::size_t>> by_name(std::span<const Prefix> prefixes) {
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const auto& g) { return prefixes[g.front()].name == prefixes[i].name; });
    // Names are matched by their full text, so two that differ only in a stereo marker or a locant
    // stay apart.
    if (it == groups.end())
      groups.push_back({i});
    else
      it->push_back(i);
  }
  std::vector<PrefixKey> keys;
  keys.reserve(groups.size());
  for (const auto& g : groups) keys.push_back(prefix_key(prefixes[g.front()].name));
  std::vector<std::size_t> order(groups.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorting indices lets each key be computed once, and the groups are moved only afterwards.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<std::vector<std::size_t>> out;
  out.reserve(groups.size());
  for (std::size_t i : order) out.push_back(std::move(groups[i]));
  return out;
}

// Multiplier and enclosed name of one gathered name.
void append_multiplied(std::string& out, const Prefix& first, std::size_t count) {
  // A count of 1 adds no multiplier, so a plain "methyl" stands alone. A complex name gets both
  // parts: "1-chloroethyl" twice becomes "bis(1-chloroethyl)".
  out += multiplier(count, first.complex);
  out += bracketed(first.name, first.complex);
}

}  // namespace

std::optional<std::string_view> stem(std::size_t carbons) {
  if (carbons < 1 || carbons > kStems.size()) return std::nullopt;
  return kStems[carbons - 1];
}

std::string_view multiplier(std::size_t count, bool complex) {
  // The first test protects the subtraction, which would wrap for 0 and 1. Those counts and any
  // above 40 give empty text, so a caller cannot tell them apart by the result.
  if (count < 2 || count - 2 >= kPlain.size()) return {};
  return complex ? kComplex[count - 2] : kPlain[count - 2];
}

std::string elide(std::string_view first, std::string_view second) {
  std::string out(first);
  const bool vowel = !second.empty() && std::string_view("aeiou").find(second.front()) != std::string_view::npos;
  // Only a final "a" is dropped, and only before a vowel: "tetra" and "ol" give "tetrol", while
  // "tetra" and "chloro" stay whole.
  if (vowel && out.ends_with('a')) out.pop_back();
  out += second;
  return out;
}

std::string bracketed(std::string_view text, bool needed) {
  if (!needed) return std::string(text);
  // The marks already inside decide the next pair: none gives parentheses, "(" gives square
  // brackets, "[" gives braces. The outermost kind is tested first, because text that holds "["
  // normally holds "(" as well.
  const auto holds = [&](char c) { return text.find(c) != std::string_view::npos; };
  // Braces inside start the cycle again with parentheses.
  const char* marks = holds('{') ? "()" : holds('[') ? "{}" : holds('(') ? "[]" : "()";
  const char open = marks[0];
  const char close = marks[1];
  std::string out;
  out.reserve(text.size() + 2);
  out += open;
  out += text;
  out += close;
  return out;
}

std::string locants(std::span<const std::size_t> numbers) {
  // Numbers 2 and 4 give "-2,4-". An empty list would give "--", which unsaturation_infix avoids
  // by skipping empty lists.
  std::string out = "-";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(numbers[i]);
  }
  out += '-';
  return out;
}

std::string without_stereo(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('(', pos);
    if (open == std::string_view::npos) break;
    out += text.substr(pos, open - pos);
    const std::size_t close = text.find(')', open + 1);
    // When the group is not a stereo marker only its opening parenthesis is copied, so that a
    // marker nested inside is still found. In "((1R)-1-chloroethyl)" the first try sees "(1R" and
    // fails, the second sees "1R" and removes it, leaving "(-1-chloroethyl)".
    if (close == std::string_view::npos || !is_stereo_group(text.substr(open + 1, close - open - 1))) {
      out += '(';
      pos = open + 1;
    } else {
      pos = close + 1;
    }
  }
  if (pos < text.size()) out += text.substr(pos);
  return out;
}

// Splits a name into lower-case letters, its numbers in order, and the full text. "2-methylpropyl"
// gives the letters "methylpropyl" and the number 2; hyphens, commas and brackets are skipped.
// Stereo markers are missing from the letters and numbers but remain in the text.
PrefixKey prefix_key(std::string_view name) {
  PrefixKey key;
  const std::string bare = without_stereo(name);
  for (std::size_t i = 0; i < bare.size();) {
    const char c = bare[i];
    if (is_digit(c)) {
      std::size_t end = i;
      while (end < bare.size() && is_digit(bare[end])) ++end;
      // A run of digits is read as one number, so 10 is not 1 and 0. Saturation at the 32-bit
      // maximum keeps the cast from losing bits.
      key.numbers.push_back(static_cast<std::uint32_t>(
          saturating_value(std::string_view(bare).substr(i, end - i), std::numeric_limits<std::uint32_t>::max())));
      i = end;
      continue;
    }
    if (is_letter(c)) key.letters += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    ++i;
  }
  key.text = std::string(name);
  return key;
}

void sort_prefixes(std::vector<Prefix>& prefixes) {
  std::vector<PrefixKey> keys;
  keys.reserve(prefixes.size());
  for (const Prefix& p : prefixes) keys.push_back(prefix_key(p.name));
  std::vector<std::size_t> order(prefixes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Prefixes with the same name are ordered by locant.
    if (const auto c = keys[a] <=> keys[b]; c != 0) return c < 0;
    return prefixes[a].locant < prefixes[b].locant;
  });
  std::vector<Prefix> sorted;
  sorted.reserve(prefixes.size());
  // The moves wait until sorting is done, because the comparison still reads the locants from the
  // old vector.
  for (std::size_t i : order) sorted.push_back(std::move(prefixes[i]));
  prefixes = std::move(sorted);
}

std::string group_prefixes(std::span<const Prefix> prefixes, bool omit_locants) {
  std::string out;
  bool first = true;
  for (const auto& group : by_name(prefixes)) {
    if (!first) out += '-';
    first = false;
    if (!omit_locants) {
      std::vector<std::size_t> numbers;
      numbers.reserve(group.size());
      for (std::size_t i : group) numbers.push_back(prefixes[i].locant);
      // Chloro at 4 and 2 with methyl at 1 gives "2,4-dichloro-1-methyl": locants are sorted
      // inside a name, but the names themselves stay in name order.
      std::sort(numbers.begin(), numbers.end());
      for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(numbers[i]);
      }
      out += '-';
    }
    append_multiplied(out, prefixes[group.front()], group.size());
  }
  return out;
}

std::string assemble_prefixes(std::span<const Prefix> prefixes, bool nitrogen_locants_only) {
  std::string out;
  bool first = true;
  for (const auto& group : by_name(prefixes)) {
    if (!first) out += '-';
    first = false;
    std::vector<std::string> texts;
    texts.reserve(group.size());
    bool any_nitrogen = false;
    for (std::size_t i : group) {
      const Prefix& p = prefixes[i];
      if (p.nitrogen) {
        // For a nitrogen prefix the locant is the number of primes, 0 for "N" and 1 for "N'".
        texts.push_back("N" + std::string(p.locant, '\''));
        any_nitrogen = true;
      } else {
        texts.push_back(std::to_string(p.locant));
      }
    }
    // In nitrogen-only mode a name with at least one nitrogen locant still writes all its locants,
    // numbers included.
    if (!nitrogen_locants_only || any_nitrogen) {
      // Methyl on the nitrogen and at position 2 gives "N,2-dimethyl", as nitrogen locants sort
      // ahead of numbers.
      std::stable_sort(texts.begin(), texts.end(),
                       [](const std::string& a, const std::string& b) { return LocantKey(a) < LocantKey(b); });
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ',';
        out += texts[i];
      }
      out += '-';
    }
    append_multiplied(out, prefixes[group.front()], group.size());
  }
  return out;
}

std::string unsaturation_infix(std::span<const std::size_t> doubles, std::span<const std::size_t> triples,
                         bool omit_locants) {
  std::string out;
  // The extra "a" goes between the stem and a multiplier. Double bonds at 1 and 3 give
  // "a-1,3-dien", as in "buta-1,3-dien"; one double bond at 1 and one triple at 3 need no "a" and
  // give "-1-en-3-yn".
  if (doubles.size() >= 2 || triples.size() >= 2) out += 'a';
  const auto part = [&](std::span<const std::size_t> list, std::string_view ending) {
    if (list.empty()) return;
    if (!omit_locants) out += locants(list);
    out += multiplier(list.size(), false);
    out += ending;
  };
  part(doubles, "en");
  part(triples, "yn");
  return out;
}

bool has_digit(std::string_view text) { return std::any_of(text.begin(), text.end(), is_digit); }

}  // namespace kelvane::naming
