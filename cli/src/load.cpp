#include "load.h"

#include <fmt/format.h>

#include "formats/cdxml.h"
#include "formats/cif.h"
#include "formats/coords3d.h"
#include "formats/molfile.h"
#include "formats/smiles.h"
#include "formats/xyz.h"
#include "text/text.h"

namespace kelvane_cli {

namespace text = kelvane::text;
namespace smiles = kelvane::formats::smiles;
namespace molfile = kelvane::formats::molfile;
namespace coords3d = kelvane::formats::coords3d;

std::optional<std::string> smiles_of(std::string_view input) {
  // Some editors start a UTF-8 file with a byte-order mark; it is not text.
  if (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);
  for (const std::string_view line : text::lines(input)) {
    if (text::is_blank(line)) continue;
    const std::vector<std::string_view> tokens = text::split_white(line);
    const std::string_view token = tokens.front();
    std::string out(token);
    // A suffix such as " |&1:3|" belongs to the SMILES; a name after it
    // does not.
    const std::size_t after = static_cast<std::size_t>(token.data() - line.data()) + token.size();
    const std::string_view rest = text::trim(line.substr(after));
    if (rest.starts_with('|')) {
      const std::size_t close = rest.find('|', 1);
      if (close != std::string_view::npos) {
        out += ' ';
        out += rest.substr(0, close + 1);
      }
    }
    return out;
  }
  return std::nullopt;
}

namespace {

std::expected<kelvane::Document, std::string> load_smiles(std::string_view content) {
  const std::optional<std::string> token = smiles_of(content);
  if (!token) return std::unexpected(std::string("There is no SMILES in that."));
  auto read = smiles::read_with_geometry(*token);
  if (!read) return std::unexpected(smiles::message(read.error()));
  // Like a 3D reading, SMILES has no drawing but states its configurations:
  // the same steps lay it out and draw them.
  kelvane::Document doc;
  doc.load_points(coords3d::LoadedPoints{std::move(read->molecule), std::move(read->stereo), {}, {}}, "Load SMILES");
  return doc;
}

// A 3D load answers with a report: its "error" member fails the load, its
// notes are not shown.
std::expected<kelvane::Document, std::string> load_points(
    std::expected<coords3d::LoadedPoints, std::string> reading, std::string_view label) {
  kelvane::Document doc;
  const std::string report = doc.load_points(std::move(reading), label);
  const std::optional<nlohmann::json> parsed = text::parse_json(report);
  if (parsed && parsed->is_object())
    if (const auto it = parsed->find("error"); it != parsed->end() && it->is_string())
      return std::unexpected(it->get<std::string>());
  return doc;
}

std::expected<kelvane::Document, std::string> load_molfile(std::string_view content) {
  auto read = molfile::read(content);
  if (!read) return std::unexpected(read.error().message());
  kelvane::Document doc;
  doc.snapshot("Open a molfile");
  doc.replace_molecule(std::move(read->molecule));
  return doc;
}

// The file's own coordinates are kept: no clean-up runs.
std::expected<kelvane::Document, std::string> load_cdxml(std::string_view content) {
  auto read = kelvane::formats::cdxml::read(content);
  if (!read) return std::unexpected(read.error().message());
  kelvane::Document doc;
  doc.snapshot("Open a CDXML");
  doc.replace_molecule(std::move(*read));
  return doc;
}

// A document file carries its own state: opening it records no snapshot.
std::expected<kelvane::Document, std::string> open_container(std::string_view bytes) {
  auto opened = kelvane::container::open(bytes);
  if (!opened) return std::unexpected(opened.error().message());
  kelvane::Document doc;
  doc.adopt_opened(std::move(*opened));
  return doc;
}

}  // namespace

std::expected<kelvane::Document, std::string> load(std::string_view bytes, Format format) {
  switch (format) {
    case Format::Smiles: return load_smiles(text::lossy(bytes));
    case Format::Molfile: return load_molfile(text::lossy(bytes));
    case Format::Cdxml: return load_cdxml(text::lossy(bytes));
    case Format::Container: return open_container(bytes);
    case Format::Cdx:
    case Format::Pdb:
      return std::unexpected(fmt::format("Reading .{} is not supported; write it, or convert from another format.",
                                         format_extension(format)));
    case Format::Xyz: return load_points(kelvane::formats::xyz::read(text::lossy(bytes)), "Open an XYZ file");
    case Format::Cif: return load_points(kelvane::formats::cif::read(text::lossy(bytes)), "Open a CIF");
    case Format::Mrv:
    case Format::Cml: break;
  }
  return std::unexpected(fmt::format("Reading .{} files is not available yet.", format_extension(format)));
}

}  // namespace kelvane_cli
