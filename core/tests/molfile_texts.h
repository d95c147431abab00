// Molfile texts built line by line for the reader's and the writer's tests,
// the fixtures of testdata/molfile, and a read that fails the test when the
// text does not read.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/molfile.h"
#include "model/molecule.h"

namespace kelvane::testing {

inline std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// A V2000 text: title, program, comment, counts, atom lines, bond lines,
// property lines, "M  END". Atom i is line 4 + i.
inline std::string v2000(const std::vector<std::string>& atoms, const std::vector<std::string>& bonds,
                  const std::vector<std::string>& props = {}) {
  std::vector<std::string> l = {"title", "  prog", ""};
  char counts[64];
  std::snprintf(counts, sizeof counts, "%3zu%3zu  0  0  0  0  0  0  0  0999 V2000", atoms.size(), bonds.size());
  l.push_back(counts);
  l.insert(l.end(), atoms.begin(), atoms.end());
  l.insert(l.end(), bonds.begin(), bonds.end());
  l.insert(l.end(), props.begin(), props.end());
  l.push_back("M  END");
  return join_lines(l);
}

inline std::string atom2(double x, double y, const char* sym, int charge_code = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%10.4f%10.4f%10.4f %-3s 0%3d  0  0  0  0  0  0  0  0  0  0", x, y, 0.0, sym,
                charge_code);
  return buf;
}

// A V2000 atom line with every column: mass difference, charge code and the
// atom-map number (the fourteenth field).
inline std::string atom_full(const char* sym, int difference, int charge_code, int map) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%10.4f%10.4f%10.4f %-3s%2d%3d  0  0  0  0  0  0  0%3d  0  0", 0.0, 0.0, 0.0, sym,
                difference, charge_code, map);
  return buf;
}

// A V2000 atom line at the origin whose valence field (bytes 49-51) is `v`.
inline std::string atom_valence(const char* sym, int v) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0%3d  0  0  0  0  0  0", 0.0, 0.0, 0.0, sym, v);
  return buf;
}

// A V3000 text; atom i is line 7 + i, bond j is line 9 + atoms + j. Bond
// entries beginning "M " continue the bond before them.
inline std::string v3000(const std::vector<std::string>& atoms, const std::vector<std::string>& bonds,
                  const std::vector<std::string>& tail = {}) {
  const auto nb = std::count_if(bonds.begin(), bonds.end(), [](const std::string& b) { return !b.starts_with("M "); });
  std::vector<std::string> l = {"title", "  prog", "", "  0  0  0     0  0            999 V3000", "M  V30 BEGIN CTAB",
                                "M  V30 COUNTS " + std::to_string(atoms.size()) + " " + std::to_string(nb) + " 0 0 0",
                                "M  V30 BEGIN ATOM"};
  for (const auto& a : atoms) l.push_back("M  V30 " + a);
  l.push_back("M  V30 END ATOM");
  l.push_back("M  V30 BEGIN BOND");
  for (const auto& b : bonds) l.push_back(b.starts_with("M ") ? b : "M  V30 " + b);
  l.push_back("M  V30 END BOND");
  l.insert(l.end(), tail.begin(), tail.end());
  l.push_back("M  V30 END CTAB");
  l.push_back("M  END");
  return join_lines(l);
}

inline Molecule read_ok(const std::string& text) {
  auto r = formats::molfile::read(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message()) << "\n" << text;
  return r ? std::move(r->molecule) : Molecule{};
}

inline const Atom& nth_atom(const Molecule& m, std::size_t i) { return *m.atom(m.atom_ids().at(i)); }
inline const Bond& nth_bond(const Molecule& m, std::size_t i) { return *m.bond(m.bond_ids().at(i)); }

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KELVANE_TESTDATA) + "/molfile/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace kelvane::testing
