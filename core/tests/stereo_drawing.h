// Hand-placed drawings for the stereo tests and benchmarks: atoms at given
// drawing coordinates (x right, y down, depth toward the viewer), bonds with
// marks, a plain placement for structures read without coordinates, and
// SMILES laid out as the loader lays them out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>
#include <initializer_list>
#include <string_view>

#include "chem/rings.h"
#include "formats/smiles.h"
#include "layout/cleanup.h"
#include "model/molecule.h"
#include "stereo/geom_ez.h"
#include "stereo/stereo.h"

namespace kelvane::testing {

inline AtomId add_atom(Molecule& m, int z, double x, double y, double depth = 0.0) {
  Atom a;
  a.element = Element(static_cast<std::uint8_t>(z));
  a.x = x;
  a.y = y;
  a.depth = depth;
  return m.add_atom(a);
}

struct Drawing {
  Molecule m;

  AtomId atom(int z, double x, double y, double depth = 0.0) { return add_atom(m, z, x, y, depth); }
  AtomId isotope(int z, int mass, double x, double y) {
    const AtomId id = atom(z, x, y);
    m.atom_mut(id)->isotope = static_cast<std::uint16_t>(mass);
    return id;
  }
  BondId bond(AtomId a, AtomId b, BondOrder order = BondOrder::Single, BondStereo stereo = BondStereo::Plain) {
    return *m.add_bond(a, b, order, stereo);
  }
  BondId wedge(AtomId from, AtomId to) { return bond(from, to, BondOrder::Single, BondStereo::Wedge); }
  BondId hash(AtomId from, AtomId to) { return bond(from, to, BondOrder::Single, BondStereo::Hash); }
  BondId dbl(AtomId a, AtomId b) { return bond(a, b, BondOrder::Double); }
  const Bond& at(BondId b) const { return *m.bond(b); }
  Atom& atom_at(AtomId a) { return *m.atom_mut(a); }
};

// Gives every atom a position: a breadth-first tree from the first atom,
// bonds of one standard length, an atom's neighbours spread evenly around it
// (at least three ways, alternating sides along chains). Ring closures end
// wherever their atoms fall; the stereo tests only need no three neighbours
// of a centre on one line.
inline void place(Molecule& m) {
  const double pi = 3.141592653589793;
  std::vector<char> placed(m.atom_slots(), 0);
  std::vector<double> toward_parent(m.atom_slots(), pi);
  std::vector<int> depth(m.atom_slots(), 0);
  for (AtomId root : m.atom_ids()) {
    if (placed[root.index]) continue;
    placed[root.index] = 1;
    m.atom_mut(root)->x = 200.0 * root.index;
    std::vector<AtomId> queue{root};
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const AtomId a = queue[q];
      const auto nbrs = m.neighbors(a);
      const double slots = static_cast<double>(std::max<std::size_t>(nbrs.size(), 3));
      const double side = depth[a.index] % 2 ? -1.0 : 1.0;
      int k = 1;
      for (AtomId n : nbrs) {
        if (placed[n.index]) continue;
        const double angle = toward_parent[a.index] + side * 2 * pi * k / slots;
        ++k;
        placed[n.index] = 1;
        m.atom_mut(n)->x = m.atom(a)->x + 19.2 * std::cos(angle);
        m.atom_mut(n)->y = m.atom(a)->y + 19.2 * std::sin(angle);
        toward_parent[n.index] = angle + pi;
        depth[n.index] = depth[a.index] + 1;
        queue.push_back(n);
      }
    }
  }
}

// A SMILES text laid out and drawn with its stated configurations, the way
// the command-line loader does it; an empty molecule when it cannot be read.
inline Molecule laid_out(std::string_view smiles) {
  auto read = formats::smiles::read_with_geometry(smiles);
  if (!read) return {};
  Molecule m = std::move(read->molecule);
  cleanup::clean_up(m);
  const std::vector<geom_ez::Constraint>& constraints = read->stereo.constraints;
  geom_ez::mark_unstated(m, constraints);
  if (geom_ez::apply(m, constraints) != 0) {
    cleanup::KeepList keep;
    for (const auto& c : constraints) keep.emplace_back(c.first, c.second);
    cleanup::relax_keeping(m, keep);
  }
  stereo::apply(m, read->stereo.chiralities, rings::perceive(m));
  return m;
}

}  // namespace kelvane::testing
