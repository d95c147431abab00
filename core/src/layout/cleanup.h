// 2D clean-up of one connected component: the clash model and collision
// relief (clash.cpp), ring placement as regular polygons (placement.cpp),
// growth of a component from scratch, rings first, then breadth-first with
// fixed bond angles (growth.cpp), the polish and driver (cleanup.cpp), and
// the repair of drawings that still have crossing or crowded atoms
// (repair.cpp).
//
// Units are drawing units (a bond is 19.2, y grows downward); directions
// used by ring placement and growth are degrees in a y-up frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "chem/rings.h"
#include "layout/bridged.h"
#include "layout/geometry.h"
#include "model/molecule.h"

namespace kelvane::cleanup {

using geometry::Point;

// ---- Clash model --------------------------------------------------------

// Live atoms bucketed into square cells of the clash model's cell size,
// sorted by (cell x, cell y, list position). Sparse, so far-apart atoms cost
// nothing; cell coordinates saturate, so huge or non-finite coordinates are
// harmless.
struct CellGrid {
  struct Entry {
    std::int64_t cx = 0;
    std::int64_t cy = 0;
    std::uint32_t pos = 0;
  };
  std::vector<Entry> entries;

  // When the box of occupied cells is small enough: per cell of the box
  // (column by column), where its entries start; empty otherwise, and
  // lookups search `entries`.
  std::int64_t x0 = 0, y0 = 0, width = 0, height = 0;
  std::vector<std::uint32_t> starts;

  // Builds `starts` for sorted entries.
  void index();
  static CellGrid build(const Molecule& m, const std::vector<AtomId>& atoms, double cell);
  // The list positions in cell (cx, cy), in list order.
  std::span<const Entry> cell(std::int64_t cx, std::int64_t cy) const;
  // Cells (cx, cy - 1), (cx, cy) and (cx, cy + 1) with one search.
  std::array<std::span<const Entry>, 3> column(std::int64_t cx, std::int64_t cy) const;
};

// The cell coordinate of a value: floor(v / cell), saturated well inside the
// 64-bit range (NaN maps to 0).
std::int64_t cell_of(double v, double cell);

// The quality model of one component, built for one atom list; positions in
// that list index `radii` and `near`. Every operation must be given the same
// list in the same order.
struct Clash {
  std::vector<double> radii;
  std::map<AtomId, double> radius_by_atom;
  std::vector<std::pair<AtomId, AtomId>> bonds;
  // Per list position, the ascending positions within three bonds (itself
  // included): near_items[near_offsets[i] .. near_offsets[i + 1]].
  std::vector<std::uint32_t> near_offsets;
  std::vector<std::uint32_t> near_items;
  double cell = 21.12;
  // The rings that lie in the list, as list positions in cycle order:
  // ring_items[ring_offsets[k] .. ring_offsets[k + 1]]; per ring its ring
  // system (rings sharing an atom, directly or through others, share one).
  std::vector<std::uint32_t> ring_offsets;
  std::vector<std::uint32_t> ring_items;
  std::vector<std::uint32_t> ring_system;
  // Pair penalties evaluated so far: what the bounded steps count their
  // work in, since a crowded drawing makes each lookup dearer.
  mutable std::size_t visits = 0;

  // Perceives the molecule's rings for the radius rule.
  static Clash make(const Molecule& m, const std::vector<AtomId>& atoms);
  // The same with the molecule's rings already perceived.
  static Clash make(const Molecule& m, const std::vector<AtomId>& atoms, std::span<const Ring> rings);

  std::span<const std::uint32_t> near(std::size_t i) const;
  // The radius of an atom, 1.536 for one outside the list.
  double radius_of(AtomId a) const;

  double pair(const Molecule& m, const std::vector<AtomId>& atoms, std::size_t i, std::size_t j) const;
  // With a collector, both atoms of every pair with a positive penalty are
  // appended.
  double score_into(const Molecule& m, const std::vector<AtomId>& atoms, std::vector<AtomId>* collector) const;
  double score(const Molecule& m, const std::vector<AtomId>& atoms) const { return score_into(m, atoms, nullptr); }
  // The penalty between the moved atoms and the others (moved flags per list
  // position).
  double cross(const Molecule& m, const std::vector<AtomId>& atoms, const CellGrid& grid,
               const std::vector<std::uint8_t>& moved) const;
  // The same with the moved positions also given as an ascending list, so a
  // small side costs little in a large component.
  double cross_listed(const Molecule& m, const std::vector<AtomId>& atoms, const CellGrid& grid,
                      const std::vector<std::uint8_t>& moved, std::span<const std::uint32_t> listed) const;
  // Number of bond crossings; with a collector, the four atoms of each.
  std::size_t tangles(const Molecule& m, std::vector<AtomId>* collector) const;
  // Number of rings drawn over rings: pairs of rings of different ring
  // systems each with its centre (the mean of its atoms) inside the other.
  // A ring in the hole of a larger one (a group inside a macrocycle) is not
  // over it. A ring with a removed atom is not drawn.
  std::size_t overlaps(const Molecule& m, const std::vector<AtomId>& atoms) const;
};

inline constexpr double kBareRadius = 1.536;

// One candidate mirror: `side` (moving first) is reflected across the line
// through fixed and moving.
struct Hinge {
  AtomId fixed{};
  AtomId moving{};
  std::vector<AtomId> side;
};

using KeepList = std::vector<std::pair<AtomId, AtomId>>;

// Mirrors the live listed atoms across the line a-b.
void reflect(Molecule& m, std::span<const AtomId> atoms, Point a, Point b);
std::vector<Hinge> hinges_of(const Molecule& m, const std::vector<AtomId>& atoms, const KeepList& keep);
// Number of mirrors applied (0 to 12).
std::size_t relax_collisions(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, const KeepList& keep);
// The same, judging candidate mirrors only until `budget` units of work
// (pair penalties evaluated, side atoms scanned and judged) are spent: the
// mirror chosen in that iteration is the best among those judged, and no
// further iteration follows.
std::size_t relax_collisions(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, const KeepList& keep,
                             std::size_t budget);
// Total number of atom moves.
std::size_t untangle(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, const KeepList& keep);
// Relief of every component of 2 to 150 atoms; atoms it leaves at one point
// are parted by mirrors and spins that keep every double bond's geometry.
void relax_keeping(Molecule& m, const KeepList& keep);

// ---- Ring placement -----------------------------------------------------

// Atoms that have their final position for this layout; an ordered set by
// AtomId backed by per-slot flags.
struct PlacedSet {
  std::vector<AtomId> ids;         // by slot; meaningful where flags is set
  std::vector<std::uint8_t> flags;
  std::size_t count = 0;

  bool contains(AtomId a) const { return a.index < flags.size() && flags[a.index] && ids[a.index] == a; }
  // True when the atom was not in the set yet.
  bool insert(AtomId a);
  std::size_t size() const { return count; }
  // The members in ascending AtomId order.
  std::vector<AtomId> members() const;
};

// The atom from which each atom was placed during growth.
struct ParentMap {
  std::vector<AtomId> parent;  // by slot
  std::vector<AtomId> child;   // by slot: the atom the entry belongs to
  std::vector<std::uint8_t> has;

  std::optional<AtomId> get(AtomId a) const {
    if (a.index < has.size() && has[a.index] && child[a.index] == a) return parent[a.index];
    return std::nullopt;
  }
  void set(AtomId a, AtomId p);
};

struct Anchor {
  AtomId atom{};
  Point point{};
  // The heading from the anchor point to the ring's centre; none: straight
  // away from the centroid of the placed atoms.
  std::optional<double> outward = std::nullopt;
};

// Mean position of the live listed atoms; the origin when none is live.
Point centroid(const Molecule& m, std::span<const AtomId> atoms);
// [start, its parent, ...]: at most 512 parents are followed.
std::vector<AtomId> path_to_root(const ParentMap& parents, AtomId start);
// Gives the unplaced atoms of a ring (cycle order) their polygon points and
// adds all its atoms to the placed set: fused onto its first placed bond,
// built on the anchor, or standing alone. Placed atoms never move. A fused
// ring goes on the side of its bond away from `away` (the centre of a ring
// already drawn on that bond), by default away from the centroid of the
// placed atoms.
void place_ring(Molecule& m, const std::vector<AtomId>& ring, PlacedSet& placed, std::optional<Anchor> anchor,
                std::optional<Point> away = std::nullopt);

// ---- Growth -------------------------------------------------------------

// The atoms of the list that lie on a cycle of the component.
std::vector<AtomId> find_rings(const Molecule& m, const std::vector<AtomId>& atoms);
// The smallest cycle through each ring atom (ring_atoms sorted, as
// find_rings gives them), without repeats, shortest first.
std::vector<std::vector<AtomId>> ring_list(const Molecule& m, const std::vector<AtomId>& atoms,
                                           const std::vector<AtomId>& ring_atoms);

// What growth found at entry, for the polish that follows.
struct Grown {
  Point saved_centroid{};
  // Per list position, the position at entry (none for a removed atom).
  std::vector<std::optional<Point>> saved;
  // The most widest gaps that tied for one new bond (0 or 1: no tie).
  std::size_t ties = 0;
  // Whether some atom carries rings that fanned growth fans apart.
  bool fans = false;
};

// How growth places atoms: by its rules alone; steered clear of placed
// atoms; or steered and with the rings of geminal diaryl centres fanned
// apart.
enum class Steering : std::uint8_t { None, Clear, Fanned };

// Lays one whole connected component out from scratch: rings as regular
// polygons, then every other atom breadth-first with fixed bond angles. A
// plainly fused ring system is drawn whole as soon as growth builds one of
// its rings, each fused ring beside the ring already drawn on its bond, and
// an atom of one that growth reaches is built with its first ring that
// fuses onto a placed bond, if any. The rings of other systems (bridged,
// which are redrawn later, or joined at a spiro atom) are built as growth
// reaches them, away from all that is placed. Atoms growth never reaches
// keep their positions. A new bond whose widest gaps tie takes the first of
// them, or with `tie` above 0 another one (see
// geometry::preferred_bond_angle_among), so that a later run can draw a
// crowded component another way. Steered growth lets the largest branch of
// an atom continue its zigzag (so a chain with a branch on every atom runs
// straight), zigzags off a ring atom to the side with more room, and builds
// a new ring that would land within half a bond of a placed atom along the
// bond it hangs on, or turned off it, where it lands clear of them (or least
// close). Fanned growth also fans the rings of an atom that carries two or
// more rings and a third branch (geminal diaryl, triaryl) apart: each is
// built along its bond, and with four neighbours one ring goes straight on
// from the placed one and the next across it, on the side with more room.
Grown grow(Molecule& m, const std::vector<AtomId>& atoms, std::size_t tie = 0, Steering steering = Steering::None);

// ---- Polish -------------------------------------------------------------

// Lays one whole connected component out (growth, bridged systems) and
// polishes it: crowded side groups spun about their hub, collision relief,
// crowded terminal atoms re-aimed, three-neighbour centres with terminal
// atoms evened, and the drawing moved back onto its old centroid. `clash`
// is built from the same list. Returns the number of atoms that moved.
std::size_t clean_up_component(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash);
// What the layout runs of one component share: the bridged systems drawn so
// far (bridged.h) and the most widest gaps that tied for one new bond in
// growth.
struct Runs {
  bridged::Redrawn redrawn;
  std::size_t ties = 0;
  // How growth places atoms, and whether some atom carries rings that
  // fanned growth fans apart.
  Steering steering = Steering::None;
  bool fans = false;
};
// The same with the molecule's rings already perceived, optionally what
// earlier runs of this component left (which it extends), and the choice
// among tied gaps growth makes (see grow).
std::size_t clean_up_component(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash,
                               std::span<const Ring> rings, Runs* runs = nullptr, std::size_t tie = 0);

// The groups of listed atoms hanging off a hub: one breadth-first walk per
// neighbour not reached by an earlier walk, never through the hub.
std::vector<std::vector<AtomId>> sides_around(const Molecule& m, const std::vector<AtomId>& atoms, AtomId hub);
// Turns the live listed atoms about a pivot by `degrees` (drawing frame:
// positive turns clockwise on screen).
void spin(Molecule& m, std::span<const AtomId> atoms, Point pivot, double degrees);
// For components of 6 to 150 atoms that clash: turns the smallest side (3 or
// more atoms) of each hub with four or more bonds in 15-degree steps and
// leaves it at the angle that lowers the clash score most.
void spin_sides(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash);
// Moves each crowded terminal atom to the direction around its neighbour
// with the most room, when that gains at least a tenth of a bond.
void aim_terminals(Molecule& m, const std::vector<AtomId>& atoms, std::span<const Ring> rings);
// Spreads the bonds of three-neighbour atoms that carry two or three terminal
// atoms 120 degrees apart, unless that makes the drawing worse.
void even_trigonal(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash);

// ---- Repair -------------------------------------------------------------

// Unbonded atoms closer than this (0.3 bond) read as drawn on top of each
// other.
inline constexpr double kApart = 0.3 * geometry::kBond;

// The faults a drawing is judged by, each kind counted on its own:
// unbonded atoms closer than kApart, crossing bonds, atoms sitting on a bond
// they are not part of (geometry::lies_on_bond) and rings drawn over rings
// (Clash::overlaps). A finishing step keeps a move only when no kind grows;
// of whole drawings of a component, the one with the fewest faults stays.
struct Faults {
  std::size_t close = 0;
  std::size_t crossings = 0;
  std::size_t on_bonds = 0;
  std::size_t overlaps = 0;
  std::size_t total() const { return close + crossings + on_bonds + overlaps; }
  // Whether some kind is more common here than in `before`.
  bool grows_from(const Faults& before) const {
    return close > before.close || crossings > before.crossings || on_bonds > before.on_bonds ||
           overlaps > before.overlaps;
  }
};

// What repair lowers, by weight: unbonded atoms closer than half a bond
// (those closer than a quarter counted again), crossing bonds and atoms
// sitting on bonds; with the counts of the faults that are not among them.
struct Defects {
  std::size_t close = 0;
  std::size_t touching = 0;
  std::size_t crossings = 0;
  std::size_t on_bonds = 0;
  std::size_t too_close = 0;  // unbonded pairs closer than kApart
  std::size_t overlaps = 0;   // rings drawn over rings
  std::size_t weight() const { return close + 2 * touching + 2 * crossings + 3 * on_bonds; }
  Faults faults() const { return {too_close, crossings, on_bonds, overlaps}; }
};

// With a collector, the atoms of every defect are appended (those of rings
// drawn over rings are not).
Defects defects_of(const Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash,
                   std::vector<AtomId>* collector);
Faults faults_of(const Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash);
// Where the drawing has defects, tries the moves of the relief on every
// acyclic bond whose smaller side holds a defect's atom: the side mirrored
// across the bond, spun about its pivot by 120, 240 or 180 degrees, or
// turned to point away from the pivot's other bonds (a substituent out of
// a cage). Keeps the best move only when it lowers the defects' weight,
// round after round, within a fixed amount of work; a repair that so ends
// with more faults of some kind than it began with is done again, keeping
// a move only when it adds no kind of fault. Sides are never
// mirrored across a kept bond nor spun about an atom of one. A drawing
// without defects is left untouched. Returns the number of moves kept.
// A repair never ends with more atoms on top of each other, nor with a pair
// closer than kApart that is closer than the closest pair it began with.
// With `left`, the defects the drawing ends with are written there.
std::size_t repair(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, const KeepList& keep,
                   Defects* left = nullptr);
// Where two unbonded atoms lie closer than kApart, turns the smaller side of
// an acyclic bond between them about its pivot (by a multiple of 30
// degrees) or mirrors it across the bond, to where the atoms of the two
// sides keep farthest apart (up to half a bond), then with the fewest
// defects between the sides, then the smallest move. A move is kept only
// when every pair across the sides ends farther apart than the pair it
// mends, so the closest pair never comes closer, and, with `judge_faults`,
// when no kind of fault grows. Nearest pairs first, round after round,
// within a fixed amount of work; pairs no acyclic bond separates (inside one
// ring system) stay, and so does a drawing with more such pairs than 24 (a
// long chain folded onto itself). In a component of more than 150 atoms
// only sides of up to 32 atoms are turned. Sides are never mirrored across
// a kept bond nor turned about an atom of one. Returns the number of moves
// kept.
std::size_t separate(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, const KeepList& keep,
                     bool judge_faults = true);

// ---- Driver -------------------------------------------------------------

// Lays out every component of the molecule in place, retrying small
// components while that lowers their clash score, and keeps the double-bond
// configurations and wedged centres its drawing showed before. Never fails.
void clean_up(Molecule& m);

// The (x, y) of each listed atom in list order; (NaN, NaN) for a removed one.
std::vector<Point> positions_of(const Molecule& m, std::span<const AtomId> atoms);
// Turns each exocyclic bond more than 35 degrees off the outer bisector of
// its ring angle onto it, unless that raises the clash score (a bond more
// than 150 degrees off is turned even then) or, with `judge_faults`, adds a
// fault of any kind. Atoms of bridged systems stay.
void align_exocyclic(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash);
void align_exocyclic(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, std::span<const Ring> rings,
                     bool judge_faults = true);
// Puts the three terminal atoms of each unmarked four-neighbour centre at
// 90, 180 and 270 degrees from its fourth bond, unless that raises the clash
// score or, with `judge_faults`, adds a fault of any kind.
void regular_crosses(Molecule& m, const std::vector<AtomId>& atoms, const Clash& clash, bool judge_faults = true);

}  // namespace kelvane::cleanup
