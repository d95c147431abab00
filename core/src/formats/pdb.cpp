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
