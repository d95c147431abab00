// The drug-like, crowded and bridged fixture sets shared by tests and
// benchmarks.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/text.h"

namespace kelvane::testing {

// The non-blank lines of testdata/druglike.smi; empty when it cannot be read.
inline std::vector<std::string> drug_like_smiles() {
  std::ifstream in(std::string(KELVANE_TESTDATA) + "/druglike.smi");
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string all = buf.str();
  std::vector<std::string> out;
  for (std::string_view line : text::lines(all))
    if (!text::is_blank(line)) out.emplace_back(line);
  return out;
}

// The lines "SMILES name" of a file of testdata as (SMILES, name) pairs;
// empty when it cannot be read.
inline std::vector<std::pair<std::string, std::string>> named_smiles(std::string_view file) {
  std::ifstream in(std::string(KELVANE_TESTDATA) + "/" + std::string(file));
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string all = buf.str();
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view line : text::lines(all)) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) continue;
    out.emplace_back(line.substr(0, space), line.substr(space + 1));
  }
  return out;
}

// The crowded molecules, macrocycles and cages of testdata/crowded.smi.
inline std::vector<std::pair<std::string, std::string>> crowded_smiles() { return named_smiles("crowded.smi"); }

// The bridged ring systems and cages of testdata/bridged.smi, some in several
// atom orders.
inline std::vector<std::pair<std::string, std::string>> bridged_smiles() { return named_smiles("bridged.smi"); }

}  // namespace kelvane::testing
