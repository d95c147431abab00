// Runs the published CIP validation suite through the command line's own
// loader (SMILES read, laid out, stated stereo drawn) and compares the
// stereo labels with the expected ones: tetrahedral R/S/r/s, double bonds
// E/Z (both atoms), axes M/P (both ends).
//
//   kelvane_cip_suite [compounds.smi] [--list]
//
// Prints one line per label that is wrong or missing with --list, then the
// totals: right, wrong, missing (expected but not given) and extra (given but
// not expected). Not a test: the suite lives outside the repository.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "format.h"
#include "load.h"
#include "stereo/axial.h"
#include "stereo/cip.h"
#include "text/text.h"

namespace {

using namespace kelvane;

// Labels by 1-based atom number.
using Labels = std::map<std::size_t, char>;

Labels expected_labels(std::string_view field) {
  Labels out;
  for (std::string_view word : text::split_white(field)) {
    if (word.size() < 2) continue;
    const auto number = text::parse_int<std::size_t>(word.substr(0, word.size() - 1));
    if (number) out[*number] = word.back();
  }
  return out;
}

Labels computed_labels(const Molecule& m) {
  Labels out;
  for (const auto& [id, h] : cip::descriptors(m)) out[id.index + 1] = "RSrs"[static_cast<int>(h)];
  for (const cip::BondGeometry& g : cip::geometries(m)) {
    const char c = g.geometry == cip::Geometry::Cis ? (g.pseudo ? 'z' : 'Z') : (g.pseudo ? 'e' : 'E');
    out[g.first.index + 1] = c;
    out[g.second.index + 1] = c;
  }
  for (const axial::Axis& a : axial::axes(m)) {
    const char c = a.helicity == 1 ? 'P' : 'M';
    out[a.first.index + 1] = c;
    out[a.second.index + 1] = c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = KELVANE_CIP_SUITE;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--list") list = true;
    else path = arg;
  }
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
    return 2;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string all = buf.str();

  std::size_t right = 0, wrong = 0, missing = 0, extra = 0, entries = 0;
  for (std::string_view line : text::lines(all)) {
    if (text::is_blank(line)) continue;
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (fields.size() < 2) continue;
    ++entries;
    const std::string_view id = fields[1];
    const Labels want = expected_labels(fields.size() > 2 ? fields[2] : std::string_view{});
    auto doc = kelvane_cli::load(fields[0], kelvane_cli::Format::Smiles);
    if (!doc) {
      std::printf("%.*s: %s\n", static_cast<int>(id.size()), id.data(), doc.error().c_str());
      missing += want.size();
      continue;
    }
    const Labels got = computed_labels(doc->molecule);
    for (const auto& [atom, label] : want) {
      const auto it = got.find(atom);
      if (it == got.end()) {
        ++missing;
        if (list) std::printf("%.*s missing %zu%c\n", static_cast<int>(id.size()), id.data(), atom, label);
      } else if (it->second != label) {
        ++wrong;
        if (list)
          std::printf("%.*s wrong %zu%c got %c\n", static_cast<int>(id.size()), id.data(), atom, label, it->second);
      } else {
        ++right;
      }
    }
    for (const auto& [atom, label] : got) {
      if (want.count(atom)) continue;
      ++extra;
      if (list) std::printf("%.*s extra %zu%c\n", static_cast<int>(id.size()), id.data(), atom, label);
    }
  }
  std::printf("entries %zu labels %zu\nright %zu\nwrong %zu\nmissing %zu\nextra %zu\n", entries,
              right + wrong + missing, right, wrong, missing, extra);
  return 0;
}
