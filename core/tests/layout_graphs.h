// Small molecules built from letters and bond lists, and measurements of
// their drawings, for the layout tests.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "chem/rings.h"
#include "layout/bridged.h"
#include "layout/cleanup.h"
#include "layout/geometry.h"
#include "model/molecule.h"

namespace kelvane::layout_test {

using geometry::Point;

struct G {
  Molecule m;
  std::vector<AtomId> id;
};

using BondList = std::vector<std::tuple<int, int, int>>;

// One letter per atom (C N O S F, or R for element 0); bonds as (atom, atom,
// order 1-3).
inline G graph(std::string_view letters, const BondList& bonds) {
  G g;
  for (char c : letters) {
    Atom a;
    a.element = *Element::from_symbol(std::string(1, c));
    g.id.push_back(g.m.add_atom(a));
  }
  for (auto [a, b, o] : bonds)
    g.m.add_bond(g.id[a], g.id[b], o == 3 ? BondOrder::Triple : o == 2 ? BondOrder::Double : BondOrder::Single);
  return g;
}

inline G chain(int n) {
  G g = graph(std::string(n, 'C'), {});
  for (int i = 1; i < n; ++i) g.m.add_bond(g.id[i - 1], g.id[i]);
  return g;
}

// A ring of n carbons, then a tail of extra bonds.
inline BondList ring_bonds(int first, int n) {
  BondList out;
  for (int i = 0; i < n; ++i) out.emplace_back(first + i, first + (i + 1) % n, 1);
  return out;
}

// The C60 skeleton: one atom per directed edge (v, w) of an icosahedron,
// bonded to (w, v) and to the (v, w') whose w' is next to w.
inline G buckminsterfullerene() {
  const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
  std::vector<std::array<double, 3>> v;
  for (double s1 : {-1.0, 1.0})
    for (double s2 : {-phi, phi}) {
      v.push_back({0, s1, s2});
      v.push_back({s1, s2, 0});
      v.push_back({s2, 0, s1});
    }
  const auto adjacent = [&](std::size_t a, std::size_t b) {
    const double dx = v[a][0] - v[b][0], dy = v[a][1] - v[b][1], dz = v[a][2] - v[b][2];
    return a != b && std::abs(dx * dx + dy * dy + dz * dz - 4.0) < 1e-9;
  };
  std::vector<std::pair<std::size_t, std::size_t>> darts;
  for (std::size_t a = 0; a < v.size(); ++a)
    for (std::size_t b = 0; b < v.size(); ++b)
      if (adjacent(a, b)) darts.emplace_back(a, b);
  G g = graph(std::string(darts.size(), 'C'), {});
  const auto dart = [&](std::size_t a, std::size_t b) {
    for (std::size_t k = 0; k < darts.size(); ++k)
      if (darts[k] == std::pair{a, b}) return static_cast<int>(k);
    return -1;
  };
  for (std::size_t k = 0; k < darts.size(); ++k) {
    const auto [a, b] = darts[k];
    g.m.add_bond(g.id[k], g.id[dart(b, a)]);
    for (std::size_t c = 0; c < v.size(); ++c)
      if (adjacent(a, c) && adjacent(b, c)) g.m.add_bond(g.id[k], g.id[dart(a, c)]);
  }
  return g;
}

// A parallelogram of rows x cols fused hexagons (2 x 2 is pyrene).
inline G flake(int rows, int cols) {
  G g;
  std::map<std::pair<long, long>, AtomId> at;
  Atom c;
  c.element = Element(6);
  const double s3 = std::sqrt(3.0);
  for (int r = 0; r < rows; ++r)
    for (int q = 0; q < cols; ++q) {
      const double cx = s3 * (q + r / 2.0), cy = 1.5 * r;
      AtomId ring[6];
      for (int k = 0; k < 6; ++k) {
        const double t = (60.0 * k + 30.0) * 3.141592653589793 / 180.0;
        const std::pair<long, long> key{std::lround((cx + std::cos(t)) * 1000), std::lround((cy + std::sin(t)) * 1000)};
        auto it = at.find(key);
        if (it == at.end()) {
          it = at.emplace(key, g.m.add_atom(c)).first;
          g.id.push_back(it->second);
        }
        ring[k] = it->second;
      }
      for (int k = 0; k < 6; ++k) g.m.add_bond(ring[k], ring[(k + 1) % 6]);
    }
  return g;
}

inline Point at(const G& g, int i) {
  const Atom* a = g.m.atom(g.id[i]);
  return {a->x, a->y};
}

inline double dist(Point a, Point b) { return geometry::distance(a, b); }

inline std::vector<Point> positions(const Molecule& m) {
  std::vector<Point> out;
  for (AtomId a : m.atom_ids()) out.push_back({m.atom(a)->x, m.atom(a)->y});
  return out;
}

inline std::vector<double> bond_lengths(const Molecule& m) {
  std::vector<double> out;
  for (BondId b : m.bond_ids()) {
    const Bond* bond = m.bond(b);
    const Atom* p = m.atom(bond->first);
    const Atom* q = m.atom(bond->second);
    out.push_back(std::hypot(p->x - q->x, p->y - q->y));
  }
  return out;
}

// Growth, bridged systems and collision relief on every component: the
// layout of a structure without coordinates, short of the final polish.
inline void lay_out(Molecule& m) {
  const std::vector<Ring> rings = rings::perceive(m);
  for (const auto& comp : m.components()) {
    cleanup::grow(m, comp);
    bridged::refine(m, comp, rings);
    const cleanup::Clash clash = cleanup::Clash::make(m, comp, rings);
    cleanup::relax_collisions(m, comp, clash, {});
    cleanup::untangle(m, comp, clash, {});
  }
}

}  // namespace kelvane::layout_test
