#include "layout/cleanup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "chem/rings.h"
#include "layout/bridged.h"
#include "layout/cleanup_parts.h"
#include "stereo/geom_ez.h"
#include "stereo/stereo.h"

namespace kelvane::cleanup {

using namespace detail;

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
                               std::span<const Ring> rings, Runs* runs, std::size_t tie) {
  if (atoms.size() < 2) return 0;
  const Grown grown = grow(m, atoms, tie, runs ? runs->steering : Steering::None);
  if (runs) {
    runs->ties = std::max(runs->ties, grown.ties);
    runs->fans = runs->fans || grown.fans;
  }
  bridged::refine(m, atoms, rings, runs ? &runs->redrawn : nullptr);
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
// At most this many of the widest gaps that tie are tried in turn.
constexpr std::size_t kTieChoices = 2;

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

// The finishing steps of a layout run: for a component of at most 150
// atoms exocyclic bonds turned onto their bisectors and crosses made
// regular, as the clash score allows, then repair (which adds no kind of
// fault by itself). A turn that trades faults (a ring set askew across
// bonds, turned onto its bisector next to an atom) may leave repair a
// drawing it mends; when the steps end with more faults of some kind than
// the drawing had before them, they are done again keeping a move only when
// it adds no kind of fault. Returns the defects the drawing ends with.
Defects finish(Molecule& m, const std::vector<AtomId>& atoms, std::span<const Ring> rings, const Clash& clash) {
  Defects left;
  if (atoms.size() > 150) {
    repair(m, atoms, clash, {}, &left);
    return left;
  }
  const Faults before = faults_of(m, atoms, clash);
  const std::vector<Point> start = positions_of(m, atoms);
  for (const bool judge_faults : {false, true}) {
    if (judge_faults) write_back(m, atoms, start);
    if (!rings.empty()) align_exocyclic(m, atoms, clash, rings, judge_faults);
    regular_crosses(m, atoms, clash, judge_faults);
    regular_crosses(m, atoms, clash, judge_faults);
    repair(m, atoms, clash, {}, &left);
    if (!left.faults().grows_from(before)) break;
  }
  return left;
}

// A layout run and retries while the clash score stays positive and falls,
// then the finishing steps, growing with the tie-th of tied gaps. A run for
// another tied gap or with steered growth makes no retries. Returns the
// defects the drawing ends with.
Defects lay_out_once(Molecule& m, const std::vector<AtomId>& atoms, std::span<const Ring> rings, const Clash& clash,
                     Runs& runs, std::size_t tie) {
  clean_up_component(m, atoms, clash, rings, &runs, tie);
  if (atoms.size() > 150) return finish(m, atoms, rings, clash);
  if (atoms.size() < 2) return defects_of(m, atoms, clash, nullptr);
  std::vector<Point> best = positions_of(m, atoms);
  double best_score = clash.score(m, atoms);
  for (int attempt = 0; attempt < (tie == 0 && runs.steering == Steering::None ? 3 : 0); ++attempt) {
    if (best_score <= 0.0) break;
    const std::vector<Point> before = positions_of(m, atoms);
    clean_up_component(m, atoms, clash, rings, &runs, tie);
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
  return finish(m, atoms, rings, clash);
}

// How a finished drawing fares: its faults first, then whether atoms lie on
// top of each other, then the defects' weight, then the clash score; lower
// is better.
struct Standing {
  std::size_t faults = 0;
  bool touching = false;
  std::size_t weight = 0;
  double score = 0.0;

  bool better_than(const Standing& o) const {
    if (faults != o.faults) return faults < o.faults;
    if (touching != o.touching) return !touching;
    if (weight != o.weight) return weight < o.weight;
    return score < o.score;
  }
};

Standing standing_of(const Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash) {
  const Defects d = defects_of(m, atoms, clash, nullptr);
  return {d.faults().total(), d.touching > 0, d.weight(), clash.score(m, atoms)};
}

// When growth met a new bond whose widest gaps tied and the drawing still
// has defects or faults (crowding alone is neither), the component is drawn
// again taking the other tied gaps, and the best drawing stays. Returns
// whether it was drawn again.
bool try_tied_gaps(Molecule& m, const std::vector<AtomId>& atoms, std::span<const Ring> rings, const Clash& clash,
                   Runs& runs, const std::vector<Point>& entry) {
  if (runs.ties < 2) return false;
  Standing best = standing_of(m, atoms, clash);
  if (best.weight == 0 && best.faults == 0) return false;
  std::vector<Point> kept = positions_of(m, atoms);
  const std::size_t choices = std::min<std::size_t>(runs.ties, kTieChoices);
  for (std::size_t tie = 1; tie < choices; ++tie) {
    write_back(m, atoms, entry);
    lay_out_once(m, atoms, rings, clash, runs, tie);
    const Standing now = standing_of(m, atoms, clash);
    if (now.better_than(best)) {
      best = now;
      kept = positions_of(m, atoms);
    }
  }
  write_back(m, atoms, kept);
  return true;
}

// Parting atoms by turning sides is enough when it leaves no two atoms
// closer than this.
constexpr double kRoomy = 0.5 * geometry::kBond;

// How close the closest two unbonded atoms of a drawing with these defects
// are; kApart when none is closer.
double closest_of(const Molecule& m, const std::vector<AtomId>& atoms, const Defects& d) {
  return d.too_close == 0 ? kApart : closest_within(m, atoms, kApart);
}

// Parts atoms closer than kApart, first by moves that add no kind of
// fault. Atoms on top of each other are the worst fault of all: what that
// leaves this close is parted by moves judged by distance alone, then
// repaired of what those moves crossed or laid on bonds, and kept only
// when fewer pairs end this close. Returns the faults left.
Faults part(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash) {
  separate(m, atoms, clash, {});
  const Faults judged = faults_of(m, atoms, clash);
  if (judged.close == 0) return judged;
  const std::vector<Point> kept = positions_of(m, atoms);
  if (separate(m, atoms, clash, {}, false) > 0) {
    repair(m, atoms, clash, {});
    const Faults loose = faults_of(m, atoms, clash);
    if (loose.close < judged.close) return loose;
    write_back(m, atoms, kept);
  }
  return judged;
}

// Draws the component again with the given steering and parts what is
// still too close. Returns its faults and how close its closest two
// unbonded atoms were before parting.
std::pair<Faults, double> redraw(Molecule& m, const std::vector<AtomId>& atoms, std::span<const Ring> rings,
                                 const Clash& clash, Runs& runs, const std::vector<Point>& entry, Steering steering) {
  write_back(m, atoms, entry);
  runs.steering = steering;
  const Defects grown = lay_out_once(m, atoms, rings, clash, runs, 0);
  runs.steering = Steering::None;
  const double closest = closest_of(m, atoms, grown);
  if (grown.too_close == 0) return {grown.faults(), closest};
  return {part(m, atoms, clash), closest};
}

// Mends the faults a drawing still has (`left`). Atoms closer than kApart
// are first parted by turning sides of acyclic bonds between them; that is
// enough when it leaves no two atoms within half a bond and no fault.
// Otherwise the component is drawn again with steered growth (see grow: a
// pair of rings on one carbon at the end of a long chain would otherwise
// both point away from the far end, one on the other, and a chain with a
// group on every carbon curl into itself), and, when faults remain and
// some atom carries rings, with its rings fanned apart; what is still too
// close is parted. A drawing stays when it has fewer atoms within kApart
// than the best so far, or as many and no more faults of any kind and
// fewer in all; the steered one also when parting alone left atoms within
// half a bond and it has as many of each, its closest pair farther apart
// before parting. A component of more than 150 atoms is only parted.
void mend(Molecule& m, const std::vector<AtomId>& atoms, std::span<const Ring> rings, const Clash& clash, Runs& runs,
          const std::vector<Point>& entry, const Defects& left) {
  if (atoms.size() < 3) return;
  if (atoms.size() > 150) {
    if (left.too_close > 0) part(m, atoms, clash);
    return;
  }
  if (left.faults().total() == 0) return;
  const double closest = closest_of(m, atoms, left);
  Faults best = left.too_close > 0 ? part(m, atoms, clash) : left.faults();
  const bool roomy = left.too_close > 0 && closest_within(m, atoms, kRoomy) >= kRoomy;
  if (roomy && best.total() == 0) return;
  std::vector<Point> kept = positions_of(m, atoms);
  const auto better = [&](const Faults& now, bool tie) {
    if (now.close != best.close) return now.close < best.close;
    return !now.grows_from(best) && (now.total() < best.total() || tie);
  };
  const auto [steered, steered_closest] = redraw(m, atoms, rings, clash, runs, entry, Steering::Clear);
  if (better(steered, left.too_close > 0 && !roomy && steered_closest > closest)) {
    best = steered;
    kept = positions_of(m, atoms);
  }
  if (runs.fans && best.total() > 0) {
    const Faults fanned = redraw(m, atoms, rings, clash, runs, entry, Steering::Fanned).first;
    if (better(fanned, false)) kept = positions_of(m, atoms);
  }
  write_back(m, atoms, kept);
}

// One component: a layout run, other tied gaps where that helps, then its
// faults mended.
void lay_out_component(Molecule& m, const std::vector<AtomId>& atoms, std::span<const Ring> rings) {
  const Clash clash = Clash::make(m, atoms, rings);
  Runs runs;
  const std::vector<Point> entry = positions_of(m, atoms);
  Defects left = lay_out_once(m, atoms, rings, clash, runs, 0);
  if (atoms.size() >= 2 && atoms.size() <= 150 && try_tied_gaps(m, atoms, rings, clash, runs, entry))
    left = defects_of(m, atoms, clash, nullptr);
  mend(m, atoms, rings, clash, runs, entry, left);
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

void align_exocyclic(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, std::span<const Ring> rings,
                     bool judge_faults) {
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

  // The drawing's faults, kept up to date as turns stay; found when the
  // first turn is tried.
  std::optional<Faults> faults;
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
    if (judge_faults && !faults) faults = faults_of(m, atoms, clash);
    const double w = clash.score(m, atoms);
    const bool outer = side_e.size() <= side_x.size();
    const std::span<const AtomId> moving =
        outer ? std::span<const AtomId>(side_e) : std::span<const AtomId>(side_x).subspan(1);
    const std::vector<Point> old = positions_of(m, moving);
    turn(m, moving, px, outer ? delta : -delta);
    const std::optional<Faults> now = judge_faults ? std::optional(faults_of(m, atoms, clash)) : std::nullopt;
    const bool crowds = std::abs(delta) < 2.6179938779914944 && clash.score(m, atoms) > w + 1e-9;
    if (crowds || (now && now->grows_from(*faults))) {
      for (std::size_t k = 0; k < moving.size(); ++k)
        if (m.is_live(moving[k])) move_to(m, moving[k], old[k]);
    } else {
      faults = now;
    }
  }
}

void regular_crosses(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, bool judge_faults) {
  constexpr std::array<std::array<std::size_t, 3>, 6> kPerms{
      {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
  // The drawing's faults, kept up to date as moves stay; found when the
  // first move is tried.
  std::optional<Faults> faults;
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
    if (judge_faults && !faults) faults = faults_of(m, atoms, clash);
    const double e0 = clash.score(m, atoms);
    const std::vector<Point> old = positions_of(m, terms);
    for (std::size_t k = 0; k < 3; ++k)
      move_to(m, terms[kPerms[best][k]], {pq.x + r * std::cos(targets[k]), pq.y + r * std::sin(targets[k])});
    if (clash.score(m, atoms) > e0) {
      for (std::size_t k = 0; k < 3; ++k) move_to(m, terms[k], old[k]);
      continue;
    }
    if (!judge_faults) continue;
    const Faults now = faults_of(m, atoms, clash);
    if (now.grows_from(*faults))
      for (std::size_t k = 0; k < 3; ++k) move_to(m, terms[k], old[k]);
    else
      faults = now;
  }
}

namespace {

// One component copied into a molecule of its own, so that the per-slot
// scratch of its layout is as large as the component, not the whole drawing.
// Slots keep their order, generations and adjacency order, so the layout
// there is the one it would get in place.
struct Piece {
  Molecule m;
  std::vector<AtomId> atoms;       // the component's list, renumbered
  std::vector<Ring> rings;         // its rings, renumbered, in their order
  std::vector<std::uint32_t> from;       // piece slot -> molecule slot
  std::vector<std::uint32_t> bond_from;  // piece bond slot -> molecule bond slot
};

// `to` holds kNone for every slot on entry and again on return.
Piece cut_out(const Molecule& m, const std::vector<AtomId>& comp, std::span<const Ring* const> rings,
              std::vector<std::uint32_t>& to, std::vector<std::uint32_t>& bond_to) {
  Piece p;
  p.from.reserve(comp.size());
  for (AtomId a : comp) p.from.push_back(a.index);
  std::sort(p.from.begin(), p.from.end());
  p.from.erase(std::unique(p.from.begin(), p.from.end()), p.from.end());
  for (std::uint32_t k = 0; k < p.from.size(); ++k) to[p.from[k]] = k;
  for (std::uint32_t slot : p.from)
    for (BondId b : m.adjacency[slot]) p.bond_from.push_back(b.index);
  std::sort(p.bond_from.begin(), p.bond_from.end());
  p.bond_from.erase(std::unique(p.bond_from.begin(), p.bond_from.end()), p.bond_from.end());
  for (std::uint32_t k = 0; k < p.bond_from.size(); ++k) bond_to[p.bond_from[k]] = k;

  auto atom_in = [&](AtomId a) { return AtomId{to[a.index], a.generation}; };
  p.m.atoms.reserve(p.from.size());
  for (std::uint32_t slot : p.from) {
    p.m.atoms.push_back(m.atoms[slot]);
    p.m.atom_generations.push_back(m.atom_generations[slot]);
    std::vector<BondId>& adj = p.m.adjacency.emplace_back();
    adj.reserve(m.adjacency[slot].size());
    for (BondId b : m.adjacency[slot]) adj.push_back(BondId{bond_to[b.index], b.generation});
  }
  for (std::uint32_t slot : p.bond_from) {
    std::optional<Bond> b = m.bonds[slot];
    b->first = atom_in(b->first);
    b->second = atom_in(b->second);
    p.m.bonds.push_back(std::move(b));
    p.m.bond_generations.push_back(m.bond_generations[slot]);
  }
  p.atoms.reserve(comp.size());
  for (AtomId a : comp) p.atoms.push_back(atom_in(a));
  p.rings.reserve(rings.size());
  for (const Ring* r : rings) {
    Ring& out = p.rings.emplace_back();
    out.atoms.reserve(r->atoms.size());
    for (AtomId a : r->atoms) out.atoms.push_back(atom_in(a));
  }
  for (std::uint32_t slot : p.from) to[slot] = kNone;
  for (std::uint32_t slot : p.bond_from) bond_to[slot] = kNone;
  return p;
}

// Puts the piece's atoms and bond marks back where they came from.
void put_back(Molecule& m, Piece& p) {
  for (std::uint32_t k = 0; k < p.from.size(); ++k) m.atoms[p.from[k]] = std::move(p.m.atoms[k]);
  for (std::uint32_t k = 0; k < p.bond_from.size(); ++k) {
    Bond& b = *m.bonds[p.bond_from[k]];
    const Bond& q = *p.m.bonds[k];
    b.order = q.order;
    b.stereo = q.stereo;
    b.placement = q.placement;
  }
}

void lay_out_components(Molecule& m, std::span<const Ring> rings) {
  std::vector<std::vector<AtomId>> comps = m.components();
  // A multi-centre bond may reach across components: lay them out in place.
  if (comps.size() < 2 || m.has_multis()) {
    for (const std::vector<AtomId>& comp : comps) lay_out_component(m, comp, rings);
    return;
  }
  std::vector<std::uint32_t> comp_of(m.atom_slots(), kNone);
  for (std::uint32_t c = 0; c < comps.size(); ++c)
    for (AtomId a : comps[c]) comp_of[a.index] = c;
  std::vector<std::vector<const Ring*>> rings_of(comps.size());
  for (const Ring& r : rings)
    if (!r.atoms.empty() && r.atoms[0].index < comp_of.size() && comp_of[r.atoms[0].index] != kNone)
      rings_of[comp_of[r.atoms[0].index]].push_back(&r);
  std::vector<std::uint32_t> to(m.atom_slots(), kNone), bond_to(m.bond_slots(), kNone);
  for (std::uint32_t c = 0; c < comps.size(); ++c) {
    Piece p = cut_out(m, comps[c], rings_of[c], to, bond_to);
    lay_out_component(p.m, p.atoms, p.rings);
    put_back(m, p);
  }
}

}  // namespace

void clean_up(Molecule& m) {
  const std::vector<Ring> rings = rings::perceive(m);
  const std::vector<geom_ez::Constraint> constraints = geom_ez::snapshot(m, rings);
  const std::vector<stereo::Chirality> chiralities = stereo::snapshot(m);

  lay_out_components(m, rings);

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
