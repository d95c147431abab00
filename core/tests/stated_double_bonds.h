// SMILES of generated structures with stated double bonds, for the tests
// and benchmarks of drawing them: chains with branches and several E/Z
// bonds, macrocycles of 8 to 23 atoms with stated ring double bonds (some
// conjugated, some beside a triple bond), polyene rings, rings bridged
// across a benzene, quinone or cyclohexane, bicycles with the bond in the
// large ring, substituted rings and exocyclic double bonds. The same count
// and seed give the same list.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace kelvane::testing {

namespace stated_detail {

// A small fixed-seed generator (splitmix64): the list must not depend on
// the platform's random engines.
struct Draw {
  std::uint64_t state = 0;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
};

inline constexpr const char* kBranches[] = {"C",  "CC", "O",        "OC", "Cl", "C(=O)O",  "C(C)C",
                                            "c9ccccc9", "C#N", "C(=O)C", "Br", "N", "C(F)(F)F"};
inline constexpr int kBranchCount = static_cast<int>(std::size(kBranches));

inline std::string branch(Draw& d) { return kBranches[d.below(kBranchCount)]; }
inline std::string maybe_branch(Draw& d, int percent) {
  return d.chance(percent) ? "(" + branch(d) + ")" : std::string();
}
inline char mark(Draw& d) { return d.chance(50) ? '/' : '\\'; }
inline bool ends_with_mark(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// A stated double bond, C=C with optional branches between two direction
// marks; after text that already ends with a mark (a conjugated pair) the
// single bond keeps that one.
inline std::string stated(Draw& d, const std::string& before, int percent) {
  std::string s = ends_with_mark(before) ? std::string() : std::string(1, mark(d));
  s += "C" + maybe_branch(d, percent) + "=C" + maybe_branch(d, percent);
  s += mark(d);
  return s;
}

// A path of about `length` atoms holding up to `bonds` stated double bonds,
// with triple bonds, ethers, ketones, amines and branches between them.
inline std::string path(Draw& d, int length, int bonds) {
  std::string s;
  for (int i = 0, placed = 0; i < length;) {
    if (placed < bonds && i + 2 <= length && d.chance(45)) {
      s += stated(d, s, 30);
      i += 2;
      ++placed;
      continue;
    }
    const int k = d.below(100);
    if (k < 8 && i + 2 <= length) {
      s += "C#C";
      i += 2;
    } else {
      s += k < 15 ? "O" : k < 22 ? "C(=O)" : k < 27 ? "N" : "C" + maybe_branch(d, 20);
      ++i;
    }
  }
  return s;
}

inline std::string chain(Draw& d) {
  std::string s = "C";
  for (int k = 1 + d.below(4); k > 0; --k) {
    for (int j = d.below(3); j > 0; --j) s += "C" + maybe_branch(d, 50);
    s += stated(d, s, 30) + "C" + maybe_branch(d, 50);
  }
  return s + "C" + branch(d);
}

inline std::string macrocycle(Draw& d) { return "C1" + path(d, 6 + d.below(16), 1 + d.below(4)) + "C1"; }

inline std::string polyene_ring(Draw& d) {
  std::string s = "C1";
  const int n = 8 + d.below(12);
  for (int k = 1; k < n - 1;) {
    s += stated(d, s, 20);
    k += 2;
    if (d.chance(50) && k < n - 1) {
      s += "C";
      ++k;
    }
  }
  return s + "C1";
}

// A chain across a ring: ring closure 1 joins the ring back to the chain's
// first atom, across para or meta positions.
inline std::string bridged_across(Draw& d) {
  static constexpr const char* kCores[] = {"c8ccc1cc8", "c8cccc1c8", "c8cc(O)cc1c8C", "C8=CC(=O)C1=CC8=O",
                                           "C8CCC1CC8"};
  return "C1" + path(d, 5 + d.below(10), 1 + d.below(3)) + kCores[d.below(5)];
}

inline std::string bicycle(Draw& d) {
  static constexpr const char* kHeads[] = {"C1CC2", "C1CCC2", "C1C2"};
  static constexpr const char* kTails[] = {"C1", "CC1", "C(O)C1"};
  static constexpr const char* kEnds[] = {"C2", "CC2", "OC2"};
  std::string s = kHeads[d.below(3)];
  s += path(d, 7 + d.below(6), 1 + d.below(2));
  s += kTails[d.below(3)];
  return s + kEnds[d.below(3)];
}

inline std::string substituted_ring(Draw& d) {
  static constexpr const char* kRings[] = {"C1CCC(CC1)", "C1CC(C)CC1", "c1ccc(cc1)", "O=C1CCCC1", "C1CCCCCCC1"};
  std::string s = kRings[d.below(5)];
  s += stated(d, s, 30);
  return s + branch(d);
}

inline std::string exocyclic(Draw& d) {
  return "C1" + path(d, 5 + d.below(8), d.below(2)) + "C(=C" + std::string(1, mark(d)) + branch(d) + ")C1";
}

}  // namespace stated_detail

// `count` SMILES, drawn from the kinds above by a generator seeded with
// `seed`. Some state nothing a reader keeps (a bond with two equal
// substituents at one end, a trans bond in a ring of 7): users filter.
inline std::vector<std::string> stated_double_bond_smiles(std::size_t count, std::uint64_t seed) {
  using namespace stated_detail;
  Draw d{seed};
  std::vector<std::string> out;
  out.reserve(count);
  while (out.size() < count) switch (d.below(8)) {
      case 0:
      case 1: out.push_back(chain(d)); break;
      case 2: out.push_back(macrocycle(d)); break;
      case 3: out.push_back(polyene_ring(d)); break;
      case 4: out.push_back(bridged_across(d)); break;
      case 5: out.push_back(bicycle(d)); break;
      case 6: out.push_back(substituted_ring(d)); break;
      default: out.push_back(exocyclic(d)); break;
    }
  return out;
}

}  // namespace kelvane::testing
