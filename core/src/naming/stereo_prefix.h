// Stereodescriptors in names: the "(2R,3E)-" prefix of a numbering, the bytes
// that let stereo break ties between numberings, and the per-thread cache
// that keeps the CIP work of one naming call to a single computation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/molecule.h"
#include "stereo/cip.h"

namespace kelvane::naming {

// The CIP descriptors and double-bond geometries of a whole molecule, in the
// order `cip::descriptors` and `cip::geometries` give them. Read-only once
// made; shared between the cache and every caller holding a handle.
struct StereoFacts {
  std::vector<std::pair<AtomId, cip::Handedness>> centres;
  std::vector<cip::BondGeometry> bonds;
};
using StereoHandle = std::shared_ptr<const StereoFacts>;

// One slot of the thread's stereo cache for the lifetime of a naming call:
// pushed empty on construction, popped (dropping its facts) on destruction,
// however the call is left. Nested calls keep separate slots.
class StereoScope {
 public:
  StereoScope();
  // A slot that starts with these facts: for naming a copy that keeps every
  // atom id but should be described by the original's configurations.
  explicit StereoScope(StereoHandle seed);
  ~StereoScope();
  StereoScope(const StereoScope&) = delete;
  StereoScope& operator=(const StereoScope&) = delete;
};

// The stereo facts of the molecule: the cached ones of the innermost scope,
// else computed (and kept in that scope when there is one). Outside every
// scope they are computed on each call.
StereoHandle stereo_facts(const Molecule& m);

// "(2R,3S)-" for the atoms of `numbering` in locant order (position i has
// locant i + 1); empty when nothing is known there. A double bond from a
// numbered atom to `attachment` is left out: a substituent does not describe
// the bond it hangs on.
std::string stereo_prefix_from(const Molecule& m, std::span<const AtomId> numbering,
                               std::optional<AtomId> attachment);

// One byte per atom of `atoms`: 2 when nothing is known; at a centre 0 for R
// and r, 1 for S and s; at the lower end of a listed double bond 0 for Z and 1
// for E. Smaller bytes win ties between numberings.
std::vector<std::uint8_t> stereo_order(const Molecule& m, std::span<const AtomId> atoms);

}  // namespace kelvane::naming
