#include "space/orders.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "model/element.h"

namespace kelvane::formats::coords3d {

namespace {

constexpr std::uint64_t kNodeCap = 3'000'000;
constexpr std::size_t kMaxSolutions = 12;
// Budgets of charged forms tried at least; larger ones are tried while some
// atom could still take a charged form and the node cap allows.
constexpr std::uint32_t kBaseBudget = 6;
constexpr std::size_t kNoBond = static_cast<std::size_t>(-1);

constexpr std::string_view kNoHydrogen =
    "The file has no hydrogen atoms, so its bond orders cannot be told from the coordinates. Every bond is drawn "
    "single and no hydrogens are added: set the double bonds yourself.";
constexpr std::string_view kLoneAtom =
    "An atom with no bonds needs some, so the bond orders were not worked out. Every bond is drawn single.";
constexpr std::string_view kTooLarge =
    "The structure is too large to settle its bond orders from the coordinates. Every bond is drawn single.";
constexpr std::string_view kNoArrangement =
    "No arrangement of single, double and triple bonds fits these atoms with the hydrogens the file gives, so the "
    "bond orders were not worked out. Every bond is drawn single: check for a missing hydrogen or a radical.";
constexpr std::string_view kNoArrangementWithCharge =
    "No arrangement of single, double and triple bonds fits these atoms with the hydrogens the file gives and a "
    "total charge of {}, so the bond orders were not worked out. Every bond is drawn single: check for a missing "
    "hydrogen, a radical or the charge, which an XYZ comment line states as charge=-1.";

// ---- Valence states ----------------------------------------------------------

bool is_one_of(std::uint8_t z, std::initializer_list<std::uint8_t> set) {
  return std::find(set.begin(), set.end(), z) != set.end();
}

// (0, v - d, 0) per standard valence v >= d; a plain state for metals and
// elements without a standard valence.
std::vector<Cand> default_rule(std::uint8_t z, std::size_t d) {
  const Element e(z);
  if (e.valences().empty() || e.is_metal()) return {Cand{0, 0, 0}};
  std::vector<Cand> out;
  for (const std::uint8_t v : e.valences())
    if (v >= d) out.push_back(Cand{0, static_cast<std::uint8_t>(v - d), 0});
  return out;
}

std::vector<Cand> table_entry(std::uint8_t z, std::size_t d) {
  switch (z) {
    case 1: return {{0, 0, 0}};
    case 5:
      if (d <= 3) return {{0, static_cast<std::uint8_t>(3 - d), 0}};
      if (d == 4) return {{0, 0, -1}};
      return {};
    case 6:
      switch (d) {
        case 0: return {{0, 0, 0}};
        case 1: return {{0, 3, 0}, {1, 2, -1}};
        case 2: return {{0, 2, 0}};
        case 3: return {{0, 1, 0}};
        default: return {{0, 0, 0}};
      }
    case 7:
      switch (d) {
        case 0: return {{0, 0, 0}};
        case 1: return {{0, 2, 0}, {1, 1, -1}};
        case 2: return {{0, 1, 0}, {1, 0, -1}, {1, 2, 1}};
        case 3: return {{0, 0, 0}, {1, 1, 1}};
        case 4: return {{0, 0, 1}};
        default: return {};
      }
    case 8:
      switch (d) {
        case 0: return {{0, 0, 0}};
        case 1: return {{0, 1, 0}, {1, 0, -1}, {1, 2, 1}};
        case 2: return {{0, 0, 0}, {1, 1, 1}};
        case 3: return {{0, 0, 1}};
        default: return {};
      }
    default: break;
  }
  if (d == 0 && is_one_of(z, {3, 11, 19, 37, 55})) return {{0, 0, 1}};
  if (d == 0 && is_one_of(z, {4, 12, 20, 38, 56})) return {{0, 0, 2}};
  if (is_one_of(z, {9, 17, 35, 53})) {
    if (d == 0) return {{0, 0, -1}};
    if (d == 1) return {{0, 0, 0}};
  }
  std::vector<Cand> out = default_rule(z, d);
  if (is_one_of(z, {15, 33}) && d == 4) out.push_back({1, 0, 1});
  if (is_one_of(z, {16, 34}) && d == 1) out.push_back({1, 0, -1});
  if (is_one_of(z, {16, 34}) && d == 3) out.push_back({1, 0, 1});
  return out;
}

// The charged state of a carbon with three bonds that carries a stated
// total's sign, a carbocation (the tert-butyl and benzyl cations, tropylium)
// or a carbanion (cyclopentadienide): tried only when the total fits no
// reading without it. A state is known by its extra, so the two cannot both
// be on offer.
void add_carbon_ion(std::vector<Cand>& list, std::uint8_t z, std::size_t d, std::int32_t total) {
  if (z != 6 || d != 3 || total == 0) return;
  list.push_back({1, 0, static_cast<std::int8_t>(total > 0 ? 1 : -1)});
}

// A donor bonded to metals may give them its lone pairs: in those states
// some of its bonds to the metals are dative and take none of its valence,
// so a pyridine, an ammine, a phosphine or a bridging chloride on a metal
// reads as the free ligand does, uncharged. Where a dative state needs the
// same extra as one of the table, the one with fewer charges stays (an
// uncharged state before a charged one).
void add_dative_states(std::vector<Cand>& list, std::uint8_t z, std::size_t d, std::size_t metals) {
  if (!is_one_of(z, {7, 8, 9, 15, 16, 17, 33, 34, 35, 53})) return;
  auto rank = [](const Cand& c) { return std::pair(c.kind, std::abs(c.charge)); };
  for (std::size_t dative = 1; dative <= metals && dative <= d; ++dative)
    for (const Cand& c : table_entry(z, d - dative)) {
      const auto same = std::find_if(list.begin(), list.end(), [&](const Cand& o) { return o.extra == c.extra; });
      if (same == list.end())
        list.push_back(c);
      else if (rank(c) < rank(*same))
        *same = c;
    }
}

// The states of `candidates`, with `carbon_ion` the sign of the total a
// carbon may carry (0 for none) and `metals` the atom's metal neighbours.
std::vector<Cand> states(std::uint8_t element, std::size_t degree, std::optional<std::int8_t> stated_charge,
                         std::int32_t carbon_ion, std::size_t metals) {
  std::vector<Cand> list = table_entry(element, degree);
  add_carbon_ion(list, element, degree, carbon_ion);
  add_dative_states(list, element, degree, metals);
  // A bond adds at most two units.
  std::erase_if(list, [&](const Cand& c) { return c.extra > 2 * degree; });
  if (!stated_charge) return list;
  std::vector<Cand> fixed;
  for (const Cand& c : list)
    if (c.charge == *stated_charge) fixed.push_back(Cand{0, c.extra, c.charge});
  if (fixed.empty()) fixed.push_back(Cand{0, 0, *stated_charge});
  return fixed;
}

// ---- Fingerprint ---------------------------------------------------------------

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-1-3 with both keys 0.
std::uint64_t siphash13(const std::vector<std::uint8_t>& data) {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL, v3 = 0x7465646279746573ULL;
  auto round = [&] {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  };
  const std::size_t n = data.size();
  const std::size_t whole = n - n % 8;
  for (std::size_t k = 0; k < whole; k += 8) {
    std::uint64_t m = 0;
    for (int b = 0; b < 8; ++b) m |= static_cast<std::uint64_t>(data[k + b]) << (8 * b);
    v3 ^= m;
    round();
    v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
  for (std::size_t k = whole; k < n; ++k) last |= static_cast<std::uint64_t>(data[k]) << (8 * (k - whole));
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int b = 0; b < 8; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
}

// ---- Search ----------------------------------------------------------------------

struct Solution {
  std::vector<std::uint8_t> atom_extras;
  std::vector<std::uint8_t> bond_extras;
};

// Decides the bonds one at a time in breadth-first order; an atom is held to
// its list of states as soon as its last bond is decided.
struct Solver {
  const std::vector<std::vector<Cand>>& cands;
  const std::vector<BondPair>& bonds;
  std::vector<std::uint8_t> max_bond;  // per bond
  std::vector<std::size_t> order;      // bonds in the order they are decided
  std::vector<std::size_t> last;       // per atom: position in `order` of its last bond
  std::vector<std::uint8_t> extra;     // per atom, received so far
  std::vector<std::int32_t> capacity;  // per atom: sum of max_bond over undecided bonds
  std::vector<std::uint8_t> bond_extra;
  std::vector<std::uint8_t> largest, smallest;  // per atom: extremes of its list
  // Per atom: the smallest extra of its uncharged states (kind 0), its
  // lowest valence; 255 when it has none.
  std::vector<std::uint8_t> lowest;
  std::uint32_t budget = 0;
  std::uint32_t used = 0;
  // Atoms allowed above their lowest valence, when limited.
  std::optional<std::uint32_t> raised_budget;
  std::uint32_t raised_used = 0;
  // Without a stated total: readings of a larger size are not kept.
  std::optional<std::int64_t> total_limit;
  std::uint64_t nodes = 0;
  bool capped = false;
  std::optional<std::int32_t> stated;
  std::int64_t smallest_total = 0;  // of the stored readings, without a stated total
  std::vector<Solution> solutions;

  Solver(const std::vector<std::vector<Cand>>& c, const std::vector<BondPair>& b) : cands(c), bonds(b) {}

  const Cand* cand_for(std::size_t atom, std::uint8_t e) const {
    for (const Cand& c : cands[atom])
      if (c.extra == e) return &c;
    return nullptr;
  }
  std::uint8_t max_ex(std::size_t atom) const { return largest[atom]; }
  // An uncharged state above the atom's lowest valence (C=S=C in place of
  // the sulfur of a thiophene).
  bool raised(std::size_t atom, const Cand& c) const { return c.kind == 0 && c.extra > lowest[atom]; }
  // Without a stated total a later reading may still have a smaller total
  // than those stored, so only readings of total 0 end the search early.
  bool done() const {
    return capped || (solutions.size() >= kMaxSolutions && (stated || smallest_total == 0));
  }

  // Steps taken on arriving at a depth; true when bonds remain to decide.
  bool enter(std::size_t depth) {
    if (done()) return false;
    if (++nodes > kNodeCap) {
      capped = true;
      return false;
    }
    if (depth == order.size()) {
      complete();
      return false;
    }
    return true;
  }

  void complete() {
    // Bond placements that give every atom the same state are one reading
    // (and have the same total charge).
    for (const Solution& s : solutions)
      if (s.atom_extras == extra) return;
    std::int64_t sum = 0;
    for (std::size_t a = 0; a < extra.size(); ++a)
      if (const Cand* c = cand_for(a, extra[a])) sum += c->charge;
    if (stated) {
      if (sum != *stated) return;
    } else {
      // Only readings of the smallest total charge are chosen from, so only
      // they are kept: otherwise the first readings found could fill every
      // slot with a larger total (three nitro groups give 27 readings, the
      // first of them with uncharged nitrogens) and end the search before
      // the right one is found.
      const std::int64_t size = sum < 0 ? -sum : sum;
      if (total_limit && size > *total_limit) return;
      if (!solutions.empty() && size > smallest_total) return;
      if (!solutions.empty() && size < smallest_total) solutions.clear();
      smallest_total = size;
    }
    if (solutions.size() < kMaxSolutions) solutions.push_back({extra, bond_extra});
  }

  void place(std::size_t bond, std::uint8_t i, int sign) {
    const auto [a, b] = bonds[bond];
    const std::int32_t m = max_bond[bond];
    extra[a] = static_cast<std::uint8_t>(extra[a] + sign * i);
    extra[b] = static_cast<std::uint8_t>(extra[b] + sign * i);
    capacity[a] -= sign * m;
    capacity[b] -= sign * m;
    bond_extra[bond] = sign > 0 ? i : 0;
  }

  struct Counted {
    std::uint32_t charged = 0;
    std::uint32_t raised = 0;
  };

  // The charged forms and raised states the bond's atoms take when it
  // completes them, or none when one of them can no longer reach a state.
  std::optional<Counted> check(std::size_t depth, std::size_t a, std::size_t b) const {
    Counted counted;
    for (const std::size_t atom : {a, b}) {
      if (last[atom] != depth) continue;
      const Cand* c = cand_for(atom, extra[atom]);
      if (!c) return std::nullopt;
      counted.charged += c->kind;
      counted.raised += raised(atom, *c) ? 1 : 0;
    }
    for (const std::size_t atom : {a, b})
      if (!cands[atom].empty() && extra[atom] + capacity[atom] < smallest[atom]) return std::nullopt;
    return counted;
  }

  bool within(const Counted& c) const {
    return used + c.charged <= budget && (!raised_budget || raised_used + c.raised <= *raised_budget);
  }
  void take(const Counted& c) {
    used += c.charged;
    raised_used += c.raised;
  }
  void give_back(const Counted& c) {
    used -= c.charged;
    raised_used -= c.raised;
  }

  // The depth-first search from the first bond, on an explicit stack: a
  // structure may have thousands of bonds.
  void go() {
    struct Frame {
      std::size_t depth = 0;
      std::uint8_t i = 0;
      Counted counted;
      bool open = false;  // value i is placed and its subtree is being searched
    };
    std::vector<Frame> stack;
    if (enter(0)) stack.push_back({});
    while (!stack.empty()) {
      const std::size_t top = stack.size() - 1;
      Frame f = stack[top];
      const std::size_t bond = order[f.depth];
      const auto [a, b] = bonds[bond];
      const std::uint8_t m = max_bond[bond];
      bool descend = false;
      if (f.open) {
        give_back(f.counted);
        place(bond, f.i, -1);
        f.open = false;
        if (done()) {
          stack.pop_back();
          continue;
        }
        ++f.i;
      }
      for (; f.i <= m; ++f.i) {
        if (max_ex(a) < extra[a] + f.i || max_ex(b) < extra[b] + f.i) break;
        place(bond, f.i, +1);
        const std::optional<Counted> counted = check(f.depth, a, b);
        if (counted && within(*counted)) {
          take(*counted);
          if (enter(f.depth + 1)) {
            f.counted = *counted;
            f.open = true;
            descend = true;
            break;
          }
          give_back(*counted);
        }
        place(bond, f.i, -1);
        if (done()) break;
      }
      if (descend) {
        stack[top] = f;
        stack.push_back({f.depth + 1, 0, {}, false});
      } else {
        stack.pop_back();
      }
    }
  }
};

OrderAssignment fall_back(const std::vector<Atom3>& atoms, std::size_t bond_count, std::string message) {
  OrderAssignment out;
  out.orders.assign(bond_count, 1);
  out.charges.reserve(atoms.size());
  for (const Atom3& a : atoms) out.charges.push_back(a.charge.value_or(0));
  out.outcome.kind = OrdersOutcome::Kind::FellBack;
  out.outcome.message = std::move(message);
  return out;
}

// Breadth first from each unreached atom in input order; records the position
// of each atom's last bond.
void decision_order(Solver& s, const std::vector<std::vector<std::size_t>>& bonds_of) {
  const std::size_t n = bonds_of.size();
  std::vector<char> reached(n, 0), taken(s.bonds.size(), 0);
  std::vector<std::size_t> queue;
  queue.reserve(n);
  for (std::size_t start = 0; start < n; ++start) {
    if (reached[start]) continue;
    reached[start] = 1;
    queue.assign(1, start);
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const std::size_t atom = queue[q];
      for (const std::size_t bond : bonds_of[atom]) {
        if (!taken[bond]) {
          taken[bond] = 1;
          s.order.push_back(bond);
        }
        const auto [a, b] = s.bonds[bond];
        const std::size_t other = a == atom ? b : a;
        if (!reached[other]) {
          reached[other] = 1;
          queue.push_back(other);
        }
      }
    }
  }
  s.last.assign(n, kNoBond);
  for (std::size_t pos = 0; pos < s.order.size(); ++pos) {
    const auto [a, b] = s.bonds[s.order[pos]];
    s.last[a] = pos;
    s.last[b] = pos;
  }
}

std::uint32_t raised_count(const Solver& s, const Solution& solution) {
  std::uint32_t n = 0;
  for (std::size_t a = 0; a < solution.atom_extras.size(); ++a)
    if (const Cand* c = s.cand_for(a, solution.atom_extras[a]); c && s.raised(a, *c)) ++n;
  return n;
}

std::uint32_t fewest_raised(const Solver& s, const std::vector<Solution>& readings) {
  std::uint32_t fewest = std::numeric_limits<std::uint32_t>::max();
  for (const Solution& sol : readings) fewest = std::min(fewest, raised_count(s, sol));
  return fewest;
}

// A lower bound on the raised atoms of every reading: atoms whose bonds to
// neighbours without other bonds (the oxygens of a sulfone) already carry
// more than their lowest valence allows. With no charged form left in the
// budget, those neighbours can only take their uncharged states.
std::uint32_t surely_raised(const Solver& s, const std::vector<std::vector<std::size_t>>& neighbors,
                            std::uint32_t forced) {
  const bool uncharged = s.budget == forced;
  std::uint32_t count = 0;
  for (std::size_t a = 0; a < neighbors.size(); ++a) {
    if (s.lowest[a] == 255 || s.largest[a] == s.lowest[a]) continue;
    unsigned least = 0;  // the extra the terminal neighbours hand over at the least
    for (const std::size_t n : neighbors[a]) {
      if (neighbors[n].size() != 1) continue;
      unsigned smallest = 255;
      for (const Cand& c : s.cands[n])
        if (!uncharged || c.kind == 0) smallest = std::min<unsigned>(smallest, c.extra);
      if (smallest != 255) least += smallest;
    }
    bool always = true;
    for (const Cand& c : s.cands[a])
      if (c.extra >= least && (uncharged ? c.kind == 0 && !s.raised(a, c) : !s.raised(a, c))) always = false;
    if (always) ++count;
  }
  return count;
}

// Where bond orders fit both, an atom stays at its lowest valence, as
// nitrogen and oxygen do: a thiophene is not C=S=C. Only the readings with
// the fewest raised atoms are kept. The first readings found may all hold a
// raised atom that others do without (the first of eight thiophenes read as
// C=S=C, only the later ones varied), so the search runs again allowing
// fewer, within the same budget of charged forms and total charge, until no
// reading can have fewer or the node cap is reached. The proven bound is
// tried first: it is most often met.
void keep_lowest_valences(Solver& s, const std::vector<std::vector<std::size_t>>& neighbors, std::uint32_t forced) {
  std::vector<Solution> best = s.solutions;
  std::uint32_t fewest = fewest_raised(s, best);
  std::uint32_t bound = fewest > 0 ? surely_raised(s, neighbors, forced) : 0;
  if (!s.stated) s.total_limit = s.smallest_total;
  std::uint32_t limit = bound;
  while (fewest > bound && !s.capped) {
    s.solutions.clear();
    s.raised_budget = limit;
    s.used = forced;
    s.raised_used = 0;
    s.go();
    if (s.solutions.empty()) {
      bound = limit + 1;
    } else {
      best = std::move(s.solutions);
      fewest = fewest_raised(s, best);
    }
    limit = fewest > 0 ? fewest - 1 : 0;
  }
  std::erase_if(best, [&](const Solution& sol) { return raised_count(s, sol) != fewest; });
  s.solutions = std::move(best);
}

std::vector<std::int8_t> charges_of(const Solver& s, const Solution& solution) {
  std::vector<std::int8_t> out(solution.atom_extras.size(), 0);
  for (std::size_t a = 0; a < out.size(); ++a)
    if (const Cand* c = s.cand_for(a, solution.atom_extras[a])) out[a] = c->charge;
  return out;
}

// The reading with multiple bonds on the shortest contacts (every stored
// reading has the stated, else the smallest, total charge); ambiguous atoms
// are those whose state differs in another reading that is no symmetric copy
// of it.
OrderAssignment select(const Solver& s, const std::vector<Atom3>& atoms,
                       const std::vector<std::vector<std::size_t>>& neighbors) {
  const std::vector<Solution>& readings = s.solutions;
  std::vector<std::vector<std::int8_t>> charges;
  for (const Solution& sol : readings) charges.push_back(charges_of(s, sol));

  std::size_t chosen = 0;
  double best = 0.0;
  for (std::size_t n = 0; n < readings.size(); ++n) {
    double score = -0.0;
    const Solution& sol = readings[n];
    for (std::size_t bond = 0; bond < s.bonds.size(); ++bond) {
      const auto [a, b] = s.bonds[bond];
      score += sol.bond_extras[bond] *
               (covalent_radius(atoms[a].element) + covalent_radius(atoms[b].element) - distance(atoms[a], atoms[b]));
    }
    // A later reading must score strictly higher: ties and scores that are
    // not numbers keep the earlier one.
    if (n == 0 || score > best) {
      chosen = n;
      best = score;
    }
  }

  OrderAssignment out;
  const Solution& pick = readings[chosen];
  for (const std::uint8_t e : pick.bond_extras) out.orders.push_back(static_cast<std::uint8_t>(e + 1));
  out.charges = charges[chosen];
  if (readings.size() > 1) {
    const auto print = reading_print(atoms, neighbors, pick.atom_extras, out.charges);
    std::vector<char> ambiguous(atoms.size(), 0);
    for (std::size_t k = 0; k < readings.size(); ++k) {
      if (k == chosen) continue;
      if (reading_print(atoms, neighbors, readings[k].atom_extras, charges[k]) == print) continue;
      for (std::size_t a = 0; a < atoms.size(); ++a)
        if (readings[k].atom_extras[a] != pick.atom_extras[a]) ambiguous[a] = 1;
    }
    for (std::size_t a = 0; a < atoms.size(); ++a)
      if (ambiguous[a]) out.outcome.atoms.push_back(a);
  }
  out.outcome.kind = out.outcome.atoms.empty() ? OrdersOutcome::Kind::Settled : OrdersOutcome::Kind::Ambiguous;
  return out;
}

}  // namespace

std::vector<Cand> candidates(std::uint8_t element, std::size_t degree, std::optional<std::int8_t> stated_charge) {
  return states(element, degree, stated_charge, /*carbon_ion=*/0, /*metals=*/0);
}

std::vector<std::uint64_t> reading_print(const std::vector<Atom3>& atoms,
                                         const std::vector<std::vector<std::size_t>>& neighbors,
                                         const std::vector<std::uint8_t>& extras,
                                         const std::vector<std::int8_t>& charges) {
  const std::size_t n = atoms.size();
  std::vector<std::uint64_t> labels(n), next(n);
  std::vector<std::uint8_t> bytes;
  for (std::size_t a = 0; a < n; ++a) {
    bytes.clear();
    bytes.push_back(atoms[a].element);
    put_u64(bytes, neighbors[a].size());
    bytes.push_back(extras[a]);
    bytes.push_back(static_cast<std::uint8_t>(charges[a]));
    labels[a] = siphash13(bytes);
  }
  std::vector<std::uint64_t> around;
  for (int pass = 0; pass < 4; ++pass) {
    for (std::size_t a = 0; a < n; ++a) {
      around.clear();
      for (const std::size_t b : neighbors[a]) around.push_back(labels[b]);
      std::sort(around.begin(), around.end());
      bytes.clear();
      put_u64(bytes, labels[a]);
      put_u64(bytes, around.size());
      for (const std::uint64_t l : around) put_u64(bytes, l);
      next[a] = siphash13(bytes);
    }
    labels.swap(next);
  }
  std::sort(labels.begin(), labels.end());
  return labels;
}

namespace {

// The search over the atoms' valence states, with a carbon ion of the sign
// of `carbon_ion` among them (0: none) and, with `dative`, the states of
// donors that give metals their lone pairs. `no_arrangement` is set when it
// ends without a reading before the node cap.
OrderAssignment settle(const std::vector<Atom3>& atoms, const std::vector<BondPair>& bonds,
                       const std::vector<std::vector<std::size_t>>& neighbors,
                       const std::vector<std::vector<std::size_t>>& bonds_of,
                       std::optional<std::int32_t> stated_total_charge, std::int32_t carbon_ion, bool dative,
                       bool& no_arrangement) {
  const std::size_t n = atoms.size();
  std::vector<std::vector<Cand>> cands(n);
  for (std::size_t a = 0; a < n; ++a) {
    const std::size_t metals = !dative ? 0
                                       : static_cast<std::size_t>(std::count_if(
                                             neighbors[a].begin(), neighbors[a].end(),
                                             [&](std::size_t b) { return Element(atoms[b].element).is_metal(); }));
    cands[a] = states(atoms[a].element, neighbors[a].size(), atoms[a].charge, carbon_ion, metals);
    if (cands[a].empty())
      return fall_back(atoms, bonds.size(),
                       fmt::format("{} has {} bonds, more than it can carry, so the bond orders were not worked out. "
                                   "Every bond is drawn single.",
                                   atom_name(atoms, a), neighbors[a].size()));
  }

  Solver s(cands, bonds);
  s.stated = stated_total_charge;
  s.largest.resize(n);
  s.smallest.resize(n);
  s.lowest.resize(n);
  std::uint32_t chargeable = 0;
  for (std::size_t a = 0; a < n; ++a) {
    std::uint8_t hi = 0, lo = 0;
    bool any_charged = false;
    for (std::size_t k = 0; k < cands[a].size(); ++k) {
      hi = k == 0 ? cands[a][k].extra : std::max(hi, cands[a][k].extra);
      lo = k == 0 ? cands[a][k].extra : std::min(lo, cands[a][k].extra);
      any_charged = any_charged || cands[a][k].kind == 1;
    }
    s.largest[a] = hi;
    s.smallest[a] = lo;
    s.lowest[a] = 255;
    for (const Cand& c : cands[a])
      if (c.kind == 0) s.lowest[a] = std::min(s.lowest[a], c.extra);
    chargeable += any_charged ? 1 : 0;
  }
  s.max_bond.resize(bonds.size());
  s.capacity.assign(n, 0);
  for (std::size_t k = 0; k < bonds.size(); ++k) {
    const auto [i, j] = bonds[k];
    s.max_bond[k] = std::min({s.max_ex(i), s.max_ex(j), std::uint8_t{2}});
    s.capacity[i] += s.max_bond[k];
    s.capacity[j] += s.max_bond[k];
  }
  decision_order(s, bonds_of);
  s.extra.assign(n, 0);
  s.bond_extra.assign(bonds.size(), 0);

  std::uint32_t forced = 0;
  for (std::size_t a = 0; a < n; ++a) {
    if (!bonds_of[a].empty()) continue;
    const Cand* c = s.cand_for(a, 0);
    if (!c) return fall_back(atoms, bonds.size(), std::string(kLoneAtom));
    forced += c->kind;
  }

  // The fewest charged forms first. Nodes are counted across budgets, so the
  // cap bounds the whole loop.
  const std::uint32_t upper = std::max(kBaseBudget, chargeable);
  for (std::uint32_t b = forced; b <= upper; ++b) {
    s.budget = b;
    s.used = forced;
    s.go();
    if (!s.solutions.empty() || s.capped) break;
  }
  if (s.solutions.empty()) {
    no_arrangement = !s.capped;
    return fall_back(atoms, bonds.size(), std::string(s.capped ? kTooLarge : kNoArrangement));
  }
  keep_lowest_valences(s, neighbors, forced);
  return select(s, atoms, neighbors);
}

// The carbons with three bonds that a reading charges: carbocations and
// carbanions, which only a stated total brings in.
std::vector<std::size_t> carbon_ions(const std::vector<Atom3>& atoms,
                                     const std::vector<std::vector<std::size_t>>& neighbors,
                                     const OrderAssignment& reading) {
  std::vector<std::size_t> out;
  for (std::size_t a = 0; a < atoms.size(); ++a)
    if (atoms[a].element == 6 && neighbors[a].size() == 3 && reading.charges[a] != 0) out.push_back(a);
  return out;
}

// A stated total that carbon ions give may be a mistaken statement: the
// carbon ions of `ions` are named when the atoms' own reading, the one
// without the statement, has fewer. That reading has none where the atoms
// read without carbon ions (acetone, stated as a dianion, is neutral), and
// else the fewest that the statement's sign allows: tropylium, the
// tert-butyl cation and cyclopentadienide need one, so a file that states
// their charge names none, while tropylium stated as a heptacation names
// its seven carbons.
void name_forced_carbons(OrderAssignment& ions, const OrderAssignment& own, const std::vector<Atom3>& atoms,
                         const std::vector<std::vector<std::size_t>>& neighbors) {
  if (own.outcome.kind == OrdersOutcome::Kind::FellBack) return;
  std::vector<std::size_t> charged = carbon_ions(atoms, neighbors, ions);
  if (charged.size() <= carbon_ions(atoms, neighbors, own).size()) return;
  ions.forced_carbons = std::move(charged);
  for (const std::int8_t c : own.charges) ions.total_without_statement += c;
}

}  // namespace

OrderAssignment assign_orders(const std::vector<Atom3>& atoms, const std::vector<BondPair>& bonds,
                              std::optional<std::int32_t> stated_total_charge, Unstated unstated) {
  const bool bonded_metal = std::any_of(bonds.begin(), bonds.end(), [&](const BondPair& b) {
    return Element(atoms[b.first].element).is_metal() || Element(atoms[b.second].element).is_metal();
  });
  if (!stated_total_charge && unstated == Unstated::NeutralFirst) {
    OrderAssignment neutral = assign_orders(atoms, bonds, 0);
    if (neutral.outcome.kind != OrdersOutcome::Kind::FellBack) return neutral;
    // Without a neutral reading the file's writer most likely left out an
    // ion's charge; a reading of some other total says which it took. Not
    // a metal complex's: its charge sits on the metal, which no reading of
    // its ligands' bonds places.
    if (bonded_metal) return neutral;
    OrderAssignment ion = assign_orders(atoms, bonds, std::nullopt);
    if (ion.outcome.kind == OrdersOutcome::Kind::FellBack) return neutral;
    std::int32_t total = 0;
    for (const std::int8_t c : ion.charges) total += c;
    ion.unstated_total = total;
    return ion;
  }
  const std::size_t n = atoms.size();
  const bool organic = std::any_of(atoms.begin(), atoms.end(), [](const Atom3& a) { return a.element >= 6 && a.element <= 8; });
  const bool hydrogen = std::any_of(atoms.begin(), atoms.end(), [](const Atom3& a) { return a.element == 1; });
  if (organic && !hydrogen) return fall_back(atoms, bonds.size(), std::string(kNoHydrogen));

  std::vector<std::vector<std::size_t>> neighbors(n), bonds_of(n);
  for (std::size_t k = 0; k < bonds.size(); ++k) {
    const auto [i, j] = bonds[k];
    neighbors[i].push_back(j);
    neighbors[j].push_back(i);
    bonds_of[i].push_back(k);
    bonds_of[j].push_back(k);
  }

  bool no_arrangement = false;
  OrderAssignment out = settle(atoms, bonds, neighbors, bonds_of, stated_total_charge, 0, false, no_arrangement);
  if (!no_arrangement || !stated_total_charge) return out;
  // A stated charge that the ligands of a metal do not give with their own
  // states (a pyridine's nitrogen on it would be a pyridinium) may be given
  // by donors that lend the metal their lone pairs.
  if (bonded_metal) {
    bool none = false;
    OrderAssignment lent = settle(atoms, bonds, neighbors, bonds_of, stated_total_charge, 0, true, none);
    if (lent.outcome.kind != OrdersOutcome::Kind::FellBack) return lent;
  }
  // Only a stated charge may sit on carbon: a structure read without one
  // keeps its reading, and one that reads without carbon ions reads the
  // same. Nor may the charge of a metal complex, which the bonds drawn
  // single to its metal do not place: carbons would take it in its ligands'
  // rings.
  if (*stated_total_charge != 0 && !bonded_metal) {
    bool none = false;
    OrderAssignment ions =
        settle(atoms, bonds, neighbors, bonds_of, stated_total_charge, *stated_total_charge, false, none);
    if (ions.outcome.kind != OrdersOutcome::Kind::FellBack) {
      // The atoms' own reading: without carbon ions where one fits, else
      // with the fewest of the statement's sign.
      OrderAssignment own = assign_orders(atoms, bonds, std::nullopt, Unstated::NeutralFirst);
      if (own.outcome.kind == OrdersOutcome::Kind::FellBack)
        own = settle(atoms, bonds, neighbors, bonds_of, std::nullopt, *stated_total_charge, false, none);
      name_forced_carbons(ions, own, atoms, neighbors);
      return ions;
    }
  }
  out.outcome.message = fmt::format(kNoArrangementWithCharge, *stated_total_charge);
  return out;
}

}  // namespace kelvane::formats::coords3d
