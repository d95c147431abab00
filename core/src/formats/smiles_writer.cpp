// SMILES writing: the spanning tree and ring-bond numbers of each component,
// atoms in the organic subset or in brackets, drawn double-bond geometry as
// '/' and '\', drawn centres as '@' and '@@', abbreviation labels written out
// as their groups, and the enhanced-stereo suffix.
#include "formats/smiles.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "chem/abbrev.h"
#include "chem/valence.h"
#include "stereo/stereo.h"
#include "text/text.h"

namespace kelvane::formats::smiles {

namespace {

thread_local std::vector<Emitted> emitted_atoms;

// Ring-bond numbers SMILES can write: 1 to 9 and %10 to %99.
constexpr std::uint8_t kLastRingNumber = 99;

// The organic subset: exactly the elements whose usual valences readers agree on.
bool organic_symbol(Element e) { return valence::agreed_valences(e); }

// The first atom of a SMILES piece is written in lower case (aromatic).
bool starts_lowercase(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '[') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  }
  return i < text.size() && text[i] >= 'a' && text[i] <= 'z';
}

void append_ring_number(std::string& out, std::uint8_t n) {
  if (n >= 10) out += '%';
  out += std::to_string(static_cast<int>(n));
}

using RingNumbers = std::array<std::uint8_t, kLastRingNumber + 1>;

// Copies a SMILES piece with every ring number n outside brackets written as
// map[n] (0 keeps it), and marks the numbers met in `seen`.
std::string map_ring_numbers(std::string_view piece, const RingNumbers& map, RingNumbers& seen) {
  std::string out;
  bool in_bracket = false;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    std::optional<std::uint8_t> n;
    if (in_bracket) {
      in_bracket = c != ']';
    } else if (c == '[') {
      in_bracket = true;
    } else if (c == '%' && i + 2 < piece.size() && piece[i + 1] >= '0' && piece[i + 1] <= '9' &&
               piece[i + 2] >= '0' && piece[i + 2] <= '9') {
      n = static_cast<std::uint8_t>((piece[i + 1] - '0') * 10 + (piece[i + 2] - '0'));
      i += 2;
    } else if (c >= '0' && c <= '9') {
      n = static_cast<std::uint8_t>(c - '0');
    }
    if (!n) {
      out += c;
      continue;
    }
    seen[*n] = 1;
    append_ring_number(out, map[*n] ? map[*n] : *n);
  }
  return out;
}

// How a labelled atom is written: its group, or "*".
struct LabelForm {
  bool star = false;  // written "*"
  std::string_view head, tail;
  std::uint32_t count = 1;
};

// One ring bond met at the atom being written.
struct Closure {
  std::uint8_t number = 0;
  BondId bond{};
  AtomId partner{};
};

struct Frame {
  AtomId atom{};
  std::size_t begin = 0, end = 0, next = 0;  // its children in `kids`
};

struct Writer {
  const Molecule& m;
  const Directions& directions;

  enum : std::uint8_t { kNone = 0, kTree = 1, kRing = 2 };
  std::vector<char> seen;               // per atom slot: in a component already
  std::vector<char> written;            // per atom slot
  std::vector<std::uint32_t> parent;    // per atom slot: union-find
  std::vector<std::uint8_t> kind;       // per bond slot
  std::vector<std::uint8_t> number;     // per bond slot: its ring number, 0 before it has one
  std::vector<char> opened;             // per bond slot
  std::array<bool, kLastRingNumber + 1> open{};
  bool numbers_on_opening = false;
  // The walk's own tree is in use: children are written smallest first.
  bool walked_tree = false;
  std::vector<std::uint32_t> below;  // per atom slot, with the walk's tree: atoms in its subtree
  std::vector<std::uint32_t> level;  // per atom slot, for the walk: distance from the far end
  std::unordered_map<std::string_view, std::uint32_t> counts;  // SMILES atoms per label

  std::vector<AtomId> atoms;
  std::vector<BondId> bonds;
  std::vector<Frame> stack;
  std::vector<AtomId> kids;
  std::vector<Closure> closures;
  std::vector<std::optional<AtomId>> around;
  std::string moved_head, moved_tail;  // a label's group with its ring numbers moved

  Writer(const Molecule& mol, const Directions& dirs)
      : m(mol),
        directions(dirs),
        seen(mol.atom_slots(), 0),
        written(mol.atom_slots(), 0),
        parent(mol.atom_slots(), 0),
        kind(mol.bond_slots(), kNone),
        number(mol.bond_slots(), 0),
        opened(mol.bond_slots(), 0) {}

  // Live bonds that SMILES writes: hydrogen bonds have no covalent form.
  const Bond* written_bond(BondId id) const {
    const Bond* b = m.bond(id);
    return b && b->order != BondOrder::Hydrogen ? b : nullptr;
  }

  std::size_t degree(AtomId a) const {
    std::size_t n = 0;
    for (BondId id : m.bonds_of(a))
      if (m.bond(id)) ++n;
    return n;
  }

  std::uint32_t count_of(std::string_view label, std::string_view head, std::string_view tail) {
    if (const auto it = counts.find(label); it != counts.end()) return it->second;
    std::string text = "*";
    text += head;
    text += tail;
    std::uint32_t n = 1;
    if (const auto r = read(text); r && r->atom_count() > 1) n = static_cast<std::uint32_t>(r->atom_count() - 1);
    counts.emplace(label, n);
    return n;
  }

  // How the atom's label is written; none for an atom without a label of
  // its own (a label naming the atom's own element is no abbreviation).
  std::optional<LabelForm> label_form(AtomId id) {
    const Atom& a = *m.atom(id);
    if (!a.label || a.label->empty()) return std::nullopt;
    if (const auto e = Element::from_symbol(*a.label); e && *e == a.element) return std::nullopt;
    LabelForm f;
    const auto x = degree(id) < 2 ? abbrev::expansion(*a.label) : std::nullopt;
    if (!x) {
      f.star = true;
      return f;
    }
    f.head = x->head;
    f.tail = x->tail;
    f.count = count_of(*a.label, x->head, x->tail);
    return f;
  }

  // The atom is aromatic, or its label's group starts with an aromatic atom.
  bool lowercase(AtomId id) {
    if (const auto f = label_form(id); f && !f->star) return starts_lowercase(f->head);
    return is_aromatic_atom(m, id);
  }

  // The atoms of the start atom's component, and its bonds.
  void gather(AtomId start) {
    atoms.clear();
    bonds.clear();
    seen[start.index] = 1;
    atoms.push_back(start);
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      const AtomId a = atoms[i];
      for (BondId id : m.bonds_of(a)) {
        const Bond* b = written_bond(id);
        if (!b) continue;
        const AtomId other = b->other(a);
        if (b->first == a) bonds.push_back(id);
        if (!seen[other.index] && m.is_live(other)) {
          seen[other.index] = 1;
          atoms.push_back(other);
        }
      }
    }
  }

  std::uint32_t root(std::uint32_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  }

  // Spanning tree with double and triple bonds first, then ring numbers in
  // bond slot order.
  void classify() {
    for (AtomId a : atoms) parent[a.index] = a.index;
    auto cls = [&](BondId id) {
      const BondOrder o = m.bond(id)->order;
      return o == BondOrder::Double ? 0 : o == BondOrder::Triple ? 1 : 2;
    };
    std::vector<std::pair<int, BondId>> sorted;
    sorted.reserve(bonds.size());
    for (BondId id : bonds) sorted.emplace_back(cls(id), id);
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [c, id] : sorted) {
      const Bond& b = *m.bond(id);
      const std::uint32_t x = root(b.first.index), y = root(b.second.index);
      if (x == y) continue;
      parent[x] = y;
      kind[id.index] = kTree;
    }
    std::vector<BondId> ring;
    for (BondId id : bonds)
      if (kind[id.index] != kTree) ring.push_back(id);
    std::sort(ring.begin(), ring.end());
    // Up to 99 ring bonds keep a number each; beyond that a number is taken
    // when its bond opens and freed when it closes.
    numbers_on_opening = ring.size() > kLastRingNumber;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      kind[ring[i].index] = kRing;
      if (!numbers_on_opening) number[ring[i].index] = static_cast<std::uint8_t>(i + 1);
    }
  }

  char direction(AtomId from, AtomId to) const {
    const auto it = directions.find({from, to});
    if (it == directions.end()) return 0;
    return it->second ? '/' : '\\';
  }

  // The atom is written in lower case: the reader takes a bond to another
  // such atom as aromatic.
  bool written_lowercase(AtomId id) {
    if (const auto f = label_form(id)) return !f->star && starts_lowercase(f->head);
    const Atom& a = *m.atom(id);
    return a.element.number != 0 && !a.element.symbol().empty() && is_aromatic_atom(m, id);
  }

  // The mark of a bond written from one atom to the next, in the tree or at
  // a ring bond's opening.
  void bond_mark(std::string& out, AtomId from, AtomId to, const Bond& b) {
    switch (b.order) {
      case BondOrder::Single:
        if (const char d = direction(from, to))
          out += d;
        else if (lowercase(from) && lowercase(to))
          out += '-';
        return;
      case BondOrder::Aromatic:
        // Only a bond between two lower-case atoms reads as aromatic unmarked.
        if (!written_lowercase(from) || !written_lowercase(to)) out += ':';
        return;
      default:
        out += bond_symbol(b.order);
        return;
    }
  }

  void atom_text(std::string& out, AtomId id, std::uint8_t parity, const std::optional<LabelForm>& label) {
    const Atom& a = *m.atom(id);
    const std::string_view symbol = a.element.symbol();
    const bool star = a.element.number == 0 || symbol.empty();
    if (label && !label->star) {
      out += label->head;
      emitted_atoms.push_back({id, label->count});
      return;
    }
    emitted_atoms.push_back({id, 1});
    // A bare "*" reads back with nothing on it, so an unspecified atom that
    // carries a charge, isotope, map number or hydrogens goes in brackets.
    // An atom of a real element written "*" for its label keeps nothing.
    const bool bare = a.charge == 0 && !a.isotope && !a.map && a.hydrogens.value_or(0) == 0;
    if ((label && !star) || (star && bare)) {
      out += '*';
      return;
    }
    const bool aromatic = is_aromatic_atom(m, id);
    auto put_symbol = [&] {
      if (!aromatic) {
        out += symbol;
        return;
      }
      for (char c : symbol) out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    };
    // Two-letter aromatic symbols ("cl", "br") only read inside brackets; a
    // radical has fewer hydrogens than a reader would give a bare symbol.
    if (parity == 2 && organic_symbol(a.element) && !(aromatic && symbol.size() > 1) && a.charge == 0 &&
        !a.isotope && !a.hydrogens && !a.map && a.radical == Radical::None) {
      put_symbol();
      return;
    }
    out += '[';
    if (a.isotope) out += std::to_string(*a.isotope);
    if (star)
      out += '*';
    else
      put_symbol();
    if (parity == 1) out += '@';
    if (parity == 0) out += "@@";
    const std::optional<std::uint8_t> h = a.hydrogens ? a.hydrogens : valence::implicit_hydrogens(m, id);
    if (h && *h > 0) {
      out += 'H';
      if (*h > 1) out += std::to_string(static_cast<int>(*h));
    }
    if (a.charge != 0) {
      out += a.charge > 0 ? '+' : '-';
      const int size = std::abs(static_cast<int>(a.charge));
      if (size > 1) out += std::to_string(size);
    }
    if (a.map) {
      out += ':';
      out += std::to_string(*a.map);
    }
    out += ']';
  }

  // Writes one atom, its ring bonds and its label's tail, and pushes its
  // frame with the tree children still to write.
  std::optional<WriteError> enter(std::string& out, AtomId id, std::optional<AtomId> from) {
    written[id.index] = 1;
    closures.clear();
    const std::size_t begin = kids.size();
    for (BondId bid : m.bonds_of(id)) {
      const Bond* b = written_bond(bid);
      if (!b) continue;
      const AtomId other = b->other(id);
      if (kind[bid.index] == kRing) {
        closures.push_back({number[bid.index], bid, other});
      } else if (kind[bid.index] == kTree && other != from && !written[other.index]) {
        kids.push_back(other);
      }
    }
    if (walked_tree)
      std::stable_sort(kids.begin() + static_cast<std::ptrdiff_t>(begin), kids.end(),
                       [&](AtomId x, AtomId y) { return below[x.index] < below[y.index]; });
    if (numbers_on_opening) {
      // Bonds closing here still hold their numbers, so an opening one never
      // takes a number that closes at the same atom.
      std::uint8_t next = 1;
      for (Closure& c : closures) {
        if (opened[c.bond.index]) continue;
        while (next <= kLastRingNumber && open[next]) ++next;
        if (next > kLastRingNumber) return WriteError::TooManyOpenRings;
        c.number = next;
        number[c.bond.index] = next;
        open[next] = true;
      }
    }
    std::sort(closures.begin(), closures.end(),
              [](const Closure& x, const Closure& y) { return x.number < y.number; });

    // Neighbours in the order a reader meets them: the atom before, the
    // implicit hydrogen or lone pair, ring partners, then the children.
    std::uint8_t parity = 2;
    if (stereo::has_wedge(m, id)) {
      around.clear();
      if (from) around.emplace_back(*from);
      if (valence::implicit_hydrogens(m, id) == std::optional<std::uint8_t>(1) || stereo::lone_pair_centre(m, id))
        around.emplace_back(std::nullopt);
      for (const Closure& c : closures) around.emplace_back(c.partner);
      for (std::size_t k = begin; k < kids.size(); ++k) around.emplace_back(kids[k]);
      parity = stereo::drawn_parity(m, id, around);
    }

    std::optional<LabelForm> label = label_form(id);
    if (label && !label->star && !free_label_numbers(*label)) return WriteError::TooManyOpenRings;
    atom_text(out, id, parity, label);

    for (const Closure& c : closures) {
      if (!opened[c.bond.index]) {
        opened[c.bond.index] = 1;
        open[c.number] = true;
        bond_mark(out, id, c.partner, *m.bond(c.bond));
      } else {
        open[c.number] = false;
      }
      append_ring_number(out, c.number);
    }
    if (label && !label->star) out += label->tail;
    stack.push_back({id, begin, kids.size(), begin});
    return std::nullopt;
  }

  // A label's group closes its own ring bonds, but must not reuse a number
  // the text around it holds open: such numbers move to free ones.
  bool free_label_numbers(LabelForm& label) {
    RingNumbers none{}, used{};
    map_ring_numbers(label.head, none, used);
    map_ring_numbers(label.tail, none, used);
    RingNumbers map{};
    std::uint8_t next = 1;
    bool moved = false;
    for (std::uint8_t k = 1; k <= kLastRingNumber; ++k) {
      if (!used[k] || !open[k]) continue;
      while (next <= kLastRingNumber && (open[next] || used[next])) ++next;
      if (next > kLastRingNumber) return false;
      map[k] = next++;
      moved = true;
    }
    if (!moved) return true;
    moved_head = map_ring_numbers(label.head, map, used);
    moved_tail = map_ring_numbers(label.tail, map, used);
    label.head = moved_head;
    label.tail = moved_tail;
    return true;
  }

  // Where the text of a component starts: `start`, unless it is a label
  // whose whole group text would come first and leave its attachment atom
  // behind; then the one atom it hangs on.
  AtomId first_atom(AtomId start) {
    const auto label = label_form(start);
    if (!label || label->star || !label->tail.empty() || label->count < 2) return start;
    for (BondId bid : m.bonds_of(start))
      if (const Bond* b = written_bond(bid)) return b->other(start);
    return start;
  }

  // A spanning tree for a component whose written tree needs more than 99
  // ring bonds open at once: a depth-first walk from `root` that steps first
  // to the neighbour nearest the root, counting that neighbour's unvisited
  // neighbours too, so that atoms left behind are picked up before the walk
  // moves on: it sweeps across the component and each ring bond closes soon
  // after it opens. Children are then written smallest subtree first.
  void classify_by_walk(AtomId root) {
    for (BondId id : bonds) {
      kind[id.index] = kRing;
      number[id.index] = 0;
    }
    numbers_on_opening = true;
    walked_tree = true;
    // Distances from the root.
    if (level.size() < m.atom_slots()) level.resize(m.atom_slots());
    for (AtomId a : atoms) level[a.index] = UINT32_MAX;
    std::vector<AtomId> queue{root};
    level[root.index] = 0;
    for (std::size_t i = 0; i < queue.size(); ++i)
      for (BondId id : m.bonds_of(queue[i])) {
        const Bond* b = written_bond(id);
        if (!b) continue;
        const AtomId o = b->other(queue[i]);
        if (!m.is_live(o) || level[o.index] != UINT32_MAX) continue;
        level[o.index] = level[queue[i].index] + 1;
        queue.push_back(o);
      }
    auto reach = [&](AtomId v) {
      std::uint32_t k = level[v.index];
      for (BondId id : m.bonds_of(v))
        if (const Bond* b = written_bond(id); b && !written[b->other(v).index]) k = std::min(k, level[b->other(v).index]);
      return k;
    };
    // `written` marks the walk's visits here and is cleared afterwards.
    std::vector<std::pair<AtomId, BondId>> path;  // atom and the bond it was reached by
    std::vector<AtomId> order, parent_of;          // atoms in visiting order, and their parents
    written[root.index] = 1;
    path.push_back({root, BondId{}});
    order.push_back(root);
    parent_of.push_back(root);
    while (!path.empty()) {
      const AtomId x = path.back().first;
      std::optional<std::pair<AtomId, BondId>> best;
      std::uint32_t best_key = 0, best_level = 0;
      for (BondId id : m.bonds_of(x)) {
        const Bond* b = written_bond(id);
        if (!b) continue;
        const AtomId v = b->other(x);
        if (!m.is_live(v) || written[v.index]) continue;
        const std::uint32_t key = reach(v), lv = level[v.index];
        if (!best || key < best_key || (key == best_key && lv < best_level)) {
          best = {v, id};
          best_key = key;
          best_level = lv;
        }
      }
      if (!best) {
        path.pop_back();
        continue;
      }
      written[best->first.index] = 1;
      kind[best->second.index] = kTree;
      path.push_back(*best);
      order.push_back(best->first);
      parent_of.push_back(x);
    }
    // Subtree sizes: children come after their parents in `order`.
    if (below.size() < m.atom_slots()) below.resize(m.atom_slots());
    for (AtomId a : atoms) below[a.index] = 1;
    for (std::size_t i = order.size(); i-- > 1;) below[parent_of[i].index] += below[order[i].index];
    for (AtomId a : atoms) written[a.index] = 0;
  }

  std::expected<std::string, WriteError> component(AtomId start) {
    std::string out;
    if (!m.is_live(start)) return out;
    gather(start);
    classify();
    walked_tree = false;
    const std::size_t emitted_before = emitted_atoms.size();
    auto result = write_tree(out, start);
    if (result || !numbers_on_opening) return result;
    // Too many ring bonds open at once in the written tree: try the walk's.
    emitted_atoms.resize(emitted_before);
    for (AtomId a : atoms) written[a.index] = 0;
    for (BondId id : bonds) opened[id.index] = 0;
    out.clear();
    classify_by_walk(first_atom(start));
    result = write_tree(out, start);
    walked_tree = false;
    return result;
  }

  std::expected<std::string, WriteError> write_tree(std::string& out, AtomId start) {
    open.fill(false);
    stack.clear();
    kids.clear();
    if (auto e = enter(out, first_atom(start), std::nullopt)) return std::unexpected(*e);
    while (!stack.empty()) {
      Frame& f = stack.back();
      // A child before the last one was written inside a branch.
      if (f.next != f.begin && f.next < f.end) out += ')';
      if (f.next == f.end) {
        kids.resize(f.begin);
        stack.pop_back();
        continue;
      }
      const AtomId atom = f.atom;
      const AtomId child = kids[f.next++];
      if (f.next < f.end) out += '(';
      bond_mark(out, atom, child, *m.bond(*m.bond_between(atom, child)));
      if (auto e = enter(out, child, atom)) return std::unexpected(*e);
    }
    return out;
  }
};

const Directions& no_directions() {
  static const Directions none;
  return none;
}

}  // namespace

const std::vector<Emitted>& emitted() { return emitted_atoms; }

std::string message(WriteError e) {
  switch (e) {
    case WriteError::TooManyOpenRings:
      return "The structure needs more than 99 ring bonds open at once in its SMILES text, more than SMILES can "
             "number.";
  }
  return {};
}

std::string_view bond_symbol(BondOrder order) {
  switch (order) {
    case BondOrder::Double: return "=";
    case BondOrder::Triple: return "#";
    case BondOrder::Quadruple: return "$";
    default: return "";
  }
}

bool is_aromatic_atom(const Molecule& m, AtomId atom) {
  if (!m.is_live(atom)) return false;
  for (BondId id : m.bonds_of(atom))
    if (const Bond* b = m.bond(id); b && b->order == BondOrder::Aromatic) return true;
  return false;
}

std::expected<std::string, WriteError> write_component(const Molecule& m, AtomId start, const Directions& directions) {
  Writer w(m, directions);
  return w.component(start);
}

std::expected<std::string, WriteError> write(const Molecule& input) {
  // Dative bonds become single bonds between charged atoms, on a copy.
  std::optional<Molecule> copy;
  for (BondId id : input.bond_ids()) {
    if (input.bond(id)->order != BondOrder::Dative) continue;
    if (!copy) copy = input;
    Bond& b = *copy->bond_mut(id);
    Atom* from = copy->atom_mut(b.first);
    Atom* to = copy->atom_mut(b.second);
    if (!from || !to || from->charge == 127 || to->charge == -128) continue;
    b.order = BondOrder::Single;
    b.stereo = BondStereo::Plain;
    ++from->charge;
    --to->charge;
  }
  const Molecule& m = copy ? *copy : input;

  emitted_atoms.clear();
  const Directions directions = geom_ez::markers(m);
  Writer w(m, directions);
  std::string text;
  bool first = true;
  for (std::uint32_t i = 0; i < m.atom_slots(); ++i) {
    if (!m.atoms[i] || w.seen[i]) continue;
    auto piece = w.component(AtomId{i, m.atom_generations[i]});
    if (!piece) return piece;
    if (!first) text += '.';
    first = false;
    text += *piece;
  }

  // Enhanced-stereo groups by key, keys in byte order, each with the
  // positions of its atoms' first SMILES atoms in writing order.
  std::map<std::string, std::vector<std::uint32_t>> groups;
  std::uint32_t position = 0;
  for (const Emitted& e : emitted_atoms) {
    if (const Atom* a = m.atom(e.atom); a && a->stereo_group) {
      const StereoGroup g = *a->stereo_group;
      std::string key = g.kind == StereoGroup::Kind::Absolute ? "a"
                        : g.kind == StereoGroup::Kind::And    ? "&" + std::to_string(static_cast<int>(g.number))
                                                              : "o" + std::to_string(static_cast<int>(g.number));
      groups[std::move(key)].push_back(position);
    }
    position += e.count;
  }
  if (!groups.empty()) {
    text += " |";
    bool first_key = true;
    for (const auto& [key, positions] : groups) {
      if (!first_key) text += ',';
      first_key = false;
      text += key;
      text += ':';
      for (std::size_t k = 0; k < positions.size(); ++k) {
        if (k > 0) text += ',';
        text += std::to_string(positions[k]);
      }
    }
    text += '|';
  }
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return std::string();
  std::string out(trimmed);
  out += '\n';
  return out;
}

std::optional<std::string> write_group(const Molecule& m, AtomId anchor) {
  const auto text = write_component(m, anchor, no_directions());
  if (!text || text->empty() || text->back() != '*') return std::nullopt;
  std::string out;
  bool in_bracket = false;
  for (std::size_t i = 0; i + 1 < text->size(); ++i) {
    const char c = (*text)[i];
    if (in_bracket) {
      if (c == ']') in_bracket = false;
      out += c;
    } else if (c == '[') {
      in_bracket = true;
      out += c;
    } else if (c == '%') {
      return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      out += "%9";
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace kelvane::formats::smiles
