// The text rules every systematic name is built from: alkane stems,
// multiplying prefixes, elision of a final "a", enclosing marks, locant lists,
// the alphanumerical order of detachable prefixes, and the joining of prefixes
// with their locants and multipliers into the front part of a name.
//
// Everything here is a pure function that never fails: a count or length
// outside a table gives nothing or the empty text and the caller decides what
// that means. Numbering keys throughout the naming engine are lists of
// unsigned words compared lexicographically (a list that begins another sorts
// first); the smallest wins and the first candidate keeps a tie.
#pragma once

#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::naming {

// A candidate numbering's score; kKeyMax separates the sub-lists of a key.
using Key = std::vector<std::uint64_t>;
inline constexpr std::uint64_t kKeyMax = std::numeric_limits<std::uint64_t>::max();

// One detachable prefix of a parent name.
struct Prefix {
  // The prefix as a word, without multiplier and without enclosing marks:
  // "chloro", "propan-2-yl", "dimethylamino".
  std::string name;
  // On a parent position: its 1-based locant. On a nitrogen: the number of
  // primes of the nitrogen locant (0 "N", 1 "N'").
  std::size_t locant = 0;
  bool nitrogen = false;  // the locant is a nitrogen locant
  bool complex = false;   // multiplied by "bis", "tris"... and always enclosed

  friend bool operator==(const Prefix&, const Prefix&) = default;
};

// The stem for 1 to 20 carbons ("meth" ... "icos"); nothing otherwise.
std::optional<std::string_view> stem(std::size_t carbons);

// "di" ... "tetraconta" for counts 2 to 40; with `complex` "bis", "tris",
// "tetrakis" ... "tetracontakis". Empty for every other count.
std::string_view multiplier(std::size_t count, bool complex);

// first + second, dropping a final "a" of first before a lower-case vowel:
// ("tetra", "ol") gives "tetrol".
std::string elide(std::string_view first, std::string_view second);

// The text enclosed in the next level of marks when `needed`: ( inside [
// inside { inside ( again. Unchanged when not needed.
std::string bracketed(std::string_view text, bool needed);

// "-1,2,4-": the numbers in the order given.
std::string locants(std::span<const std::size_t> numbers);

// The text without its stereodescriptor groups: "(2R,3S)-x" gives "-x".
std::string without_stereo(std::string_view text);

// The alphanumerical ordering key of a prefix name: its letters (lower-cased,
// stereodescriptors left out), then its digit runs as numbers (saturating at
// 2^32 - 1), then the whole text. Compared field by field.
struct PrefixKey {
  std::string letters;
  std::vector<std::uint32_t> numbers;
  std::string text;

  friend std::strong_ordering operator<=>(const PrefixKey&, const PrefixKey&) = default;
  friend bool operator==(const PrefixKey&, const PrefixKey&) = default;
};
PrefixKey prefix_key(std::string_view name);

// Sorts prefixes stably by the key of their names, then by locant: the order
// in which the parent namers list the prefixes they found.
void sort_prefixes(std::vector<Prefix>& prefixes);

// The joined prefixes inside a substituent name ("1,2-dichloro" of
// "1,2-dichloroethyl"); with `omit_locants` none are written ("dimethyl" of
// "dimethylamino"). The nitrogen flags are not read.
std::string group_prefixes(std::span<const Prefix> prefixes, bool omit_locants);

// The joined prefixes in front of a parent name ("2,3-dichloro-N,N-dimethyl").
// With `nitrogen_locants_only` a name's locants are written only when one of
// them is a nitrogen locant.
std::string assemble_prefixes(std::span<const Prefix> prefixes, bool nitrogen_locants_only);

// The unsaturation between a stem and its ending: "a" when two or more
// double or two or more triple bonds are listed, then the double-bond
// locants, their multiplier and "en", then the same for triple bonds with
// "yn" ("a-1,3-dien", "-1-en-3-yn"); locants left out with `omit_locants`.
// Empty when both lists are.
std::string unsaturation_infix(std::span<const std::size_t> doubles, std::span<const std::size_t> triples,
                         bool omit_locants);

// Whether the text holds an ASCII digit.
bool has_digit(std::string_view text);

}  // namespace kelvane::naming
