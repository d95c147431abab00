/*
 * Finds and eases crowding in a drawn molecule. A scoring object is built once per component from
 * label sizes, bond distances and rings; it then reads live coordinates from the molecule to total
 * up close pairs, crossed bonds and overlapping rings, with a sorted cell grid limiting which
 * pairs are compared. The relief steps here try moving one side of a bond, by mirror or spin,
 * measure the result with that object, undo the trial and apply the best. They run in a fixed
 * order per component, and the radii stay those of the starting coordinates throughout.
 */
#include "layout/cleanup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "chem/rings.h"
#include "chem/valence.h"
#include "layout/cleanup_parts.h"
#include "text/text.h"

namespace kelvane::cleanup {

using namespace detail;

// ---- Radius rule ----

double detail::label_length(const std::string& label) {
  // Length is counted in letter widths, a digit as 0.6: "CH3" gives 1 + 1 + 0.6 = 2.6. The loop
  // relies on next_char moving at past the character it reads.
  double l = 0.0;
  std::size_t at = 0;
  while (at < label.size()) {
    const char32_t c = text::next_char(label, at);
    l += (c >= U'0' && c <= U'9') ? 0.6 : 1.0;
  }
  return l;
}

// Radius of the space an atom's drawing takes. A custom label sets the width; without one, a
// carbon in a ring, at a branch, at a bend or next to another carbon gets kBareRadius, and other
// atoms are sized from their symbol plus implicit hydrogens. The answer can depend on coordinates
// too, through the straightness test on a carbon with two neighbours.
double detail::radius_for(const Molecule& m, AtomId a, const std::vector<std::uint8_t>& in_ring) {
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
          // A cosine of -0.985 is about 170 degrees, so a visibly bent carbon is bare. A nearly
          // straight one goes on to the next test, which asks for a carbon neighbour. The floor of
          // 1e-9 avoids dividing by zero when a neighbour sits on the atom.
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
    // Hydrogen adds one letter, and a count above one adds its digits: NH2 is 1 + 1 + 0.6 = 2.6.
    const std::uint32_t h = valence::implicit_hydrogens(m, a).value_or(0);
    if (h >= 1) l += 1.0;
    if (h >= 2) {
      std::uint32_t digits = 0;
      for (std::uint32_t v = h; v > 0; v /= 10) ++digits;
      l += 0.6 * static_cast<double>(digits);
    }
  }
  // The first letter is covered by the base of 0.38 bond lengths, and each further one adds 0.47:
  // a length of 2.6 gives (1.6 * 0.47 + 0.38) * 19.2, about 21.7.
  return (std::max(l - 1.0, 0.0) * 0.47 + 0.38) * 19.2;
}

namespace {

// The cells visited from one cell when scoring: a half shell, so every pair
// of neighbouring cells is seen once.
constexpr std::int64_t kHalfShell[5][2] = {{1, -1}, {0, 0}, {1, 0}, {0, 1}, {1, 1}};

// Compares an entry with a bare cell key in both argument orders, as equal_range needs. The order
// must match the sort of the entries, cx before cy, or the lookups miss cells.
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
  // floor rather than truncation: -0.5 goes to cell -1, not 0, so the cells on both sides of zero
  // have the same width.
  const double q = std::floor(v / cell);
  // Saturate far inside the 64-bit range so neighbouring cells (+-1) never
  // overflow; NaN has no cell of its own.
  constexpr double kLimit = 4.0e15;
  // NaN is unequal to itself; it takes cell 0 because converting it to an integer is undefined.
  if (!(q == q)) return 0;
  if (q > kLimit) return static_cast<std::int64_t>(kLimit);
  if (q < -kLimit) return -static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(q);
}

// Entries hold positions in atoms, not atom ids, so a grid is meaningful only together with the
// same list. An atom the molecule does not return is left out without shifting the other
// positions.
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

// Builds the direct lookup table for entries that are already sorted by cx, then cy: the x range
// is read from the first and last entry. When starts stays empty, cell and column search the
// entries instead.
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
  // Ten entries allow a table of up to 104 cells. The product is formed in doubles because widths
  // near the saturation limit would overflow 64-bit integers.
  if (cells > 4.0 * static_cast<double>(entries.size()) + 64.0) return;
  width = x1 - x0 + 1;
  height = y1 - y0 + 1;
  starts.assign(static_cast<std::size_t>(width * height) + 1, 0);
  // Counts go one slot late so that the running sum turns them into start offsets. Two entries in
  // cell (0,0) and one in (1,1) of a 2 by 2 box give 0, 2, 2, 2, 3; cell i spans starts[i] to
  // starts[i + 1].
  for (const Entry& e : entries) ++starts[static_cast<std::size_t>((e.cx - x0) * height + (e.cy - y0)) + 1];
  for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
}

// The span points into entries, so it is valid only while the grid lives and its entries are
// unchanged. A cell outside the table's box is empty.
std::span<const CellGrid::Entry> CellGrid::cell(std::int64_t cx, std::int64_t cy) const {
  if (!starts.empty()) {
    if (cx < x0 || cy < y0 || cx - x0 >= width || cy - y0 >= height) return {};
    const std::size_t i = static_cast<std::size_t>((cx - x0) * height + (cy - y0));
    return {entries.data() + starts[i], entries.data() + starts[i + 1]};
  }
  const auto range = std::equal_range(entries.begin(), entries.end(), std::pair{cx, cy}, CellLess{});
  return {range.first, range.second};
}

// Cells (cx, cy - 1), (cx, cy) and (cx, cy + 1), in that order. Without the table, one binary
// search finds the start of the run and a walk splits it, since cells of one column follow each
// other in the sort order.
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

namespace {

// The rings wholly in the list, and their ring systems by union-find over
// shared atoms.
void add_rings(Clash& c, std::span<const Ring> rings, const ListIndex& index) {
  // Ring k occupies ring_items from ring_offsets[k] up to ring_offsets[k + 1], hence the leading
  // 0.
  c.ring_offsets.assign(1, 0);
  std::vector<std::uint32_t> first_ring(index.by_slot.size(), kNone);
  std::vector<std::uint32_t> parent;
  const auto root = [&](std::uint32_t k) {
    while (parent[k] != k) k = parent[k] = parent[parent[k]];
    return k;
  };
  for (const Ring& r : rings) {
    const std::size_t start = c.ring_items.size();
    bool whole = !r.atoms.empty();
    for (AtomId a : r.atoms) {
      const std::uint32_t p = index.find(a);
      if (p == kNone) {
        whole = false;
        break;
      }
      c.ring_items.push_back(p);
    }
    if (!whole) {
      // Takes back the positions already pushed for a ring that reaches outside the list, so that
      // the offsets stay in step.
      c.ring_items.resize(start);
      continue;
    }
    const auto k = static_cast<std::uint32_t>(parent.size());
    parent.push_back(k);
    for (AtomId a : r.atoms) {
      // The first ring to hold an atom claims it, and a later ring through that atom is joined to
      // it; one shared atom is enough to make one system.
      std::uint32_t& seen = first_ring[a.index];
      if (seen == kNone) seen = k;
      else parent[root(seen)] = root(k);
    }
    c.ring_offsets.push_back(static_cast<std::uint32_t>(c.ring_items.size()));
  }
  c.ring_system.reserve(parent.size());
  // Roots are resolved after the last union, so equal values mean the same system.
  for (std::uint32_t k = 0; k < parent.size(); ++k) c.ring_system.push_back(root(k));
}

// Whether q lies inside the polygon of the listed atoms (even-odd rule).
bool inside(const Molecule& m, const std::vector<AtomId>& atoms, std::span<const std::uint32_t> ring, Point q) {
  bool in = false;
  Point b = pos_of(m, atoms[ring.back()]);
  for (const std::uint32_t i : ring) {
    const Point a = pos_of(m, atoms[i]);
    // The edge counts when its ends lie on different sides of q's height and it crosses that
    // height to the right of q. The first test also keeps b.y - a.y from being zero. In the square
    // from (0,0) to (2,2), point (1,1) passes one edge, x = 2, and is inside.
    if ((a.y > q.y) != (b.y > q.y) && q.x < a.x + (q.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
    b = a;
  }
  return in;
}

}  // namespace

// Perceives the rings of the whole molecule; a caller with several lists can do that once and use
// the overload below.
Clash Clash::make(const Molecule& m, const std::vector<AtomId>& atoms) {
  const std::vector<Ring> rings = rings::perceive(m);
  return make(m, atoms, rings);
}

// Gathers what scoring needs beyond coordinates: radii, bonds, close neighbours and rings. The
// radii and near lists run parallel to atoms, so later calls must pass the same list in the same
// order. The radii are not updated when atoms move.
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
      // Taken from the lower-indexed end, so a bond is not listed from both ends.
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
    // Three rounds outward reach what lies within three bonds; the atom itself is included. The
    // walk may pass through atoms outside the list, which are dropped when positions are looked
    // up.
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
    // pair looks these up by binary search, so the order matters.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    c.near_items.insert(c.near_items.end(), positions.begin(), positions.end());
    c.near_offsets.push_back(static_cast<std::uint32_t>(c.near_items.size()));
  }
  // No pair threshold exceeds the larger of twice the top radius and kFar, so two clashing atoms
  // are at most one cell apart in x and y. A smaller cell would make the searches of neighbouring
  // cells miss pairs.
  c.cell = std::max({2.0 * largest, kFar, 1.0});
  add_rings(c, rings, index);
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

// Penalty for one pair: 0 for bonded atoms or a distance at or beyond the threshold e, else the
// square of e over the distance. Half the threshold costs 4, and the floor of 0.05 * e caps the
// penalty at 400 even for atoms at one point.
double Clash::pair(const Molecule& m, const std::vector<AtomId>& atoms, std::size_t i, std::size_t j) const {
  // Counted for pairs that end early too; relax_collisions measures its budget with this.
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
  // Atoms more than three bonds apart must keep at least kFar; nearer ones may come as close as
  // their radii and kClose allow. The near list is searched only when it can change the threshold.
  if (e < kFar) {
    const auto nr = near(i);
    if (!std::binary_search(nr.begin(), nr.end(), static_cast<std::uint32_t>(j))) e = kFar;
  }
  if (d2 >= e * e) return 0.0;
  const double d = std::sqrt(d2);
  const double q = e / std::max(d, 0.05 * e);
  return q * q;
}

// Total penalty over the list. The sorted grid puts the atoms of a cell in one run, and each run
// is compared with itself and with the half shell around it. The collector receives both atoms of
// a clashing pair, with repeats when an atom clashes more than once.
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
      // right holds rows cy - 1, cy and cy + 1, so an offset of -1, 0 or 1 becomes index 0, 1 or
      // 2.
      const std::span<const CellGrid::Entry> there =
          same ? here : off[0] == 0 ? below : right[static_cast<std::size_t>(off[1] + 1)];
      for (std::size_t a = 0; a < here.size(); ++a) {
        // Within one cell b starts after a, so an atom is not paired with itself and a pair counts
        // once.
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

// Penalty between moved and unmoved atoms, with the moved positions gathered from the flags.
double Clash::cross(const Molecule& m, const std::vector<AtomId>& atoms, const CellGrid& grid,
                    const std::vector<std::uint8_t>& moved) const {
  std::vector<std::uint32_t> list;
  for (std::size_t i = 0; i < atoms.size() && i < moved.size(); ++i)
    if (moved[i]) list.push_back(static_cast<std::uint32_t>(i));
  return cross_listed(m, atoms, grid, moved, list);
}

// Works with a grid made before the listed atoms moved: their own positions are read from the
// molecule, and their outdated grid entries are skipped through moved. Unmoved atoms must still be
// where the grid has them, and the grid must use this object's cell size.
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

// Counts pairs of bonds that cross without sharing an atom. The collector gets the four end atoms
// of a crossing, repeats included.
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
      // A placeholder keeps segs in step with bonds, which are read by the same number below.
      segs.push_back({});
      continue;
    }
    segs.push_back({{pa->x, pa->y}, {pb->x, pb->y}});
    const double len = geometry::distance(segs.back().p, segs.back().q);
    if (len > size) size = len;
  }
  // Bonds are filed by midpoint. The midpoints of two crossing bonds are no farther apart than
  // half the sum of their lengths, and size is at least the longest bond, so the neighbouring
  // cells are enough.
  CellGrid grid;
  grid.entries.reserve(segs.size());
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const double mx = (segs[i].p.x + segs[i].q.x) / 2.0, my = (segs[i].p.y + segs[i].q.y) / 2.0;
    grid.entries.push_back({cell_of(mx, size), cell_of(my, size), static_cast<std::uint32_t>(i)});
  }
  // Copied before sorting, so by_bond[u] is still the cell of bond u.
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
          // A pair can be met from both bonds; only the visit from the lower number counts.
          if (v <= u) continue;
          const auto [va, vb] = bonds[v];
          if (va == ua || va == ub || vb == ua || vb == ub) continue;
          if (geometry::segments_cross(p1, p2, segs[v].p, segs[v].q)) {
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

// Counts pairs of rings from different ring systems that lie on top of each other, which here
// means that each holds the other's centre. A small ring off to one side inside a large one is
// therefore not counted.
std::size_t Clash::overlaps(const Molecule& m, const std::vector<AtomId>& atoms) const {
  const std::size_t count = ring_system.size();
  const auto one_system = [&] {
    return std::all_of(ring_system.begin(), ring_system.end(), [&](std::uint32_t s) { return s == ring_system[0]; });
  };
  if (count < 2 || one_system()) return 0;
  // Each ring's box and centre; a centre inside another ring lies in its
  // box, so only rings whose boxes overlap are compared, swept by x.
  struct Shape {
    double x0, x1, y0, y1;
    Point centre;
    std::uint32_t k;
  };
  const auto ring = [&](std::uint32_t k) {
    return std::span<const std::uint32_t>(ring_items.data() + ring_offsets[k], ring_offsets[k + 1] - ring_offsets[k]);
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<Shape> shapes;
  shapes.reserve(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    Shape s{kInf, -kInf, kInf, -kInf, {}, k};
    bool live = true;
    for (const std::uint32_t i : ring(k)) {
      const Atom* a = m.atom(atoms[i]);
      if (!a) {
        live = false;
        break;
      }
      s.x0 = std::min(s.x0, a->x);
      s.x1 = std::max(s.x1, a->x);
      s.y0 = std::min(s.y0, a->y);
      s.y1 = std::max(s.y1, a->y);
      s.centre.x += a->x;
      s.centre.y += a->y;
    }
    // A box that took in no coordinate still has its lower bound above its upper one and is
    // dropped here.
    if (!live || !(s.x0 <= s.x1) || !(s.y0 <= s.y1)) continue;
    s.centre.x /= static_cast<double>(ring(k).size());
    s.centre.y /= static_cast<double>(ring(k).size());
    shapes.push_back(s);
  }
  std::sort(shapes.begin(), shapes.end(),
            [](const Shape& a, const Shape& b) { return a.x0 != b.x0 ? a.x0 < b.x0 : a.k < b.k; });
  std::size_t out = 0;
  for (std::size_t i = 0; i < shapes.size(); ++i)
    for (std::size_t j = i + 1; j < shapes.size() && shapes[j].x0 <= shapes[i].x1; ++j) {
      const Shape &a = shapes[i], &b = shapes[j];
      if (ring_system[a.k] == ring_system[b.k] || b.y0 > a.y1 || a.y0 > b.y1) continue;
      if (inside(m, atoms, ring(b.k), a.centre) && inside(m, atoms, ring(a.k), b.centre)) ++out;
    }
  return out;
}

// ---- Relief ----

void reflect(Molecule& m, std::span<const AtomId> atoms, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  // Without a direction there is no axis, so the atoms stay where they are.
  if (len < 1e-9 || atoms.empty()) return;
  const double c = dx / len, s = dy / len;
  for (AtomId id : atoms) {
    Atom* at = m.atom_mut(id);
    if (!at) continue;
    const double x = at->x, y = at->y;
    // With c and s the axis's cosine and sine, c * c - s * s and 2 * c * s belong to twice its
    // angle. An axis along x has c = 1 and s = 0 and takes (3, 4) to (3, -4) when a is the origin.
    at->x = a.x + (c * c - s * s) * (x - a.x) + 2 * c * s * (y - a.y);
    at->y = a.y + 2 * c * s * (x - a.x) + (s * s - c * c) * (y - a.y);
  }
}

// Bonds outside rings whose side beyond v, the end with the higher index, can be flipped. In a
// chain 0-1-2-3, bond 1-2 gives the side 2, 3; bond 0-1 has three of the four atoms beyond it and
// bond 2-3 just one, so neither qualifies.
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
          // The bond itself was skipped above, so getting back to u means another path and hence a
          // ring.
          if (w == u) {
            ring = true;
            break;
          }
          if (seen.test(w)) continue;
          seen.set(w);
          side.push_back(w);
        }
      }
      // A side of v alone lies on the mirror axis, and flipping it would move nothing.
      if (ring || side.size() < 2 || 2 * side.size() > n) continue;
      out.push_back(Hinge{u, v, side});
    }
  }
  return out;
}

namespace {

// A second call undoes the first apart from rounding, since both axis atoms stay on the axis;
// relax_collisions and untangle take back their trials this way.
void mirror_hinge(Molecule& m, const Hinge& h) { reflect(m, h.side, pos_of(m, h.fixed), pos_of(m, h.moving)); }

bool side_touches(const Hinge& h, std::span<const AtomId> sorted) {
  return std::any_of(h.side.begin(), h.side.end(), [&](AtomId a) { return sorted_contains(sorted, a); });
}

}  // namespace

std::size_t relax_collisions(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, const KeepList& keep) {
  return relax_collisions(m, atoms, clash, keep, std::numeric_limits<std::size_t>::max());
}

// Greedy: each round tries hinges that touch a clash, applies the mirror with the lowest score and
// starts over from the new positions, until nothing improves, the score is 0, 12 mirrors are done
// or the budget runs out. Returns the number of mirrors. The budget is checked between hinges, so
// one trial may overshoot it, and a best move found by then is still applied.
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
  // clash.visits keeps growing across calls, so the work done here is measured from its value at
  // the start.
  const auto spent = [&] { return clash.visits - start + scanned; };
  while (true) {
    clashing.clear();
    clash.score_into(m, atoms, &clashing);
    sort_unique(clashing);
    if (clashing.empty()) break;
    // One grid serves the whole round: a trial's own atoms are flagged in moved and skipped, and
    // the others stay put.
    const CellGrid grid = CellGrid::build(m, atoms, clash.cell);
    const Hinge* best = nullptr;
    double best_total = 0.0;
    for (std::size_t k = 0; k < hinges.size() && spent() < budget; ++k) {
      const Hinge& h = hinges[k];
      scanned += h.side.size();
      // A side without a clashing atom has no penalty to lose, so the costlier measurements are
      // spared.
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
      // A mirror keeps distances inside the side and leaves the rest alone, so only the penalty
      // across the two changes: a score of 12 with 9 across before and 2 after becomes 5.
      const double total = score - before + after;
      // The margin of 1e-9 keeps a rounding difference from passing as progress; on equal totals
      // the earlier hinge stays.
      if (score - 1e-9 > total && (!best || total < best_total)) {
        best = &h;
        best_total = total;
      }
    }
    if (!best) break;
    mirror_hinge(m, *best);
    // Scored afresh instead of taking best_total, so rounding does not build up over the rounds.
    score = clash.score(m, atoms);
    ++applied;
    if (score <= 0.0 || applied >= 12 || spent() >= budget) break;
  }
  return applied;
}

// Like relax_collisions, but aimed at crossed bonds, with crossings and score recounted for the
// whole list in each trial. Returns the summed side sizes of the mirrors applied, not their
// number. Two bonds without a common atom need four atoms, so smaller lists end at once.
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
      // The crossings must drop, and the score may rise by less than 25 for each one removed. With
      // t = 2 and f = 10 the bar is 60: one crossing left and a score of 30 gives 55 and passes, a
      // score of 40 gives 65 and does not.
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

namespace {

// Unbonded atoms of the list closer than a tenth of a bond: drawn at one
// point.
constexpr double kCoincident = 0.1 * 19.2;

std::size_t coincident_pairs(const Molecule& m, const std::vector<AtomId>& atoms) {
  const std::vector<Near> near = near_pairs(m, atoms, kCoincident);
  return static_cast<std::size_t>(std::count_if(near.begin(), near.end(), [](const Near& p) { return !p.bonded; }));
}

// A relief that still leaves two atoms at one point (a mirror that set a
// double bond can lay one chain onto another, and the hinges only ever turn
// the side beyond the later atom of a bond) gets mirrors across the acyclic
// single bonds that are not kept, of whichever side is smaller, or spins of
// that side about the bond's other atom by 30, 60 or 90 degrees either way,
// while one leaves fewer such pairs and no more crossings: each round a move
// that adds no kind of fault before one that does (two atoms at one point
// are worse than any of them), then the move that leaves the fewest, then
// the lowest clash score. A mirror across a single bond keeps every double
// bond's geometry, and so does a spin about an atom that ends none. separate
// (repair.cpp) parts close pairs much the same way with its own threshold
// and moves: a change to one may call for the other.
void part_coincident(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, const KeepList& keep) {
  std::size_t pairs = coincident_pairs(m, atoms);
  if (pairs == 0) return;
  std::vector<Hinge> sides;
  Marks seen(m.atom_slots());
  for (AtomId u : atoms)
    for (BondId bid : m.bonds_of(u)) {
      const Bond* bond = m.bond(bid);
      if (!bond || bond->order != BondOrder::Single) continue;
      const AtomId v = bond->other(u);
      if (v.index <= u.index || std::any_of(keep.begin(), keep.end(), [&](const auto& k) {
            return (k.first == u && k.second == v) || (k.first == v && k.second == u);
          }))
        continue;
      seen.reset();
      seen.set(v);
      std::vector<AtomId> side{v};
      bool ring = false;
      for (std::size_t head = 0; head < side.size() && !ring; ++head)
        for (AtomId w : m.neighbors(side[head])) {
          // From v, reaching u is the bond itself; from another atom it closes a ring.
          if (w == u && side[head] != v) ring = true;
          if (w == u || seen.test(w)) continue;
          seen.set(w);
          side.push_back(w);
        }
      if (ring) continue;
      // The larger side is swapped for the atoms beyond u, without u, which is the pivot and lies
      // on the axis: with 10 atoms and 7 on v's side, the other 2 are moved. This relies on atoms
      // being one whole component.
      if (2 * side.size() > atoms.size()) {
        std::vector<AtomId> rest;
        for (AtomId a : atoms)
          if (!seen.test(a) && a != u) rest.push_back(a);
        side = std::move(rest);
      }
      if (side.size() >= 2) sides.push_back(Hinge{u, v, std::move(side)});
    }
  // Spins turn a side about the fixed atom, which must be no end of a
  // double bond, whose geometry a spin could change.
  auto spins_about = [&](AtomId u) {
    for (BondId bid : m.bonds_of(u))
      if (const Bond* b = m.bond(bid); b && b->order == BondOrder::Double) return false;
    return true;
  };
  // A turn of 0 stands for the mirror; the other values are spins in degrees.
  static constexpr double kTurns[] = {0.0, 30.0, -30.0, 60.0, -60.0, 90.0, -90.0};
  auto move = [&](const Hinge& h, double turn) {
    if (turn == 0.0)
      mirror_hinge(m, h);
    else
      spin(m, h.side, pos_of(m, h.fixed), turn);
  };
  std::vector<Point> saved;
  for (int round = 0; round < 8 && pairs > 0; ++round) {
    // The baseline is taken anew each round, so a fault accepted in one round is not held against
    // the next.
    const std::size_t tangled = clash.tangles(m, nullptr);
    const Faults faults = faults_of(m, atoms, clash);
    const Hinge* best = nullptr;
    double best_turn = 0.0;
    std::size_t best_pairs = pairs;
    double best_score = 0.0;
    bool best_clean = false;
    for (const Hinge& h : sides)
      for (double turn : kTurns) {
        if (turn != 0.0 && !spins_about(h.fixed)) continue;
        saved.clear();
        // Saved positions restore the side without the rounding errors that a reverse move would
        // leave.
        for (AtomId a : h.side) saved.push_back(pos_of(m, a));
        move(h, turn);
        const std::size_t now = coincident_pairs(m, atoms);
        if (now < pairs && clash.tangles(m, nullptr) <= tangled) {
          const bool clean = !faults_of(m, atoms, clash).grows_from(faults);
          const double score = clash.score(m, atoms);
          const bool ahead = now < best_pairs || (now == best_pairs && score < best_score - 1e-9);
          // Being clean outranks the pair count: with three pairs at the start, a clean move
          // leaving two beats an unclean one leaving none. Between moves alike in that, ahead
          // decides.
          if (!best || (clean != best_clean ? clean : ahead)) {
            best = &h;
            best_turn = turn;
            best_pairs = now;
            best_score = score;
            best_clean = clean;
          }
        }
        for (std::size_t k = 0; k < h.side.size(); ++k) move_to(m, h.side[k], saved[k]);
      }
    if (!best) break;
    move(*best, best_turn);
    // An accepted move has lowered the count, so pairs falls by at least one per round.
    pairs = best_pairs;
  }
}

}  // namespace

// Takes one component at a time and scores clashes within it, not between components. Components
// of one atom or of more than 150 are skipped.
void relax_keeping(Molecule& m, const KeepList& keep) {
  const std::vector<std::vector<AtomId>> comps = m.components();
  bool any = false;
  for (const auto& c : comps) any = any || (c.size() >= 2 && c.size() <= 150);
  if (!any) return;
  // Ring perception covers the whole molecule, so it is done once and shared by the components.
  const std::vector<Ring> rings = rings::perceive(m);
  for (const auto& comp : comps) {
    if (comp.size() < 2 || comp.size() > 150) continue;
    // Built once before the four steps, which share its radii and near lists. Each step starts
    // from the positions the one before it left, so their order affects the result.
    const Clash clash = Clash::make(m, comp, rings);
    relax_collisions(m, comp, clash, keep);
    untangle(m, comp, clash, keep);
    repair(m, comp, clash, keep);
    part_coincident(m, comp, clash, keep);
  }
}

}  // namespace kelvane::cleanup
