/*
 * Folds a run of repeated units by hiding all but the first and swinging the tail up to it, and
 * unfolds it again. compress finds the tail with side, moves it as one rigid body and stores the
 * shift, angle and centre it used; expanded undoes exactly that on a copy, so the stored numbers
 * and the tail's coordinates must stay in step.
 */
#include "document/repeat.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kelvane::repeat {

bool Groups::any() const {
  return std::any_of(slots.begin(), slots.end(), [](const auto& g) { return g.has_value(); });
}

std::vector<std::pair<std::size_t, const Group*>> Groups::iter() const {
  std::vector<std::pair<std::size_t, const Group*>> out;
  for (std::size_t s = 0; s < slots.size(); ++s)
    if (slots[s]) out.emplace_back(s, &*slots[s]);
  return out;
}

std::vector<AtomId> side(const Molecule& molecule, AtomId start, AtomId block) {
  std::vector<AtomId> out{start};
  std::vector<char> visited(molecule.atom_slots(), 0);
  const auto mark = [&](AtomId a) {
    if (a.index >= visited.size() || visited[a.index]) return false;
    visited[a.index] = 1;
    return true;
  };
  // Only the direct step to block is skipped and block is not marked, so a ring that leads back to
  // it by another way still lists it. compress relies on this to notice such rings.
  mark(start);
  std::vector<AtomId> stack;
  for (const AtomId n : molecule.neighbors(start))
    if (n != block && mark(n)) stack.push_back(n);
  while (!stack.empty()) {
    const AtomId a = stack.back();
    stack.pop_back();
    out.push_back(a);
    for (const AtomId n : molecule.neighbors(a))
      if (mark(n)) stack.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<Group> compress(Molecule& molecule, Run run) {
  // Guards the front, back and [1] accesses below.
  if (run.units.size() < 3 || run.spines.size() < 2 || run.spines.front().empty() || run.spines[1].empty() ||
      run.spines.back().empty())
    return std::nullopt;

  std::vector<AtomId> hidden;
  for (std::size_t u = 1; u < run.units.size(); ++u) hidden.insert(hidden.end(), run.units[u].begin(), run.units[u].end());

  const AtomId e = run.spines.front().back();
  const AtomId s = run.spines[1].front();
  const AtomId j = run.spines.back().back();

  Group g;
  if (run.after) {
    const AtomId a = *run.after;
    const Atom* ap = molecule.atom(a);
    const Atom* sp = molecule.atom(s);
    const Atom* ep = molecule.atom(e);
    const Atom* jp = molecule.atom(j);
    // Each refusal, here and after the ring test, comes before the first write, which keeps the
    // molecule unchanged on failure.
    if (!ap || !sp || !ep || !jp) return std::nullopt;

    double tx = sp->x, ty = sp->y;
    const double leaving = std::atan2(ap->y - jp->y, ap->x - jp->x);
    // The turn that brings the bond j to a into the direction of the bond e to s.
    double theta = std::atan2(sp->y - ep->y, sp->x - ep->x) - leaving;
    // A one-atom spine continues straight on from the atom before it.
    if (run.spines.front().size() == 1 && run.before) {
      if (const Atom* bp = molecule.atom(*run.before)) {
        const double l = std::hypot(ap->x - jp->x, ap->y - jp->y);
        const double m = std::hypot(ep->x - bp->x, ep->y - bp->y);
        if (l > 1e-9 && m > 1e-9) {
          // Keeps the length l of the tail's own bond: with the atom before at (0,0), e at (1,0)
          // and l = 1.5, the target is (2.5,0).
          tx = ep->x + (ep->x - bp->x) * l / m;
          ty = ep->y + (ep->y - bp->y) * l / m;
          theta = std::atan2(ep->y - bp->y, ep->x - bp->x) - leaving;
        }
      }
    }

    std::vector<AtomId> tail = side(molecule, a, j);
    std::unordered_set<AtomId> units(run.units.front().begin(), run.units.front().end());
    units.insert(hidden.begin(), hidden.end());
    // A tail that runs back into the units (a ring through them) cannot move.
    if (std::any_of(tail.begin(), tail.end(), [&](AtomId t) { return units.contains(t); })) return std::nullopt;

    const double dx = tx - ap->x, dy = ty - ap->y;
    const double c = std::cos(theta), sn = std::sin(theta);
    for (const AtomId t : tail) {
      Atom* p = molecule.atom_mut(t);
      if (!p) continue;
      // Shift first, then turn about the target, on which a itself now lies, so a is not displaced
      // by the turn.
      const double rx = p->x + dx - tx, ry = p->y + dy - ty;
      p->x = tx + c * rx - sn * ry;
      p->y = ty + sn * rx + c * ry;
    }
    g.moved = std::move(tail);
    g.offset = {dx, dy};
    g.angle = theta;
    g.centre = {tx, ty};
  }

  for (const AtomId h : hidden)
    if (Atom* p = molecule.atom_mut(h)) p->hidden = true;

  g.unit = run.units.front();
  g.spine = run.spines.front();
  g.hidden = std::move(hidden);
  g.joint = j;
  g.before = run.before;
  g.after = run.after;
  g.count = run.units.size();
  g.units = std::move(run.units);
  g.spines = std::move(run.spines);
  return g;
}

Molecule expanded(const Molecule& molecule, const Groups& groups) {
  Molecule out = molecule;
  for (const auto& slot : groups.slots) {
    if (!slot) continue;
    const Group& g = *slot;
    for (const AtomId h : g.hidden)
      if (Atom* p = out.atom_mut(h)) p->hidden = false;
    const double c = std::cos(g.angle), sn = std::sin(g.angle);
    const auto [cx, cy] = g.centre;
    const auto [dx, dy] = g.offset;
    for (const AtomId m : g.moved) {
      Atom* p = out.atom_mut(m);
      if (!p) continue;
      // The inverse in reverse order: turn back by the opposite angle about the centre, then take
      // the shift off.
      const double rx = p->x - cx, ry = p->y - cy;
      p->x = cx + c * rx + sn * ry - dx;
      p->y = cy - sn * rx + c * ry - dy;
    }
  }
  return out;
}

}  // namespace kelvane::repeat
