// Cahn-Ingold-Prelog ranking and descriptors: hierarchical digraphs of a
// centre's neighbours compared sphere by sphere under the sequence rules, the
// R/S/r/s descriptors of tetrahedral centres and the E/Z geometry of double
// bonds read from a drawing.
//
// The rules, in order: 1a atomic number (a duplicate atom of a ring with
// alternating bonds carries the mean over the atoms its double bond can move
// to, so every Kekule form ranks alike), 1b ring-closure duplicates of atoms
// nearer the root first, 2 mass (an atom without a mass number at the
// abundance-weighted mean of its element's mass numbers), 3 cis before
// trans, 4a chiral before pseudoasymmetric before none, 4b like before
// unlike, 4c r before s, 5 R before S. A double bond from a hypervalent P or
// S to O, S, Se, Te or N is ranked as the single bond of its
// charge-separated form. Digraphs are compared sphere by sphere and grown
// only as deep as a decision needs; the per-thread node cap alone bounds
// them.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "chem/rings.h"
#include "model/molecule.h"

namespace kelvane::cip {

// Bit 0 is the parity of the neighbours in descending priority; bit 1 marks a
// pseudoasymmetric centre (written r, s).
enum class Handedness : std::uint8_t { R = 0, S = 1, PseudoR = 2, PseudoS = 3 };
// Trans is E, Cis is Z.
enum class Geometry : std::uint8_t { Trans = 0, Cis = 1 };

// An auxiliary descriptor of a digraph node: none, a handedness or a
// geometry. A pseudo geometry (seqCis, seqTrans) is one whose reference at
// one end was chosen by R before S alone: it follows that end's handedness,
// so it ranks among the handedness rules (seqCis with R, seqTrans with S)
// rather than by cis before trans.
struct Descriptor {
  enum class Kind : std::uint8_t { None = 0, Handedness = 1, Geometry = 2, PseudoGeometry = 3 };
  Kind kind = Kind::None;
  std::uint8_t value = 0;

  bool has_value() const { return kind != Kind::None; }
  std::optional<Handedness> handedness() const {
    if (kind != Kind::Handedness) return std::nullopt;
    return static_cast<Handedness>(value);
  }
  std::optional<Geometry> geometry() const {
    if (kind != Kind::Geometry) return std::nullopt;
    return static_cast<Geometry>(value);
  }
  std::optional<Geometry> pseudo_geometry() const {
    if (kind != Kind::PseudoGeometry) return std::nullopt;
    return static_cast<Geometry>(value);
  }
  static Descriptor of(Handedness h) { return {Kind::Handedness, static_cast<std::uint8_t>(h)}; }
  static Descriptor of(Geometry g, bool pseudo = false) {
    return {pseudo ? Kind::PseudoGeometry : Kind::Geometry, static_cast<std::uint8_t>(g)};
  }
  friend bool operator==(const Descriptor&, const Descriptor&) = default;
};

// A centre's neighbours in descending priority, or a tie that nothing in the
// digraphs could break, or a tie that a capped or pending digraph may hide.
struct Ranking {
  enum class Kind : std::uint8_t { Ranked = 0, Tie = 1, Undecided = 2 };
  Kind kind = Kind::Tie;
  std::vector<AtomId> order;  // Ranked only

  static Ranking ranked(std::vector<AtomId> order) { return {Kind::Ranked, std::move(order)}; }
  static Ranking tie() { return {Kind::Tie, {}}; }
  static Ranking undecided() { return {Kind::Undecided, {}}; }
  bool is_ranked() const { return kind == Kind::Ranked; }
  friend bool operator==(const Ranking&, const Ranking&) = default;
};

// Provisional descriptors of a molecule, derived from a ranking by
// constitution. A determined double bond is entered under both its atoms.
struct Aux {
  std::map<AtomId, Handedness> handedness;
  std::map<AtomId, Geometry> geometry;
  std::map<AtomId, Ranking> ranking;

  // The handedness if any, else the geometry, else none.
  Descriptor at(AtomId atom) const;
  bool empty() const { return handedness.empty() && geometry.empty() && ranking.empty(); }
};

// ---- Node cap ------------------------------------------------------------

inline constexpr std::uint32_t kDefaultNodeCap = 20000;

// The per-thread bound on the nodes of one digraph.
std::uint32_t node_cap();

// Sets the per-thread node cap for its lifetime and restores the previous
// value however the scope is left.
class NodeCapGuard {
 public:
  explicit NodeCapGuard(std::uint32_t cap);
  ~NodeCapGuard();
  NodeCapGuard(const NodeCapGuard&) = delete;
  NodeCapGuard& operator=(const NodeCapGuard&) = delete;

 private:
  std::uint32_t previous_;
};

// ---- Digraphs ----------------------------------------------------------------

// Scale of the atomic-number key: a mean over up to six atoms stays whole.
inline constexpr std::uint32_t kAtomicScale = 60;
// Scale of the mass key (ten-thousandths of a mass unit).
inline constexpr std::uint32_t kMassScale = 10000;

// One node of a hierarchical digraph; children are kept highest priority first.
struct Node {
  std::vector<Node> children;
  Descriptor aux;
  std::uint32_t atomic_number = 0;  // rule 1a key: Z times kAtomicScale
  std::uint32_t mass = 0;           // rule 2 key: mass times kMassScale
  // Rule 1b: for a ring-closure duplicate, the distance from the root of the
  // node it duplicates; for any other node (multiple-bond duplicates
  // included) its own distance. Smaller ranks higher.
  std::uint32_t distance = 0;
  bool stereo_below = false;
};

// The digraph of one neighbour of a centre.
struct Branch {
  Node node;
  bool capped = false;   // cut by the node cap, or met an aromatic bond
  bool pending = false;  // holds a stereo element the auxiliary set does not resolve
};

// Sequence-rule codes of a decision.
inline constexpr std::uint8_t kRuleConstitution = 0;  // rules 1a, 1b and 2
inline constexpr std::uint8_t kRuleGeometry = 1;      // rule 3
inline constexpr std::uint8_t kRuleLikeUnlike = 2;    // rule 4b
inline constexpr std::uint8_t kRuleHandedness = 3;    // rule 5: R before S
inline constexpr std::uint8_t kRuleNone = 4;
inline constexpr std::uint8_t kRuleChirality = 5;     // rule 4a
inline constexpr std::uint8_t kRulePseudo = 6;        // rule 4c: r before s

struct Comparison {
  std::strong_ordering order = std::strong_ordering::equal;  // less: a ranks higher
  std::uint8_t rule = kRuleNone;
};

Comparison cmp_full(const Node& a, const Node& b);
// The first handedness met breadth-first (r read as R, s as S).
std::optional<Handedness> reference_of(const Node& node);

// A key maps a node to a small number; 0 means "nothing".
using NodeKey = std::uint32_t (*)(const Node&);
// Sphere-by-sphere comparison under one key (larger key ranks higher).
std::strong_ordering compare_on(const Node& a, const Node& b, NodeKey key);

// Per-slot facts every digraph of one molecule reads, looked up once.
struct Lookup {
  std::vector<std::uint8_t> hydrogens;   // implicit hydrogens per atom slot
  std::vector<std::uint8_t> ring_bond;   // per bond slot: lies in some ring
  // Per bond slot, for double bonds: the size of the smallest ring holding
  // both ends (0 when none).
  std::vector<std::uint32_t> smallest_ring;
  std::vector<Descriptor> descriptors;   // Aux::at per atom slot
  std::vector<std::uint32_t> atomic_key;  // per atom slot, rule 1a
  std::vector<std::uint32_t> mass_key;    // per atom slot, rule 2
  // Per atom slot, for an atom whose double bond can move around its ring:
  // the keys of the duplicate that bond gives it (0 for other atoms).
  std::vector<std::uint32_t> shared_atomic_key;
  std::vector<std::uint32_t> shared_mass_key;
  // Per bond slot: a double bond ranked as the single bond of its
  // charge-separated form (P=O, S=O and the like).
  std::vector<std::uint8_t> separated;

  static Lookup build(const Molecule& m, const std::vector<Ring>& rings, const Aux& aux);
};

// The state of building one branch.
struct Grower {
  const Molecule& molecule;
  const std::vector<Ring>& rings;
  const Aux& aux;
  const Lookup& lookup;
  AtomId centre;
  std::size_t count = 0;
  bool capped = false;
  bool pending = false;

  Node grow(AtomId atom, AtomId parent, std::vector<AtomId>& path, unsigned depth);
};

Ranking rank_full(const Molecule& m, const std::vector<Ring>& rings, const Aux& aux, AtomId centre,
                  const std::vector<AtomId>& neighbors);
// The same with the per-slot facts (rings, hydrogens, auxiliary descriptors)
// already looked up, for many rankings of one molecule against one set. The
// digraphs grow sphere by sphere only until the order is settled or two of
// them end equal; a tie is undecided when one of the pair is pending or met
// an aromatic bond, and an order the node cap cut short is the best the
// deepest whole round gives.
Ranking rank_with(const Molecule& m, const Lookup& lookup, AtomId centre, const std::vector<AtomId>& neighbors);

// A flat digraph that can be viewed from any of its nodes.
struct Tree {
  std::vector<AtomId> atoms;  // an implicit hydrogen stands under its carrier
  std::vector<std::uint32_t> atomic_numbers;  // rule 1a keys
  std::vector<std::uint32_t> masses;          // rule 2 keys
  std::vector<bool> duplicate;  // duplicate or implicit-hydrogen node
  std::vector<bool> implied;    // multiple-bond duplicate or implicit hydrogen
  std::vector<unsigned> depths;
  // Rule 1b: the depth of the node a ring-closure duplicate stands for, else
  // the node's own.
  std::vector<unsigned> distances;
  std::vector<std::vector<std::size_t>> adjacency;
  bool capped = false;
  // Growth settings: the per-slot facts looked up beforehand (none: looked up
  // on the first growth, without rings), and whether growth may stop once
  // capped.
  const Lookup* lookup = nullptr;
  bool stop_when_capped = false;

  // A node with the atom's own keys; `distance` defaults to `depth`.
  std::size_t push(AtomId atom, std::uint32_t atomic_number, std::uint32_t mass, bool is_duplicate,
                   bool is_implied, unsigned depth, bool link, std::size_t parent,
                   std::optional<unsigned> distance = std::nullopt);
  void grow(const Molecule& m, AtomId atom, AtomId parent_atom, std::size_t parent_index, std::vector<AtomId>& path);

  // Per node: its in-tree descriptor (a handedness or a geometry), or none.
  using Labels = std::vector<Descriptor>;
  Node view(std::size_t node, std::size_t from, const Labels& labels, const Aux& aux) const;

  struct Label {
    bool tie = false;
    std::optional<Handedness> handedness;  // when decided
  };
  Label label(const Molecule& m, std::size_t node, const Labels& labels, const Aux& aux) const;

  std::size_t size() const { return atoms.size(); }

 private:
  std::optional<Lookup> own_lookup_;
};

// Results of `strict` beyond a handedness (0-3).
inline constexpr std::uint8_t kStrictNone = 4;       // no descriptor can be drawn
inline constexpr std::uint8_t kStrictTie = 5;        // a true tie
inline constexpr std::uint8_t kStrictUnranked = 6;   // an unlabelled nested centre, a capped tree, a stale centre

// Labels a tied centre inside one re-rootable digraph, nested centres first.
std::uint8_t strict(const Molecule& m, const Aux& aux, AtomId centre);
// The same with the per-slot facts (rings above all) already looked up, for
// many centres of one molecule; `lookup` holds no descriptors (built with an
// empty Aux), so that its ranking is one by constitution.
std::uint8_t strict_with(const Molecule& m, const Lookup& lookup, const Aux& aux, AtomId centre);

// ---- Descriptors -------------------------------------------------------------

struct BondGeometry {
  AtomId first{};
  AtomId second{};
  Geometry geometry = Geometry::Trans;
  // The reference at one end was chosen by R before S alone, so the
  // geometry's name follows the handedness of that end (written e or z).
  bool pseudo = false;
  friend bool operator==(const BondGeometry&, const BondGeometry&) = default;
};

// Descriptors of every tetrahedral centre the drawing determines, in slot order.
std::vector<std::pair<AtomId, Handedness>> descriptors(const Molecule& m);
// Geometry of every determined double bond not marked Wavy, in bond slot order.
std::vector<BondGeometry> geometries(const Molecule& m);

Aux auxiliary(const Molecule& m, const std::vector<Ring>& rings);
// Ranks against the molecule's own auxiliary descriptors.
Ranking rank(const Molecule& m, AtomId centre, const std::vector<AtomId>& neighbors);
// 0 Trans, 1 Cis, 2 none.
std::uint8_t geometry_with(const Molecule& m, const std::vector<Ring>& rings, const Aux& aux, AtomId a, AtomId b);
std::optional<Handedness> descriptor_with(const Molecule& m, const Aux& aux, AtomId atom);

// A stereocentre candidate: at most one implicit hydrogen, four substituents,
// neither resonance-tied nor carrying two plain hydrogens.
bool stereocentre_candidate(const Molecule& m, AtomId atom);
bool nested_candidate(const Molecule& m, AtomId atom);
bool resonance_tied(const Molecule& m, AtomId atom);
bool two_hydrogens(const Molecule& m, AtomId atom, unsigned implicit_count);

}  // namespace kelvane::cip
