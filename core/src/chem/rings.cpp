#include "chem/rings.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace kelvane {

bool Ring::has_bond(AtomId a, AtomId b) const {
  const std::size_t n = atoms.size();
  for (std::size_t i = 0; i < n; ++i) {
    const AtomId x = atoms[i];
    const AtomId y = atoms[i + 1 == n ? 0 : i + 1];
    if ((x == a && y == b) || (x == b && y == a)) return true;
  }
  return false;
}

}  // namespace kelvane

namespace kelvane::rings {
namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

// Bonds of the ring graph: live and not Hydrogen.
bool ring_graph_bond(const Molecule& m, BondId id) {
  const Bond* b = m.bond(id);
  return b != nullptr && b->order != BondOrder::Hydrogen;
}

struct VecHash {
  std::size_t operator()(const std::vector<std::uint32_t>& v) const noexcept {
    std::uint64_t h = 1469598103934665603ULL;
    for (std::uint32_t x : v) {
      h ^= x;
      h *= 1099511628211ULL;
    }
    return static_cast<std::size_t>(h);
  }
};

// The ring graph split into its biconnected blocks. Every simple cycle lies
// inside one block, and every shortest path between two atoms of a block
// stays inside it, so searches confined to a bond's block find exactly what
// a search over the whole graph would.
struct Blocks {
  std::uint32_t edges = 0;       // E
  std::uint32_t atoms = 0;       // V
  std::uint32_t components = 0;  // C
  std::vector<std::uint32_t> block_of;    // per bond slot; kNone off the ring graph
  std::vector<std::uint32_t> block_size;  // bonds per block
};

Blocks split_blocks(const Molecule& m) {
  Blocks out;
  const std::size_t na = m.atom_slots();
  out.block_of.assign(m.bond_slots(), kNone);
  for (std::size_t i = 0; i < m.bond_slots(); ++i)
    if (ring_graph_bond(m, BondId{static_cast<std::uint32_t>(i), m.bond_generations[i]})) ++out.edges;

  std::vector<std::uint32_t> disc(na, 0), low(na, 0);
  struct Frame {
    std::uint32_t atom;
    std::uint32_t parent_bond;
    std::uint32_t pos;
  };
  std::vector<Frame> frames;
  std::vector<std::uint32_t> edge_stack;
  std::uint32_t time = 0;
  for (std::uint32_t root = 0; root < na; ++root) {
    if (!m.atoms[root].has_value()) continue;
    ++out.atoms;
    if (disc[root] != 0) continue;
    ++out.components;
    disc[root] = low[root] = ++time;
    frames.push_back({root, kNone, 0});
    while (!frames.empty()) {
      Frame& f = frames.back();
      const auto& adj = m.adjacency[f.atom];
      if (f.pos < adj.size()) {
        const BondId bid = adj[f.pos++];
        if (!ring_graph_bond(m, bid) || bid.index == f.parent_bond) continue;
        const Bond& b = *m.bonds[bid.index];
        const std::uint32_t w = (b.first.index == f.atom ? b.second : b.first).index;
        if (disc[w] == 0) {
          edge_stack.push_back(bid.index);
          disc[w] = low[w] = ++time;
          frames.push_back({w, bid.index, 0});
        } else if (disc[w] < disc[f.atom]) {
          edge_stack.push_back(bid.index);
          low[f.atom] = std::min(low[f.atom], disc[w]);
        }
        continue;
      }
      const Frame done = f;
      frames.pop_back();
      if (frames.empty()) break;
      const std::uint32_t p = frames.back().atom;
      low[p] = std::min(low[p], low[done.atom]);
      if (low[done.atom] >= disc[p]) {
        const auto id = static_cast<std::uint32_t>(out.block_size.size());
        std::uint32_t count = 0;
        while (true) {
          const std::uint32_t e = edge_stack.back();
          edge_stack.pop_back();
          out.block_of[e] = id;
          ++count;
          if (e == done.parent_bond) break;
        }
        out.block_size.push_back(count);
      }
    }
  }
  return out;
}

struct Candidate {
  std::vector<std::uint32_t> atoms;  // slot indices, cycle order
  std::vector<std::uint32_t> bonds;  // bond slot indices, sorted
  std::uint32_t block = 0;
};

// Symmetric difference of two sorted sets.
void sym_diff(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
              std::vector<std::uint32_t>& out) {
  out.clear();
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] < b[j]) {
      out.push_back(a[i++]);
    } else if (b[j] < a[i]) {
      out.push_back(b[j++]);
    } else {
      ++i;
      ++j;
    }
  }
  out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(j), b.end());
}

// Independence over GF(2): a basis of reduced bond sets keyed by pivot.
struct Basis {
  std::vector<std::uint32_t> slot_of_pivot;  // per bond slot, index into sets
  std::vector<std::vector<std::uint32_t>> sets;
  std::vector<std::uint32_t> scratch, next;

  explicit Basis(std::size_t bond_slots) : slot_of_pivot(bond_slots, kNone) {}

  bool accept(const std::vector<std::uint32_t>& set) {
    scratch = set;
    while (true) {
      if (scratch.empty()) return false;
      const std::uint32_t p = scratch.front();
      if (slot_of_pivot[p] == kNone) {
        slot_of_pivot[p] = static_cast<std::uint32_t>(sets.size());
        sets.push_back(std::move(scratch));
        scratch = {};
        return true;
      }
      sym_diff(scratch, sets[slot_of_pivot[p]], next);
      std::swap(scratch, next);
    }
  }
};

Ring to_ring(const Molecule& m, const std::vector<std::uint32_t>& slots) {
  Ring r;
  r.atoms.reserve(slots.size());
  for (std::uint32_t s : slots) r.atoms.push_back(AtomId{s, m.atom_generations[s]});
  return r;
}

// Shared scratch for breadth-first searches over one block, reset by stamp.
struct Search {
  std::vector<std::uint32_t> stamp, parent, parent_bond, dist;
  std::vector<std::uint32_t> queue;
  std::uint32_t current = 0;

  explicit Search(std::size_t atom_slots)
      : stamp(atom_slots, 0), parent(atom_slots, kNone), parent_bond(atom_slots, kNone), dist(atom_slots, 0) {}

  void begin(std::uint32_t source) {
    ++current;
    queue.clear();
    stamp[source] = current;
    parent[source] = kNone;
    parent_bond[source] = kNone;
    dist[source] = 0;
    queue.push_back(source);
  }
  bool seen(std::uint32_t a) const { return stamp[a] == current; }
};

// Builds the candidate for the closing bond from the atom list s..t and the
// bonds along it.
Candidate make_candidate(std::vector<std::uint32_t> atoms, std::vector<std::uint32_t> bonds, std::uint32_t block) {
  std::sort(bonds.begin(), bonds.end());
  return Candidate{std::move(atoms), std::move(bonds), block};
}

std::vector<std::uint32_t> key_of(const std::vector<std::uint32_t>& atoms) {
  std::vector<std::uint32_t> key = atoms;
  std::sort(key.begin(), key.end());
  return key;
}

// Further candidates for blocks whose shortest cycles through single bonds
// do not span the cycle space (symmetric cages): for every atom v of the
// block and every non-tree bond (x, y) of its breadth-first tree whose tree
// paths to v meet only at v, the cycle v..x, y..v; then the fundamental
// cycles of one spanning tree, which always span.
std::vector<Candidate> extra_candidates(const Molecule& m, const Blocks& blocks, std::uint32_t block,
                                        const std::vector<std::uint32_t>& block_atoms, Search& search) {
  std::vector<Candidate> out;
  std::vector<std::uint32_t> block_bonds;
  for (std::uint32_t e = 0; e < blocks.block_of.size(); ++e)
    if (blocks.block_of[e] == block) block_bonds.push_back(e);

  std::vector<std::uint32_t> branch(m.atom_slots(), kNone);
  auto bfs = [&](std::uint32_t v) {
    search.begin(v);
    for (std::size_t qi = 0; qi < search.queue.size(); ++qi) {
      const std::uint32_t a = search.queue[qi];
      for (BondId bid : m.adjacency[a]) {
        if (!m.is_live(bid) || blocks.block_of[bid.index] != block) continue;
        const Bond& b = *m.bonds[bid.index];
        const std::uint32_t w = (b.first.index == a ? b.second : b.first).index;
        if (search.seen(w)) continue;
        search.stamp[w] = search.current;
        search.parent[w] = a;
        search.parent_bond[w] = bid.index;
        search.dist[w] = search.dist[a] + 1;
        branch[w] = a == v ? w : branch[a];
        search.queue.push_back(w);
      }
    }
  };
  // Walks from a up to (not including) stop, appending atoms and tree bonds.
  auto climb = [&](std::uint32_t a, std::uint32_t stop, std::vector<std::uint32_t>& atoms,
                   std::vector<std::uint32_t>& bonds) {
    while (a != stop) {
      atoms.push_back(a);
      bonds.push_back(search.parent_bond[a]);
      a = search.parent[a];
    }
  };
  auto cycle = [&](std::uint32_t e, std::uint32_t top) {
    const Bond& b = *m.bonds[e];
    const std::uint32_t x = b.first.index, y = b.second.index;
    std::vector<std::uint32_t> atoms, bonds{e}, down;
    climb(x, top, atoms, bonds);
    atoms.push_back(top);
    climb(y, top, down, bonds);
    atoms.insert(atoms.end(), down.rbegin(), down.rend());
    out.push_back(make_candidate(std::move(atoms), std::move(bonds), block));
  };

  for (std::uint32_t v : block_atoms) {
    bfs(v);
    for (std::uint32_t e : block_bonds) {
      const Bond& b = *m.bonds[e];
      const std::uint32_t x = b.first.index, y = b.second.index;
      if (search.parent_bond[x] == e || search.parent_bond[y] == e) continue;
      if (x != v && y != v && branch[x] == branch[y]) continue;
      cycle(e, v);
    }
  }
  // Fundamental cycles of the tree rooted at the block's first atom.
  bfs(block_atoms.front());
  for (std::uint32_t e : block_bonds) {
    const Bond& b = *m.bonds[e];
    std::uint32_t x = b.first.index, y = b.second.index;
    if (search.parent_bond[x] == e || search.parent_bond[y] == e) continue;
    while (search.dist[x] > search.dist[y]) x = search.parent[x];
    while (search.dist[y] > search.dist[x]) y = search.parent[y];
    while (x != y) {
      x = search.parent[x];
      y = search.parent[y];
    }
    cycle(e, x);
  }
  return out;
}

}  // namespace

std::vector<Ring> perceive(const Molecule& m) {
  std::vector<Ring> result;
  const Blocks blocks = split_blocks(m);
  if (blocks.edges + blocks.components <= blocks.atoms) return result;
  const std::uint32_t r = blocks.edges + blocks.components - blocks.atoms;

  // Candidates: a shortest cycle through each bond. A bridge lies on no
  // cycle, so its search is skipped.
  Search search(m.atom_slots());
  std::vector<Candidate> candidates;
  std::unordered_set<std::vector<std::uint32_t>, VecHash> seen;
  for (std::uint32_t e = 0; e < m.bond_slots(); ++e) {
    const std::uint32_t block = blocks.block_of[e];
    if (block == kNone || blocks.block_size[block] < 2) continue;
    const Bond& bond = *m.bonds[e];
    const std::uint32_t s = bond.first.index, t = bond.second.index;
    // The parent of t is fixed when t is first reached, so the search can
    // stop there rather than when t leaves the queue: the path is the same.
    search.begin(s);
    bool found = false;
    for (std::size_t qi = 0; qi < search.queue.size() && !found; ++qi) {
      const std::uint32_t a = search.queue[qi];
      for (BondId bid : m.adjacency[a]) {
        if (bid.index == e || !m.is_live(bid) || blocks.block_of[bid.index] != block) continue;
        const Bond& b = *m.bonds[bid.index];
        const std::uint32_t w = (b.first.index == a ? b.second : b.first).index;
        if (search.seen(w)) continue;
        search.stamp[w] = search.current;
        search.parent[w] = a;
        search.parent_bond[w] = bid.index;
        if (w == t) {
          found = true;
          break;
        }
        search.queue.push_back(w);
      }
    }
    // Within a block every bond lies on a cycle.
    if (!found) continue;
    std::vector<std::uint32_t> atoms, bonds{e};
    for (std::uint32_t a = t; a != s; a = search.parent[a]) {
      atoms.push_back(a);
      bonds.push_back(search.parent_bond[a]);
    }
    atoms.push_back(s);
    std::reverse(atoms.begin(), atoms.end());
    if (!seen.insert(key_of(atoms)).second) continue;
    candidates.push_back(make_candidate(std::move(atoms), std::move(bonds), block));
  }

  auto by_size = [](const Candidate* a, const Candidate* b) { return a->atoms.size() < b->atoms.size(); };
  std::vector<const Candidate*> order;
  order.reserve(candidates.size());
  for (const Candidate& c : candidates) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(), by_size);

  Basis basis(m.bond_slots());
  std::vector<std::uint32_t> found_in_block(blocks.block_size.size(), 0);
  for (const Candidate* c : order) {
    if (!basis.accept(c->bonds)) continue;
    result.push_back(to_ring(m, c->atoms));
    ++found_in_block[c->block];
    if (result.size() == r) return result;
  }

  // Short of the cyclomatic number: widen the candidates of every block that
  // has fewer rings than its own cyclomatic number and continue the same
  // selection.
  std::vector<std::vector<std::uint32_t>> atoms_of_block(blocks.block_size.size());
  for (std::uint32_t e = 0; e < blocks.block_of.size(); ++e) {
    const std::uint32_t blk = blocks.block_of[e];
    if (blk == kNone) continue;
    const Bond& b = *m.bonds[e];
    atoms_of_block[blk].push_back(b.first.index);
    atoms_of_block[blk].push_back(b.second.index);
  }
  std::vector<Candidate> extra;
  std::vector<std::uint32_t> short_blocks;
  for (std::uint32_t blk = 0; blk < blocks.block_size.size(); ++blk) {
    auto& atoms = atoms_of_block[blk];
    std::sort(atoms.begin(), atoms.end());
    atoms.erase(std::unique(atoms.begin(), atoms.end()), atoms.end());
    const std::uint32_t rb = blocks.block_size[blk] + 1 - static_cast<std::uint32_t>(atoms.size());
    if (found_in_block[blk] < rb) short_blocks.push_back(blk);
  }
  // Blocks in the order of their first bond, for a stable candidate order.
  std::vector<std::uint32_t> first_bond(blocks.block_size.size(), kNone);
  for (auto e = static_cast<std::uint32_t>(blocks.block_of.size()); e-- > 0;)
    if (blocks.block_of[e] != kNone) first_bond[blocks.block_of[e]] = e;
  std::sort(short_blocks.begin(), short_blocks.end(),
            [&](std::uint32_t a, std::uint32_t b) { return first_bond[a] < first_bond[b]; });
  for (std::uint32_t blk : short_blocks) {
    for (Candidate& c : extra_candidates(m, blocks, blk, atoms_of_block[blk], search))
      if (seen.insert(key_of(c.atoms)).second) extra.push_back(std::move(c));
  }
  order.clear();
  for (const Candidate& c : extra) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(), by_size);
  for (const Candidate* c : order) {
    if (result.size() == r) break;
    if (!basis.accept(c->bonds)) continue;
    result.push_back(to_ring(m, c->atoms));
  }
  std::stable_sort(result.begin(), result.end(),
                   [](const Ring& a, const Ring& b) { return a.atoms.size() < b.atoms.size(); });
  return result;
}

std::vector<char> ring_bonds(const Molecule& m, const std::vector<Ring>& rings) {
  std::vector<char> out(m.bond_slots(), 0);
  for (const Ring& r : rings) {
    const std::size_t n = r.atoms.size();
    for (std::size_t i = 0; i < n; ++i)
      if (const auto b = m.bond_between(r.atoms[i], r.atoms[i + 1 == n ? 0 : i + 1])) out[b->index] = 1;
  }
  return out;
}

std::vector<char> ring_atoms(const Molecule& m, const std::vector<Ring>& rings) {
  std::vector<char> out(m.atom_slots(), 0);
  for (const Ring& r : rings)
    for (AtomId a : r.atoms)
      if (a.index < out.size()) out[a.index] = 1;
  return out;
}

}  // namespace kelvane::rings
