// Query atoms: labels that stand for a set of elements, their molfile
// symbols, the text form of query properties and the element test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/molecule.h"

namespace kelvane {

// What a query label stands for. `elements` is used by List and NotList,
// `number` (1..99) by RGroup.
struct Query {
  enum class Kind : std::uint8_t { A = 0, Q = 1, X = 2, M = 3, Star = 4, List = 5, NotList = 6, RGroup = 7 };
  Kind kind = Kind::A;
  std::vector<Element> elements;
  std::uint32_t number = 0;

  static Query of(Kind k) { return Query{k, {}, 0}; }
  static Query list(std::vector<Element> e) { return Query{Kind::List, std::move(e), 0}; }
  static Query not_list(std::vector<Element> e) { return Query{Kind::NotList, std::move(e), 0}; }
  static Query rgroup(std::uint32_t n) { return Query{Kind::RGroup, {}, n}; }
  friend bool operator==(const Query&, const Query&) = default;
};

}  // namespace kelvane

namespace kelvane::query {

// What the search needs to know of one target atom.
struct AtomFacts {
  bool aromatic = false;        // has a live aromatic bond
  std::uint8_t ring_bonds = 0;  // bonds lying in some ring of the smallest set
  std::uint8_t degree = 0;      // length of its bond list
  friend bool operator==(const AtomFacts&, const AtomFacts&) = default;
};
using Facts = std::unordered_map<AtomId, AtomFacts>;

// A query label ("A", "Q", "X", "M", "*", "[C,N]", "![C,N]", "NOT[C,N]",
// "R1", "R#1"), or nothing when the text is no query.
std::optional<Query> parse(std::string_view text);

// "A", "Q", "X", "M", "*", "[C,N]", "NOT[C,N]", "R#".
std::string molfile_symbol(const Query& q);

// Element symbols joined with ","; "?" for numbers without a symbol.
std::string symbols(const std::vector<Element>& elements);

// Reads ";"-separated pieces ("A", "a", "D3", "R", "R0", "x2"); unknown
// pieces are ignored, later pieces override earlier ones.
QueryProps props_from_text(std::string_view text);

// The text form that props_from_text reads back: the ring part ("R0", "R" or
// "x" and a count), the aromatic part ("a" or "A") and the degree ("D" and a
// number), each when set, joined with ";".
std::string props_text(const QueryProps& p);

// Whether a query property is set at all.
bool has_props(const QueryProps& p);

// Whether `element` is one of the elements the query stands for.
bool fits(const Query& q, Element element);

}  // namespace kelvane::query
