#include "write.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "formats/cdx.h"
#include "formats/cdxml.h"
#include "formats/cml_writer.h"
#include "formats/expand.h"
#include "formats/molfile.h"
#include "formats/pdb.h"
#include "formats/positions.h"
#include "formats/smiles.h"
#include "formats/xyz.h"
#include "space/conformer.h"
#include "stereo/geom_ez.h"
#include "stereo/stereo.h"
#include "text/text.h"

namespace kelvane_cli {

namespace molfile = kelvane::formats::molfile;
using kelvane::AtomId;

namespace {

using Numbers = std::unordered_map<AtomId, std::uint32_t>;

// The molfile numbers of the atoms: the live atoms in slot order from 1.
Numbers atom_numbers(const kelvane::Molecule& m) {
  Numbers number;
  std::uint32_t next = 0;
  for (const AtomId a : m.atom_ids()) number.emplace(a, ++next);
  return number;
}

std::string joined(const std::vector<std::uint32_t>& v) { return fmt::format("{}", fmt::join(v, " ")); }

// One multiple group per repeating unit (the index left out). A label
// spelled out in a unit brings its atoms into the unit, after its own.
std::vector<std::string> mul_groups(const kelvane::Molecule& written, const kelvane::repeat::Groups& repeats,
                                    const std::vector<kelvane::expand::SpelledOut>& spelled) {
  std::vector<std::string> groups;
  if (!repeats.any()) return groups;
  const Numbers number = atom_numbers(written);
  std::unordered_map<AtomId, const std::vector<AtomId>*> added;
  for (const kelvane::expand::SpelledOut& s : spelled) added.emplace(s.attachment, &s.added);
  auto numbers = [&](const auto& atoms, std::vector<std::uint32_t>& out) {
    for (const AtomId a : atoms) {
      const auto it = number.find(a);
      if (it == number.end()) continue;
      out.push_back(it->second);
      if (const auto more = added.find(a); more != added.end())
        for (const AtomId x : *more->second) out.push_back(number.at(x));
    }
  };
  for (const auto& [slot, group] : repeats.iter()) {
    std::vector<std::uint32_t> atoms, patoms;
    for (const auto& unit : group->units) numbers(unit, atoms);
    if (atoms.empty()) continue;
    numbers(group->unit, patoms);
    groups.push_back(fmt::format("MUL 0 ATOMS=({} {}) PATOMS=({} {}) MULT={}", atoms.size(), joined(atoms),
                                 patoms.size(), joined(patoms), group->count));
  }
  return groups;
}

// A label as a V3000 value: quoted, with quotes doubled, where blanks or the
// format's own marks would cut it (a final "-" continues the line).
std::string v3000_value(std::string_view text) {
  const bool plain = !text.empty() && text.find_first_of(" \t\"()=") == std::string_view::npos && !text.ends_with('-');
  if (plain) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// One superatom group per spelled-out label (the index left out): drawing
// programs show its atoms as the label again, and readers that skip groups
// still get the whole structure.
std::vector<std::string> sup_groups(const kelvane::Molecule& written,
                                    const std::vector<kelvane::expand::SpelledOut>& spelled) {
  std::vector<std::string> groups;
  if (spelled.empty()) return groups;
  const Numbers number = atom_numbers(written);
  std::unordered_map<kelvane::BondId, std::uint32_t> bond_number;
  std::uint32_t next = 0;
  for (const kelvane::BondId b : written.bond_ids()) bond_number.emplace(b, ++next);
  for (const kelvane::expand::SpelledOut& s : spelled) {
    std::vector<std::uint32_t> atoms{number.at(s.attachment)}, crossing;
    for (const AtomId a : s.added) atoms.push_back(number.at(a));
    std::sort(atoms.begin(), atoms.end());
    for (const kelvane::BondId b : written.bonds_of(s.attachment)) {
      const kelvane::Bond& bond = *written.bond(b);
      const AtomId other = bond.first == s.attachment ? bond.second : bond.first;
      if (!std::binary_search(atoms.begin(), atoms.end(), number.at(other))) crossing.push_back(bond_number.at(b));
    }
    std::string line = fmt::format("SUP 0 ATOMS=({} {})", atoms.size(), joined(atoms));
    if (!crossing.empty()) fmt::format_to(std::back_inserter(line), " XBONDS=({} {})", crossing.size(), joined(crossing));
    fmt::format_to(std::back_inserter(line), " LABEL={}", v3000_value(s.label));
    groups.push_back(std::move(line));
  }
  return groups;
}

// Inserts the groups, numbered from 1, as one S-group block just before
// "M  V30 END CTAB", and states their number on the COUNTS line.
std::string with_sgroups(std::string text, const std::vector<std::string>& groups) {
  const std::size_t end = text.find("M  V30 END CTAB");
  if (groups.empty() || end == std::string::npos) return text;
  std::string block = "M  V30 BEGIN SGROUP\n";
  for (std::size_t k = 0; k < groups.size(); ++k)
    fmt::format_to(std::back_inserter(block), "M  V30 {} {}\n", k + 1, groups[k]);
  block += "M  V30 END SGROUP\n";
  text.insert(end, block);

  // Other readers expect the COUNTS line to announce the S-groups.
  const std::string_view counts = "M  V30 COUNTS ";
  const std::size_t line = text.find(counts);
  if (line != std::string::npos && line < end) {
    const std::size_t line_end = text.find('\n', line);
    std::string_view fields = std::string_view(text).substr(line + counts.size(), line_end - line - counts.size());
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= fields.size();) {
      const std::size_t space = std::min(fields.find(' ', start), fields.size());
      parts.emplace_back(fields.substr(start, space - start));
      start = space + 1;
    }
    if (parts.size() >= 3) {
      parts[2] = std::to_string(groups.size());
      text.replace(line + counts.size(), fields.size(), fmt::format("{}", fmt::join(parts, " ")));
    }
  }
  return text;
}

}  // namespace

std::string with_mul_sgroups(std::string text, const kelvane::Molecule& plain, const kelvane::repeat::Groups& repeats) {
  return with_sgroups(std::move(text), mul_groups(plain, repeats, {}));
}

namespace {

std::expected<std::string, std::string> write_molfile(const kelvane::Document& doc, std::string_view title) {
  const kelvane::MoleculeRef plain = doc.plain();
  // A molfile written here is flat: 3D depth becomes wedges and hashes. A
  // double bond whose drawing states no geometry is written as unknown, so
  // that no reader takes E or Z from how it happens to be drawn.
  kelvane::stereo::Flat flat = kelvane::stereo::depth_as_wedges(*plain);
  kelvane::geom_ez::mark_unshown(flat);
  // A molfile atom has no place for a label: the labels are written out as
  // their atoms.
  const kelvane::Molecule* written = &flat.molecule();
  std::optional<kelvane::Molecule> spelled;
  std::vector<kelvane::expand::SpelledOut> groups;
  if (kelvane::expand::has_labels(*written)) {
    spelled = *written;
    groups = kelvane::expand::spell_out(*spelled);
    written = &*spelled;
  }
  std::vector<std::string> sgroups = mul_groups(*written, doc.repeats, groups);
  for (std::string& sup : sup_groups(*written, groups)) sgroups.push_back(std::move(sup));
  return with_sgroups(molfile::write_v3000(*written, title), sgroups);
}

std::expected<std::string, std::string> write_smiles(const kelvane::Document& doc) {
  const kelvane::MoleculeRef plain = doc.plain();
  auto text = kelvane::formats::smiles::write(*plain);
  if (!text) return std::unexpected(kelvane::formats::smiles::message(text.error()));
  return std::move(*text);
}

// CDXML of the document as written: repeating units drawn out, 3D depth
// turned into wedges, double bonds whose drawing states no geometry wavy.
std::expected<std::string, std::string> cdxml_text(const kelvane::Document& doc) {
  const kelvane::MoleculeRef plain = doc.plain();
  kelvane::stereo::Flat flat = kelvane::stereo::depth_as_wedges(*plain);
  kelvane::geom_ez::mark_unshown(flat);
  return kelvane::formats::cdxml::write_document(flat.molecule(), doc.annotations);
}

// Binary CDX is this program's own CDXML, read back as a tree of objects and
// encoded. A text the tree cannot read gives no bytes.
std::expected<std::string, std::string> write_cdx(const kelvane::Document& doc) {
  namespace cdx = kelvane::formats::cdx;
  const auto text = cdxml_text(doc);
  if (!text) return text;
  auto root = kelvane::formats::cdxml::tree(*text);
  if (!root) return std::string();
  const bool has_fonts = std::any_of(root->attrs.begin(), root->attrs.end(),
                                     [](const auto& a) { return a.first == "fonttable"; });
  if (!has_fonts) root->attrs.emplace_back("fonttable", cdx::Value(cdx::Fonts{{{3, "Arial"}}}));
  std::uint32_t next = cdx::number_objects::max_id(*root) + 1;
  cdx::number_objects::walk(*root, next);
  std::string out("VjCD0100\x04\x03\x02\x01", 12);
  out.append(10, '\0');
  cdx::write_object(out, *root, cdx::tables());
  return out;
}

// The explicit-hydrogen 3D model the XYZ and PDB writers print.
kelvane::formats::coords3d::Conformer model_of(const kelvane::Document& doc) {
  return kelvane::formats::coords3d::explicit_conformer(*doc.plain());
}

// The document text of the facade's MRV report; what the file leaves out is
// not shown on the command line.
std::string mrv_text(const kelvane::Document& doc) {
  const auto report = kelvane::text::parse_ordered_json(doc.to_mrv());
  if (!report || !report->contains("text") || !(*report)["text"].is_string()) return {};
  return (*report)["text"].get<std::string>();
}

// A file holds numbers, so a drawing with a position that is not one is
// refused before any writer runs: a molfile would show it as 0, XML formats
// as "inf", and no reader takes either back as drawn.
bool positions_fit(const kelvane::Document& doc, Format format) {
  namespace positions = kelvane::formats::positions;
  switch (format) {
    case Format::Smiles:
    case Format::Cif: return true;
    case Format::Molfile:
    case Format::Cml:
    case Format::Xyz:
    case Format::Pdb: return positions::finite(doc.molecule);
    case Format::Cdxml:
    case Format::Cdx:
    case Format::Mrv:
    case Format::Container: return positions::finite(doc.molecule) && positions::finite(doc.annotations);
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> write(const kelvane::Document& doc, Format format, std::string_view title,
                                              std::vector<std::string>* notes) {
  if (!positions_fit(doc, format)) return std::unexpected(std::string(kelvane::formats::positions::kUnwritable));
  std::expected<std::string, std::string> bytes;
  switch (format) {
    case Format::Smiles: bytes = write_smiles(doc); break;
    case Format::Molfile: bytes = write_molfile(doc, title); break;
    case Format::Container: {
      // The document's own molecule: the file draws its repeating units out
      // itself and keeps the runs.
      auto file = doc.to_container(title);
      if (!file) return std::unexpected(std::string(kelvane::container::message(file.error())));
      return std::move(*file);
    }
    case Format::Cif:
      return std::unexpected(
          std::string("Writing CIF is not supported: it is a crystal format, and a drawing has no cell."));
    case Format::Cdxml: bytes = cdxml_text(doc); break;
    case Format::Cdx: bytes = write_cdx(doc); break;
    case Format::Xyz:
    case Format::Pdb: {
      const kelvane::formats::coords3d::Conformer model = model_of(doc);
      bytes = format == Format::Xyz ? kelvane::formats::xyz::write(model, title) : kelvane::formats::pdb::write(model);
      if (notes) notes->insert(notes->end(), model.notes.begin(), model.notes.end());
      break;
    }
    case Format::Mrv: bytes = mrv_text(doc); break;
    case Format::Cml: bytes = kelvane::formats::cml::write(doc); break;
  }
  if (bytes && bytes->empty()) return std::unexpected(std::string("There was nothing to write."));
  return bytes;
}

}  // namespace kelvane_cli
