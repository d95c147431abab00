// The .kelvane document file: a ZIP archive of stored entries holding every
// structure of a drawing as a V3000 molfile ("structures/0001.mol", ...),
// everything the molfiles cannot hold in "document.json" (annotations,
// groups, cycles, repeating units, names, per-atom and per-bond details),
// the review comments in "comments.json" and the side files under
// "assets/". Saving is deterministic; opening checks every entry and
// rebuilds the molecule and the document objects, dropping references that
// lead nowhere rather than failing on them. A structure that
// "document.json" lists and the archive lacks fails the opening.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/annotation.h"
#include "document/comment.h"
#include "document/cycle.h"
#include "document/group.h"
#include "document/names.h"
#include "document/repeat.h"
#include "document/schema.h"
#include "model/molecule.h"

namespace kelvane {

// Why a document file could not be opened. The messages are phrases that a
// caller shows as they stand.
struct ContainerError {
  enum class Kind : std::uint8_t {
    NotAContainer,
    Truncated,
    UnsafeEntryName,
    MissingEntry,
    DocumentUnreadable,
    EntryUnreadable,
    NewerFormat,
    ChecksumMismatch,
    CompressedEntry,
  };
  Kind kind = Kind::NotAContainer;
  std::string entry;              // the entry named by the message
  std::string reason;             // the reader's message
  std::uint32_t found = 0;        // NewerFormat: the file's format version
  std::uint32_t supported = 0;    // NewerFormat: the version this build reads

  static ContainerError not_a_container() { return {Kind::NotAContainer, {}, {}, 0, 0}; }
  static ContainerError truncated() { return {Kind::Truncated, {}, {}, 0, 0}; }
  static ContainerError unsafe_entry_name(std::string name) { return {Kind::UnsafeEntryName, std::move(name), {}, 0, 0}; }
  static ContainerError missing_entry(std::string name) { return {Kind::MissingEntry, std::move(name), {}, 0, 0}; }
  static ContainerError document_unreadable(std::string reason) {
    return {Kind::DocumentUnreadable, {}, std::move(reason), 0, 0};
  }
  static ContainerError entry_unreadable(std::string name, std::string reason) {
    return {Kind::EntryUnreadable, std::move(name), std::move(reason), 0, 0};
  }
  static ContainerError newer_format(std::uint32_t found, std::uint32_t supported) {
    return {Kind::NewerFormat, {}, {}, found, supported};
  }
  static ContainerError checksum_mismatch(std::string name) { return {Kind::ChecksumMismatch, std::move(name), {}, 0, 0}; }
  static ContainerError compressed_entry(std::string name) { return {Kind::CompressedEntry, std::move(name), {}, 0, 0}; }

  // "the file is truncated", "structures/0001.mol is corrupt (checksum
  // mismatch)", ...
  std::string message() const;
  friend bool operator==(const ContainerError&, const ContainerError&) = default;
};

// What opening a document file rebuilt. `meta` is "document.json" as read,
// its annotations already tied to the atoms and arrows anchored as the file
// says; every cycle and repeat slot is occupied.
struct OpenedDocument {
  Molecule molecule;
  schema::DocumentMeta meta;
  group::Groups groups;
  Comments comments;
  Names names;
  std::vector<std::optional<Cycle>> cycles;
  repeat::Groups repeats;
  std::map<std::string, std::string> assets;
};

}  // namespace kelvane

namespace kelvane::container {

// The bytes of the "mimetype" entry, the first of every document file.
inline constexpr std::string_view kMimetype = "application/vnd.durnwell.kelvane";

// One saved structure: a copy of its atoms and bonds, and for each atom of
// `molecule`, in slot order, the atom it was copied from.
struct Part {
  Molecule molecule;
  std::vector<AtomId> ids;
};

// Why a drawing could not be saved: its archive would overflow the ZIP
// format's 16- and 32-bit fields.
enum class SaveError : std::uint8_t { TooLarge };
std::string_view message(SaveError e);

// The document file of a drawing. Repeating units are saved drawn out, with
// the runs that compress them again on opening. User abbreviations of the
// thread's table that saved labels use are saved with them. Nothing given
// is changed. Numbers that are not finite are saved so that the file opens:
// depths and comment regions are left out, other numbers written as 0.
std::expected<std::string, SaveError> save_with_kind(const Molecule& molecule, const Annotations& annotations,
                                                     std::string_view title, std::string_view kind,
                                                     std::string_view story,
                                                     const std::map<std::string, std::string>& assets,
                                                     const group::Groups& groups, const Comments& comments,
                                                     const Names& names, const std::vector<std::optional<Cycle>>& cycles,
                                                     const repeat::Groups& repeats);

// The drawing a document file holds, or why it cannot be opened. Registers
// the file's user abbreviations in the thread's table (they stay registered
// if a later step fails).
std::expected<OpenedDocument, ContainerError> open(std::string_view bytes);

}  // namespace kelvane::container
