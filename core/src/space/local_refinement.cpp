#include "space/local_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "space/descent.h"
#include "space/embed3d.h"
#include "space/embed3d_parts.h"
#include "space/local_geometry_parts.h"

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

// The largest reach of any contact.
double widest(const Field& f) {
  const double largest = f.vdw.empty() ? 0.0 : *std::max_element(f.vdw.begin(), f.vdw.end());
  return std::max(2.65, 0.85 * 2.0 * largest);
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
    if (norm(p[j] - p[i]) < c.reach + kSkin) f.contacts.push_back(c);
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

// Each term adds its value to e and its gradient to g.
void bend_energy(const Bend& t, const std::vector<double>& x, std::vector<double>& g, double& e) {
  const P3 u = at(x, t.a) - at(x, t.centre), v = at(x, t.b) - at(x, t.centre);
  const double lu = norm(u), lv = norm(v);
  if (!(lu > 1e-9 && lv > 1e-9)) return;
  const double c = dot(u, v) / (lu * lv);
  double slope;
  if (t.linear) {
    e += t.k * (1.0 + c);
    slope = t.k;
  } else {
    e += t.k * (c - t.cosine) * (c - t.cosine);
    slope = 2.0 * t.k * (c - t.cosine);
  }
  const P3 ga = (v / (lu * lv) - u * (c / (lu * lu))) * slope;
  const P3 gb = (u / (lu * lv) - v * (c / (lv * lv))) * slope;
  add(g, t.a, ga);
  add(g, t.b, gb);
  add(g, t.centre, -(ga + gb));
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
  for (const Contact& c : f.contacts) {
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

}  // namespace

void refine_local_geometry(const Molecule& m, const Targets& t, Conformer& model) {
  if (model.atoms.size() < 2) return;
  const std::vector<P3> start = points_of(model);
  Field f = field_of(m, model, start, t);
  std::vector<double> x;
  x.reserve(3 * model.atoms.size());
  for (const P3& a : start) x.insert(x.end(), {a.x, a.y, a.z});
  list_contacts(start, f);
  descent::minimise(
      x, [&](const std::vector<double>& at_x, std::vector<double>& gradient) { return energy(f, at_x, gradient); },
      kLimits);
  if (!std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); })) return;
  for (std::size_t i = 0; i < model.atoms.size(); ++i) {
    model.atoms[i].x = x[3 * i];
    model.atoms[i].y = x[3 * i + 1];
    model.atoms[i].z = x[3 * i + 2];
  }
}

}  // namespace kelvane::formats::coords3d
