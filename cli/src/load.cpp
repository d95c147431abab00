#include "load.h"

#include <fmt/format.h>

#include "formats/cdxml.h"
#include "formats/cif.h"
#include "formats/coords3d.h"
#include "formats/molfile.h"
#include "formats/mrv_document.h"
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
    // does not. One never closed goes to the reader whole, which says so
    // where it holds stereo groups.
    const std::size_t after = static_cast<std::size_t>(token.data() - line.data()) + token.size();
    const std::string_view rest = text::trim(line.substr(after));
    if (rest.starts_with('|')) {
      const std::size_t close = rest.find('|', 1);
      out += ' ';
      out += close == std::string_view::npos ? rest : rest.substr(0, close + 1);
    }
    return out;
  }
  return std::nullopt;
}

namespace {

// The loader reads the first record of a file that holds several, as it
// reads the first frame of a trajectory; a note says how many there are.
void note_records(std::size_t records, std::string_view kind, Notes& notes) {
  if (records >= 2) notes.insert(notes.begin(), fmt::format("This file holds {} {}; the first was read.", records, kind));
}

// The SMILES records of a text: its non-blank lines.
std::size_t smiles_records(std::string_view text) {
  std::size_t records = 0;
  for (const std::string_view line : text::lines(text))
    if (!text::is_blank(line)) ++records;
  return records;
}

std::expected<kelvane::Document, std::string> load_smiles(std::string_view content, Notes& notes) {
  const std::optional<std::string> token = smiles_of(content);
  if (!token) return std::unexpected(std::string("There is no SMILES in that."));
  auto read = smiles::read_with_geometry(*token);
  if (!read) {
    // Text in a format kelvane does not read fails as SMILES at its first
    // character; what the text is tells the user more.
    if (const auto other = unread_format(content)) return std::unexpected(not_read(*other));
    return std::unexpected(smiles::message(read.error()));
  }
  note_records(smiles_records(content), "SMILES", notes);
  // Like a 3D reading, SMILES has no drawing but states its configurations:
  // the same steps lay it out and draw them.
  kelvane::Document doc;
  doc.load_points(coords3d::LoadedPoints{std::move(read->molecule), std::move(read->stereo), {}, {}}, "Load SMILES");
  return doc;
}

// A 3D load answers with a report: its "error" member fails the load, its
// notes go to `notes`.
std::expected<kelvane::Document, std::string> load_points(
    std::expected<coords3d::LoadedPoints, std::string> reading, std::string_view label, Notes& notes) {
  kelvane::Document doc;
  const std::string report = doc.load_points(std::move(reading), label);
  const std::optional<nlohmann::json> parsed = text::parse_json(report);
  if (parsed && parsed->is_object()) {
    if (const auto it = parsed->find("error"); it != parsed->end() && it->is_string())
      return std::unexpected(it->get<std::string>());
    if (const auto it = parsed->find("notes"); it != parsed->end() && it->is_array())
      for (const nlohmann::json& note : *it)
        if (note.is_string()) notes.push_back(note.get<std::string>());
  }
  return doc;
}

// The first record of an SD file (or the whole molfile), with the number
// of records the file holds.
std::expected<kelvane::Document, std::string> load_molfile(std::string_view record, std::size_t records,
                                                          Notes& notes) {
  auto read = molfile::read(record);
  if (!read) return std::unexpected(read.error().message());
  notes.insert(notes.end(), read->notes.begin(), read->notes.end());
  note_records(records, "records", notes);
  kelvane::Document doc;
  doc.snapshot("Open a molfile");
  doc.replace_molecule(std::move(read->molecule));
  return doc;
}

// The file's own coordinates are kept: no clean-up runs.
std::expected<kelvane::Document, std::string> load_cdxml(std::string_view content, Notes& notes) {
  auto read = kelvane::formats::cdxml::read(content, &notes);
  if (!read) return std::unexpected(read.error().message());
  kelvane::Document doc;
  doc.snapshot("Open a CDXML");
  doc.replace_molecule(std::move(*read));
  return doc;
}

// Every text but the CML reader's own names the program CML files come
// from as Marvin: say CML instead.
std::string for_cml(std::string s) {
  const auto replace_all = [&](std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t at; (at = s.find(from, pos)) != std::string::npos; pos = at + from.size()) {
      out.append(s, pos, at - pos);
      out += to;
    }
    out.append(s, pos);
    s = std::move(out);
  };
  replace_all("this Marvin reaction", "this CML reaction");
  replace_all("from Marvin", "from the program that wrote it");
  replace_all("Marvin", "CML");
  return s;
}

// A drawing brings its annotations and structure names; 3D points are laid
// out by the document. The notes of a CML drawing name CML, as its messages
// do.
std::expected<kelvane::Document, std::string> load_mrv(std::string_view content, bool cml, Notes& notes) {
  const std::string_view label = cml ? "Open a CML file" : "Open a Marvin file";
  auto read = kelvane::formats::mrv::read(content);
  if (!read) return std::unexpected(cml ? for_cml(std::move(read.error())) : std::move(read.error()));
  if (auto* points = std::get_if<coords3d::LoadedPoints>(&read->value))
    return load_points(std::move(*points), label, notes);
  auto& drawing = std::get<kelvane::MrvContent::Drawing>(read->value);
  for (std::string& note : drawing.notes) notes.push_back(cml ? for_cml(std::move(note)) : std::move(note));
  kelvane::Document doc;
  doc.snapshot(label);
  doc.replace_molecule(std::move(drawing.molecule));
  for (kelvane::Annotation& a : drawing.annotations) doc.annotations.add(std::move(a));
  for (const auto& [atom, name] : drawing.names) doc.names.set(doc.molecule, atom, name);
  return doc;
}

// CML is read by the MRV reader once its root element is one CML uses: the
// text may open with byte-order marks and an XML declaration, and the root
// may carry a namespace prefix.
bool has_cml_root(std::string_view t) {
  t = text::trim_start(t);
  while (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
  if (t.starts_with("<?xml")) {
    if (const std::size_t end = t.find("?>"); end != std::string_view::npos) t.remove_prefix(end + 2);
  }
  t = text::trim_start(t);
  if (!t.starts_with('<')) return false;
  t.remove_prefix(1);
  std::size_t end = 0;
  while (end < t.size()) {
    std::size_t next = end;
    const char32_t c = text::next_char(t, next);
    if (text::is_white_space(c) || c == '>' || c == '/') break;
    end = next;
  }
  std::string_view name = t.substr(0, end);
  if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  return name == "cml" || name == "molecule" || name == "reaction";
}

std::expected<kelvane::Document, std::string> load_cml(std::string_view content, Notes& notes) {
  if (!has_cml_root(content))
    return std::unexpected(std::string("this is not a CML document: it does not start with <cml>, <molecule> or <reaction>."));
  return load_mrv(content, true, notes);
}

constexpr std::string_view kUtf16 = "The file is UTF-16 text; save it as UTF-8 and open it again.";

// Text that Windows tools save as UTF-16 (PowerShell's ">" does): the
// ASCII text of a chemistry file with a NUL beside each character, in either
// byte order, after a byte-order mark or without one.
bool is_utf16(std::string_view bytes) {
  const bool mark = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  if (mark) bytes.remove_prefix(2);
  if (bytes.size() < 4) return mark && bytes.size() % 2 == 0;
  const auto ascii = [&](std::size_t i) { return bytes[i] != '\0' && static_cast<unsigned char>(bytes[i]) < 0x80; };
  const auto nul = [&](std::size_t i) { return bytes[i] == '\0'; };
  return (ascii(0) && nul(1) && ascii(2) && nul(3)) || (nul(0) && ascii(1) && nul(2) && ascii(3));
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

std::expected<kelvane::Document, std::string> load(std::string_view bytes, Format format, Notes* notes_out) {
  Notes unwanted;
  Notes& notes = notes_out != nullptr ? *notes_out : unwanted;
  // Every reader of text would trip over the NULs with a message about the
  // format; say what the file is instead.
  if (format != Format::Container && format != Format::Cdx && format != Format::Pdb && is_utf16(bytes))
    return std::unexpected(std::string(kUtf16));
  switch (format) {
    case Format::Smiles: return load_smiles(text::lossy(bytes), notes);
    // The reader stops within the first record of an SD file: only that
    // record is decoded, and the rest is only counted.
    case Format::Molfile: return load_molfile(text::lossy(first_record(bytes)), count_records(bytes), notes);
    case Format::Cdxml: return load_cdxml(text::lossy(bytes), notes);
    case Format::Container: return open_container(bytes);
    case Format::Cdx:
    case Format::Pdb:
      return std::unexpected(fmt::format("Reading .{} is not supported; write it, or convert from another format.",
                                         format_extension(format)));
    case Format::Xyz: return load_points(kelvane::formats::xyz::read(text::lossy(bytes)), "Open an XYZ file", notes);
    case Format::Cif: return load_points(kelvane::formats::cif::read(text::lossy(bytes)), "Open a CIF", notes);
    case Format::Mrv: return load_mrv(text::lossy(bytes), false, notes);
    case Format::Cml: return load_cml(text::lossy(bytes), notes);
  }
  return std::unexpected(fmt::format("Reading .{} files is not available yet.", format_extension(format)));
}

std::expected<kelvane::Document, std::string> load_first_record(const FirstRecord& first, Notes* notes_out) {
  Notes unwanted;
  Notes& notes = notes_out != nullptr ? *notes_out : unwanted;
  if (is_utf16(first.text)) return std::unexpected(std::string(kUtf16));
  return load_molfile(text::lossy(first.text), first.records, notes);
}

std::string note_lines(const Notes& notes, std::string_view source) {
  std::string out;
  for (const std::string& note : notes) {
    out += "note: ";
    if (!source.empty()) {
      out += source;
      out += ": ";
    }
    // One line each, whatever text of the file a note quotes.
    for (const char c : note) out += c == '\n' || c == '\r' ? ' ' : c;
    out += '\n';
  }
  return out;
}

}  // namespace kelvane_cli
