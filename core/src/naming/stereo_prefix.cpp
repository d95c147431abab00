/*
 * Turns the CIP descriptors and double-bond geometries of a molecule into name text and into
 * tie-break bytes. Both `stereo_prefix_from` and `stereo_order` take their facts from
 * `stereo_facts`, which reads or fills the top slot of a per-thread stack. `StereoScope` pushes
 * and pops those slots, so scopes on one thread must end in reverse order of their creation.
 */
#include "naming/stereo_prefix.h"

#include <algorithm>

#include "text/text.h"

namespace kelvane::naming {

namespace {

// The thread's stack of cache slots; an empty slot is a null handle. Callers
// only ever copy handles out of it, so a nested push that moves the storage
// cannot invalidate facts someone is reading.
std::vector<StereoHandle>& slots() {
  thread_local std::vector<StereoHandle> stack;
  return stack;
}

std::optional<std::size_t> position(std::span<const AtomId> atoms, AtomId atom) {
  const auto it = std::find(atoms.begin(), atoms.end(), atom);
  if (it == atoms.end()) return std::nullopt;
  return static_cast<std::size_t>(it - atoms.begin());
}

// The index relies on the enum running R, S, r, s; `stereo_order` relies on the same order when it
// keeps only the low bit.
char handedness_letter(cip::Handedness h) { return "RSrs"[static_cast<int>(h)]; }
char geometry_letter(cip::Geometry g) { return g == cip::Geometry::Trans ? 'E' : 'Z'; }

struct Entry {
  std::string key;  // the locant right-aligned in 4 characters: text order is number order
  std::string text;
};

Entry entry(std::size_t locant, char letter) {
  const std::string number = std::to_string(locant);
  return Entry{text::right(number, 4), number + letter};
}

}  // namespace

StereoScope::StereoScope() { slots().emplace_back(); }

StereoScope::StereoScope(StereoHandle seed) { slots().push_back(std::move(seed)); }

StereoScope::~StereoScope() { slots().pop_back(); }

StereoHandle stereo_facts(const Molecule& m) {
  // The slot does not record which molecule its facts belong to, so naming a different molecule
  // needs a `StereoScope` of its own. A null seed counts as empty and is filled here.
  if (!slots().empty() && slots().back()) return slots().back();
  // No reference into the stack is held across the CIP work.
  auto facts = std::make_shared<StereoFacts>();
  facts->centres = cip::descriptors(m);
  facts->bonds = cip::geometries(m);
  StereoHandle handle = std::move(facts);
  if (!slots().empty()) slots().back() = handle;
  return handle;
}

std::string stereo_prefix_from(const Molecule& m, std::span<const AtomId> numbering,
                               std::optional<AtomId> attachment) {
  const StereoHandle facts = stereo_facts(m);
  std::vector<Entry> entries;
  for (const auto& [atom, h] : facts->centres)
    if (const auto p = position(numbering, atom)) entries.push_back(entry(*p + 1, handedness_letter(h)));
  for (const cip::BondGeometry& g : facts->bonds) {
    const auto pa = position(numbering, g.first);
    const auto pb = position(numbering, g.second);
    // With both ends numbered the bond takes the lower locant: ends at positions 2 and 3 give
    // locant 3. With one end numbered it takes that end's locant, unless the other end is
    // `attachment`; without an attachment no bond is dropped this way.
    std::optional<std::size_t> at;
    if (pa && pb)
      at = std::min(*pa, *pb);
    else if (pa && g.second != attachment)
      at = *pa;
    else if (pb && g.first != attachment)
      at = *pb;
    if (at) entries.push_back(entry(*at + 1, geometry_letter(g.geometry)));
  }
  if (entries.empty()) return {};
  // Facts arrive in CIP order, not locant order. The padded key puts 2 before 10, and the text
  // settles two entries on one locant.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return std::tie(a.key, a.text) < std::tie(b.key, b.text); });
  std::string out = "(";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ',';
    out += entries[i].text;
  }
  out += ")-";
  return out;
}

std::vector<std::uint8_t> stereo_order(const Molecule& m, std::span<const AtomId> atoms) {
  const StereoHandle facts = stereo_facts(m);
  std::vector<std::uint8_t> bytes(atoms.size(), 2);
  for (const auto& [atom, h] : facts->centres)
    if (const auto p = position(atoms, atom)) bytes[*p] = static_cast<std::uint8_t>(h) & 1;
  for (const cip::BondGeometry& g : facts->bonds) {
    const auto pa = position(atoms, g.first);
    const auto pb = position(atoms, g.second);
    // Unlike in the prefix, a bond with only one end in `atoms` leaves its byte unchanged.
    if (pa && pb) bytes[std::min(*pa, *pb)] = static_cast<std::uint8_t>(g.geometry) ^ 1;
  }
  return bytes;
}

}  // namespace kelvane::naming
