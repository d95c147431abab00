#include "layout/cleanup.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "chem/rings.h"
#include "chem/valence.h"
#include "layout/bridged.h"
#include "stereo/geom_ez.h"
#include "stereo/stereo.h"
#include "text/text.h"

namespace kelvane::cleanup {

namespace {

constexpr double kClose = 0.75 * 19.2;  // 14.399999999999999
constexpr double kFar = 21.12;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

Point pos_of(const Molecule& m, AtomId a) {
  const Atom* at = m.atom(a);
  return at ? Point{at->x, at->y} : Point{};
}

void move_to(Molecule& m, AtomId a, Point p) {
  if (Atom* at = m.atom_mut(a)) {
    at->x = p.x;
    at->y = p.y;
  }
}

double sq_dist(Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return dx * dx + dy * dy;
}

// Calls f(far end) for every live bond of an atom: Molecule::neighbors order.
template <class F>
void for_each_neighbor(const Molecule& m, AtomId a, F&& f) {
  for (BondId id : m.bonds_of(a))
    if (const Bond* b = m.bond(id)) f(b->other(a));
}

// List positions by slot, kNone outside the list.
struct ListIndex {
  std::vector<std::uint32_t> by_slot;
  const std::vector<AtomId>* atoms = nullptr;

  ListIndex(const Molecule& m, const std::vector<AtomId>& list) : by_slot(m.atom_slots(), kNone), atoms(&list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const AtomId a = list[i];
      if (a.index >= by_slot.size()) by_slot.resize(a.index + 1, kNone);
      if (by_slot[a.index] == kNone) by_slot[a.index] = static_cast<std::uint32_t>(i);
    }
  }
  std::uint32_t find(AtomId a) const {
    if (a.index >= by_slot.size()) return kNone;
    const std::uint32_t p = by_slot[a.index];
    return p != kNone && (*atoms)[p] == a ? p : kNone;
  }
  bool contains(AtomId a) const { return find(a) != kNone; }
};

// Per-slot marks that reset in O(1) by bumping a stamp.
struct Marks {
  std::vector<std::uint32_t> stamp;
  std::uint32_t now = 0;
  explicit Marks(std::size_t slots) : stamp(slots, 0) {}
  void reset() {
    if (++now == 0) {
      std::fill(stamp.begin(), stamp.end(), 0);
      now = 1;
    }
  }
  bool test(AtomId a) const { return a.index < stamp.size() && stamp[a.index] == now; }
  void set(AtomId a) {
    if (a.index >= stamp.size()) stamp.resize(a.index + 1, 0);
    stamp[a.index] = now;
  }
};

bool sorted_contains(std::span<const AtomId> sorted, AtomId a) {
  return std::binary_search(sorted.begin(), sorted.end(), a);
}

// ---- Radius rule ----

double label_length(const std::string& label) {
  double l = 0.0;
  std::size_t at = 0;
  while (at < label.size()) {
    const char32_t c = text::next_char(label, at);
    l += (c >= U'0' && c <= U'9') ? 0.6 : 1.0;
  }
  return l;
}

double radius_for(const Molecule& m, AtomId a, const std::vector<std::uint8_t>& in_ring) {
  const Atom* atom = m.atom(a);
  if (!atom) return kBareRadius;
  double l = 0.0;
  if (atom->label) {
    l = label_length(*atom->label);
  } else {
    if (atom->element.number == 6) {
      if (a.index < in_ring.size() && in_ring[a.index]) return kBareRadius;
      const std::vector<AtomId> nbrs = m.neighbors(a);
      if (nbrs.size() >= 3) return kBareRadius;
      if (nbrs.size() == 2) {
        const Atom* p = m.atom(nbrs[0]);
        const Atom* q = m.atom(nbrs[1]);
        if (p && q) {
          const double ax = p->x - atom->x, ay = p->y - atom->y;
          const double bx = q->x - atom->x, by = q->y - atom->y;
          const double dot = ax * bx + ay * by;
          const double norms = std::sqrt(ax * ax + ay * ay) * std::sqrt(bx * bx + by * by);
          if (dot / std::max(norms, 1e-9) > -0.985) return kBareRadius;
        }
      }
      if (nbrs.size() == 1 || nbrs.size() == 2) {
        for (AtomId n : nbrs) {
          const Atom* na = m.atom(n);
          if (na && na->element.number == 6) return kBareRadius;
        }
      }
    }
    l = static_cast<double>(atom->element.symbol().size());
    const std::uint32_t h = valence::implicit_hydrogens(m, a).value_or(0);
    if (h >= 1) l += 1.0;
    if (h >= 2) {
      std::uint32_t digits = 0;
      for (std::uint32_t v = h; v > 0; v /= 10) ++digits;
      l += 0.6 * static_cast<double>(digits);
    }
  }
  return (std::max(l - 1.0, 0.0) * 0.47 + 0.38) * 19.2;
}

// The cells visited from one cell when scoring: a half shell, so every pair
// of neighbouring cells is seen once.
constexpr std::int64_t kHalfShell[5][2] = {{1, -1}, {0, 0}, {1, 0}, {0, 1}, {1, 1}};

struct CellLess {
  bool operator()(const CellGrid::Entry& e, std::pair<std::int64_t, std::int64_t> k) const {
    return std::pair{e.cx, e.cy} < k;
  }
  bool operator()(std::pair<std::int64_t, std::int64_t> k, const CellGrid::Entry& e) const {
    return k < std::pair{e.cx, e.cy};
  }
};

}  // namespace

// ---- Cell grid ----

std::int64_t cell_of(double v, double cell) {
  const double q = std::floor(v / cell);
  // Saturate far inside the 64-bit range so neighbouring cells (+-1) never
  // overflow; NaN has no cell of its own.
  constexpr double kLimit = 4.0e15;
  if (!(q == q)) return 0;
  if (q > kLimit) return static_cast<std::int64_t>(kLimit);
  if (q < -kLimit) return -static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(q);
}

CellGrid CellGrid::build(const Molecule& m, const std::vector<AtomId>& atoms, double cell) {
  CellGrid g;
  g.entries.reserve(atoms.size());
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const Atom* a = m.atom(atoms[i]);
    if (!a) continue;
    g.entries.push_back({cell_of(a->x, cell), cell_of(a->y, cell), static_cast<std::uint32_t>(i)});
  }
  std::sort(g.entries.begin(), g.entries.end(), [](const Entry& a, const Entry& b) {
    if (a.cx != b.cx) return a.cx < b.cx;
    if (a.cy != b.cy) return a.cy < b.cy;
    return a.pos < b.pos;
  });
  g.index();
  return g;
}

void CellGrid::index() {
  starts.clear();
  width = height = 0;
  if (entries.empty()) return;
  std::int64_t x1 = entries.front().cx, y1 = entries.front().cy;
  x0 = entries.front().cx;
  y0 = y1;
  x1 = entries.back().cx;
  for (const Entry& e : entries) {
    y0 = std::min(y0, e.cy);
    y1 = std::max(y1, e.cy);
  }
  // Sparse boxes (far-apart atoms) keep the searched lookups.
  const double cells = (static_cast<double>(x1) - static_cast<double>(x0) + 1.0) *
                       (static_cast<double>(y1) - static_cast<double>(y0) + 1.0);
  if (cells > 4.0 * static_cast<double>(entries.size()) + 64.0) return;
  width = x1 - x0 + 1;
  height = y1 - y0 + 1;
  starts.assign(static_cast<std::size_t>(width * height) + 1, 0);
  for (const Entry& e : entries) ++starts[static_cast<std::size_t>((e.cx - x0) * height + (e.cy - y0)) + 1];
  for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
}

std::span<const CellGrid::Entry> CellGrid::cell(std::int64_t cx, std::int64_t cy) const {
  if (!starts.empty()) {
    if (cx < x0 || cy < y0 || cx - x0 >= width || cy - y0 >= height) return {};
    const std::size_t i = static_cast<std::size_t>((cx - x0) * height + (cy - y0));
    return {entries.data() + starts[i], entries.data() + starts[i + 1]};
  }
  const auto range = std::equal_range(entries.begin(), entries.end(), std::pair{cx, cy}, CellLess{});
  return {range.first, range.second};
}

std::array<std::span<const CellGrid::Entry>, 3> CellGrid::column(std::int64_t cx, std::int64_t cy) const {
  std::array<std::span<const Entry>, 3> out{};
  if (!starts.empty()) {
    for (std::int64_t k = 0; k < 3; ++k) out[static_cast<std::size_t>(k)] = cell(cx, cy - 1 + k);
    return out;
  }
  auto it = std::lower_bound(entries.begin(), entries.end(), std::pair{cx, cy - 1}, CellLess{});
  for (std::int64_t k = 0; k < 3; ++k) {
    const std::int64_t want = cy - 1 + k;
    while (it != entries.end() && it->cx == cx && it->cy < want) ++it;
    auto end = it;
    while (end != entries.end() && end->cx == cx && end->cy == want) ++end;
    out[static_cast<std::size_t>(k)] = {it, end};
    it = end;
  }
  return out;
}

// ---- Clash model ----

Clash Clash::make(const Molecule& m, const std::vector<AtomId>& atoms) {
  const std::vector<Ring> rings = rings::perceive(m);
  return make(m, atoms, rings);
}

Clash Clash::make(const Molecule& m, const std::vector<AtomId>& atoms, std::span<const Ring> rings) {
  Clash c;
  std::vector<std::uint8_t> in_ring(m.atom_slots(), 0);
  for (const Ring& r : rings)
    for (AtomId a : r.atoms)
      if (m.is_live(a)) in_ring[a.index] = 1;

  c.radii.reserve(atoms.size());
  double largest = 0.0;
  for (AtomId a : atoms) {
    const double r = radius_for(m, a, in_ring);
    c.radii.push_back(r);
    c.radius_by_atom.emplace(a, r);
    largest = std::max(largest, r);
  }

  for (AtomId a : atoms)
    for_each_neighbor(m, a, [&](AtomId n) {
      if (n.index > a.index) c.bonds.emplace_back(a, n);
    });

  const ListIndex index(m, atoms);
  Marks seen(m.atom_slots());
  std::vector<AtomId> level, next, reached;
  c.near_offsets.reserve(atoms.size() + 1);
  c.near_offsets.push_back(0);
  std::vector<std::uint32_t> positions;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    seen.reset();
    reached.clear();
    level.assign(1, atoms[i]);
    seen.set(atoms[i]);
    reached.push_back(atoms[i]);
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
      next.clear();
      for (AtomId x : level)
        for_each_neighbor(m, x, [&](AtomId y) {
          if (seen.test(y)) return;
          seen.set(y);
          next.push_back(y);
          reached.push_back(y);
        });
      level.swap(next);
    }
    positions.clear();
    for (AtomId x : reached)
      if (const std::uint32_t p = index.find(x); p != kNone) positions.push_back(p);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    c.near_items.insert(c.near_items.end(), positions.begin(), positions.end());
    c.near_offsets.push_back(static_cast<std::uint32_t>(c.near_items.size()));
  }
  c.cell = std::max({2.0 * largest, kFar, 1.0});
  return c;
}

std::span<const std::uint32_t> Clash::near(std::size_t i) const {
  if (i + 1 >= near_offsets.size()) return {};
  return std::span<const std::uint32_t>(near_items).subspan(near_offsets[i], near_offsets[i + 1] - near_offsets[i]);
}

double Clash::radius_of(AtomId a) const {
  const auto it = radius_by_atom.find(a);
  return it == radius_by_atom.end() ? kBareRadius : it->second;
}

double Clash::pair(const Molecule& m, const std::vector<AtomId>& atoms, std::size_t i, std::size_t j) const {
  ++visits;
  const Atom* a = m.atom(atoms[i]);
  const Atom* b = m.atom(atoms[j]);
  if (!a || !b) return 0.0;
  const double dx = b->x - a->x, dy = b->y - a->y;
  const double d2 = dx * dx + dy * dy;
  const double sum = radii[i] + radii[j];
  // No threshold exceeds max(sum, kFar): most pairs end here cheaply.
  const double reach = std::max(sum, kFar);
  if (d2 >= reach * reach) return 0.0;
  if (m.bond_between(atoms[i], atoms[j])) return 0.0;
  double e = std::max(sum, kClose);
  if (e < kFar) {
    const auto nr = near(i);
    if (!std::binary_search(nr.begin(), nr.end(), static_cast<std::uint32_t>(j))) e = kFar;
  }
  if (d2 >= e * e) return 0.0;
  const double d = std::sqrt(d2);
  const double q = e / std::max(d, 0.05 * e);
  return q * q;
}

double Clash::score_into(const Molecule& m, const std::vector<AtomId>& atoms, std::vector<AtomId>* collector) const {
  const CellGrid grid = CellGrid::build(m, atoms, cell);
  const auto& es = grid.entries;
  double total = 0.0;
  std::size_t start = 0;
  while (start < es.size()) {
    std::size_t end = start + 1;
    while (end < es.size() && es[end].cx == es[start].cx && es[end].cy == es[start].cy) ++end;
    const std::span<const CellGrid::Entry> here(es.data() + start, end - start);
    const std::int64_t cx = here[0].cx, cy = here[0].cy;
    // The cell below in the same column follows this one directly when it
    // is occupied; the column to the right takes one search.
    std::size_t below_end = end;
    while (below_end < es.size() && es[below_end].cx == cx && es[below_end].cy == cy + 1) ++below_end;
    const std::span<const CellGrid::Entry> below(es.data() + end, below_end - end);
    const auto right = grid.column(cx + 1, cy);
    for (const auto& off : kHalfShell) {
      const bool same = off[0] == 0 && off[1] == 0;
      const std::span<const CellGrid::Entry> there =
          same ? here : off[0] == 0 ? below : right[static_cast<std::size_t>(off[1] + 1)];
      for (std::size_t a = 0; a < here.size(); ++a) {
        for (std::size_t b = same ? a + 1 : 0; b < there.size(); ++b) {
          const double p = pair(m, atoms, here[a].pos, there[b].pos);
          if (p > 0.0) {
            total += p;
            if (collector) {
              collector->push_back(atoms[here[a].pos]);
              collector->push_back(atoms[there[b].pos]);
            }
          }
        }
      }
    }
    start = end;
  }
  return total;
}

double Clash::cross(const Molecule& m, const std::vector<AtomId>& atoms, const CellGrid& grid,
                    const std::vector<std::uint8_t>& moved) const {
  std::vector<std::uint32_t> list;
  for (std::size_t i = 0; i < atoms.size() && i < moved.size(); ++i)
    if (moved[i]) list.push_back(static_cast<std::uint32_t>(i));
  return cross_listed(m, atoms, grid, moved, list);
}

double Clash::cross_listed(const Molecule& m, const std::vector<AtomId>& atoms, const CellGrid& grid,
                           const std::vector<std::uint8_t>& moved, std::span<const std::uint32_t> listed) const {
  double total = 0.0;
  for (const std::uint32_t i : listed) {
    const Atom* a = m.atom(atoms[i]);
    if (!a) continue;
    const std::int64_t cx = cell_of(a->x, cell), cy = cell_of(a->y, cell);
    const std::array<std::array<std::span<const CellGrid::Entry>, 3>, 3> cols{
        grid.column(cx - 1, cy), grid.column(cx, cy), grid.column(cx + 1, cy)};
    for (std::size_t dy = 0; dy < 3; ++dy)
      for (std::size_t dx = 0; dx < 3; ++dx)
        for (const auto& e : cols[dx][dy])
          if (e.pos >= moved.size() || !moved[e.pos]) total += pair(m, atoms, i, e.pos);
  }
  return total;
}

std::size_t Clash::tangles(const Molecule& m, std::vector<AtomId>* collector) const {
  struct Seg {
    Point p, q;
  };
  std::vector<Seg> segs;
  segs.reserve(bonds.size());
  double size = 19.2;
  for (const auto& [a, b] : bonds) {
    const Atom* pa = m.atom(a);
    const Atom* pb = m.atom(b);
    if (!pa || !pb) {
      segs.push_back({});
      continue;
    }
    segs.push_back({{pa->x, pa->y}, {pb->x, pb->y}});
    const double len = geometry::distance(segs.back().p, segs.back().q);
    if (len > size) size = len;
  }
  CellGrid grid;
  grid.entries.reserve(segs.size());
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const double mx = (segs[i].p.x + segs[i].q.x) / 2.0, my = (segs[i].p.y + segs[i].q.y) / 2.0;
    grid.entries.push_back({cell_of(mx, size), cell_of(my, size), static_cast<std::uint32_t>(i)});
  }
  std::vector<CellGrid::Entry> by_bond = grid.entries;
  std::sort(grid.entries.begin(), grid.entries.end(), [](const CellGrid::Entry& a, const CellGrid::Entry& b) {
    if (a.cx != b.cx) return a.cx < b.cx;
    if (a.cy != b.cy) return a.cy < b.cy;
    return a.pos < b.pos;
  });
  grid.index();

  std::size_t count = 0;
  for (std::size_t u = 0; u < segs.size(); ++u) {
    const auto [ua, ub] = bonds[u];
    const Point p1 = segs[u].p, p2 = segs[u].q;
    const std::int64_t cx = by_bond[u].cx, cy = by_bond[u].cy;
    const std::array<std::array<std::span<const CellGrid::Entry>, 3>, 3> cols{
        grid.column(cx - 1, cy), grid.column(cx, cy), grid.column(cx + 1, cy)};
    for (std::size_t dy = 0; dy < 3; ++dy)
      for (std::size_t dx = 0; dx < 3; ++dx)
        for (const auto& e : cols[dx][dy]) {
          const std::size_t v = e.pos;
          if (v <= u) continue;
          const auto [va, vb] = bonds[v];
          if (va == ua || va == ub || vb == ua || vb == ub) continue;
          const Point q1 = segs[v].p, q2 = segs[v].q;
          const double den = (p2.x - p1.x) * (q2.y - q1.y) - (p2.y - p1.y) * (q2.x - q1.x);
          if (std::abs(den) < 1e-9) continue;
          const double s = ((p2.y - p1.y) * (q1.x - p1.x) - (p2.x - p1.x) * (q1.y - p1.y)) / den;
          const double t = ((q1.x - p1.x) * (q2.y - q1.y) - (q1.y - p1.y) * (q2.x - q1.x)) / den;
          if (s > 0.001 && s < 0.999 && t > 0.001 && t < 0.999) {
            ++count;
            if (collector) {
              collector->push_back(ua);
              collector->push_back(ub);
              collector->push_back(va);
              collector->push_back(vb);
            }
          }
        }
  }
  return count;
}

// ---- Relief ----

void reflect(Molecule& m, std::span<const AtomId> atoms, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len < 1e-9 || atoms.empty()) return;
  const double c = dx / len, s = dy / len;
  for (AtomId id : atoms) {
    Atom* at = m.atom_mut(id);
    if (!at) continue;
    const double x = at->x, y = at->y;
    at->x = a.x + (c * c - s * s) * (x - a.x) + 2 * c * s * (y - a.y);
    at->y = a.y + 2 * c * s * (x - a.x) + (s * s - c * c) * (y - a.y);
  }
}

std::vector<Hinge> hinges_of(const Molecule& m, const std::vector<AtomId>& atoms, const KeepList& keep) {
  std::vector<Hinge> out;
  const std::size_t n = atoms.size();
  Marks seen(m.atom_slots());
  std::vector<AtomId> side;
  for (AtomId u : atoms) {
    for (BondId bid : m.bonds_of(u)) {
      const Bond* bond = m.bond(bid);
      if (!bond) continue;
      const AtomId v = bond->other(u);
      if (v.index <= u.index) continue;
      const bool kept = std::any_of(keep.begin(), keep.end(), [&](const auto& k) {
        return (k.first == u && k.second == v) || (k.first == v && k.second == u);
      });
      if (kept) continue;
      seen.reset();
      seen.set(v);
      side.assign(1, v);
      bool ring = false;
      // A side over half the component is never a hinge: stop walking then.
      for (std::size_t head = 0; head < side.size() && !ring && 2 * side.size() <= n; ++head) {
        for (BondId nb : m.bonds_of(side[head])) {
          if (nb == bid) continue;
          const Bond* b = m.bond(nb);
          if (!b) continue;
          const AtomId w = b->other(side[head]);
          if (w == u) {
            ring = true;
            break;
          }
          if (seen.test(w)) continue;
          seen.set(w);
          side.push_back(w);
        }
      }
      if (ring || side.size() < 2 || 2 * side.size() > n) continue;
      out.push_back(Hinge{u, v, side});
    }
  }
  return out;
}

namespace {

void mirror_hinge(Molecule& m, const Hinge& h) { reflect(m, h.side, pos_of(m, h.fixed), pos_of(m, h.moving)); }

bool side_touches(const Hinge& h, std::span<const AtomId> sorted) {
  return std::any_of(h.side.begin(), h.side.end(), [&](AtomId a) { return sorted_contains(sorted, a); });
}

void sort_unique(std::vector<AtomId>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

std::size_t relax_collisions(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, const KeepList& keep) {
  return relax_collisions(m, atoms, clash, keep, std::numeric_limits<std::size_t>::max());
}

std::size_t relax_collisions(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, const KeepList& keep,
                             std::size_t budget) {
  double score = clash.score(m, atoms);
  if (score <= 0.0) return 0;
  const std::vector<Hinge> hinges = hinges_of(m, atoms, keep);
  const ListIndex index(m, atoms);
  // Each side's list positions in list order: the moved atoms of its mirror.
  std::vector<std::vector<std::uint32_t>> listed(hinges.size());
  for (std::size_t k = 0; k < hinges.size(); ++k) {
    for (AtomId a : hinges[k].side)
      if (const std::uint32_t p = index.find(a); p != kNone) listed[k].push_back(p);
    std::sort(listed[k].begin(), listed[k].end());
    listed[k].erase(std::unique(listed[k].begin(), listed[k].end()), listed[k].end());
  }
  std::vector<std::uint8_t> moved(atoms.size(), 0);
  std::vector<AtomId> clashing;
  std::size_t applied = 0;
  // Work done: pair penalties evaluated and side atoms scanned.
  const std::size_t start = clash.visits;
  std::size_t scanned = 0;
  const auto spent = [&] { return clash.visits - start + scanned; };
  while (true) {
    clashing.clear();
    clash.score_into(m, atoms, &clashing);
    sort_unique(clashing);
    if (clashing.empty()) break;
    const CellGrid grid = CellGrid::build(m, atoms, clash.cell);
    const Hinge* best = nullptr;
    double best_total = 0.0;
    for (std::size_t k = 0; k < hinges.size() && spent() < budget; ++k) {
      const Hinge& h = hinges[k];
      scanned += h.side.size();
      if (!side_touches(h, clashing) || !m.is_live(h.fixed) || !m.is_live(h.moving)) continue;
      // Each judged atom also costs its cell lookups.
      scanned += 16 * listed[k].size();
      for (const std::uint32_t p : listed[k]) moved[p] = 1;
      const double before = clash.cross_listed(m, atoms, grid, moved, listed[k]);
      if (before <= 0.0) {
        // The mirrored side can only add penalty: not a candidate.
        for (const std::uint32_t p : listed[k]) moved[p] = 0;
        continue;
      }
      mirror_hinge(m, h);
      const double after = clash.cross_listed(m, atoms, grid, moved, listed[k]);
      mirror_hinge(m, h);
      for (const std::uint32_t p : listed[k]) moved[p] = 0;
      const double total = score - before + after;
      if (score - 1e-9 > total && (!best || total < best_total)) {
        best = &h;
        best_total = total;
      }
    }
    if (!best) break;
    mirror_hinge(m, *best);
    score = clash.score(m, atoms);
    ++applied;
    if (score <= 0.0 || applied >= 12 || spent() >= budget) break;
  }
  return applied;
}

std::size_t untangle(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, const KeepList& keep) {
  if (atoms.size() < 4 || atoms.size() > 150) return 0;
  if (clash.tangles(m, nullptr) == 0) return 0;
  const std::vector<Hinge> hinges = hinges_of(m, atoms, keep);
  if (hinges.empty()) return 0;
  double f = clash.score(m, atoms);
  std::size_t moves = 0;
  std::vector<AtomId> crossing;
  for (int iter = 0; iter < 8; ++iter) {
    crossing.clear();
    const std::size_t t = clash.tangles(m, &crossing);
    if (t == 0) break;
    sort_unique(crossing);
    const double td = static_cast<double>(t);
    const Hinge* best = nullptr;
    double best_measure = 0.0;
    for (const Hinge& h : hinges) {
      if (!side_touches(h, crossing) || !m.is_live(h.fixed) || !m.is_live(h.moving)) continue;
      mirror_hinge(m, h);
      const std::size_t c = clash.tangles(m, nullptr);
      const double e = clash.score(m, atoms);
      mirror_hinge(m, h);
      const double measure = e + 25.0 * static_cast<double>(c);
      if (c < t && f + 25.0 * td - 1e-9 > measure && (!best || measure < best_measure)) {
        best = &h;
        best_measure = measure;
      }
    }
    if (!best) break;
    mirror_hinge(m, *best);
    f = clash.score(m, atoms);
    moves += best->side.size();
  }
  return moves;
}

void relax_keeping(Molecule& m, const KeepList& keep) {
  const std::vector<std::vector<AtomId>> comps = m.components();
  bool any = false;
  for (const auto& c : comps) any = any || (c.size() >= 2 && c.size() <= 150);
  if (!any) return;
  const std::vector<Ring> rings = rings::perceive(m);
  for (const auto& comp : comps) {
    if (comp.size() < 2 || comp.size() > 150) continue;
    const Clash clash = Clash::make(m, comp, rings);
    relax_collisions(m, comp, clash, keep);
    untangle(m, comp, clash, keep);
  }
}

// ---- Ring placement ----

bool PlacedSet::insert(AtomId a) {
  if (contains(a)) return false;
  if (a.index >= flags.size()) {
    flags.resize(a.index + 1, 0);
    ids.resize(a.index + 1);
  }
  if (!flags[a.index]) ++count;
  flags[a.index] = 1;
  ids[a.index] = a;
  return true;
}

std::vector<AtomId> PlacedSet::members() const {
  std::vector<AtomId> out;
  out.reserve(count);
  for (std::size_t i = 0; i < flags.size(); ++i)
    if (flags[i]) out.push_back(ids[i]);
  return out;
}

void ParentMap::set(AtomId a, AtomId p) {
  if (a.index >= has.size()) {
    has.resize(a.index + 1, 0);
    parent.resize(a.index + 1);
    child.resize(a.index + 1);
  }
  has[a.index] = 1;
  parent[a.index] = p;
  child[a.index] = a;
}

Point centroid(const Molecule& m, std::span<const AtomId> atoms) {
  double sx = 0.0, sy = 0.0;
  std::size_t n = 0;
  for (AtomId a : atoms)
    if (const Atom* at = m.atom(a)) {
      sx += at->x;
      sy += at->y;
      ++n;
    }
  if (n == 0) return {};
  return {sx / static_cast<double>(n), sy / static_cast<double>(n)};
}

std::vector<AtomId> path_to_root(const ParentMap& parents, AtomId start) {
  std::vector<AtomId> out{start};
  AtomId at = start;
  for (int i = 0; i < 512; ++i) {
    const auto p = parents.get(at);
    if (!p) break;
    out.push_back(*p);
    at = *p;
  }
  return out;
}

namespace {

Point placed_centroid(const Molecule& m, const PlacedSet& placed) {
  double sx = 0.0, sy = 0.0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < placed.flags.size(); ++i) {
    if (!placed.flags[i]) continue;
    if (const Atom* at = m.atom(placed.ids[i])) {
      sx += at->x;
      sy += at->y;
      ++n;
    }
  }
  if (n == 0) return {};
  return {sx / static_cast<double>(n), sy / static_cast<double>(n)};
}

Point mirror_point(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  const double c = dx / len, s = dy / len;
  return {a.x + (c * c - s * s) * (p.x - a.x) + 2 * c * s * (p.y - a.y),
          a.y + 2 * c * s * (p.x - a.x) + (s * s - c * c) * (p.y - a.y)};
}

// n points on the circle of a regular n-gon, the first at angle `start`,
// turning counter-clockwise on screen, or clockwise when `clockwise`.
std::vector<Point> polygon_around(Point centre, double radius, double start, std::size_t n, bool clockwise) {
  std::vector<Point> poly;
  poly.reserve(n);
  const double nn = static_cast<double>(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double turn = static_cast<double>(j) * 360.0 / nn;
    poly.push_back(geometry::at_angle(centre, radius, geometry::normalize(clockwise ? start - turn : start + turn)));
  }
  return poly;
}

// Gives ring[(start + dir * j) mod n] point j, for the unplaced live atoms.
void assign(Molecule& m, const std::vector<AtomId>& ring, const PlacedSet& placed, const std::vector<Point>& poly,
            std::size_t start, bool backward) {
  const std::size_t n = ring.size();
  for (std::size_t j = 0; j < n && j < poly.size(); ++j) {
    const std::size_t k = backward ? (start + n - j % n) % n : (start + j) % n;
    if (!placed.contains(ring[k])) move_to(m, ring[k], poly[j]);
  }
}

}  // namespace

void place_ring(Molecule& m, const std::vector<AtomId>& ring, PlacedSet& placed, std::optional<Anchor> anchor) {
  const std::size_t n = ring.size();
  if (n < 3) return;
  const double nn = static_cast<double>(n);

  std::optional<std::size_t> fused;
  for (std::size_t i = 0; i < n; ++i)
    if (placed.contains(ring[i]) && placed.contains(ring[(i + 1) % n])) {
      fused = i;
      break;
    }

  if (fused) {
    const std::size_t i = *fused, i1 = (i + 1) % n;
    if (!m.is_live(ring[i]) || !m.is_live(ring[i1])) return;
    const Point c = placed_centroid(m, placed);
    const Point a = pos_of(m, ring[i]), b = pos_of(m, ring[i1]);
    std::vector<Point> poly = geometry::ring_on_bond(a, b, n, c);
    std::vector<std::size_t> others;
    for (std::size_t k = 0; k < n; ++k)
      if (k != i && k != i1 && placed.contains(ring[k])) others.push_back(k);
    if (!others.empty()) {
      const Point mc = sq_dist(a, b) < 1e-12 ? c : mirror_point(c, a, b);
      if (geometry::distance(mc, c) >= 1e-9) {
        const std::vector<Point> opposite = geometry::ring_on_bond(a, b, n, mc);
        // Misfit of a polygon: how far the point each placed atom would get
        // lies from where that atom already is.
        const auto misfit = [&](const std::vector<Point>& p) {
          double f = 0.0;
          for (std::size_t k : others)
            if (m.is_live(ring[k])) f += sq_dist(p[(k + n - i) % n], pos_of(m, ring[k]));
          return f;
        };
        const double f_opposite = misfit(opposite);
        if (f_opposite <= 8.2944 * static_cast<double>(others.size()) && f_opposite < misfit(poly)) poly = opposite;
      }
    }
    assign(m, ring, placed, poly, i, false);
  } else {
    std::optional<std::size_t> h;
    if (anchor)
      for (std::size_t k = 0; k < n; ++k)
        if (ring[k] == anchor->atom) {
          h = k;
          break;
        }
    const double radius = 19.2 / (2.0 * std::sin(std::numbers::pi / nn));
    if (h) {
      const Point p = anchor->point;
      const Point c = placed_centroid(m, placed);
      // A spiro junction: the anchor was grown from a cycle neighbour that is
      // already placed. The polygon goes through that atom instead, its centre
      // straight out along the grown bond, so both of the atom's new ring
      // bonds keep their length and split the free angle evenly.
      const std::size_t prev = (*h + n - 1) % n, next = (*h + 1) % n;
      const auto grown_from = [&](std::size_t k) {
        return placed.contains(ring[k]) && m.is_live(ring[k]) &&
               std::abs(geometry::distance(pos_of(m, ring[k]), p) - geometry::kBond) <= 1e-6;
      };
      const bool from_prev = grown_from(prev);
      if (from_prev || grown_from(next)) {
        const std::size_t k = from_prev ? prev : next;
        const Point junction = pos_of(m, ring[k]);
        const Point centre = geometry::at_angle(junction, radius, geometry::heading(junction, p));
        const double v = geometry::angle_of(junction.x - centre.x, junction.y - centre.y);
        assign(m, ring, placed, polygon_around(centre, radius, v, n, false), k, !from_prev);
      } else {
        const double o = geometry::distance(c, p) < 1e-9 ? 0.0 : geometry::angle_of(p.x - c.x, p.y - c.y);
        const Point centre = geometry::at_angle(p, radius, o);
        const double v = geometry::angle_of(p.x - centre.x, p.y - centre.y);
        assign(m, ring, placed, polygon_around(centre, radius, v, n, false), *h, false);
      }
    } else {
      assign(m, ring, placed, polygon_around(centroid(m, ring), radius, 90.0, n, true), 0, false);
    }
  }
  for (AtomId a : ring) placed.insert(a);
}

// ---- Growth ----

std::vector<AtomId> find_rings(const Molecule& m, const std::vector<AtomId>& atoms) {
  const ListIndex index(m, atoms);
  const std::size_t n = atoms.size();
  std::vector<std::uint32_t> disc(n, kNone), low(n, kNone);
  std::vector<std::uint8_t> ring(n, 0);
  struct Frame {
    std::uint32_t v;
    std::uint32_t parent;  // list position, kNone for a root
    std::uint32_t next = 0;
    bool parent_skipped = false;
  };
  std::vector<Frame> stack;
  std::uint32_t counter = 0;
  for (std::uint32_t root = 0; root < n; ++root) {
    if (disc[root] != kNone) continue;
    disc[root] = low[root] = counter++;
    stack.push_back({root, kNone});
    while (!stack.empty()) {
      Frame& fr = stack.back();
      const std::vector<BondId>& bonds = m.bonds_of(atoms[fr.v]);
      if (fr.next < bonds.size()) {
        const Bond* b = m.bond(bonds[fr.next++]);
        if (!b) continue;
        const std::uint32_t w = index.find(b->other(atoms[fr.v]));
        if (w == kNone) continue;
        if (w == fr.parent && !fr.parent_skipped) {
          fr.parent_skipped = true;
          continue;
        }
        if (disc[w] == kNone) {
          disc[w] = low[w] = counter++;
          const std::uint32_t v = fr.v;
          stack.push_back({w, v});  // fr is invalid from here on
        } else {
          low[fr.v] = std::min(low[fr.v], disc[w]);
        }
      } else {
        const std::uint32_t c = fr.v;
        stack.pop_back();
        if (!stack.empty()) {
          const std::uint32_t p = stack.back().v;
          low[p] = std::min(low[p], low[c]);
          if (disc[p] >= low[c]) ring[p] = ring[c] = 1;
        }
      }
    }
  }
  std::vector<AtomId> out;
  for (std::size_t i = 0; i < n; ++i)
    if (ring[i]) out.push_back(atoms[i]);
  sort_unique(out);
  return out;
}

std::vector<std::vector<AtomId>> ring_list(const Molecule& m, const std::vector<AtomId>& atoms,
                                           const std::vector<AtomId>& ring_atoms) {
  std::vector<std::vector<AtomId>> rings;
  std::set<std::vector<AtomId>> kept;
  const std::size_t slots = m.atom_slots();
  Marks visited(slots);
  std::vector<std::uint32_t> depth(slots, 0);
  ParentMap parents;
  parents.has.assign(slots, 0);
  parents.parent.resize(slots);
  parents.child.resize(slots);
  std::vector<AtomId> queue, touched, best, cycle;
  for (AtomId r : atoms) {
    if (!sorted_contains(ring_atoms, r) || !m.is_live(r)) continue;
    visited.reset();
    for (AtomId t : touched) parents.has[t.index] = 0;
    touched.clear();
    queue.assign(1, r);
    visited.set(r);
    depth[r.index] = 0;
    best.clear();
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const AtomId a = queue[head];
      const std::uint32_t da = depth[a.index];
      // Every later closing is at least 2 x depth long; paths longer than
      // the parent walk's cap are left to the plain rule.
      const bool prune = da <= 500;
      if (prune && !best.empty() && 2 * static_cast<std::size_t>(da) >= best.size()) break;
      const std::optional<AtomId> pa = parents.get(a);
      for_each_neighbor(m, a, [&](AtomId w) {
        if (pa && w == *pa) return;
        if (!visited.test(w)) {
          if (w.index >= depth.size()) return;
          visited.set(w);
          depth[w.index] = da + 1;
          parents.set(w, a);
          touched.push_back(w);
          queue.push_back(w);
          return;
        }
        if (prune && depth[w.index] <= 500 && !best.empty() &&
            static_cast<std::size_t>(da) + depth[w.index] + 1 >= best.size())
          return;
        std::vector<AtomId> path_a = path_to_root(parents, a);
        std::vector<AtomId> path_w = path_to_root(parents, w);
        std::reverse(path_a.begin(), path_a.end());
        std::reverse(path_w.begin(), path_w.end());
        std::size_t k = 0;
        while (k < path_a.size() && k < path_w.size() && path_a[k] == path_w[k]) ++k;
        const std::size_t mm = k > 0 ? k - 1 : 0;
        cycle.assign(path_a.begin() + static_cast<std::ptrdiff_t>(mm), path_a.end());
        for (std::size_t q = path_w.size(); q > k; --q) cycle.push_back(path_w[q - 1]);
        if (cycle.size() <= 2 || std::find(cycle.begin(), cycle.end(), r) == cycle.end()) return;
        std::vector<AtomId> sorted = cycle;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return;
        if (best.empty() || cycle.size() < best.size()) best = cycle;
      });
    }
    if (best.empty()) continue;
    std::vector<AtomId> key = best;
    std::sort(key.begin(), key.end());
    if (kept.insert(std::move(key)).second) rings.push_back(best);
  }
  std::stable_sort(rings.begin(), rings.end(),
                   [](const std::vector<AtomId>& a, const std::vector<AtomId>& b) { return a.size() < b.size(); });
  return rings;
}

namespace {

constexpr double kOnLine = 0.00036864;  // 1e-6 x 19.2 squared

struct Grower {
  Molecule& m;
  const std::vector<AtomId>& atoms;
  const ListIndex index;
  std::vector<std::vector<AtomId>> rings;
  std::vector<std::uint32_t> ring_of;  // by slot: first ring of the list holding the atom
  PlacedSet placed;
  ParentMap parents;
  Marks marks;

  Grower(Molecule& mol, const std::vector<AtomId>& list)
      : m(mol), atoms(list), index(mol, list), ring_of(mol.atom_slots(), kNone), marks(mol.atom_slots()) {
    placed.flags.assign(mol.atom_slots(), 0);
    placed.ids.resize(mol.atom_slots());
  }

  std::optional<std::uint32_t> ring_index(AtomId a) const {
    if (a.index >= ring_of.size() || ring_of[a.index] == kNone) return std::nullopt;
    const std::uint32_t r = ring_of[a.index];
    return std::find(rings[r].begin(), rings[r].end(), a) != rings[r].end() ? std::optional(r) : std::nullopt;
  }

  // A spanning tree of the component with subtree sizes, built on first use:
  // across a bond on no cycle, the far side's size is a subtree size, so the
  // branches of many quaternary centres cost one walk in all.
  std::vector<AtomId> tree_parent;        // by slot
  std::vector<std::uint32_t> tree_size;   // by slot, 0 outside the tree
  std::vector<AtomId> cycle_atoms;        // sorted
  std::size_t tree_total = 0;
  bool tree_built = false;

  void build_tree() {
    tree_built = true;
    cycle_atoms = find_rings(m, atoms);
    const std::size_t slots = m.atom_slots();
    tree_parent.assign(slots, AtomId{kNone, kNone});
    tree_size.assign(slots, 0);
    const auto root = std::find_if(atoms.begin(), atoms.end(), [&](AtomId a) { return m.is_live(a); });
    if (root == atoms.end()) return;
    std::vector<AtomId> order{*root};
    marks.reset();
    marks.set(*root);
    for (std::size_t head = 0; head < order.size(); ++head)
      for_each_neighbor(m, order[head], [&](AtomId w) {
        if (marks.test(w)) return;
        marks.set(w);
        tree_parent[w.index] = order[head];
        order.push_back(w);
      });
    for (std::size_t k = order.size(); k-- > 0;) {
      tree_size[order[k].index] += 1;
      if (k > 0) tree_size[tree_parent[order[k].index].index] += tree_size[order[k].index];
    }
    tree_total = order.size();
  }

  // The number of atoms reached from n without passing hub (n included).
  std::size_t side_size(AtomId hub, AtomId n) {
    if (!tree_built) build_tree();
    if (!std::binary_search(cycle_atoms.begin(), cycle_atoms.end(), hub) && hub.index < tree_size.size() &&
        n.index < tree_size.size() && tree_size[hub.index] > 0 && tree_size[n.index] > 0) {
      if (tree_parent[n.index] == hub) return tree_size[n.index];
      if (tree_parent[hub.index] == n) return tree_total - tree_size[hub.index];
    }
    marks.reset();
    marks.set(hub);
    marks.set(n);
    std::vector<AtomId> queue{n};
    for (std::size_t head = 0; head < queue.size(); ++head)
      for_each_neighbor(m, queue[head], [&](AtomId w) {
        if (marks.test(w)) return;
        marks.set(w);
        queue.push_back(w);
      });
    return queue.size();
  }

  // The one placed atom of a list; none when there are more or fewer.
  std::optional<AtomId> only_placed(const std::vector<AtomId>& nbrs) const {
    std::optional<AtomId> p;
    for (AtomId n : nbrs)
      if (placed.contains(n)) {
        if (p) return std::nullopt;
        p = n;
      }
    return p;
  }

  // Slot headings for the three unplaced branches of an acyclic quaternary
  // centre with one placed neighbour: the largest branch straight on, the
  // others perpendicular.
  std::vector<std::pair<AtomId, double>> quaternary_slots(AtomId a, const std::vector<AtomId>& nbrs) {
    std::vector<std::pair<AtomId, double>> out;
    if (nbrs.size() != 4 || ring_index(a)) return out;
    std::size_t singles = 0;
    for (BondId id : m.bonds_of(a))
      if (const Bond* b = m.bond(id); b && b->order == BondOrder::Single) ++singles;
    if (singles != 4 || m.bonds_of(a).size() != 4) return out;
    const std::optional<AtomId> p = only_placed(nbrs);
    if (!p || m.neighbors(*p).size() > 2) return out;
    const double h = geometry::heading(pos_of(m, a), pos_of(m, *p));
    struct Branch {
      AtomId atom;
      std::size_t size;
      std::size_t i;
    };
    std::vector<Branch> branches;
    for (std::size_t i = 0; i < nbrs.size(); ++i)
      if (!placed.contains(nbrs[i])) branches.push_back({nbrs[i], side_size(a, nbrs[i]), i});
    std::stable_sort(branches.begin(), branches.end(), [](const Branch& x, const Branch& y) {
      if (x.size != y.size) return x.size > y.size;
      return x.i > y.i;
    });
    constexpr double kTurn[3] = {180.0, 90.0, -90.0};
    for (std::size_t j = 0; j < branches.size() && j < 3; ++j)
      out.emplace_back(branches[j].atom, geometry::normalize(h + kTurn[j]));
    return out;
  }

  // Two exocyclic bonds on a placed ring atom split the free angle outside
  // the ring into thirds. Taking the middle of the widest gap one after the
  // other would put the second into the ring when the gaps tie.
  std::vector<std::pair<AtomId, double>> geminal_slots(AtomId a, const std::vector<AtomId>& nbrs) {
    std::vector<std::pair<AtomId, double>> out;
    if (!ring_index(a) || !m.is_live(a)) return out;
    std::vector<double> headings;
    std::vector<AtomId> open;
    const Point pa = pos_of(m, a);
    for (AtomId n : nbrs) {
      if (placed.contains(n)) headings.push_back(geometry::heading(pa, pos_of(m, n)));
      else if (index.contains(n)) open.push_back(n);
    }
    if (headings.size() != 2 || open.size() != 2) return out;
    for (AtomId n : open)
      for (const auto& ring : rings)
        for (std::size_t i = 0; i < ring.size(); ++i) {
          const AtomId p = ring[i], q = ring[(i + 1) % ring.size()];
          if ((p == a && q == n) || (p == n && q == a)) return out;
        }
    std::sort(headings.begin(), headings.end());
    double gap = headings[1] - headings[0], start = headings[0];
    if (headings[0] + 360.0 - headings[1] > gap) {
      gap = headings[0] + 360.0 - headings[1];
      start = headings[1];
    }
    out.emplace_back(open[0], geometry::normalize(start + gap / 3.0));
    out.emplace_back(open[1], geometry::normalize(start + 2.0 * gap / 3.0));
    return out;
  }

  // The zigzag heading: 120 degrees off the bond back to the one placed
  // neighbour, on the side away from the atom before it.
  std::optional<double> trans_slot(AtomId a, const std::vector<AtomId>& nbrs) {
    if (geometry::is_linear_centre(m, a)) return std::nullopt;
    const std::optional<AtomId> p = only_placed(nbrs);
    if (!p) return std::nullopt;
    const auto next_reference = [&](AtomId cur, AtomId prev) -> std::optional<AtomId> {
      if (const auto par = parents.get(cur); par && *par != prev) return par;
      for (AtomId n : m.neighbors(cur))
        if (placed.contains(n) && n != prev) return n;
      return std::nullopt;
    };
    std::optional<AtomId> g = next_reference(*p, a);
    if (!g) return std::nullopt;
    const Point pa = pos_of(m, a), pp = pos_of(m, *p);
    const auto cross = [&](Point q) { return (pa.x - pp.x) * (q.y - pp.y) - (pa.y - pp.y) * (q.x - pp.x); };
    double s = cross(pos_of(m, *g));
    AtomId prev = *p, cur = *g;
    for (int step = 0; std::abs(s) <= kOnLine && step < 6; ++step) {
      const std::optional<AtomId> nx = next_reference(cur, prev);
      if (!nx || !m.is_live(*nx)) break;
      prev = cur;
      cur = *nx;
      s = cross(pos_of(m, cur));
    }
    if (std::abs(s) < kOnLine) return std::nullopt;
    const double f = geometry::heading(pa, pp);
    const double up = geometry::normalize(f + 120.0);
    const Point q = geometry::at_angle(pa, geometry::kBond, up);
    return s * cross(q) < 0.0 ? up : geometry::normalize(f - 120.0);
  }

  double preferred(AtomId a, const std::vector<AtomId>& nbrs) {
    std::vector<double> headings;
    const Point pa = pos_of(m, a);
    for (AtomId n : nbrs)
      if (placed.contains(n)) headings.push_back(geometry::heading(pa, pos_of(m, n)));
    return geometry::preferred_bond_angle_among(headings, geometry::is_linear_centre(m, a));
  }

  void run() {
    const std::size_t n = atoms.size();
    const std::vector<AtomId> ring_atoms = find_rings(m, atoms);
    rings = ring_list(m, atoms, ring_atoms);
    for (std::size_t r = rings.size(); r-- > 0;)
      for (AtomId a : rings[r])
        if (a.index < ring_of.size()) ring_of[a.index] = static_cast<std::uint32_t>(r);

    // Rings first: the first stands alone, the others fuse onto placed bonds.
    if (!rings.empty()) {
      place_ring(m, rings[0], placed, std::nullopt);
      bool changed = true;
      while (changed) {
        changed = false;
        for (const auto& ring : rings) {
          const std::size_t k = ring.size();
          if (std::all_of(ring.begin(), ring.end(), [&](AtomId x) { return placed.contains(x); })) continue;
          bool pair = false;
          for (std::size_t i = 1; i <= k && !pair; ++i)
            pair = placed.contains(ring[i - 1]) && placed.contains(ring[i % k]);
          if (!pair) continue;
          const std::size_t before = placed.size();
          place_ring(m, ring, placed, std::nullopt);
          if (placed.size() != before) changed = true;
        }
      }
    }

    if (placed.size() == 0) {
      // The first live atom: a removed one would start a walk that reaches
      // nothing.
      const auto seed = std::find_if(atoms.begin(), atoms.end(), [&](AtomId a) { return m.is_live(a); });
      if (seed == atoms.end()) return;
      move_to(m, *seed, {0.0, 0.0});
      placed.insert(*seed);
    }
    std::vector<AtomId> queue = placed.members();
    const std::size_t budget = 8 * n;
    std::size_t pops = 0;
    for (std::size_t head = 0; head < queue.size() && pops < budget; ++head, ++pops) {
      const AtomId a = queue[head];
      if (!m.is_live(a)) continue;
      const std::vector<AtomId> nbrs = m.neighbors(a);
      auto slots = quaternary_slots(a, nbrs);
      if (slots.empty()) slots = geminal_slots(a, nbrs);
      for (AtomId nb : nbrs) {
        if (placed.contains(nb) || !index.contains(nb)) continue;
        double t = 0.0;
        const auto slot = std::find_if(slots.begin(), slots.end(), [&](const auto& s) { return s.first == nb; });
        if (slot != slots.end()) {
          t = slot->second;
        } else if (const auto z = trans_slot(a, nbrs)) {
          t = *z;
        } else {
          t = preferred(a, nbrs);
        }
        const Point p = geometry::at_angle(pos_of(m, a), geometry::kBond, t);
        if (const auto r = ring_index(nb)) {
          place_ring(m, rings[*r], placed, Anchor{nb, p});
          for (AtomId x : rings[*r]) queue.push_back(x);
        } else {
          move_to(m, nb, p);
          placed.insert(nb);
          parents.set(nb, a);
          queue.push_back(nb);
        }
      }
    }
  }
};

}  // namespace

Grown grow(Molecule& m, const std::vector<AtomId>& atoms) {
  Grown g;
  g.saved_centroid = centroid(m, atoms);
  g.saved.reserve(atoms.size());
  for (AtomId a : atoms) {
    const Atom* at = m.atom(a);
    g.saved.push_back(at ? std::optional<Point>(Point{at->x, at->y}) : std::nullopt);
  }
  if (atoms.size() < 2) return g;
  Grower grower(m, atoms);
  grower.run();
  for (std::size_t i = 0; i < atoms.size(); ++i)
    if (!grower.placed.contains(atoms[i]) && g.saved[i]) move_to(m, atoms[i], *g.saved[i]);
  return g;
}

// ---- Polish ----

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Judging one candidate mirror costs the size of its side, so the relief of
// a long polymer is quadratic, and worse where atoms pile up. Within this
// much work per layout run the relief is complete (drug-like structures and
// polymers of a few thousand atoms); beyond it the run takes the best mirror
// found so far and stops relieving.
constexpr std::size_t kRelaxBudget = std::size_t{1} << 25;
// Terminal re-aiming and trigonal evening judge every candidate against the
// whole component, which is quadratic in a polymer with a group on every
// unit. Within this much work per run (atom visits and pair penalties) every
// atom is treated; beyond it the step ends.
constexpr std::size_t kAimBudget = std::size_t{1} << 24;
constexpr std::size_t kEvenBudget = std::size_t{1} << 24;

// The distance between two directions in radians, in [0, pi].
double angular_distance(double a, double b) {
  double d = std::fmod(a - b, kTwoPi);
  if (d < 0.0) d += kTwoPi;
  if (d > std::numbers::pi) d = kTwoPi - d;
  return d;
}

// The smallest distance from a direction to a list of them; pi for none.
double closest(double a, std::span<const double> others) {
  double best = std::numbers::pi;
  bool any = false;
  for (double o : others) {
    const double d = angular_distance(a, o);
    if (!any || d < best) best = d;
    any = true;
  }
  return best;
}

bool is_terminal(const Molecule& m, AtomId a) { return m.bonds_of(a).size() == 1; }

// Turns the live listed atoms about a pivot by t radians (clockwise on
// screen for positive t).
void turn(Molecule& m, std::span<const AtomId> atoms, Point pivot, double t) {
  const double c = std::cos(t), s = std::sin(t);
  for (AtomId a : atoms)
    if (Atom* at = m.atom_mut(a)) {
      const double x = at->x - pivot.x, y = at->y - pivot.y;
      at->x = pivot.x + c * x - s * y;
      at->y = pivot.y + s * x + c * y;
    }
}

// Extends a breadth-first walk over the listed atoms: `out` holds the atoms
// reached so far, every one of them marked in `seen`.
void flood(const Molecule& m, const ListIndex& index, Marks& seen, std::vector<AtomId>& out) {
  for (std::size_t head = 0; head < out.size(); ++head)
    for (AtomId w : m.neighbors(out[head])) {
      if (seen.test(w) || !index.contains(w)) continue;
      seen.set(w);
      out.push_back(w);
    }
}

}  // namespace

void spin_sides(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash) {
  if (atoms.size() < 6 || atoms.size() > 150) return;
  double score = clash.score(m, atoms);
  if (!(score > 0.0)) return;
  for (AtomId hub : atoms) {
    if (!m.is_live(hub) || m.bonds_of(hub).size() < 4) continue;
    std::vector<std::vector<AtomId>> sides = sides_around(m, atoms, hub);
    if (sides.size() < 2) continue;
    std::stable_sort(sides.begin(), sides.end(),
                     [](const std::vector<AtomId>& a, const std::vector<AtomId>& b) { return a.size() < b.size(); });
    const std::vector<AtomId>& side = sides[0];
    if (side.size() < 3) continue;
    const Point pivot = pos_of(m, hub);
    double best_angle = 0.0, best = score;
    for (int step = 1; step < 24; ++step) {
      spin(m, side, pivot, 15.0);
      const double s = clash.score(m, atoms);
      if (s < best - 1e-9) {
        best = s;
        best_angle = 15.0 * step;
      }
    }
    spin(m, side, pivot, 15.0);
    if (best_angle > 0.0) {
      spin(m, side, pivot, best_angle);
      score = best;
    }
  }
}

namespace {

// Clash score plus 25 per bond crossing.
double measure(const Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash) {
  return clash.score(m, atoms) + 25.0 * static_cast<double>(clash.tangles(m, nullptr));
}

void recentre(Molecule& m, const std::vector<AtomId>& atoms, Point saved) {
  const Point now = centroid(m, atoms);
  if (std::abs(saved.x - now.x) <= 1e-9 && std::abs(saved.y - now.y) <= 1e-9) return;
  const double dx = saved.x - now.x, dy = saved.y - now.y;
  for (AtomId a : atoms)
    if (Atom* at = m.atom_mut(a)) {
      at->x += dx;
      at->y += dy;
    }
}

}  // namespace

std::vector<std::vector<AtomId>> sides_around(const Molecule& m, const std::vector<AtomId>& atoms, AtomId hub) {
  std::vector<std::vector<AtomId>> out;
  const ListIndex index(m, atoms);
  Marks seen(m.atom_slots());
  seen.reset();
  seen.set(hub);
  for (AtomId q : m.neighbors(hub)) {
    if (seen.test(q) || !index.contains(q)) continue;
    seen.set(q);
    std::vector<AtomId> side{q};
    flood(m, index, seen, side);
    out.push_back(std::move(side));
  }
  return out;
}

void spin(Molecule& m, std::span<const AtomId> atoms, Point pivot, double degrees) {
  turn(m, atoms, pivot, degrees * geometry::kRadPerDeg);
}

void aim_terminals(Molecule& m, const std::vector<AtomId>& atoms, std::span<const Ring> rings) {
  // Only the radii of a fresh model count: the radius rule looks at the
  // current geometry.
  std::vector<std::uint8_t> in_ring(m.atom_slots(), 0);
  for (const Ring& r : rings)
    for (AtomId a : r.atoms)
      if (m.is_live(a)) in_ring[a.index] = 1;
  std::vector<double> radii;
  radii.reserve(atoms.size());
  for (AtomId a : atoms) radii.push_back(radius_for(m, a, in_ring));
  // An atom listed twice takes its first radius, as a map keyed by atom would.
  const ListIndex index(m, atoms);
  const auto radius = [&](std::size_t i) { return radii[index.find(atoms[i])]; };

  struct Obstacle {
    Point p;
    double reach;
  };
  std::vector<Obstacle> obstacles;
  std::vector<double> others;
  std::size_t spent = 0;
  for (std::size_t ti = 0; ti < atoms.size() && spent < kAimBudget; ++ti) {
    const AtomId t = atoms[ti];
    if (!m.is_live(t) || !is_terminal(m, t)) continue;
    const Bond* bond = m.bond(m.bonds_of(t)[0]);
    if (!bond) continue;
    const AtomId b = bond->other(t);
    if (!m.is_live(b)) continue;
    const Point pt = pos_of(m, t), pb = pos_of(m, b);
    const double rt = radius(ti);
    obstacles.clear();
    bool crowded = false;
    double c0 = 0.0;
    for (std::size_t oi = 0; oi < atoms.size(); ++oi) {
      const AtomId o = atoms[oi];
      if (o == t || o == b || !m.is_live(o)) continue;
      const Obstacle ob{pos_of(m, o), std::max(rt + radius(oi), kClose)};
      const double d = geometry::distance(ob.p, pt);
      if (ob.reach > d) crowded = true;
      c0 = obstacles.empty() ? d - ob.reach : std::min(c0, d - ob.reach);
      obstacles.push_back(ob);
    }
    spent += atoms.size();
    if (!crowded) continue;
    spent += 72 * obstacles.size();

    others.clear();
    for (AtomId n : m.neighbors(b)) {
      if (n == t || !m.is_live(n)) continue;
      const Point pn = pos_of(m, n);
      others.push_back(std::atan2(pn.y - pb.y, pn.x - pb.x));
    }
    double required = 0.0;
    if (others.size() == 1) required = 1.5707963267948966;
    else if (others.size() == 2) required = 1.7453292519943295;
    else if (others.size() == 3) required = 1.3089969389957472;
    const double current = closest(std::atan2(pt.y - pb.y, pt.x - pb.x), others);
    const double needed = std::min(required, current - 1e-6);
    std::size_t terminals = 0;
    for (AtomId n : m.neighbors(b))
      if (is_terminal(m, n)) ++terminals;

    double best = c0;
    std::optional<Point> target;
    for (int i = 0; i < 72; ++i) {
      const double a = i * 0.08726646259971647;
      if (terminals > 1 && closest(a, others) < needed) continue;
      const Point cand{pb.x + 19.2 * std::cos(a), pb.y + 19.2 * std::sin(a)};
      double clearance = 0.0;
      for (std::size_t k = 0; k < obstacles.size(); ++k) {
        const double v = geometry::distance(obstacles[k].p, cand) - obstacles[k].reach;
        clearance = k == 0 ? v : std::min(clearance, v);
      }
      if (clearance > best) {
        best = clearance;
        target = cand;
      }
    }
    if (target && best > c0 + 1.92) move_to(m, t, *target);
  }
}

void even_trigonal(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash) {
  const std::size_t start = clash.visits;
  std::size_t spent = 0;
  for (AtomId a : atoms) {
    if (spent + (clash.visits - start) >= kEvenBudget) break;
    if (!m.is_live(a)) continue;
    const std::vector<AtomId> nbrs = m.neighbors(a);
    if (nbrs.size() != 3) continue;
    std::size_t terminals = 0;
    for (AtomId n : nbrs)
      if (is_terminal(m, n)) ++terminals;
    if (terminals < 2) continue;
    const Point pa = pos_of(m, a);
    std::vector<double> angles;
    for (AtomId n : nbrs)
      if (m.is_live(n)) angles.push_back(std::atan2(pos_of(m, n).y - pa.y, pos_of(m, n).x - pa.x));
    if (angles.size() != 3) continue;
    std::sort(angles.begin(), angles.end());
    const double gaps[3] = {angles[1] - angles[0], angles[2] - angles[1], angles[0] + kTwoPi - angles[2]};
    if (std::all_of(std::begin(gaps), std::end(gaps),
                    [](double g) { return std::abs(g * geometry::kDegPerRad - 120.0) <= 8.0; }))
      continue;

    std::size_t fi = 3;
    for (std::size_t k = 0; k < 3 && fi == 3; ++k)
      if (!is_terminal(m, nbrs[k])) fi = k;
    if (fi == 3)
      for (std::size_t k = 0; k < 3 && fi == 3; ++k) {
        const std::optional<BondId> id = m.bond_between(a, nbrs[k]);
        const Bond* bd = id ? m.bond(*id) : nullptr;
        if (bd && bd->order == BondOrder::Double) fi = k;
      }
    if (fi == 3) fi = 0;
    const AtomId f = nbrs[fi];
    AtomId o[2];
    for (std::size_t k = 0, j = 0; k < 3; ++k)
      if (k != fi) o[j++] = nbrs[k];
    std::optional<AtomId> d;
    if (m.bonds_of(f).size() == 2)
      for (AtomId n : m.neighbors(f))
        if (n != a) {
          d = n;
          break;
        }

    const std::array<AtomId, 3> group{a, o[0], o[1]};
    std::vector<std::pair<AtomId, Point>> snap;
    for (AtomId g : group)
      if (m.is_live(g)) snap.emplace_back(g, pos_of(m, g));
    const auto restore = [&] {
      for (const auto& [g, p] : snap) move_to(m, g, p);
    };
    const auto place = [&](bool mirror, int order) {
      restore();
      if (mirror && m.is_live(*d) && m.is_live(f)) reflect(m, group, pos_of(m, *d), pos_of(m, f));
      if (!m.is_live(a) || !m.is_live(f)) return;
      const Point c = pos_of(m, a), pf = pos_of(m, f);
      const double base = std::atan2(pf.y - c.y, pf.x - c.x);
      const double turn = 2.0 * std::numbers::pi / 3.0;
      for (int j = 0; j < 2; ++j) {
        const AtomId x = o[j];
        if (!m.is_live(x)) continue;
        const double r = geometry::distance(c, pos_of(m, x));
        const double dir = (j == order) ? base + turn : base - turn;
        move_to(m, x, {c.x + r * std::cos(dir), c.y + r * std::sin(dir)});
      }
    };

    spent += 5 * atoms.size();
    const double m0 = measure(m, atoms, clash);
    struct Candidate {
      bool mirror;
      int order;
    };
    std::optional<Candidate> best;
    double best_m = 0.0;
    for (const Candidate cand : {Candidate{false, 0}, Candidate{false, 1}, Candidate{true, 0}, Candidate{true, 1}}) {
      if (cand.mirror && !d) continue;
      place(cand.mirror, cand.order);
      const double v = measure(m, atoms, clash);
      if (!best || v < best_m - 1e-9) {
        best = cand;
        best_m = v;
      }
    }
    const double tolerance = terminals == 3 ? 0.5 : 1e-9;
    if (best && best_m <= m0 + tolerance) place(best->mirror, best->order);
    else restore();
  }
}

std::size_t clean_up_component(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash) {
  if (atoms.size() < 2) return 0;
  const std::vector<Ring> rings = rings::perceive(m);
  return clean_up_component(m, atoms, clash, rings);
}

std::size_t clean_up_component(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash,
                               std::span<const Ring> rings) {
  if (atoms.size() < 2) return 0;
  const Grown grown = grow(m, atoms);
  bridged::refine(m, atoms, rings);
  spin_sides(m, atoms, clash);
  relax_collisions(m, atoms, clash, {}, kRelaxBudget);
  untangle(m, atoms, clash, {});
  aim_terminals(m, atoms, rings);
  even_trigonal(m, atoms, clash);
  recentre(m, atoms, grown.saved_centroid);
  std::size_t moved = 0;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const Atom* at = m.atom(atoms[i]);
    if (!at || !grown.saved[i]) continue;
    if (std::abs(at->x - grown.saved[i]->x) > 1e-6 || std::abs(at->y - grown.saved[i]->y) > 1e-6) ++moved;
  }
  return moved;
}

// ---- Driver ----

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

// `start` and the listed atoms reached from it without passing `block`.
std::vector<AtomId> reach_without(const Molecule& m, const ListIndex& index, AtomId start, AtomId block) {
  Marks seen(m.atom_slots());
  seen.reset();
  seen.set(start);
  seen.set(block);
  std::vector<AtomId> out{start};
  flood(m, index, seen, out);
  return out;
}

void write_back(Molecule& m, const std::vector<AtomId>& atoms, const std::vector<Point>& points) {
  for (std::size_t i = 0; i < atoms.size() && i < points.size(); ++i)
    if (m.is_live(atoms[i])) move_to(m, atoms[i], points[i]);
}

// Every coordinate equal; NaN never equals anything.
bool same_positions(const std::vector<Point>& a, const std::vector<Point>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i].x == b[i].x) || !(a[i].y == b[i].y)) return false;
  return true;
}

// One component: a layout run, retries while the clash score stays positive
// and falls, then the finishing steps.
void lay_out_component(Molecule& m, const std::vector<AtomId>& atoms, std::span<const Ring> rings) {
  const Clash clash = Clash::make(m, atoms, rings);
  clean_up_component(m, atoms, clash, rings);
  if (atoms.size() < 2 || atoms.size() > 150) return;
  std::vector<Point> best = positions_of(m, atoms);
  double best_score = clash.score(m, atoms);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (best_score <= 0.0) break;
    const std::vector<Point> before = positions_of(m, atoms);
    clean_up_component(m, atoms, clash, rings);
    std::vector<Point> after = positions_of(m, atoms);
    const double score = clash.score(m, atoms);
    const bool still = same_positions(before, after);
    if (score < best_score) {
      best = std::move(after);
      best_score = score;
    }
    if (still) break;
  }
  write_back(m, atoms, best);
  if (!rings.empty()) align_exocyclic(m, atoms, clash, rings);
  regular_crosses(m, atoms, clash);
  regular_crosses(m, atoms, clash);
}

}  // namespace

std::vector<Point> positions_of(const Molecule& m, std::span<const AtomId> atoms) {
  std::vector<Point> out;
  out.reserve(atoms.size());
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  for (AtomId a : atoms) {
    const Atom* at = m.atom(a);
    out.push_back(at ? Point{at->x, at->y} : Point{nan, nan});
  }
  return out;
}

void align_exocyclic(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash) {
  const std::vector<Ring> rings = rings::perceive(m);
  align_exocyclic(m, atoms, clash, rings);
}

void align_exocyclic(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, std::span<const Ring> rings) {
  const ListIndex index(m, atoms);
  // A ring lies within one component: only this list's rings matter.
  std::vector<const Ring*> mine;
  for (const Ring& r : rings)
    if (!r.atoms.empty() && index.contains(r.atoms[0])) mine.push_back(&r);
  std::vector<std::vector<std::uint32_t>> rings_of(m.atom_slots());
  for (std::uint32_t k = 0; k < mine.size(); ++k)
    for (AtomId a : mine[k]->atoms)
      if (a.index < rings_of.size() && (rings_of[a.index].empty() || rings_of[a.index].back() != k))
        rings_of[a.index].push_back(k);
  // Atoms of two rings sharing more than two atoms stay where they are.
  Marks bridged(m.atom_slots());
  bridged.reset();
  for (std::size_t i = 0; i < mine.size(); ++i)
    for (std::size_t j = i + 1; j < mine.size(); ++j) {
      std::size_t shared = 0;
      for (AtomId a : mine[i]->atoms)
        if (std::find(mine[j]->atoms.begin(), mine[j]->atoms.end(), a) != mine[j]->atoms.end()) ++shared;
      if (shared <= 2) continue;
      for (AtomId a : mine[i]->atoms) bridged.set(a);
      for (AtomId a : mine[j]->atoms) bridged.set(a);
    }

  for (AtomId x : atoms) {
    if (bridged.test(x) || !m.is_live(x)) continue;
    std::vector<AtomId> in_ring, other;
    for (AtomId n : m.neighbors(x)) {
      bool ring_bond = false;
      if (x.index < rings_of.size())
        for (std::uint32_t k : rings_of[x.index]) ring_bond = ring_bond || mine[k]->has_bond(x, n);
      (ring_bond ? in_ring : other).push_back(n);
    }
    if (in_ring.size() != 2 || other.size() != 1) continue;
    const AtomId a = in_ring[0], b = in_ring[1], e = other[0];
    if (!m.is_live(a) || !m.is_live(b) || !m.is_live(e)) continue;
    const Point px = pos_of(m, x), pa = pos_of(m, a), pb = pos_of(m, b), pe = pos_of(m, e);
    const double la = std::max(std::hypot(pa.x - px.x, pa.y - px.y), kEps);
    const double lb = std::max(std::hypot(pb.x - px.x, pb.y - px.y), kEps);
    const double ux = (pa.x - px.x) / la + (pb.x - px.x) / lb;
    const double uy = (pa.y - px.y) / la + (pb.y - px.y) / lb;
    const double mu = std::max(std::hypot(ux, uy), kEps);
    const double ideal = std::atan2(-uy / mu, -ux / mu);
    double delta = ideal - std::atan2(pe.y - px.y, pe.x - px.x);
    if (delta > std::numbers::pi) delta -= kTwoPi;
    else if (delta < -std::numbers::pi) delta += kTwoPi;
    if (std::abs(delta) < 0.6108652381980153) continue;

    const std::vector<AtomId> side_e = reach_without(m, index, e, x);
    const std::vector<AtomId> side_x = reach_without(m, index, x, e);
    const double w = clash.score(m, atoms);
    const bool outer = side_e.size() <= side_x.size();
    const std::span<const AtomId> moving =
        outer ? std::span<const AtomId>(side_e) : std::span<const AtomId>(side_x).subspan(1);
    const std::vector<Point> old = positions_of(m, moving);
    turn(m, moving, px, outer ? delta : -delta);
    if (std::abs(delta) < 2.6179938779914944 && clash.score(m, atoms) > w + 1e-9)
      for (std::size_t k = 0; k < moving.size(); ++k)
        if (m.is_live(moving[k])) move_to(m, moving[k], old[k]);
  }
}

void regular_crosses(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash) {
  constexpr std::array<std::array<std::size_t, 3>, 6> kPerms{
      {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
  for (AtomId q : atoms) {
    if (!m.is_live(q)) continue;
    const std::vector<AtomId> nbrs = m.neighbors(q);
    if (nbrs.size() != 4) continue;
    std::vector<AtomId> terms;
    std::optional<AtomId> o;
    for (AtomId n : nbrs)
      if (m.neighbors(n).size() == 1) terms.push_back(n);
      else o = n;
    if (terms.size() != 3 || !o) continue;
    const bool marked = std::any_of(m.bonds_of(q).begin(), m.bonds_of(q).end(), [&](BondId id) {
      const Bond* bd = m.bond(id);
      return bd && bd->stereo != BondStereo::Plain;
    });
    if (marked) continue;
    const Point pq = pos_of(m, q), po = pos_of(m, *o);
    const double a = std::atan2(po.y - pq.y, po.x - pq.x);
    const double targets[3] = {a + std::numbers::pi / 2.0, a + std::numbers::pi, a + 3.0 * std::numbers::pi / 2.0};
    double r = 0.0;
    for (AtomId t : terms) r += geometry::distance(pq, pos_of(m, t));
    r /= 3.0;
    double angle[3];
    for (std::size_t k = 0; k < 3; ++k) {
      const Point pt = pos_of(m, terms[k]);
      angle[k] = std::atan2(pt.y - pq.y, pt.x - pq.x);
    }
    std::size_t best = 0;
    double best_cost = 0.0;
    for (std::size_t p = 0; p < kPerms.size(); ++p) {
      double cost = 0.0;
      for (std::size_t k = 0; k < 3; ++k) {
        double f = std::fmod(angle[kPerms[p][k]] - targets[k], kTwoPi);
        if (f < 0.0) f += kTwoPi;
        cost += std::min(f, kTwoPi - f);
      }
      if (p == 0 || cost < best_cost) {
        best = p;
        best_cost = cost;
      }
    }
    const double e0 = clash.score(m, atoms);
    const std::vector<Point> old = positions_of(m, terms);
    for (std::size_t k = 0; k < 3; ++k)
      move_to(m, terms[kPerms[best][k]], {pq.x + r * std::cos(targets[k]), pq.y + r * std::sin(targets[k])});
    if (clash.score(m, atoms) > e0)
      for (std::size_t k = 0; k < 3; ++k) move_to(m, terms[k], old[k]);
  }
}

void clean_up(Molecule& m) {
  const std::vector<Ring> rings = rings::perceive(m);
  const std::vector<geom_ez::Constraint> constraints = geom_ez::snapshot(m, rings);
  const std::vector<stereo::Chirality> chiralities = stereo::snapshot(m);

  for (const std::vector<AtomId>& comp : m.components()) lay_out_component(m, comp, rings);

  if (!constraints.empty() && geom_ez::apply(m, constraints) > 0) {
    // The double bonds just set must not be mirrored back.
    KeepList keep;
    keep.reserve(constraints.size());
    for (const geom_ez::Constraint& c : constraints) keep.emplace_back(c.first, c.second);
    relax_keeping(m, keep);
  }
  if (constraints.empty() && chiralities.empty()) return;
  stereo::clear(m, chiralities);
  for (const stereo::Chirality& c : chiralities) {
    if (Atom* centre = m.atom_mut(c.centre)) centre->depth = 0.0;
    for (AtomId n : m.neighbors(c.centre))
      if (Atom* at = m.atom_mut(n)) at->depth = 0.0;
  }
  // Moving atoms and marking bonds leave the ring set as it was.
  stereo::apply(m, chiralities, rings);
}

}  // namespace kelvane::cleanup
