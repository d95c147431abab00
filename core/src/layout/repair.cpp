#include "layout/cleanup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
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
// An atom lies on a bond when it is closer than a tenth of a bond to it,
// at least a quarter bond from both ends.
constexpr double kOnBond = 0.1 * geometry::kBond;
// Work (atoms scanned) one repair may spend: drug-like structures are
// repaired completely, a tangle in a long polymer only as far as this goes.
constexpr std::size_t kRepairBudget = std::size_t{1} << 21;
constexpr int kRounds = 12;

// The acyclic bonds of a component with the atoms beyond each: a depth-first
// walk numbers the atoms in preorder, so the atoms beyond a tree bond are
// one run of that order.
struct Bridges {
  std::vector<AtomId> order;                // preorder
  std::vector<std::uint32_t> size;          // per preorder position: subtree size
  std::vector<std::uint32_t> parent;        // per preorder position; kNone for the root
  std::vector<std::uint32_t> bridge_child;  // preorder positions whose bond to the parent is acyclic
};

Bridges bridges_of(const Molecule& m, const std::vector<AtomId>& atoms, const ListIndex& index) {
  Bridges out;
  const std::size_t n = atoms.size();
  std::vector<std::uint32_t> disc(n, kNone), low(n, kNone);
  struct Frame {
    std::uint32_t v;  // list position
    std::uint32_t parent_bond_skips = 0;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  std::vector<std::uint32_t> list_parent(n, kNone);
  for (std::uint32_t root = 0; root < n; ++root) {
    if (disc[root] != kNone || !m.is_live(atoms[root])) continue;
    disc[root] = low[root] = static_cast<std::uint32_t>(out.order.size());
    out.order.push_back(atoms[root]);
    stack.push_back({root});
    while (!stack.empty()) {
      Frame& fr = stack.back();
      const std::vector<BondId>& bonds = m.bonds_of(atoms[fr.v]);
      if (fr.next < bonds.size()) {
        const Bond* b = m.bond(bonds[fr.next++]);
        if (!b) continue;
        const std::uint32_t w = index.find(b->other(atoms[fr.v]));
        if (w == kNone) continue;
        if (w == list_parent[fr.v] && fr.parent_bond_skips == 0) {
          fr.parent_bond_skips = 1;
          continue;
        }
        if (disc[w] == kNone) {
          disc[w] = low[w] = static_cast<std::uint32_t>(out.order.size());
          out.order.push_back(atoms[w]);
          list_parent[w] = fr.v;
          stack.push_back({w});
        } else {
          low[fr.v] = std::min(low[fr.v], disc[w]);
        }
      } else {
        const std::uint32_t c = fr.v;
        stack.pop_back();
        if (!stack.empty()) {
          const std::uint32_t p = stack.back().v;
          low[p] = std::min(low[p], low[c]);
          if (low[c] > disc[p]) out.bridge_child.push_back(disc[c]);
        }
      }
    }
  }
  const std::size_t k = out.order.size();
  out.size.assign(k, 1);
  out.parent.assign(k, kNone);
  for (std::size_t i = 0; i < n; ++i)
    if (disc[i] != kNone && list_parent[i] != kNone) out.parent[disc[i]] = disc[list_parent[i]];
  for (std::size_t q = k; q-- > 1;)
    if (out.parent[q] != kNone) out.size[out.parent[q]] += out.size[q];
  std::sort(out.bridge_child.begin(), out.bridge_child.end());
  return out;
}

void turn_about(Molecule& m, std::span<const AtomId> side, Point pivot, double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  for (AtomId a : side)
    if (Atom* at = m.atom_mut(a)) {
      const double x = at->x - pivot.x, y = at->y - pivot.y;
      at->x = pivot.x + c * x - s * y;
      at->y = pivot.y + s * x + c * y;
    }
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
    const double len = std::hypot(b->x - a->x, b->y - a->y);
    if (!(len >= 0.01 * geometry::kBond)) continue;
    const double ux = (b->x - a->x) / len, uy = (b->y - a->y) / len;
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
          const Atom* p = m.atom(pid);
          if (std::abs(p->depth - (a->depth + b->depth) / 2.0) > kHalf) continue;
          const double t = ux * (p->x - a->x) + uy * (p->y - a->y);
          if (t < kQuarter || t > len - kQuarter) continue;
          if (!(std::abs(ux * (p->y - a->y) - uy * (p->x - a->x)) < kOnBond)) continue;
          if (m.bond_between(pid, ia) || m.bond_between(pid, ib)) continue;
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
  return d;
}

std::size_t repair(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, const KeepList& keep) {
  if (atoms.size() < 3) return 0;
  std::vector<AtomId> bad;
  Defects now = defects_of(m, atoms, clash, &bad);
  if (now.weight() == 0) return 0;

  const ListIndex index(m, atoms);
  const Bridges br = bridges_of(m, atoms, index);
  const std::size_t k = br.order.size();
  std::size_t spent = atoms.size() * 4;
  const auto kept_end = [&](AtomId a) {
    return std::any_of(keep.begin(), keep.end(), [&](const auto& p) { return p.first == a || p.second == a; });
  };
  const auto kept_bond = [&](AtomId a, AtomId b) {
    return std::any_of(keep.begin(), keep.end(), [&](const auto& p) {
      return (p.first == a && p.second == b) || (p.first == b && p.second == a);
    });
  };

  // What is done to a side: mirrored across its bond, spun about the pivot
  // by a third, two thirds or half a turn, or turned to point away from the
  // pivot's other bonds.
  enum class Kind : std::uint8_t { Mirror, Spin120, Spin240, Spin180, Outward };
  std::vector<AtomId> side;
  // The atoms beyond the bond from preorder position c to its parent, or
  // all the others.
  const auto side_of = [&](std::uint32_t c, bool below) {
    const auto first = br.order.begin() + c, last = first + br.size[c];
    if (below) {
      side.assign(first, last);
    } else {
      side.assign(br.order.begin(), first);
      side.insert(side.end(), last, br.order.end());
    }
  };
  std::vector<Point> saved;
  std::vector<std::uint32_t> prefix(k + 1, 0);
  std::size_t applied = 0;
  for (int round = 0; round < kRounds && now.weight() > 0 && spent < kRepairBudget; ++round) {
    // Which atoms of the preorder take part in a defect.
    sort_unique(bad);
    for (std::size_t q = 0; q < k; ++q) prefix[q + 1] = prefix[q] + (sorted_contains(bad, br.order[q]) ? 1 : 0);
    const double score = clash.score(m, atoms);
    struct Best {
      std::uint32_t child = kNone;
      Kind kind = Kind::Mirror;
      double angle = 0.0;
      std::size_t weight = 0;
      double score = 0.0;
    } best;
    best.weight = now.weight();
    best.score = score;

    for (std::uint32_t c : br.bridge_child) {
      if (spent >= kRepairBudget) break;
      const std::uint32_t p = br.parent[c];
      const std::uint32_t inside = prefix[c + br.size[c]] - prefix[c];
      // The smaller side moves about the atom on the other side.
      const bool below = 2 * static_cast<std::size_t>(br.size[c]) <= k;
      const std::uint32_t touched = below ? inside : prefix[k] - inside;
      if (touched == 0) continue;
      const AtomId pivot = below ? br.order[p] : br.order[c];
      const AtomId hinge = below ? br.order[c] : br.order[p];
      side_of(c, below);
      spent += side.size();
      saved = positions_of(m, side);
      const bool spins = !kept_end(pivot);
      std::array<std::pair<Kind, double>, 5> moves{};
      std::size_t count = 0;
      if (!kept_bond(pivot, hinge) && side.size() > 1) moves[count++] = {Kind::Mirror, 0.0};
      if (spins) {
        moves[count++] = {Kind::Spin120, 2.0 * std::numbers::pi / 3.0};
        moves[count++] = {Kind::Spin240, -2.0 * std::numbers::pi / 3.0};
        moves[count++] = {Kind::Spin180, std::numbers::pi};
        if (const auto t = outward_turn(m, pivot, hinge)) moves[count++] = {Kind::Outward, *t};
      }
      for (std::size_t i = 0; i < count && spent < kRepairBudget; ++i) {
        const auto [kind, angle] = moves[i];
        if (kind == Kind::Mirror) reflect(m, side, pos_of(m, pivot), pos_of(m, hinge));
        else turn_about(m, side, pos_of(m, pivot), angle);
        const Defects d = defects_of(m, atoms, clash, nullptr);
        const double s = d.weight() < best.weight || d.weight() == best.weight ? clash.score(m, atoms) : 0.0;
        spent += 3 * atoms.size();
        for (std::size_t q = 0; q < side.size(); ++q) move_to(m, side[q], saved[q]);
        if (d.weight() < best.weight || (d.weight() == best.weight && best.child != kNone && s < best.score - 1e-9)) {
          best = {c, kind, angle, d.weight(), s};
        }
      }
    }
    if (best.child == kNone) break;
    const std::uint32_t c = best.child, p = br.parent[c];
    const bool below = 2 * static_cast<std::size_t>(br.size[c]) <= k;
    const AtomId pivot = below ? br.order[p] : br.order[c];
    const AtomId hinge = below ? br.order[c] : br.order[p];
    side_of(c, below);
    if (best.kind == Kind::Mirror) reflect(m, side, pos_of(m, pivot), pos_of(m, hinge));
    else turn_about(m, side, pos_of(m, pivot), best.angle);
    ++applied;
    bad.clear();
    now = defects_of(m, atoms, clash, &bad);
    spent += atoms.size();
  }
  return applied;
}

}  // namespace kelvane::cleanup
