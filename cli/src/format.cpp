/*
 * Works out a Format from a name, a path or the content itself, and words the refusal when a
 * format cannot be read or written. Paths are reduced to their extension and then looked up like
 * names, so both share kNames. Sniffing uses content markers instead and always answers, with
 * Smiles as the fallback. The refusal texts take their lists from format_read and format_written,
 * so a change in those switches shows up in the messages too.
 */
#include "format.h"

#include <filesystem>
#include <string>
#include <vector>

#include "text/text.h"

namespace kelvane_cli {

namespace {

struct Name {
  std::string_view name;
  Format format;
};

// Entries must be lower case and without a dot, since format_from_name brings its input to that
// form before comparing. Each extension that format_extension returns is also listed here, so a
// written file is recognised again by its name.
constexpr Name kNames[] = {
    {"smi", Format::Smiles},   {"smiles", Format::Smiles}, {"mol", Format::Molfile}, {"mdl", Format::Molfile},
    {"sdf", Format::Molfile},  {"molfile", Format::Molfile}, {"cdxml", Format::Cdxml}, {"cdx", Format::Cdx},
    {"mrv", Format::Mrv},      {"marvin", Format::Mrv},    {"cml", Format::Cml},     {"xyz", Format::Xyz},
    {"pdb", Format::Pdb},      {"cif", Format::Cif},       {"kelvane", Format::Container},
};

// substr stops at the end of a short text, so a text shorter than the prefix compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

}  // namespace

// " .SMI" is trimmed, loses its dot, becomes "smi" and gives Smiles. An empty name matches no
// entry.
std::optional<Format> format_from_name(std::string_view name) {
  std::string_view t = kelvane::text::trim(name);
  while (!t.empty() && t.front() == '.') t.remove_prefix(1);
  const std::string lower = kelvane::text::ascii_lower(t);
  for (const auto& n : kNames)
    if (n.name == lower) return n.format;
  return std::nullopt;
}

std::optional<Format> format_from_path(std::string_view path) {
  const std::filesystem::path p{std::string(path)};
  const std::string ext = p.extension().string();
  if (ext.size() < 2) return std::nullopt;  // no extension (or a bare ".")
  const std::string_view e = std::string_view(ext).substr(1);
  if (!kelvane::text::valid_utf8(e)) return std::nullopt;
  return format_from_name(e);
}

// The order of the tests matters, as the first match wins and later markers are looser. Pdb is
// never returned.
Format format_sniff(std::string_view bytes) {
  if (bytes.size() >= 2 && starts_with(bytes, "PK")) return Format::Container;
  if (bytes.size() >= 4 && starts_with(bytes, "VjCD")) return Format::Cdx;
  // The text is the bytes decoded with invalid sequences replaced; that
  // keeps every ASCII byte and line end where it is, so the ASCII markers
  // below are found in the bytes themselves, without a copy of a large
  // input. Leading white space is removed.
  const std::string_view t = kelvane::text::trim_start(bytes);
  if (contains(t, "<CDXML")) return Format::Cdxml;
  // Must come before the Cml test: a Marvin document also starts with "<" and holds "<molecule",
  // so it would be taken for Cml.
  if (contains(t, "<MDocument")) return Format::Mrv;
  if (starts_with(t, "<") && (contains(t, "<molecule") || contains(t, "<cml"))) return Format::Cml;
  if (contains(t, "M  END") || contains(t, "V2000") || contains(t, "V3000")) return Format::Molfile;
  if (starts_with(t, "data_")) return Format::Cif;
  // Catches a CIF whose data_ line is not at the start, for instance after comment lines.
  if (contains(t, "_cell_length_a")) return Format::Cif;
  // At least two lines (a final line end makes none), the first a count.
  const char end = t.find('\n') == std::string_view::npos ? '\r' : '\n';
  const std::size_t at = t.find(end);
  // "3\nwater\n" has its first line end at 1 with text after it, and "3" is all digits, so it is
  // Xyz. "12\n" ends at its only line end and falls through to Smiles.
  if (at != std::string_view::npos && at + 1 < t.size()) {
    std::string_view first = kelvane::text::trim(t.substr(0, at));
    if (!first.empty() && first.front() == '+') first.remove_prefix(1);
    // Starts false for an empty line, which the loop below would otherwise let pass as a number; a
    // lone "+" ends up here.
    bool digits = !first.empty();
    for (char c : first)
      if (c < '0' || c > '9') digits = false;
    if (digits) return Format::Xyz;
  }
  return Format::Smiles;
}

std::string_view format_extension(Format f) {
  switch (f) {
    case Format::Smiles: return "smi";
    case Format::Molfile: return "mol";
    case Format::Cdxml: return "cdxml";
    case Format::Cdx: return "cdx";
    case Format::Mrv: return "mrv";
    case Format::Cml: return "cml";
    case Format::Xyz: return "xyz";
    case Format::Pdb: return "pdb";
    case Format::Cif: return "cif";
    case Format::Container: return "kelvane";
  }
  return "";
}

bool format_written(Format f) {
  switch (f) {
    case Format::Smiles:
    case Format::Molfile:
    case Format::Cdxml:
    case Format::Cdx:
    case Format::Mrv:
    case Format::Cml:
    case Format::Xyz:
    case Format::Pdb:
    case Format::Container: return true;
    case Format::Cif: return false;
  }
  return false;
}

// Differs from format_written in both directions: Cif is read but not written, Cdx and Pdb are
// written but not read. format_sniff can still answer Cdx, so a recognised format is not
// necessarily a readable one.
bool format_read(Format f) {
  switch (f) {
    case Format::Smiles:
    case Format::Molfile:
    case Format::Cdxml:
    case Format::Mrv:
    case Format::Cml:
    case Format::Xyz:
    case Format::Cif:
    case Format::Container: return true;
    case Format::Cdx:
    case Format::Pdb: return false;
  }
  return false;
}

namespace {

// "smi, mol, ... and kelvane": the extensions of the formats `has` holds
// for, in the enumeration's order.
std::string extension_list(bool (*has)(Format)) {
  std::vector<std::string_view> names;
  // Relies on Container being the last enumerator; a format placed after it would be left out of
  // the messages.
  for (std::uint8_t v = 0; v <= static_cast<std::uint8_t>(Format::Container); ++v)
    if (has(static_cast<Format>(v))) names.push_back(format_extension(static_cast<Format>(v)));
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is joined with " and ", the others with a comma: three names give "a, b and
    // c", a single one stands alone.
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

std::string not_written(std::string_view name) {
  return "Kelvane does not write " + std::string(kelvane::text::trim(name)) + "; it writes " +
         extension_list(format_written) + ".";
}

std::string not_read(std::string_view name) {
  return "Kelvane does not read " + std::string(kelvane::text::trim(name)) + "; it reads " +
         extension_list(format_read) + ".";
}

std::optional<std::string_view> unread_format(std::string_view text) {
  if (contains(text, "@<TRIPOS>")) return "mol2";
  // Drops a UTF-8 byte order mark, which would otherwise hide the "InChI=" prefix. The mol2 marker
  // is searched for anywhere, so it needs no such step.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (kelvane::text::trim_start(text).starts_with("InChI=")) return "InChI";
  return std::nullopt;
}

// mol2 has no entry in kNames, so format_from_path gives nothing for it and the extension is
// checked here, in any case and with its dot.
std::optional<std::string_view> unread_format_of_path(std::string_view path) {
  const std::string ext = std::filesystem::path{std::string(path)}.extension().string();
  if (kelvane::text::ascii_lower(ext) == ".mol2") return "mol2";
  return std::nullopt;
}

}  // namespace kelvane_cli
