#include "space/local_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "space/descent.h"
#include "space/embed3d.h"
#include "space/embed3d_parts.h"
#include "space/local_geometry_parts.h"
#include "space/perception.h"

namespace kelvane::formats::coords3d {

namespace {

using embed3d::P3;
using embed3d::cross;
using embed3d::dot;
using embed3d::norm;
using namespace local;

constexpr double kRepelHeavy = 40.0;  // per square Angstrom of overlap
constexpr double kRepelLight = 8.0;
constexpr double kSkin = 1.0;  // how far beyond reach the contact list looks
// Loose by a minimiser's standards and enough for a model: a gradient of 1
// leaves a bond within a few thousandths of an Angstrom of its length, and
// all but strained models get there well within the steps.
constexpr descent::Limits kLimits{200, 1.0, 0.2};

P3 at(const std::vector<double>& x, std::size_t i) { return {x[3 * i], x[3 * i + 1], x[3 * i + 2]}; }
void add(std::vector<double>& g, std::size_t i, P3 v) {
  g[3 * i] += v.x;
  g[3 * i + 1] += v.y;
  g[3 * i + 2] += v.z;
}

// ---- Contacts ----------------------------------------------------------------------------

// The bond perception's reach between two atoms, and a little more.
double guarded(const Field& f, std::size_t i, std::size_t j) {
  return f.radius[i] + f.radius[j] + kBondTolerance + kGuardMargin;
}

// The largest reach of any contact.
double widest(const Field& f) {
  const double largest = f.vdw.empty() ? 0.0 : *std::max_element(f.vdw.begin(), f.vdw.end());
  double reach = std::max(2.65, 0.85 * 2.0 * largest);
  // A metal's guard reaches as far as its radius and the largest other.
  double metal = 0.0, any = 0.0;
  for (std::size_t i = 0; i < f.radius.size(); ++i) {
    any = std::max(any, f.radius[i]);
    if (f.metal[i]) metal = std::max(metal, f.radius[i]);
  }
  if (metal > 0.0) reach = std::max(reach, metal + any + kBondTolerance + kGuardMargin);
  return reach;
}

// How close two atoms may come: nearly their van der Waals contact when four
// or more bonds apart, closer across three bonds (a cis or gauche pair).
Contact contact(const Field& f, std::size_t i, std::size_t j, std::uint8_t bonds) {
  const double sum = f.vdw[i] + f.vdw[j];
  const bool heavy = f.heavy[i] && f.heavy[j];
  double reach = heavy ? std::max(2.65, 0.8 * sum) : 0.85 * sum;
  if (bonds == 3) reach = heavy ? std::max(2.65, 0.76 * sum) : 0.75 * sum;
  return {i, j, reach, heavy ? kRepelHeavy : kRepelLight};
}

// Below this many atoms every pair is looked at; above, a grid of cells.
constexpr std::size_t kGridFrom = 160;

void list_contacts(const std::vector<P3>& p, Field& f) {
  f.contacts.clear();
  f.listed_at = p;
  auto consider = [&](std::size_t i, std::size_t j) {
    const auto& near = f.near[i];
    const auto it = std::lower_bound(near.begin(), near.end(), std::pair{j, std::uint8_t{0}});
    const std::uint8_t bonds = it != near.end() && it->first == j ? it->second : 4;
    if (bonds < 3) return;
    const Contact c = contact(f, i, j, bonds);
    const double r = norm(p[j] - p[i]);
    if (r < c.reach + kSkin) f.contacts.push_back(c);
    // A metal near an atom it is not bonded to is kept beyond bond reach
    // as firmly as a cage's guarded pair: its van der Waals contact, weak
    // for a hydrogen, would let the model read back bonded.
    if (!f.metal.empty() && (f.metal[i] || f.metal[j])) {
      const double reach = guarded(f, i, j);
      if (r < reach + kSkin) f.contacts.push_back({i, j, reach, kGuard});
    }
  };
  if (p.size() < kGridFrom) {
    for (std::size_t i = 0; i < p.size(); ++i)
      for (std::size_t j = i + 1; j < p.size(); ++j) consider(i, j);
    return;
  }
  embed3d::detail::Cells cells(p, widest(f) + kSkin);
  for (std::size_t i = 0; i < p.size(); ++i)
    cells.near(p[i], [&](std::size_t j) {
      if (j > i) consider(i, j);
    });
}

// ---- Energy --------------------------------------------------------------------------------

// The cosine of the angle a-centre-b and its gradient at a and at b (the
// centre's is minus their sum); empty for a bond of no length.
struct Cosine {
  double value = 0.0;
  P3 da, db;
};
// Inlined: the bends are the refinement's most numerous terms.
[[gnu::always_inline]] inline std::optional<Cosine> cosine_at(const std::vector<double>& x, std::size_t a,
                                                              std::size_t centre, std::size_t b) {
  const P3 u = at(x, a) - at(x, centre), v = at(x, b) - at(x, centre);
  const double lu = norm(u), lv = norm(v);
  if (!(lu > 1e-9 && lv > 1e-9)) return std::nullopt;
  const double c = dot(u, v) / (lu * lv);
  return Cosine{c, v / (lu * lv) - u * (c / (lu * lu)), u / (lu * lv) - v * (c / (lv * lv))};
}
void add_slope(std::vector<double>& g, std::size_t a, std::size_t centre, std::size_t b, const Cosine& c,
               double slope) {
  const P3 ga = c.da * slope, gb = c.db * slope;
  add(g, a, ga);
  add(g, b, gb);
  add(g, centre, -(ga + gb));
}

// Each term adds its value to e and its gradient to g.
void bend_energy(const Bend& t, const std::vector<double>& x, std::vector<double>& g, double& e) {
  const std::optional<Cosine> c = cosine_at(x, t.a, t.centre, t.b);
  if (!c) return;
  double slope;
  if (t.linear) {
    e += t.k * (1.0 + c->value);
    slope = t.k;
  } else {
    e += t.k * (c->value - t.cosine) * (c->value - t.cosine);
    slope = 2.0 * t.k * (c->value - t.cosine);
  }
  add_slope(g, t.a, t.centre, t.b, *c, slope);
}

void even_energy(const Even& t, const std::vector<double>& x, std::vector<double>& g, double& e) {
  const std::optional<Cosine> ca = cosine_at(x, t.x, t.centre, t.a), cb = cosine_at(x, t.x, t.centre, t.b);
  if (!ca || !cb) return;
  const double diff = ca->value - cb->value;
  e += t.k * diff * diff;
  add_slope(g, t.x, t.centre, t.a, *ca, 2.0 * t.k * diff);
  add_slope(g, t.x, t.centre, t.b, *cb, -2.0 * t.k * diff);
}

// The torsion's gradient in the form of Blondel and Karplus, which has no
// trouble at 0 and 180 degrees.
void twist_energy(const Twist& t, const std::vector<double>& x, std::vector<double>& g, double& e) {
  const P3 pf = at(x, t.x), pa = at(x, t.a), pb = at(x, t.b), py = at(x, t.y);
  const P3 F = pf - pa, G = pa - pb, H = py - pb;
  const P3 A = cross(F, G), B = cross(H, G);
  const double aa = dot(A, A), bb = dot(B, B), lg = norm(G);
  if (!(aa > 1e-12 && bb > 1e-12 && lg > 1e-9)) return;
  const double ab = std::sqrt(aa * bb);
  const double cosine = dot(A, B) / ab;
  const double sine = dot(cross(B, A), G) / (ab * lg);
  double slope;  // dE/dphi
  if (t.sign != 0.0) {
    e += t.k * (1.0 - t.sign * cosine);
    slope = t.k * t.sign * sine;
  } else {
    e += t.k * sine * sine;
    slope = 2.0 * t.k * sine * cosine;
  }
  const P3 dx = A * (-lg / aa), dy = B * (lg / bb);
  const double fg = dot(F, G) / (aa * lg), hg = dot(H, G) / (bb * lg);
  const P3 da = A * (lg / aa) + A * fg - B * hg;
  const P3 db = B * (-lg / bb) - A * fg + B * hg;
  add(g, t.x, dx * slope);
  add(g, t.y, dy * slope);
  add(g, t.a, da * slope);
  add(g, t.b, db * slope);
}

void sandwich_energy(const Sandwich& t, const std::vector<double>& x, std::vector<double>& g, double& e) {
  auto centre = [&](const std::vector<std::size_t>& ring) {
    P3 sum{};
    for (const std::size_t a : ring) sum = sum + at(x, a);
    return sum / static_cast<double>(ring.size());
  };
  const P3 metal = at(x, t.metal);
  const P3 u = centre(t.first) - metal, v = centre(t.second) - metal;
  const double lu = norm(u), lv = norm(v);
  if (!(lu > 1e-9 && lv > 1e-9)) return;
  const double c = dot(u, v) / (lu * lv);
  e += t.k * (1.0 + c);
  // Each centre's gradient is shared among its ring's atoms.
  const P3 du = (v / (lu * lv) - u * (c / (lu * lu))) * t.k, dv = (u / (lu * lv) - v * (c / (lv * lv))) * t.k;
  for (const std::size_t a : t.first) add(g, a, du / static_cast<double>(t.first.size()));
  for (const std::size_t a : t.second) add(g, a, dv / static_cast<double>(t.second.size()));
  add(g, t.metal, -(du + dv));
}

double energy(Field& f, const std::vector<double>& x, std::vector<double>& g) {
  std::fill(g.begin(), g.end(), 0.0);
  double e = 0.0;
  for (const Stretch& s : f.stretches) {
    const P3 d = at(x, s.b) - at(x, s.a);
    const double r = norm(d);
    if (!(r > 1e-9)) continue;
    const double delta = r - s.length;
    e += s.k * delta * delta;
    const P3 push = d * (2.0 * s.k * delta / r);
    add(g, s.b, push);
    add(g, s.a, -push);
  }
  for (const Bend& b : f.bends) bend_energy(b, x, g, e);
  for (const Even& v : f.evens) even_energy(v, x, g, e);
  for (const Sandwich& s : f.sandwiches) sandwich_energy(s, x, g, e);
  for (const Plane& q : f.planes) {
    const P3 o = at(x, q.centre), a = at(x, q.a) - o, b = at(x, q.b) - o, c = at(x, q.c) - o;
    const double v = triple(a, b, c);
    e += q.k * v * v;
    const double slope = 2.0 * q.k * v;
    const P3 ga = cross(b, c) * slope, gb = cross(c, a) * slope, gc = cross(a, b) * slope;
    add(g, q.a, ga);
    add(g, q.b, gb);
    add(g, q.c, gc);
    add(g, q.centre, -(ga + gb + gc));
  }
  for (const Twist& t : f.twists) twist_energy(t, x, g, e);
  for (const Handed& h : f.handed) {
    const P3 o = at(x, h.o), a = at(x, h.a) - o, b = at(x, h.b) - o, c = at(x, h.c) - o;
    const double short_by = h.floor - h.sign * triple(a, b, c);
    if (short_by <= 0.0) continue;
    e += h.k * short_by * short_by;
    const double slope = -2.0 * h.k * short_by * h.sign;
    const P3 ga = cross(b, c) * slope, gb = cross(c, a) * slope, gc = cross(a, b) * slope;
    add(g, h.a, ga);
    add(g, h.b, gb);
    add(g, h.c, gc);
    add(g, h.o, -(ga + gb + gc));
  }
  // The contact list holds every pair within reach while no atom has moved
  // half the skin since it was made.
  double moved = 0.0;
  for (std::size_t i = 0; i < f.listed_at.size(); ++i) moved = std::max(moved, norm(at(x, i) - f.listed_at[i]));
  if (!(moved < 0.5 * kSkin)) {
    std::vector<P3> p(f.listed_at.size());
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = at(x, i);
    list_contacts(p, f);
  }
  // Each pair pushed apart while closer than its reach.
  for (const std::vector<Contact>* list : {&f.contacts, &f.guards})
    for (const Contact& c : *list) {
      const P3 d = at(x, c.b) - at(x, c.a);
      const double r = norm(d);
      if (!(r < c.reach) || !(r > 1e-9)) continue;
      const double over = c.reach - r;
      e += c.k * over * over;
      const P3 push = d * (-2.0 * c.k * over / r);
      add(g, c.b, push);
      add(g, c.a, -push);
    }
  return e;
}

// ---- Amides left twisted ------------------------------------------------------------

constexpr double kTwistedAmide = 45.0;  // degrees from flat
constexpr double kCrowded = 1.8;         // Angstrom between atoms three or more bonds apart

// The closest approach of a moved atom to an unmoved one three or more bonds
// away.
double closest_approach(const std::vector<std::vector<std::size_t>>& adj, const std::vector<P3>& p,
                        const std::vector<std::size_t>& moving) {
  std::vector<char> moved(adj.size(), 0), near(adj.size(), 0);
  for (const std::size_t a : moving) moved[a] = 1;
  double best = std::numeric_limits<double>::infinity();
  std::vector<std::size_t> within;
  for (const std::size_t a : moving) {
    within.assign(1, a);
    for (const std::size_t b : adj[a]) {
      within.push_back(b);
      within.insert(within.end(), adj[b].begin(), adj[b].end());
    }
    for (const std::size_t w : within) near[w] = 1;
    for (std::size_t b = 0; b < p.size(); ++b)
      if (!moved[b] && !near[b]) best = std::min(best, norm(p[b] - p[a]));
    for (const std::size_t w : within) near[w] = 0;
  }
  return best;
}

// ---- Making room for a trans amide ------------------------------------------------

// The turns that make room aim for this much between the atoms they move
// (Angstrom), and succeed when none is left closer than kRelieved: the
// descent then parts such pairs as it parts any contact.
constexpr double kRoomy = 2.0;
constexpr double kRelieved = 1.7;
constexpr std::size_t kReliefRounds = 8;

// The atom pairs three or more bonds apart closer than kRoomy whose
// distance differs from the one at `before` (pairs some turn has moved
// against each other; `moved` marks the atoms that turned), ascending, with
// the sum of the squares of their shortfalls and the closest distance.
struct Crowding {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  double shortfall = 0.0;
  double closest = std::numeric_limits<double>::infinity();
};
Crowding crowding(const std::vector<std::vector<std::size_t>>& adj, const std::vector<P3>& p,
                  const std::vector<P3>& before, const std::vector<char>& moved) {
  Crowding out;
  std::vector<char> near(adj.size(), 0);
  std::vector<std::size_t> within;
  embed3d::detail::Cells cells(p, kRoomy);
  for (std::size_t a = 0; a < p.size(); ++a) {
    if (!moved[a]) continue;
    within.assign(1, a);
    for (const std::size_t b : adj[a]) {
      within.push_back(b);
      within.insert(within.end(), adj[b].begin(), adj[b].end());
    }
    for (const std::size_t w : within) near[w] = 1;
    cells.near(p[a], [&](std::size_t b) {
      if (near[b] || (moved[b] && b < a)) return;
      const double d = norm(p[b] - p[a]);
      if (!(d < kRoomy) || std::abs(d - norm(before[b] - before[a])) <= 1e-9) return;
      out.pairs.push_back(ordered(a, b));
      out.shortfall += (kRoomy - d) * (kRoomy - d);
      out.closest = std::min(out.closest, d);
    });
    for (const std::size_t w : within) near[w] = 0;
  }
  std::sort(out.pairs.begin(), out.pairs.end());
  return out;
}

// The atoms on the shortest way from a to b, a first; empty when none.
std::vector<std::size_t> way_between(const std::vector<std::vector<std::size_t>>& adj, std::size_t a, std::size_t b) {
  std::vector<std::size_t> from(adj.size(), kNone), queue{a};
  from[a] = a;
  for (std::size_t k = 0; k < queue.size() && from[b] == kNone; ++k)
    for (const std::size_t next : adj[queue[k]])
      if (from[next] == kNone) {
        from[next] = queue[k];
        queue.push_back(next);
      }
  std::vector<std::size_t> way;
  if (from[b] == kNone) return way;
  for (std::size_t x = b; x != a; x = from[x]) way.push_back(x);
  way.push_back(a);
  std::reverse(way.begin(), way.end());
  return way;
}

// A bond whose turn keeps every group as flat as it was: single, in no
// ring, with more than one neighbour at each end, and not conjugated
// through (both ends in a pi system or lending one a lone pair, as an
// amide's C-N, an anilide's N-aryl or an ester's C-O bond).
bool turnable(const Graph& g, std::size_t a, std::size_t b) {
  const Link* l = g.link(a, b);
  if (l == nullptr || l->order != BondOrder::Single || g.aromatic_bond(a, b)) return false;
  if (g.links[a].size() < 2 || g.links[b].size() < 2) return false;
  auto pi = [&](std::size_t x) { return pi_atom(g.kinds[x]) || g.kinds[x].donor; };
  if (pi(a) && pi(b)) return false;
  return !std::any_of(g.rings_of[a].begin(), g.rings_of[a].end(), [&](std::size_t r) {
    return std::binary_search(g.rings_of[b].begin(), g.rings_of[b].end(), r);
  });
}

// A turnable bond and the smaller side of it, which turns.
struct Rotor {
  std::size_t pivot = 0, end = 0;  // the side turns about the axis from pivot to end
  std::vector<std::size_t> side;
};

// The turnable bonds on the ways between the crowded pairs, each once, in
// the order met.
std::vector<Rotor> rotors_between(const Graph& g, const std::vector<std::vector<std::size_t>>& adj,
                                  const Crowding& now) {
  std::vector<Rotor> out;
  std::vector<std::pair<std::size_t, std::size_t>> met;
  std::vector<char> seen(adj.size(), 0);
  for (const auto& [a, b] : now.pairs) {
    const std::vector<std::size_t> way = way_between(adj, a, b);
    for (std::size_t k = 0; k + 1 < way.size(); ++k) {
      const std::size_t u = way[k], v = way[k + 1];
      const auto bond = ordered(u, v);
      const auto at = std::lower_bound(met.begin(), met.end(), bond);
      if (at != met.end() && *at == bond) continue;
      met.insert(at, bond);
      if (!turnable(g, u, v)) continue;
      std::vector<std::size_t> from_u = side_of(adj, u, v, seen);
      if (seen[v]) continue;  // closes a ring through a metal
      std::vector<std::size_t> from_v = side_of(adj, v, u, seen);
      if (from_u.size() < from_v.size())
        out.push_back({v, u, std::move(from_u)});
      else
        out.push_back({u, v, std::move(from_v)});
    }
  }
  return out;
}

// A secondary amide turned trans, where that crowds the model, makes room:
// the single bonds on the ways between the atoms the turn brought too
// close are turned in steps of 30 degrees, and the turn that most lessens
// the crowding is kept, for a few rounds while two atoms stay closer than
// 1.8 Angstrom. `before` are the points before the amide turned and
// `turned` the atoms that turned with it. Returns whether room was made;
// `p` holds the turns made either way.
bool make_room(const Graph& g, const std::vector<std::vector<std::size_t>>& adj, const std::vector<P3>& before,
               const std::vector<std::size_t>& turned, std::vector<P3>& p) {
  std::vector<char> moved(adj.size(), 0), trial_moved;
  for (const std::size_t a : turned) moved[a] = 1;
  Crowding now = crowding(adj, p, before, moved);
  std::vector<P3> trial;
  for (std::size_t round = 0; round < kReliefRounds && now.closest < kCrowded; ++round) {
    Crowding best = now;
    std::vector<P3> best_p;
    std::vector<char> best_moved;
    for (const Rotor& r : rotors_between(g, adj, now)) {
      const P3 pivot = p[r.pivot];
      const P3 axis = (p[r.end] - pivot) / norm(p[r.end] - pivot);
      trial_moved = moved;
      for (const std::size_t a : r.side) trial_moved[a] = 1;
      for (int step = 1; step < 12; ++step) {
        trial = p;
        for (const std::size_t a : r.side)
          trial[a] = pivot + embed3d::turn(p[a] - pivot, axis, step * std::numbers::pi / 6.0);
        Crowding c = crowding(adj, trial, before, trial_moved);
        if (c.shortfall < best.shortfall - 1e-9) {
          best = std::move(c);
          best_p = trial;
          best_moved = trial_moved;
        }
      }
    }
    if (best_p.empty()) break;
    now = std::move(best);
    p = std::move(best_p);
    moved = std::move(best_moved);
  }
  return now.closest >= kRelieved;
}

// An amide that the descent leaves twisted far from flat (the model's start
// had it across, where the torsion term hardly pulls) is turned flat about
// its C-N bond, the smaller side moving: trans (the carbonyl oxygen on the
// side of the nitrogen's one heavy neighbour) when that brings no two atoms
// closer than 1.8 Angstrom, else the way that keeps them farther apart; a
// tertiary or primary amide the nearer way first. A secondary amide left
// flat but cis (the drawing put its oxygen across from the nitrogen's
// substituent, and the descent cannot pass the barrier between) is turned
// the same way; where trans crowds the model, the bonds near the crowding
// turn to make room first. Returns whether any amide turned.
bool flatten_amides(const Molecule& m, const Field& f, const Conformer& model, std::vector<P3>& p) {
  bool turned = false;
  std::vector<std::vector<std::size_t>> adj;
  std::optional<Graph> g;
  for (const Amide& amide : f.amides) {
    const std::size_t c = amide.carbon, n = amide.nitrogen;
    const double phi = embed3d::signed_torsion(p, amide.oxygen, c, n, amide.reference);
    const bool twisted = std::min(std::abs(phi), 180.0 - std::abs(phi)) > kTwistedAmide;
    const bool cis = amide.trans && std::abs(phi) > 90.0;
    if (!twisted && !cis) continue;
    if (adj.empty()) adj = neighbours_in(model);
    std::vector<char> seen(adj.size(), 0);
    const std::vector<std::size_t> from_c = side_of(adj, c, n, seen);
    if (seen[n]) continue;  // a ring bond
    const std::vector<std::size_t> from_n = side_of(adj, n, c, seen);
    const bool turn_n = from_n.size() <= from_c.size();
    const std::vector<std::size_t>& moving = turn_n ? from_n : from_c;
    const P3 pivot = p[turn_n ? c : n];
    const P3 axis = (p[turn_n ? n : c] - pivot) / norm(p[n] - p[c]);
    const double across = std::copysign(180.0, phi);
    const double first = amide.secondary || std::abs(phi) < 90.0 ? 0.0 : across;
    const std::vector<P3> saved = p;
    std::vector<P3> best = p;
    double best_room = -1.0;
    for (const double target : {first, first == 0.0 ? across : 0.0}) {
      // Turning n's side about the axis from c to n, or c's side about the
      // axis from n to c, adds the angle to the torsion.
      const double angle = (target - phi) * std::numbers::pi / 180.0;
      for (const std::size_t k : moving) p[k] = pivot + embed3d::turn(saved[k] - pivot, axis, angle);
      const double room = closest_approach(adj, p, moving);
      // Where trans crowds the model, the bonds near the crowding turn to
      // make room rather than leave the amide cis.
      if (room < kCrowded && amide.trans && target == 0.0) {
        if (!g) g = graph_of(m, model);
        std::vector<P3> roomy = p;
        if (make_room(*g, adj, saved, moving, roomy)) {
          best = std::move(roomy);
          break;
        }
      }
      if (room > best_room) {
        best_room = room;
        best = p;
      }
      p = saved;
      if (room >= kCrowded) break;
    }
    p = std::move(best);
    turned = true;
  }
  return turned;
}

}  // namespace

void refine_local_geometry(const Molecule& m, const Targets& t, Conformer& model, Guards guards) {
  if (model.atoms.size() < 2) return;
  const std::vector<P3> start = points_of(model);
  Field f = field_of(m, model, start, t, guards);
  std::vector<double> x;
  x.reserve(3 * model.atoms.size());
  for (const P3& a : start) x.insert(x.end(), {a.x, a.y, a.z});
  list_contacts(start, f);
  const descent::Objective objective = [&](const std::vector<double>& at_x, std::vector<double>& gradient) {
    return energy(f, at_x, gradient);
  };
  descent::minimise(x, objective, kLimits);
  // An amide the descent left across is turned flat, and the descent goes
  // on from there.
  if (!f.amides.empty()) {
    std::vector<P3> p(model.atoms.size());
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = at(x, i);
    if (flatten_amides(m, f, model, p)) {
      for (std::size_t i = 0; i < p.size(); ++i) {
        x[3 * i] = p[i].x;
        x[3 * i + 1] = p[i].y;
        x[3 * i + 2] = p[i].z;
      }
      descent::minimise(x, objective, kLimits);
    }
  }
  if (!std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); })) return;
  for (std::size_t i = 0; i < model.atoms.size(); ++i) {
    model.atoms[i].x = x[3 * i];
    model.atoms[i].y = x[3 * i + 1];
    model.atoms[i].z = x[3 * i + 2];
  }
}

}  // namespace kelvane::formats::coords3d
