#include "formats/pdb.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "formats/positions.h"
#include "model/element.h"
#include "text/text.h"

namespace kelvane::formats::pdb {

namespace {

// The largest serial number the five-character serial and CONECT fields hold.
constexpr std::size_t kMaxSerial = 99999;
// The bonded partners one CONECT record holds.
constexpr std::size_t kConectPartners = 4;
// A coordinate field is eight characters wide with three decimals.
constexpr std::size_t kCoordinateWidth = 8;

// "R" for element 0, "?" past the element table; the mass number is not shown.
std::string_view symbol_of(std::uint8_t element) {
  const std::string_view symbol = Element(element).symbol();
  return symbol.empty() ? "?" : symbol;
}

// Columns 79-80: the magnitude and then the sign ("1+", "2-"); blank when
// uncharged, which keeps the line at 78 characters.
std::string charge_text(std::int8_t charge) {
  if (charge == 0) return {};
  return fmt::format("{}{}", std::abs(static_cast<int>(charge)), charge > 0 ? '+' : '-');
}

// How often a bond's partner is named on its atom's CONECT records: its
// order for a double or triple bond, once for every other bond (an aromatic
// one among them: the reader settles its ring).
std::size_t times_named(BondOrder order) {
  switch (order) {
    case BondOrder::Double: return 2;
    case BondOrder::Triple: return 3;
    case BondOrder::Single:
    case BondOrder::Quadruple:
    case BondOrder::Aromatic:
    case BondOrder::Dative:
    case BondOrder::Hydrogen: break;
  }
  return 1;
}

// Why the model cannot be written in PDB's fixed columns, if it cannot.
std::optional<std::string> unfit(const formats::coords3d::Conformer& model) {
  if (model.atoms.size() > kMaxSerial)
    return fmt::format("The model has {} atoms (hydrogens included), more than the {} that PDB numbers.",
                       model.atoms.size(), kMaxSerial);
  for (std::size_t i = 0; i < model.atoms.size(); ++i) {
    const formats::coords3d::Placed& a = model.atoms[i];
    if (!positions::finite(a)) return std::string(positions::kUnwritable);
    const std::pair<char, double> axes[] = {{'x', a.x}, {'y', a.y}, {'z', a.z}};
    for (const auto& [axis, v] : axes) {
      const std::string shown = text::fixed(v, 3);
      if (shown.size() > kCoordinateWidth)
        return fmt::format(
            "The model is too large for PDB: atom {} ({}) has {} = {}, outside the -999.999 to 9999.999 Angstrom "
            "that its columns hold.",
            i + 1, symbol_of(a.element), axis, shown);
    }
    if (std::abs(static_cast<int>(a.charge)) > 9)
      return fmt::format("PDB cannot hold the charge {:+} of atom {} ({}): its charge column holds -9 to +9.",
                         static_cast<int>(a.charge), i + 1, symbol_of(a.element));
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> write(const formats::coords3d::Conformer& model) {
  if (auto why = unfit(model)) return std::unexpected(std::move(*why));
  std::string out = "COMPND    kelvane\n";
  // A model that does not read back as drawn says so in a free-text remark.
  for (const std::string& note : model.notes) out += "REMARK 999 " + note + "\n";
  for (std::size_t i = 0; i < model.atoms.size(); ++i) {
    const formats::coords3d::Placed& a = model.atoms[i];
    const std::string_view symbol = symbol_of(a.element);
    fmt::format_to(std::back_inserter(out), "HETATM{:>5} {} {:>3} A{:>4}    {}{}{}{}{}          {}{}\n", i + 1,
                   text::left(symbol, 4), "UNL", 1, text::right(text::fixed(a.x, 3), 8),
                   text::right(text::fixed(a.y, 3), 8), text::right(text::fixed(a.z, 3), 8),
                   text::right(text::fixed(1.0, 2), 6), text::right(text::fixed(0.0, 2), 6), text::right(symbol, 2),
                   charge_text(a.charge));
  }
  // A double or triple bond names its partner two or three times, which
  // readers take as its order instead of guessing one from the distances.
  std::vector<std::vector<std::size_t>> partners(model.atoms.size());
  for (const formats::coords3d::PlacedBond& b : model.bonds) {
    for (std::size_t k = 0; k < times_named(b.order); ++k) {
      partners[b.first].push_back(b.second);
      partners[b.second].push_back(b.first);
    }
  }
  // A CONECT record has room for four partners; readers take the fields
  // after them as hydrogen bonds or drop them, so a fifth partner goes on a
  // further record of the same atom.
  for (std::size_t i = 0; i < partners.size(); ++i) {
    for (std::size_t k = 0; k < partners[i].size(); ++k) {
      if (k % kConectPartners == 0) {
        if (k != 0) out += '\n';
        fmt::format_to(std::back_inserter(out), "CONECT{:>5}", i + 1);
      }
      fmt::format_to(std::back_inserter(out), "{:>5}", partners[i][k] + 1);
    }
    if (!partners[i].empty()) out += '\n';
  }
  out += "END\n";
  return out;
}

}  // namespace kelvane::formats::pdb
