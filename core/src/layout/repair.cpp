#include "layout/cleanup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "layout/cleanup_parts.h"

namespace kelvane::cleanup {

using namespace detail;

// ---- Repair ----

namespace {

constexpr double kHalf = 0.5 * geometry::kBond;
constexpr double kQuarter = 0.25 * geometry::kBond;
// How near a bond's line geometry::lies_on_bond looks: the cells searched
// for atoms on a bond reach this far past its box.
constexpr double kOnBond = 0.1 * geometry::kBond;
// Work (atoms scanned) one repair may spend: drug-like structures are
// repaired completely, a tangle in a long polymer only as far as this goes.
constexpr std::size_t kRepairBudget = std::size_t{1} << 17;
constexpr int kRounds = 12;

// The acyclic bonds of a component with the atoms beyond each: a depth-first
// walk numbers the atoms in preorder, so the atoms beyond a tree bond are
// one run of that order.
struct Bridges {
  std::vector<std::uint32_t> pre;           // per list position: preorder position
  std::vector<AtomId> order;                // preorder
  std::vector<std::uint32_t> size;          // per preorder position: subtree size
  std::vector<std::uint32_t> parent;        // per preorder position; kNone for the root
  std::vector<std::uint32_t> bridge_child;  // preorder positions whose bond to the parent is acyclic
};

Bridges bridges_of(const Molecule& m, const std::vector<AtomId>& atoms, const ListIndex& index) {
  DepthFirst dfs = depth_first(m, atoms, index);
  Bridges out;
  out.order = std::move(dfs.order);
  const std::size_t k = out.order.size();
  out.size.assign(k, 1);
  out.parent.assign(k, kNone);
  for (std::size_t i = 0; i < atoms.size(); ++i)
    if (dfs.disc[i] != kNone && dfs.parent[i] != kNone) out.parent[dfs.disc[i]] = dfs.disc[dfs.parent[i]];
  for (std::size_t q = k; q-- > 1;)
    if (out.parent[q] != kNone) out.size[out.parent[q]] += out.size[q];
  for (const auto& [p, c] : dfs.finished)
    if (dfs.low[c] > dfs.disc[p]) out.bridge_child.push_back(dfs.disc[c]);
  std::sort(out.bridge_child.begin(), out.bridge_child.end());
  out.pre = std::move(dfs.disc);
  return out;
}

// The turn that points pivot->moving away from the pivot's other
// neighbours (the outer bisector); none when they give no direction.
std::optional<double> outward_turn(const Molecule& m, AtomId pivot, AtomId moving) {
  const Point p = pos_of(m, pivot), v = pos_of(m, moving);
  double sx = 0.0, sy = 0.0;
  std::size_t others = 0;
  for (AtomId n : m.neighbors(pivot)) {
    if (n == moving || !m.is_live(n)) continue;
    const Point q = pos_of(m, n);
    const double d = geometry::distance(p, q);
    if (d < 1e-9) continue;
    sx += (q.x - p.x) / d;
    sy += (q.y - p.y) / d;
    ++others;
  }
  if (others < 2 || std::hypot(sx, sy) < 1e-6) return std::nullopt;
  double t = std::atan2(-sy, -sx) - std::atan2(v.y - p.y, v.x - p.x);
  t = std::remainder(t, 2.0 * std::numbers::pi);
  if (std::abs(t) < 1e-3) return std::nullopt;
  return t;
}

// The drawing at the start of a round, for judging a rigid move of one side
// by the defects between the side and the atoms that stay: those inside the
// side do not change. Grids of the atoms and of the bonds' midpoints hold
// the positions before the move.
struct Scene {
  const Molecule& m;
  const std::vector<AtomId>& atoms;
  const Clash& clash;
  CellGrid atom_grid;
  CellGrid bond_grid;
  double bond_cell = geometry::kBond;
  std::vector<std::vector<std::uint32_t>> bonds_at;  // per list position: indexes into clash.bonds
  std::vector<std::uint8_t> moving;                  // per list position

  Scene(const Molecule& mol, const std::vector<AtomId>& list, const Clash& c, const ListIndex& index)
      : m(mol), atoms(list), clash(c), bonds_at(list.size()), moving(list.size(), 0) {
    for (std::uint32_t j = 0; j < clash.bonds.size(); ++j)
      for (AtomId end : {clash.bonds[j].first, clash.bonds[j].second})
        if (const std::uint32_t q = index.find(end); q != kNone) bonds_at[q].push_back(j);
  }

  void build() {
    atom_grid = CellGrid::build(m, atoms, kHalf);
    bond_cell = geometry::kBond;
    for (const auto& [a, b] : clash.bonds) bond_cell = std::max(bond_cell, geometry::distance(pos_of(m, a), pos_of(m, b)));
    bond_grid.entries.clear();
    for (std::uint32_t j = 0; j < clash.bonds.size(); ++j) {
      const Atom* a = m.atom(clash.bonds[j].first);
      const Atom* b = m.atom(clash.bonds[j].second);
      if (!a || !b) continue;
      bond_grid.entries.push_back({cell_of((a->x + b->x) / 2.0, bond_cell), cell_of((a->y + b->y) / 2.0, bond_cell), j});
    }
    std::sort(bond_grid.entries.begin(), bond_grid.entries.end(), [](const CellGrid::Entry& a, const CellGrid::Entry& b) {
      if (a.cx != b.cx) return a.cx < b.cx;
      if (a.cy != b.cy) return a.cy < b.cy;
      return a.pos < b.pos;
    });
    bond_grid.index();
  }

  bool still(AtomId a, const ListIndex& index) const {
    const std::uint32_t q = index.find(a);
    return q == kNone || !moving[q];
  }

  // Calls f(list position, distance) for each atom that stays in the cells
  // around the moving atom p; `work` counts the entries looked at.
  template <class F>
  void near_still(const Atom& p, std::size_t& work, F&& f) const {
    const std::int64_t cx = cell_of(p.x, kHalf), cy = cell_of(p.y, kHalf);
    for (std::int64_t dx = -1; dx <= 1; ++dx)
      for (const auto& cell : atom_grid.column(cx + dx, cy))
        for (const CellGrid::Entry& e : cell) {
          ++work;
          if (moving[e.pos]) continue;
          const Atom* q = m.atom(atoms[e.pos]);
          f(e.pos, std::hypot(q->x - p.x, q->y - p.y));
        }
  }

  // How close the moving atoms, where they are now, come to the others:
  // half a bond when none is nearer; `work` counts the entries looked at.
  double apart(std::span<const std::uint32_t> side, std::size_t& work) const {
    double least = kHalf;
    for (const std::uint32_t i : side) {
      const Atom* p = m.atom(atoms[i]);
      if (!p) continue;
      near_still(*p, work, [&](std::uint32_t, double d) { least = std::min(least, d); });
    }
    return least;
  }

  // The defects between the moving atoms, where they are now, and the
  // others (rings drawn over rings left out); `work` counts the entries
  // looked at. A rigid move changes no defect inside the moving atoms nor
  // among the others, so the counts before and after it tell how the whole
  // drawing changes.
  Defects between(std::span<const std::uint32_t> side, const ListIndex& index, std::size_t& work) const {
    Defects out;
    for (const std::uint32_t i : side) {
      const AtomId pid = atoms[i];
      const Atom* p = m.atom(pid);
      if (!p) continue;
      near_still(*p, work, [&](std::uint32_t q, double d) {
        if (!(d < kHalf) || m.bond_between(pid, atoms[q])) return;
        ++out.close;
        if (d < kApart) ++out.too_close;
        if (d < kQuarter) ++out.touching;
      });
      // The moved atom on a bond that stays.
      const std::int64_t bx = cell_of(p->x, bond_cell), by = cell_of(p->y, bond_cell);
      for (std::int64_t dx = -1; dx <= 1; ++dx)
        for (const auto& cell : bond_grid.column(bx + dx, by))
          for (const CellGrid::Entry& e : cell) {
            ++work;
            const auto [ia, ib] = clash.bonds[e.pos];
            if (!still(ia, index) || !still(ib, index)) continue;
            const Atom* a = m.atom(ia);
            const Atom* b = m.atom(ib);
            if (a && b && geometry::lies_on_bond(*p, *a, *b) && !m.bond_between(pid, ia) && !m.bond_between(pid, ib))
              ++out.on_bonds;
          }
      for (const std::uint32_t j : bonds_at[i]) {
        const auto [ia, ib] = clash.bonds[j];
        const AtomId other = ia == pid ? ib : ia;
        const std::uint32_t oq = index.find(other);
        if (oq != kNone && moving[oq] && oq < i) continue;  // seen from its other end
        const Atom* a = m.atom(ia);
        const Atom* b = m.atom(ib);
        if (!a || !b) continue;
        const Point pa{a->x, a->y}, pb{b->x, b->y};
        // The moved bond crossing a bond that stays.
        const std::int64_t mx = cell_of((pa.x + pb.x) / 2.0, bond_cell), my = cell_of((pa.y + pb.y) / 2.0, bond_cell);
        for (std::int64_t dx = -1; dx <= 1; ++dx)
          for (const auto& cell : bond_grid.column(mx + dx, my))
            for (const CellGrid::Entry& e : cell) {
              ++work;
              const auto [va, vb] = clash.bonds[e.pos];
              if (va == ia || va == ib || vb == ia || vb == ib || !still(va, index) || !still(vb, index)) continue;
              if (geometry::segments_cross(pa, pb, pos_of(m, va), pos_of(m, vb))) ++out.crossings;
            }
        // An atom that stays on the moved bond.
        const std::int64_t x0 = cell_of(std::min(pa.x, pb.x) - kOnBond, kHalf);
        const std::int64_t x1 = cell_of(std::max(pa.x, pb.x) + kOnBond, kHalf);
        const std::int64_t y0 = cell_of(std::min(pa.y, pb.y) - kOnBond, kHalf);
        const std::int64_t y1 = cell_of(std::max(pa.y, pb.y) + kOnBond, kHalf);
        if ((x1 - x0 + 1) * (y1 - y0 + 1) > 64) continue;
        for (std::int64_t x = x0; x <= x1; ++x)
          for (std::int64_t y = y0; y <= y1; ++y)
            for (const CellGrid::Entry& e : atom_grid.cell(x, y)) {
              ++work;
              const AtomId q = atoms[e.pos];
              if (moving[e.pos] || q == ia || q == ib) continue;
              if (geometry::lies_on_bond(*m.atom(q), *a, *b) && !m.bond_between(q, ia) && !m.bond_between(q, ib))
                ++out.on_bonds;
            }
      }
    }
    return out;
  }
};

}  // namespace

Defects defects_of(const Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash,
                   std::vector<AtomId>* collector) {
  Defects d;
  const CellGrid grid = CellGrid::build(m, atoms, kHalf);
  for (const CellGrid::Entry& e : grid.entries) {
    const Atom* a = m.atom(atoms[e.pos]);
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      const auto column = grid.column(e.cx + dx, e.cy);
      for (const auto& cell : column)
        for (const CellGrid::Entry& f : cell) {
          if (f.pos <= e.pos) continue;
          const Atom* b = m.atom(atoms[f.pos]);
          const double dist = std::hypot(b->x - a->x, b->y - a->y);
          if (!(dist < kHalf) || m.bond_between(atoms[e.pos], atoms[f.pos])) continue;
          ++d.close;
          if (dist < kApart) ++d.too_close;
          if (dist < kQuarter) ++d.touching;
          if (collector) {
            collector->push_back(atoms[e.pos]);
            collector->push_back(atoms[f.pos]);
          }
        }
    }
  }
  std::vector<std::uint8_t> on(atoms.size(), 0);
  for (const auto& [ia, ib] : clash.bonds) {
    const Atom* a = m.atom(ia);
    const Atom* b = m.atom(ib);
    if (!a || !b) continue;
    const std::int64_t x0 = cell_of(std::min(a->x, b->x) - kOnBond, kHalf);
    const std::int64_t x1 = cell_of(std::max(a->x, b->x) + kOnBond, kHalf);
    const std::int64_t y0 = cell_of(std::min(a->y, b->y) - kOnBond, kHalf);
    const std::int64_t y1 = cell_of(std::max(a->y, b->y) + kOnBond, kHalf);
    if ((x1 - x0) * (y1 - y0) > static_cast<std::int64_t>(4 * atoms.size() + 64)) continue;
    for (std::int64_t cx = x0; cx <= x1; ++cx)
      for (std::int64_t cy = y0; cy <= y1; ++cy)
        for (const CellGrid::Entry& e : grid.cell(cx, cy)) {
          const AtomId pid = atoms[e.pos];
          if (on[e.pos] || pid == ia || pid == ib) continue;
          if (!geometry::lies_on_bond(*m.atom(pid), *a, *b) || m.bond_between(pid, ia) || m.bond_between(pid, ib))
            continue;
          on[e.pos] = 1;
          ++d.on_bonds;
          if (collector) {
            collector->push_back(pid);
            collector->push_back(ia);
            collector->push_back(ib);
          }
        }
  }
  d.crossings = clash.tangles(m, collector);
  d.overlaps = clash.overlaps(m, atoms);
  return d;
}

Faults faults_of(const Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash) {
  return defects_of(m, atoms, clash, nullptr).faults();
}

std::vector<Near> detail::near_pairs(const Molecule& m, const std::vector<AtomId>& atoms, double reach) {
  std::vector<Near> out;
  if (!(reach > 0.0)) return out;
  const CellGrid grid = CellGrid::build(m, atoms, reach);
  for (const CellGrid::Entry& e : grid.entries) {
    const Atom* a = m.atom(atoms[e.pos]);
    for (std::int64_t dx = -1; dx <= 1; ++dx)
      for (const auto& cell : grid.column(e.cx + dx, e.cy))
        for (const CellGrid::Entry& f : cell) {
          if (f.pos <= e.pos || atoms[f.pos] == atoms[e.pos]) continue;
          const Atom* b = m.atom(atoms[f.pos]);
          const double d = std::hypot(b->x - a->x, b->y - a->y);
          if (d < reach) out.push_back({e.pos, f.pos, d, m.bond_between(atoms[e.pos], atoms[f.pos]).has_value()});
        }
  }
  std::sort(out.begin(), out.end(), [](const Near& a, const Near& b) {
    if (a.d != b.d) return a.d < b.d;
    return a.i != b.i ? a.i < b.i : a.j < b.j;
  });
  return out;
}

double detail::closest_within(const Molecule& m, const std::vector<AtomId>& atoms, double reach) {
  double least = reach;
  // A small drawing is looked at pair by pair, without a grid.
  if (atoms.size() <= 64) {
    std::array<Point, 64> pts;
    std::array<AtomId, 64> ids;
    std::size_t n = 0;
    for (AtomId a : atoms)
      if (const Atom* at = m.atom(a)) {
        pts[n] = {at->x, at->y};
        ids[n++] = a;
      }
    double least2 = reach * reach;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) {
        const double dx = pts[j].x - pts[i].x, dy = pts[j].y - pts[i].y;
        if (dx * dx + dy * dy < least2 && ids[i] != ids[j] && !m.bond_between(ids[i], ids[j])) {
          least = std::hypot(dx, dy);
          least2 = dx * dx + dy * dy;
        }
      }
    return least;
  }
  for (const Near& p : near_pairs(m, atoms, reach))
    if (!p.bonded) least = std::min(least, p.d);
  return least;
}

namespace {

// What is done to a side: mirrored across its bond, spun about the pivot by
// a third, two thirds or half a turn, turned to point away from the pivot's
// other bonds, or turned about its own first atom (the hinge) so that the
// bond to the pivot runs out along the bisector of the hinge's other bonds
// (a ring set askew on its bond), or turned about the pivot by any angle
// (to part two atoms on top of each other).
enum class Kind : std::uint8_t { Mirror, Spin120, Spin240, Spin180, Outward, Align, Turn };

struct Move {
  std::uint32_t child = kNone;  // preorder position of the bond's far atom
  Kind kind = Kind::Mirror;
  double angle = 0.0;
  std::ptrdiff_t gain = 0;  // defect weight removed
  double relief = 0.0;      // clash penalty removed
};

// One repair: the acyclic bonds of the component, the work spent, and the
// side being judged.
struct Repairer {
  Molecule& m;
  const std::vector<AtomId>& atoms;
  const Clash& clash;
  const KeepList& keep;
  const ListIndex index;
  const Bridges br;
  Scene scene;
  std::size_t spent = 0;
  std::vector<std::uint32_t> prefix;  // defect atoms among the first q of the preorder
  std::vector<AtomId> side;
  std::vector<Point> saved;
  std::vector<std::uint32_t> listed;  // the side's list positions, ascending
  AtomId pivot{}, hinge{};
  // Whether a move that adds a kind of fault is passed over.
  bool judge_faults = true;

  Repairer(Molecule& mol, const std::vector<AtomId>& list, const Clash& c, const KeepList& k)
      : m(mol), atoms(list), clash(c), keep(k), index(mol, list), br(bridges_of(mol, list, index)),
        scene(mol, list, c, index), spent(4 * list.size()), prefix(br.order.size() + 1, 0) {}

  bool kept_end(AtomId a) const {
    return std::any_of(keep.begin(), keep.end(), [&](const auto& p) { return p.first == a || p.second == a; });
  }
  bool kept_bond(AtomId a, AtomId b) const {
    return std::any_of(keep.begin(), keep.end(), [&](const auto& p) {
      return (p.first == a && p.second == b) || (p.first == b && p.second == a);
    });
  }
  bool spent_all() const { return spent >= kRepairBudget; }

  // The smaller side of the bond from preorder position c to its parent:
  // the atoms beyond c, or all the others; it moves about the atom on the
  // other side (the pivot).
  void take_side(std::uint32_t c) {
    const std::uint32_t p = br.parent[c];
    const bool below = 2 * static_cast<std::size_t>(br.size[c]) <= br.order.size();
    pivot = below ? br.order[p] : br.order[c];
    hinge = below ? br.order[c] : br.order[p];
    const auto first = br.order.begin() + c, last = first + br.size[c];
    if (below) {
      side.assign(first, last);
    } else {
      side.assign(br.order.begin(), first);
      side.insert(side.end(), last, br.order.end());
    }
    saved = positions_of(m, side);
  }

  // Whether the side taken holds an atom of a defect.
  bool touched(std::uint32_t c) const {
    const std::uint32_t inside = prefix[c + br.size[c]] - prefix[c];
    const bool below = 2 * static_cast<std::size_t>(br.size[c]) <= br.order.size();
    return (below ? inside : prefix.back() - inside) > 0;
  }

  void perform(Kind kind, double angle) {
    if (kind == Kind::Mirror) reflect(m, side, pos_of(m, pivot), pos_of(m, hinge));
    else turn(m, side, pos_of(m, kind == Kind::Align ? hinge : pivot), angle);
  }
  void put_back() {
    for (std::size_t q = 0; q < side.size(); ++q) move_to(m, side[q], saved[q]);
  }

  // Marks the listed atoms as the moving ones (or clears them).
  void mark(bool on) {
    for (const std::uint32_t q : listed) scene.moving[q] = on ? 1 : 0;
  }

  // Takes the side of the bond from preorder position c (take_side), lists
  // its list positions and marks them moving.
  void take_moving(std::uint32_t c) {
    take_side(c);
    listed.clear();
    for (AtomId a : side)
      if (const std::uint32_t q = index.find(a); q != kNone) listed.push_back(q);
    std::sort(listed.begin(), listed.end());
    mark(true);
  }

  // Tries one move of the side taken, puts it back, and keeps it in `best`
  // when it removes more defect weight (or as much with more clash relief)
  // and, when judging faults, adds no kind of them. `before` and `penalty` are the defects and
  // clash penalty between the moving atoms and the rest where they stand.
  void judge(std::uint32_t c, Kind kind, double angle, const CellGrid& grid, const Defects& before, double penalty,
             Move& best) {
    perform(kind, angle);
    const Defects after = scene.between(listed, index, spent);
    const std::ptrdiff_t gain =
        static_cast<std::ptrdiff_t>(before.weight()) - static_cast<std::ptrdiff_t>(after.weight());
    const bool allowed = !judge_faults || !after.faults().grows_from(before.faults());
    double relief = 0.0;
    if (allowed && gain > 0 && gain >= best.gain)
      relief = penalty - clash.cross_listed(m, atoms, grid, scene.moving, listed);
    put_back();
    if (allowed && (gain > best.gain || (gain > 0 && gain == best.gain && relief > best.relief + 1e-9)))
      best = {c, kind, angle, gain, relief};
  }

  // Every move of every side that holds an atom of a defect; the best one.
  Move best_move(const std::vector<AtomId>& bad) {
    for (std::size_t q = 0; q < br.order.size(); ++q)
      prefix[q + 1] = prefix[q] + (sorted_contains(bad, br.order[q]) ? 1 : 0);
    scene.build();
    const CellGrid grid = CellGrid::build(m, atoms, clash.cell);
    spent += 4 * atoms.size();
    Move best;
    for (std::uint32_t c : br.bridge_child) {
      if (spent_all()) break;
      if (!touched(c)) continue;
      take_moving(c);
      spent += side.size();
      Defects before = scene.between(listed, index, spent);
      double penalty = clash.cross_listed(m, atoms, grid, scene.moving, listed);
      if (!kept_bond(pivot, hinge) && side.size() > 1) judge(c, Kind::Mirror, 0.0, grid, before, penalty, best);
      if (!kept_end(pivot)) {
        judge(c, Kind::Spin120, 2.0 * std::numbers::pi / 3.0, grid, before, penalty, best);
        judge(c, Kind::Spin240, -2.0 * std::numbers::pi / 3.0, grid, before, penalty, best);
        judge(c, Kind::Spin180, std::numbers::pi, grid, before, penalty, best);
        if (const auto t = outward_turn(m, pivot, hinge)) judge(c, Kind::Outward, *t, grid, before, penalty, best);
      }
      mark(false);
      // Turned about its hinge, the hinge itself stays put.
      const auto align = kept_end(hinge) ? std::nullopt : outward_turn(m, hinge, pivot);
      if (!align || side.size() < 3) continue;
      std::erase(listed, index.find(hinge));
      mark(true);
      before = scene.between(listed, index, spent);
      penalty = clash.cross_listed(m, atoms, grid, scene.moving, listed);
      judge(c, Kind::Align, -*align, grid, before, penalty, best);
      mark(false);
    }
    return best;
  }
};

}  // namespace

namespace {

void restore(Molecule& m, const std::vector<AtomId>& atoms, const std::vector<Point>& points) {
  for (std::size_t i = 0; i < atoms.size(); ++i)
    if (m.is_live(atoms[i])) move_to(m, atoms[i], points[i]);
}

// The rounds of one repair of the drawing as it stands: `now` holds its
// defects and ends with those left, `bad` the defects' atoms. With
// `judge_faults`, a move is kept only when it adds no kind of fault.
// Returns the number of moves kept.
std::size_t repair_rounds(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, const KeepList& keep,
                          Defects& now, std::vector<AtomId> bad, bool judge_faults) {
  Repairer r(m, atoms, clash, keep);
  r.judge_faults = judge_faults;
  std::size_t applied = 0;
  // A move may put two atoms on top of each other to mend more elsewhere,
  // and a later one part them again; a repair that ends with more such
  // pairs than it began with, or with a pair closer than kApart that is
  // closer than its closest pair at the start, goes back to the last
  // drawing that had neither.
  const std::size_t touching = now.touching;
  const double floor = closest_within(m, atoms, kApart);
  double closest = floor;
  std::vector<Point> fallback;
  std::size_t fallback_applied = 0;
  for (int round = 0; round < kRounds && now.weight() > 0 && !r.spent_all(); ++round) {
    sort_unique(bad);
    const Move best = r.best_move(bad);
    if (best.child == kNone) break;
    if (now.touching <= touching && closest >= floor) {
      fallback = positions_of(m, atoms);
      fallback_applied = applied;
    }
    r.take_side(best.child);
    r.perform(best.kind, best.angle);
    std::vector<AtomId> found;
    const Defects next = defects_of(m, atoms, clash, &found);
    r.spent += atoms.size();
    // The judgement counted pairs; the whole drawing decides.
    if (next.weight() >= now.weight() || (judge_faults && next.faults().grows_from(now.faults()))) {
      r.put_back();
      break;
    }
    ++applied;
    now = next;
    bad = std::move(found);
    closest = closest_within(m, atoms, kApart);
  }
  if (now.touching <= touching && closest >= floor) return applied;
  restore(m, atoms, fallback);
  now = defects_of(m, atoms, clash, nullptr);
  return fallback_applied;
}

}  // namespace

std::size_t repair(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, const KeepList& keep,
                   Defects* left) {
  if (atoms.size() < 3) {
    if (left) *left = defects_of(m, atoms, clash, nullptr);
    return 0;
  }
  std::vector<AtomId> bad;
  const Defects start = defects_of(m, atoms, clash, &bad);
  if (left) *left = start;
  if (start.weight() == 0) return 0;
  // Moves judged by the defects' weight alone may trade one fault for
  // another on the way to mending both; a repair that so ends with more of
  // some kind than it began with is done again, keeping only the moves
  // that add none.
  const std::vector<Point> before = positions_of(m, atoms);
  Defects now = start;
  std::size_t applied = repair_rounds(m, atoms, clash, keep, now, bad, false);
  if (now.faults().grows_from(start.faults())) {
    restore(m, atoms, before);
    now = start;
    applied = repair_rounds(m, atoms, clash, keep, now, std::move(bad), true);
  }
  if (left) *left = now;
  return applied;
}

namespace {

// Turns tried to part two atoms, in degrees, after the mirror: the turns
// that keep bond angles first, then ever wider bends.
constexpr double kPartTurns[] = {120.0, -120.0, 180.0, 60.0, -60.0, 30.0, -30.0, 90.0, -90.0, 150.0, -150.0};
constexpr int kPartRounds = 24;
// Work (atoms looked at) one separation may spend.
constexpr std::size_t kPartBudget = std::size_t{1} << 20;
// In a component of more than 150 atoms only sides of up to this many atoms
// are turned: a long chain folded onto itself is not mended by turning half
// of it, and judging each such turn costs half the chain.
constexpr std::size_t kPartSide = 32;

}  // namespace

// part_coincident (clash.cpp) does much the same after a relief that keeps
// double bonds, with its own threshold and moves: a change to one may call
// for the other.
std::size_t separate(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, const KeepList& keep,
                     bool judge_faults) {
  if (atoms.size() < 3) return 0;
  const auto close_pairs = [&] {
    std::vector<Near> out = near_pairs(m, atoms, kApart);
    std::erase_if(out, [](const Near& p) { return p.bonded; });
    return out;
  };
  std::vector<Near> close = close_pairs();
  // More such pairs than rounds to part them: a drawing folded onto itself
  // (a long polymer) that moving sides one by one does not mend.
  if (close.empty() || close.size() > static_cast<std::size_t>(kPartRounds)) return 0;
  Repairer r(m, atoms, clash, keep);
  const std::vector<std::uint32_t>& pre = r.br.pre;
  std::size_t applied = 0, spent = 0;
  // Rings drawn over rings are counted over the whole drawing, once a move
  // is chosen; the other faults as the move is judged.
  std::size_t overlaps = judge_faults ? clash.overlaps(m, atoms) : 0;
  for (int round = 0; round < kPartRounds && !close.empty() && spent < kPartBudget; ++round) {
    r.scene.build();
    spent += 4 * atoms.size();
    bool moved = false;
    for (const Near& pair : close) {
      if (moved || spent >= kPartBudget) break;
      if (pre[pair.i] == kNone || pre[pair.j] == kNone) continue;
      struct Part {
        std::uint32_t child = kNone;
        Kind kind = Kind::Mirror;
        double angle = 0.0;
        double apart = 0.0;
        std::size_t weight = 0;
      } best;
      for (std::uint32_t c : r.br.bridge_child) {
        const auto inside = [&](std::uint32_t i) { return pre[i] >= c && pre[i] < c + r.br.size[c]; };
        if (inside(pair.i) == inside(pair.j)) continue;
        const std::size_t below = r.br.size[c], above = r.br.order.size() - below;
        if (atoms.size() > 150 && std::min(below, above) > kPartSide) continue;
        r.take_moving(c);
        spent += r.side.size();
        const Faults before = judge_faults ? r.scene.between(r.listed, r.index, spent).faults() : Faults{};
        const auto judge = [&](Kind kind, double angle) {
          r.perform(kind, angle);
          const double apart = r.scene.apart(r.listed, spent);
          Defects after;
          if (apart > pair.d + 1e-9) after = r.scene.between(r.listed, r.index, spent);
          r.put_back();
          if (!(apart > pair.d + 1e-9) || (judge_faults && after.faults().grows_from(before))) return;
          const std::size_t weight = after.weight();
          if (best.child == kNone || apart > best.apart + 1e-9 ||
              (apart > best.apart - 1e-9 && weight < best.weight))
            best = {c, kind, angle, apart, weight};
        };
        if (!r.kept_bond(r.pivot, r.hinge) && r.side.size() > 1) judge(Kind::Mirror, 0.0);
        if (!r.kept_end(r.pivot))
          for (const double turn : kPartTurns) judge(Kind::Turn, turn * geometry::kRadPerDeg);
        r.mark(false);
      }
      if (best.child == kNone) continue;
      r.take_side(best.child);
      r.perform(best.kind, best.angle);
      if (judge_faults) {
        const std::size_t now = clash.overlaps(m, atoms);
        if (now > overlaps) {
          r.put_back();
          continue;
        }
        overlaps = now;
      }
      ++applied;
      moved = true;
    }
    if (!moved) break;
    close = close_pairs();
  }
  return applied;
}

}  // namespace kelvane::cleanup
