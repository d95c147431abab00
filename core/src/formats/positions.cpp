/*
 * Each overload gathers the coordinates its argument holds and hands them to one shared test,
 * stopping at the first infinity or NaN, so an empty molecule or annotation set passes.
 */
#include "formats/positions.h"

#include <cmath>
#include <initializer_list>
#include <variant>

namespace kelvane::formats::positions {

namespace {

// Size is not judged: 1e308 passes, so overflow in a writer's later arithmetic is not caught here.
bool all_finite(std::initializer_list<double> values) {
  for (const double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

bool finite(const Molecule& m) {
  for (const AtomId id : m.atom_ids()) {
    // Dereferenced unchecked, which relies on atom_ids() listing only live atoms.
    const Atom& a = *m.atom(id);
    if (!all_finite({a.x, a.y, a.depth})) return false;
  }
  return true;
}

bool finite(const coords3d::Placed& atom) { return all_finite({atom.x, atom.y, atom.z}); }

bool finite(const Annotations& annotations) {
  for (const auto& [id, item] : annotations.iter()) {
    // Stays true for an item of none of the four kinds below, so a new kind with coordinates needs
    // its own branch.
    bool ok = true;
    if (const auto* t = std::get_if<annotation::Text>(item)) ok = all_finite({t->x, t->y});
    else if (const auto* i = std::get_if<annotation::Image>(item)) ok = all_finite({i->x1, i->y1, i->x2, i->y2});
    else if (const auto* s = std::get_if<annotation::Shape>(item)) ok = all_finite({s->x1, s->y1, s->x2, s->y2});
    else if (const auto* a = std::get_if<annotation::Arrow>(item)) ok = all_finite({a->x1, a->y1, a->x2, a->y2, a->bow});
    if (!ok) return false;
  }
  return true;
}

}  // namespace kelvane::formats::positions
