#include "formats/pdb.h"

#include <vector>

#include <fmt/format.h>

#include "model/element.h"
#include "text/text.h"

namespace kelvane::formats::pdb {

namespace {

// "R" for element 0, "?" past the element table; the mass number is not shown.
std::string_view symbol_of(std::uint8_t element) {
  const std::string_view symbol = Element(element).symbol();
  return symbol.empty() ? "?" : symbol;
}

}  // namespace

std::string write(const formats::coords3d::Conformer& model) {
  std::string out = "COMPND    kelvane\n";
  // A model that does not read back as drawn says so in a free-text remark.
  for (const std::string& note : model.notes) out += "REMARK 999 " + note + "\n";
  for (std::size_t i = 0; i < model.atoms.size(); ++i) {
    const formats::coords3d::Placed& a = model.atoms[i];
    const std::string_view symbol = symbol_of(a.element);
    fmt::format_to(std::back_inserter(out), "HETATM{:>5} {} {:>3} A{:>4}    {}{}{}{}{}          {}\n", i + 1,
                   text::left(symbol, 4), "UNL", 1, text::right(text::fixed(a.x, 3), 8),
                   text::right(text::fixed(a.y, 3), 8), text::right(text::fixed(a.z, 3), 8),
                   text::right(text::fixed(1.0, 2), 6), text::right(text::fixed(0.0, 2), 6), text::right(symbol, 2));
  }
  std::vector<std::vector<std::size_t>> partners(model.atoms.size());
  for (const formats::coords3d::PlacedBond& b : model.bonds) {
    partners[b.first].push_back(b.second);
    partners[b.second].push_back(b.first);
  }
  for (std::size_t i = 0; i < partners.size(); ++i) {
    if (partners[i].empty()) continue;
    fmt::format_to(std::back_inserter(out), "CONECT{:>5}", i + 1);
    for (const std::size_t j : partners[i]) fmt::format_to(std::back_inserter(out), "{:>5}", j + 1);
    out += '\n';
  }
  out += "END\n";
  return out;
}

}  // namespace kelvane::formats::pdb
