// Structures generated from fragments for layout property tests: substituted
// rings, geminal diaryl centres, long chains with a branch on every carbon,
// and bridged and caged ring systems with substituents, several of them in
// more than one atom order. Built by counting through the fragment lists,
// so the same list comes out every time. Each is a SMILES text, so that a
// failing one can be pasted into the command line as it is.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chem/valence.h"
#include "formats/smiles.h"

namespace kelvane::testing {

// `core` with each (atom, group) of `branches` written as a branch "(group)"
// right after that atom and its ring-closure digits; atoms count from 0 in
// the order the text names them.
inline std::string with_branches(std::string_view core, const std::vector<std::pair<std::size_t, std::string>>& branches) {
  std::string out;
  std::size_t atom = 0, i = 0;
  const auto is_atom_start = [&](std::size_t k) {
    const char c = core[k];
    return c == '[' || std::isupper(static_cast<unsigned char>(c)) || std::string_view("bcnops").find(c) != std::string_view::npos;
  };
  while (i < core.size()) {
    if (!is_atom_start(i)) {
      out += core[i++];
      continue;
    }
    const std::size_t start = i;
    if (core[i] == '[') {
      while (i < core.size() && core[i] != ']') ++i;
      ++i;
    } else if ((core[i] == 'C' && i + 1 < core.size() && core[i + 1] == 'l') ||
               (core[i] == 'B' && i + 1 < core.size() && core[i + 1] == 'r')) {
      i += 2;
    } else {
      ++i;
    }
    // Ring closures, each with an optional bond symbol before it.
    while (i < core.size()) {
      std::size_t k = i;
      if (core[k] == '=' || core[k] == '#' || core[k] == '-') ++k;
      if (k < core.size() && std::isdigit(static_cast<unsigned char>(core[k]))) i = k + 1;
      else if (k + 2 < core.size() && core[k] == '%') i = k + 3;
      else break;
    }
    out.append(core.substr(start, i - start));
    for (const auto& [at, group] : branches)
      if (at == atom) out += "(" + group + ")";
    ++atom;
  }
  return out;
}

// The atoms of a core (in text order) that carry a hydrogen and so can take
// a substituent, leaving out bracket atoms, whose hydrogens are stated;
// empty when the core does not read.
inline std::vector<std::size_t> open_atoms(std::string_view core) {
  std::vector<std::size_t> out;
  const auto m = formats::smiles::read(core);
  if (!m) return out;
  const std::vector<AtomId> ids = m->atom_ids();
  for (std::size_t k = 0; k < ids.size(); ++k)
    if (!m->atom(ids[k])->hydrogens && valence::implicit_hydrogens(*m, ids[k]).value_or(0) > 0) out.push_back(k);
  return out;
}

// Substituents from one atom to a few rings, each written from its
// attachment atom; their ring closures are numbered from 91, clear of the
// cores' own.
inline const std::vector<std::string>& substituents() {
  static const std::vector<std::string> list = {
      "C",        "OC",           "Cl",       "C(F)(F)F", "[N+](=O)[O-]", "C(=O)O",
      "OC(C)=O",  "c%91ccccc%91", "C(C)(C)C", "C#N",      "NC(C)=O",      "S(N)(=O)=O",
      "OCCN(C)C", "c%91ccsc%91",  "C(=O)OCC", "N%91CCOCC%91", "CC(C)(C)C(=O)OC",
      "C(O)(c%91ccccc%91)c%92ccccc%92"};
  return list;
}

// Every core with one substituent on each open atom (every group, or with
// `one_each` one group per atom in turn), and with pairs and triples of
// substituents on open atoms picked by counting.
inline void add_substituted(std::vector<std::string>& out, const std::vector<std::string>& cores,
                            const std::vector<std::string>& groups, std::size_t pairs, bool one_each) {
  std::size_t turn = 0;
  for (const std::string& core : cores) {
    const std::vector<std::size_t> open = open_atoms(core);
    for (std::size_t k = 0; k < open.size(); ++k)
      for (std::size_t g = 0; g < groups.size(); ++g)
        if (!one_each || g == (k + turn) % groups.size()) out.push_back(with_branches(core, {{open[k], groups[g]}}));
    for (std::size_t k = 0; k < pairs && open.size() >= 2; ++k, ++turn) {
      const std::size_t a = open[k % open.size()], b = open[(k * 3 + 1 + k / open.size()) % open.size()];
      const std::size_t c = open[(k * 5 + 2) % open.size()];
      const std::string& ga = groups[turn % groups.size()];
      const std::string& gb = groups[(turn * 7 + 3) % groups.size()];
      const std::string& gc = groups[(turn * 11 + 5) % groups.size()];
      if (a != b) out.push_back(with_branches(core, {{a, ga}, {b, gb}}));
      if (a != b && b != c && a != c) out.push_back(with_branches(core, {{a, ga}, {b, gb}, {c, gc}}));
    }
  }
}

inline std::vector<std::string> generated_structures() {
  std::vector<std::string> out;
  const std::vector<std::string>& subs = substituents();

  // Substituted rings.
  add_substituted(out,
                  {"c1ccccc1", "c1ccncc1", "c1ccsc1", "C1CCCCC1", "C1CCNCC1", "c1ccc2ccccc2c1", "c1ccc(cc1)-c1ccccc1",
                   "O=C1CCCC1", "c1ccc2[nH]ccc2c1"},
                  subs, 40, false);

  // Geminal diaryl (and triaryl) centres behind tails of every length,
  // written from either end.
  const std::vector<std::string> aryls = {"c%91ccccc%91",     "c%91ccsc%91",  "c%91ccncc%91",
                                          "c%91ccc(Cl)cc%91", "c%91ccc(OC)cc%91", "C%91CCCCC%91",
                                          "c%91cccc%92ccccc%91%92"};
  const std::vector<std::string> fourth = {"O", "C", "N", "Cl", "C#N", "OC(C)=O", "c%93ccccc%93", ""};
  const std::vector<std::string> tails = {
      "",          "N",          "NNC(=O)",          "CCCCCC",                    "CN(C)c1ccc(/C=N/NC(=O)o1",
      "OCC(O)CO",  "c1ccccc1C",  "CC(=O)OCC(OC(C)=O)", "CN(C)c1ccc(/C=N/NC(=O)s1"};
  for (std::size_t t = 0; t < tails.size(); ++t)
    for (std::size_t x = 0; x < fourth.size(); ++x)
      for (std::size_t a = 0; a < aryls.size(); ++a)
        for (std::size_t b = a; b < aryls.size(); ++b) {
          if ((t + x + a + b) % 4 != 0) continue;
          std::string tail = tails[t];
          // A tail ending in an open ring needs its closure after the centre.
          std::string closure;
          if (!tail.empty() && (tail.back() == '1')) {
            closure = tail.substr(tail.size() - 2);
            tail.resize(tail.size() - 2);
          }
          const std::string centre =
              "C" + (fourth[x].empty() ? std::string() : "(" + fourth[x] + ")") + "(" + aryls[a] + ")" + aryls[b];
          if (closure.empty()) out.push_back(tail + centre);
          else out.push_back(tail + centre + ")" + closure);
          // The same centre written first, the tail hanging off it.
          if (!tails[t].empty() && closure.empty())
            out.push_back("C(" + tails[t] + ")" + (fourth[x].empty() ? std::string() : "(" + fourth[x] + ")") + "(" +
                          aryls[a] + ")" + aryls[b]);
        }

  // Long chains with a branch on every carbon.
  const std::vector<std::string> branches = {"OC(C)=O", "C", "O", "Cl", "C(N)=O", "OC", "N", "C(C)C", "F",
                                             "c%91ccccc%91", "OC(=O)c%91ccccc%91"};
  const std::vector<std::string> ends = {"C(N)=O", "C#N", "C(=O)O", "OC(C)=O", "C"};
  for (std::size_t n = 3; n <= 16; ++n)
    for (std::size_t p = 0; p < 3; ++p)
      for (std::size_t e = (n + p) % 2; e < ends.size(); e += 2) {
        std::string s = "CC(=O)OC";
        for (std::size_t i = 0; i < n; ++i) {
          const std::size_t k = (i * (p + 1) + n + e) % (branches.size() + (p % 3));
          s += k < branches.size() ? "C(" + branches[k] + ")" : "C";
        }
        out.push_back(s + ends[e]);
      }

  // Bridged and caged ring systems, some in several atom orders.
  add_substituted(out,
                  {"C1CC2CCC1C2", "C1CC2CC1C2", "C1CC2CCC1CC2", "C1C2CC3CC1CC(C2)C3", "C1C2CC3CC(C2)CC1C3",
                   "c1ccc2c(c1)C1c3ccccc3C2c2ccccc12", "c12c(cccc1)C1c3c(C2c2c1cccc2)cccc3",
                   "C1CC2c3ccccc3C1c1ccccc21", "C12C3C4C1C5C2C3C45", "C1CC2CC3CC1CC2C3", "C1CC2CCCC(C1)C2",
                   "CN1C2CCC1CC(C2)", "C1CN2CCC1CC2", "C1=CC2C=CC1C=C2", "O=C1C=CC(=O)C2=C1C1c3ccccc3C2c2ccccc12",
                   "C1C2C3=CC=CC=C3C1C45C2=CC67C8CC(C69C4C(=C(C5(C79))))C1=CC=CC=C81"},
                  {"C", "OC", "C#N", "Cl", "c%91ccccc%91", "C(=O)O", "OC(C)=O", "C(C)(C)C"}, 8, true);
  return out;
}

}  // namespace kelvane::testing
