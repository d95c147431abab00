// Redrawing the bridged ring systems of a component: finding the ring
// systems and telling which are bridged, the cage layout or the springs for
// each, and writing the drawing back with the atoms around the system carried
// along or aimed out of it. The springs, the ranking of drawings and the
// search from nested starts are in bridged_springs.cpp, bridged_faults.cpp
// and bridged_starts.cpp.
#include "layout/bridged.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "layout/bridged_parts.h"
#include "layout/cage.h"

namespace kelvane::bridged {

using namespace detail;

namespace {

std::vector<AtomId> shared_in_order(const Ring& a, const Ring& b) {
  std::vector<AtomId> out;
  for (AtomId x : a.atoms)
    if (std::find(b.atoms.begin(), b.atoms.end(), x) != b.atoms.end()) out.push_back(x);
  return out;
}

// Who follows whom: every atom outside the system is owned by the system atom
// through which breadth-first search from the system reaches it first.
struct Owners {
  std::vector<AtomId> order;          // owned atoms, in the order owners were assigned
  std::vector<std::uint32_t> owner;   // per entry of order: index of the system atom
};

Owners owners_of(const Molecule& m, const std::vector<AtomId>& system) {
  Owners out;
  std::vector<std::uint32_t> by_slot(m.atom_slots(), kNone);
  std::vector<std::uint8_t> in_system(m.atom_slots(), 0);
  for (AtomId a : system)
    if (a.index < in_system.size()) in_system[a.index] = 1;
  const auto claim = [&](AtomId n, std::uint32_t owner) {
    if (n.index >= by_slot.size() || in_system[n.index] || by_slot[n.index] != kNone) return;
    by_slot[n.index] = owner;
    out.order.push_back(n);
    out.owner.push_back(owner);
  };
  for (std::uint32_t i = 0; i < system.size(); ++i)
    for (AtomId n : m.neighbors(system[i])) claim(n, i);
  for (std::size_t head = 0; head < out.order.size(); ++head) {
    const std::uint32_t owner = out.owner[head];
    for (AtomId n : m.neighbors(out.order[head])) claim(n, owner);
  }
  return out;
}

void carry_owned(Molecule& m, const Owners& owners, const std::vector<P>& start, const std::vector<P>& end) {
  for (std::size_t k = 0; k < owners.order.size(); ++k) {
    const std::uint32_t o = owners.owner[k];
    const double dx = end[o].x - start[o].x, dy = end[o].y - start[o].y;
    if (std::abs(dx) < 1e-9 && std::abs(dy) < 1e-9) continue;
    if (Atom* at = m.atom_mut(owners.order[k])) {
      at->x += dx;
      at->y += dy;
    }
  }
}

// Writes a nested drawing: the system atoms at their points, and each
// group hanging off a stub turned with it to its aimed direction and moved
// with its atom.
void write_aimed(Molecule& m, const std::vector<AtomId>& system, const std::vector<P>& start,
                 const std::vector<P>& pts, const std::vector<Stub>& stubs) {
  const std::vector<P> ends = stub_ends(stubs, pts, true);
  std::vector<std::uint8_t> taken(m.atom_slots(), 0);
  for (AtomId a : system)
    if (a.index < taken.size()) taken[a.index] = 1;
  std::vector<AtomId> group;
  for (std::size_t k = 0; k < stubs.size(); ++k) {
    if (stubs[k].atom.index >= taken.size() || taken[stubs[k].atom.index]) continue;
    const P from = start[stubs[k].at], to = pts[stubs[k].at];
    const double turn = std::atan2(ends[k].y - to.y, ends[k].x - to.x) - std::atan2(stubs[k].offset.y, stubs[k].offset.x);
    const double c = std::cos(turn), sn = std::sin(turn);
    group.assign(1, stubs[k].atom);
    taken[stubs[k].atom.index] = 1;
    for (std::size_t head = 0; head < group.size(); ++head)
      for (AtomId nb : m.neighbors(group[head]))
        if (nb.index < taken.size() && !taken[nb.index]) {
          taken[nb.index] = 1;
          group.push_back(nb);
        }
    for (AtomId a : group)
      if (Atom* at = m.atom_mut(a)) {
        const double x = at->x - from.x, y = at->y - from.y;
        at->x = to.x + c * x - sn * y;
        at->y = to.y + sn * x + c * y;
      }
  }
  for (std::size_t i = 0; i < system.size(); ++i)
    if (Atom* at = m.atom_mut(system[i])) {
      at->x = pts[i].x;
      at->y = pts[i].y;
    }
}

// Bridged systems up to this size that come out of the springs tangled are
// relaxed again from nested starts, one per ring.
constexpr std::size_t kRestartLimit = 40;

// Writes a spring drawing: the system atoms that moved, and every other atom
// of the component moved with the system atom through which it is reached.
void write_carried(Molecule& m, const std::vector<AtomId>& system, const std::vector<P>& start,
                   const std::vector<P>& pts) {
  const Owners owners = owners_of(m, system);
  for (std::size_t i = 0; i < system.size(); ++i) {
    if (std::abs(pts[i].x - start[i].x) < 1e-9 && std::abs(pts[i].y - start[i].y) < 1e-9) continue;
    if (Atom* at = m.atom_mut(system[i])) {
      at->x = pts[i].x;
      at->y = pts[i].y;
    }
  }
  carry_owned(m, owners, start, pts);
}

void spring_layout(Molecule& m, const std::vector<AtomId>& system, std::span<const Ring> rings,
                   std::span<const std::uint32_t> members, Redrawn* redrawn) {
  const std::size_t n = system.size();
  std::vector<P> pts(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Atom* at = m.atom(system[i]);
    if (!at) return;
    pts[i] = {at->x, at->y};
  }
  const std::vector<P> start = pts;
  const std::vector<Stub> stubs = n <= kRestartLimit ? stubs_of(m, system, start) : std::vector<Stub>{};
  const P centre = mean_of(start);
  // Where growth put the system, relative to its middle.
  std::vector<P> shape(n);
  for (std::size_t i = 0; i < n; ++i) shape[i] = {start[i].x - centre.x, start[i].y - centre.y};
  const auto same_shape = [&](const std::vector<P>& other) {
    for (std::size_t i = 0; i < n; ++i)
      if (!(std::abs(other[i].x - shape[i].x) <= 1e-6 && std::abs(other[i].y - shape[i].y) <= 1e-6)) return false;
    return true;
  };
  if (redrawn)
    for (std::size_t k = 0; k < redrawn->systems.size(); ++k)
      if (redrawn->systems[k] == system && same_shape(redrawn->starts[k])) {
        for (std::size_t i = 0; i < n; ++i) pts[i] = {centre.x + redrawn->drawings[k][i].x, centre.y + redrawn->drawings[k][i].y};
        if (redrawn->nested[k]) write_aimed(m, system, start, pts, stubs);
        else write_carried(m, system, start, pts);
        return;
      }
  const Frame f = frame_of(m, system, rings, members);
  relax(f, pts);

  // Crowding alone does not call for a new drawing: crossings, an atom on a
  // bond, atoms on top of each other, a bond far off its length or a
  // substituent across the frame do.
  bool nested = false;
  if (n <= kRestartLimit && !faults_of(f, pts, stubs, false, false).only_crowded())
    if (auto drawn = nested_redraw(system, f, rings, members, stubs, centre, faults_of(f, pts, stubs, false, true),
                                   crossed(f, pts))) {
      pts = std::move(*drawn);
      nested = true;
    }
  // Bonds left far off their length, though less than half as long again
  // as each other (a crossed cage), are evened by scaling the drawing about
  // its middle, when that brings no more faults.
  if (n <= kRestartLimit && !even_bonds(f, pts)) {
    std::vector<P> scaled = pts;
    scale_bonds(f, scaled, mean_of(pts));
    if (even_bonds(f, scaled) && !faults_of(f, pts, stubs, nested, true).better_than(faults_of(f, scaled, stubs, nested, true)))
      pts = std::move(scaled);
  }
  if (nested) write_aimed(m, system, start, pts, stubs);
  else write_carried(m, system, start, pts);
  if (redrawn) {
    redrawn->systems.push_back(system);
    redrawn->starts.push_back(std::move(shape));
    for (P& p : pts) p = {p.x - centre.x, p.y - centre.y};
    redrawn->drawings.push_back(std::move(pts));
    redrawn->nested.push_back(nested ? 1 : 0);
  }
}

void cage_layout(Molecule& m, const std::vector<AtomId>& system) {
  std::vector<P> start(system.size());
  for (std::size_t i = 0; i < system.size(); ++i)
    if (const Atom* at = m.atom(system[i])) start[i] = {at->x, at->y};
  const Owners owners = owners_of(m, system);
  if (!cage::layout(m, system)) return;
  std::vector<P> end = start;
  for (std::size_t i = 0; i < system.size(); ++i)
    if (const Atom* at = m.atom(system[i])) end[i] = {at->x, at->y};
  carry_owned(m, owners, start, end);
}

}  // namespace

namespace systems {
std::uint32_t find(std::vector<std::uint32_t>& parents, std::uint32_t index) {
  std::uint32_t root = index;
  while (parents[root] != root) root = parents[root];
  while (parents[index] != root) {
    const std::uint32_t next = parents[index];
    parents[index] = root;
    index = next;
  }
  return root;
}
}  // namespace systems

bool is_bridged(std::span<const Ring> rings, std::span<const std::uint32_t> system) {
  const std::size_t s = system.size();
  // shared[a][b]: number of atoms rings a and b (system positions) share.
  std::vector<std::size_t> shared(s * s, 0);
  for (std::size_t a = 0; a < s; ++a)
    for (std::size_t b = a + 1; b < s; ++b) {
      const Ring& ra = rings[system[a]];
      const Ring& rb = rings[system[b]];
      const std::vector<AtomId> common = shared_in_order(ra, rb);
      shared[a * s + b] = shared[b * s + a] = common.size();
      if (common.size() > 2) return true;
      if (common.size() == 2) {
        const std::size_t len = ra.atoms.size();
        const auto p0 = static_cast<std::size_t>(std::find(ra.atoms.begin(), ra.atoms.end(), common[0]) - ra.atoms.begin());
        const auto p1 = static_cast<std::size_t>(std::find(ra.atoms.begin(), ra.atoms.end(), common[1]) - ra.atoms.begin());
        if ((p0 + 1) % len != p1 && (p1 + 1) % len != p0) return true;
      }
    }
  std::vector<AtomId> all;
  for (std::uint32_t r : system) {
    std::vector<AtomId> ring = rings[r].atoms;
    std::sort(ring.begin(), ring.end());
    ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
    all.insert(all.end(), ring.begin(), ring.end());
  }
  std::sort(all.begin(), all.end());
  for (std::size_t i = 0; i + 2 < all.size(); ++i)
    if (all[i] == all[i + 2]) return true;
  const auto fused_elsewhere = [&](std::size_t a, std::size_t except) {
    for (std::size_t c = 0; c < s; ++c)
      if (c != a && c != except && shared[a * s + c] >= 2) return true;
    return false;
  };
  for (std::size_t a = 0; a < s; ++a)
    for (std::size_t b = a + 1; b < s; ++b)
      if (shared[a * s + b] == 1 && (fused_elsewhere(a, b) || fused_elsewhere(b, a))) return true;
  return false;
}

void refine(Molecule& m, const std::vector<AtomId>& atoms) {
  const std::vector<Ring> rings = rings::perceive(m);
  refine(m, atoms, rings);
}

void refine(Molecule& m, const std::vector<AtomId>& atoms, std::span<const Ring> all_rings, Redrawn* redrawn) {
  std::vector<AtomId> component = atoms;
  std::sort(component.begin(), component.end());
  std::vector<Ring> rings;
  for (const Ring& r : all_rings)
    if (std::all_of(r.atoms.begin(), r.atoms.end(),
                    [&](AtomId a) { return std::binary_search(component.begin(), component.end(), a); }))
      rings.push_back(r);
  if (rings.size() < 2) return;

  // Rings that share an atom form one system.
  std::vector<std::uint32_t> parents(rings.size());
  for (std::uint32_t i = 0; i < parents.size(); ++i) parents[i] = i;
  std::vector<std::pair<AtomId, std::uint32_t>> membership;
  for (std::uint32_t i = 0; i < rings.size(); ++i)
    for (AtomId a : rings[i].atoms) membership.emplace_back(a, i);
  std::sort(membership.begin(), membership.end());
  for (std::size_t k = 1; k < membership.size(); ++k)
    if (membership[k].first == membership[k - 1].first) {
      const std::uint32_t ri = systems::find(parents, membership[k - 1].second);
      const std::uint32_t rj = systems::find(parents, membership[k].second);
      if (ri != rj) parents[ri] = rj;
    }
  std::vector<std::vector<std::uint32_t>> groups(rings.size());
  for (std::uint32_t i = 0; i < rings.size(); ++i) groups[systems::find(parents, i)].push_back(i);
  std::vector<std::vector<std::uint32_t>> found;
  for (auto& g : groups)
    if (g.size() >= 2) found.push_back(std::move(g));
  std::sort(found.begin(), found.end());

  for (const auto& system : found) {
    if (!is_bridged(rings, system)) continue;
    std::vector<AtomId> sys_atoms;
    for (std::uint32_t r : system) sys_atoms.insert(sys_atoms.end(), rings[r].atoms.begin(), rings[r].atoms.end());
    std::sort(sys_atoms.begin(), sys_atoms.end());
    sys_atoms.erase(std::unique(sys_atoms.begin(), sys_atoms.end()), sys_atoms.end());
    const std::size_t n = sys_atoms.size();
    bool cubic = n >= 20;
    for (std::size_t i = 0; i < n && cubic; ++i) {
      std::size_t inside = 0;
      for (AtomId nb : m.neighbors(sys_atoms[i]))
        if (std::binary_search(sys_atoms.begin(), sys_atoms.end(), nb)) ++inside;
      cubic = inside == 3;
    }
    if (cubic) {
      cage_layout(m, sys_atoms);
    } else if (n >= 4) {
      spring_layout(m, sys_atoms, rings, system, redrawn);
    }
  }
}

}  // namespace kelvane::bridged
