/*
 * Draws a cage-shaped group of atoms flat, with one ring as the rim and the rest inside it. The
 * group becomes an index graph, breadth-first searches from its vertices find a shortest cycle,
 * and that cycle is pinned to a unit circle. Repeated averaging places the remaining vertices,
 * which are then set on one radius per step from the rim. Coordinates in the molecule are written
 * only at the end, so a group without a cycle is left as it was.
 */
#include "layout/cage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "layout/geometry.h"

namespace kelvane::cage {

namespace {
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
}  // namespace

std::vector<std::uint32_t> shortest_cycle(const std::vector<std::vector<std::uint32_t>>& adjacency) {
  const std::size_t n = adjacency.size();
  std::vector<std::uint32_t> best;
  std::vector<std::uint32_t> depth(n), parent(n), queue;
  std::vector<std::uint8_t> on_path(n, 0);
  for (std::uint32_t s = 0; s < n; ++s) {
    std::fill(depth.begin(), depth.end(), kNone);
    std::fill(parent.begin(), parent.end(), kNone);
    depth[s] = 0;
    queue.assign(1, s);
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint32_t u = queue[head];
      // Later closings are at least 2 x depth(u) long: none can be shorter.
      if (!best.empty() && 2 * static_cast<std::size_t>(depth[u]) >= best.size()) break;
      for (std::uint32_t v : adjacency[u]) {
        if (v >= n) continue;
        if (depth[v] == kNone) {
          depth[v] = depth[u] + 1;
          parent[v] = u;
          queue.push_back(v);
          continue;
        }
        // The first test skips the tree edge back to the parent; the second skips an edge to a
        // shallower vertex, already looked at from its other end.
        if (v == parent[u] || depth[v] < depth[u]) continue;
        const std::size_t length = static_cast<std::size_t>(depth[u]) + depth[v] + 1;
        if (!best.empty() && length >= best.size()) continue;
        // The two tree paths may meet only at the root.
        std::vector<std::uint32_t> down;  // u .. s
        for (std::uint32_t x = u; x != kNone; x = parent[x]) down.push_back(x);
        for (std::uint32_t x : down) on_path[x] = 1;
        std::vector<std::uint32_t> up;  // v .. s
        std::size_t common = 0;
        for (std::uint32_t x = v; x != kNone; x = parent[x]) {
          up.push_back(x);
          if (on_path[x]) ++common;
        }
        for (std::uint32_t x : down) on_path[x] = 0;
        // More than one shared vertex means the paths join before s, so this is a stem plus a
        // shorter cycle, which a search started on that cycle can find.
        if (common != 1) continue;
        // Square 0-1-2-3 from s = 0: u = 3 meets v = 2, so down is 3, 0 and up is 2, 1, 0, giving
        // 0, 3, 2, 1 with s once.
        best.assign(down.rbegin(), down.rend());
        best.insert(best.end(), up.begin(), up.end() - 1);
      }
    }
  }
  return best;
}

bool layout(Molecule& m, const std::vector<AtomId>& system) {
  const std::size_t n = system.size();
  if (n == 0) return false;
  std::vector<std::vector<std::uint32_t>> adjacency(n);
  for (std::size_t i = 0; i < n; ++i)
    for (AtomId nb : m.neighbors(system[i])) {
      // The binary search needs system in ascending order; neighbours outside it are dropped.
      const auto it = std::lower_bound(system.begin(), system.end(), nb);
      if (it != system.end() && *it == nb) adjacency[i].push_back(static_cast<std::uint32_t>(it - system.begin()));
    }
  const std::vector<std::uint32_t> face = shortest_cycle(adjacency);
  if (face.empty()) return false;

  double sx = 0.0, sy = 0.0;
  for (AtomId a : system)
    if (const Atom* at = m.atom(a)) {
      sx += at->x;
      sy += at->y;
    }
  const geometry::Point centre{sx / static_cast<double>(n), sy / static_cast<double>(n)};

  std::vector<geometry::Point> pts(n);
  std::vector<std::uint8_t> on_face(n, 0);
  const double k = static_cast<double>(face.size());
  for (std::size_t i = 0; i < face.size(); ++i) {
    const double t = static_cast<double>(i) * 2.0 * std::numbers::pi / k - std::numbers::pi / 2.0;
    pts[face[i]] = {std::cos(t), std::sin(t)};
    on_face[face[i]] = 1;
  }
  // Face vertices stay put while the others move to the mean of their neighbours. Values updated
  // earlier in the same sweep are used, and the sweep count is fixed, with no convergence test.
  for (int sweep = 0; sweep < 4000; ++sweep)
    for (std::size_t i = 0; i < n; ++i) {
      if (on_face[i] || adjacency[i].empty()) continue;
      double x = 0.0, y = 0.0;
      for (std::uint32_t j : adjacency[i]) {
        x += pts[j].x;
        y += pts[j].y;
      }
      const double c = static_cast<double>(adjacency[i].size());
      pts[i] = {x / c, y / c};
    }

  // Push each shell inward by its distance from the face, so nested faces
  // read as rings instead of collapsing toward the middle.
  std::vector<std::uint32_t> depth(n, kNone), queue;
  for (std::uint32_t f : face) {
    depth[f] = 0;
    queue.push_back(f);
  }
  std::uint32_t deepest = 0;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t u = queue[head];
    deepest = std::max(deepest, depth[u]);
    for (std::uint32_t v : adjacency[u])
      if (depth[v] == kNone) {
        depth[v] = depth[u] + 1;
        queue.push_back(v);
      }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (on_face[i] || depth[i] == kNone) continue;
    const double len = std::sqrt(pts[i].x * pts[i].x + pts[i].y * pts[i].y);
    if (len < 1e-9) continue;
    // With deepest = 3, depths 1, 2 and 3 get radii of about 0.67, 0.44 and 0.22, so inner shells
    // stay between the centre and the face.
    const double r = 1.0 - (static_cast<double>(depth[i]) + 0.5) / (static_cast<double>(deepest) + 1.5);
    pts[i] = {pts[i].x / len * r, pts[i].y / len * r};
  }

  const double edge = geometry::distance(pts[face[0]], pts[face[1]]);
  // A five-atom face has unit-circle edges of about 1.18, so its scale is about 35.9.
  const double scale = edge > 1e-9 ? 42.24 / edge : 19.2;
  for (std::size_t i = 0; i < n; ++i)
    if (Atom* at = m.atom_mut(system[i])) {
      at->x = pts[i].x * scale + centre.x;
      at->y = pts[i].y * scale + centre.y;
    }
  return true;
}

}  // namespace kelvane::cage
