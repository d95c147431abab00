#!/usr/bin/env bash
# End-to-end timings of the kelvane program, with public tools only (GNU time,
# or hyperfine when it is installed):
#   - 1,000 drug-like SMILES converted to molfiles, one process per structure
#   - the same 1,000 files converted as one batch
#   - the properties report ("info") of the same 1,000 files, one process each
#   - the systematic name ("name") of the same 1,000 files, one process each
#   - one molfile of 10,000 atoms converted to a molfile
# Usage: bench/end_to_end.sh [path/to/kelvane]   (default: the release build
# made by ./kelvane). Prints one line per case; exits 0 even when structures
# fail, and says how many did.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${1:-}"
if [ -z "$bin" ]; then
  "$root/kelvane" --version >/dev/null
  bin="$root/build/release/kelvane"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# 1,000 inputs: the drug-like set repeated, one file each.
mkdir -p "$work/smi" "$work/out" "$work/batch"
awk -v dir="$work/smi" '
  NF { lines[n++] = $1 }
  END { for (i = 0; i < 1000; i++) printf "%s\n", lines[i % n] > sprintf("%s/s%04d.smi", dir, i) }
' "$root/testdata/druglike.smi"

# A V3000 chain of 10,000 carbons drawn as a zig-zag.
awk 'BEGIN {
  n = 10000
  print "chain"; print "  bench"; print ""
  print "  0  0  0  0  0  0  0  0  0  0999 V3000"
  print "M  V30 BEGIN CTAB"
  printf "M  V30 COUNTS %d %d 0 0 0\n", n, n - 1
  print "M  V30 BEGIN ATOM"
  for (i = 1; i <= n; i++) printf "M  V30 %d C %.4f %.4f 0.0000 0\n", i, i * 0.866, (i % 2) * 0.5
  print "M  V30 END ATOM"
  print "M  V30 BEGIN BOND"
  for (i = 1; i < n; i++) printf "M  V30 %d 1 %d %d\n", i, i, i + 1
  print "M  V30 END BOND"
  print "M  V30 END CTAB"
  print "M  END"
}' > "$work/chain.mol"

each() {  # each <label> <command words...>: runs the command once per input
  local label="$1"
  shift
  local failed=0 start end
  start=$(date +%s.%N)
  for f in "$work"/smi/*.smi; do
    "$@" "$f" >/dev/null 2>&1 || failed=$((failed + 1))
  done
  end=$(date +%s.%N)
  awk -v l="$label" -v s="$start" -v e="$end" -v f="$failed" \
    'BEGIN { printf "%-44s %8.3f s  (%d of 1000 failed)\n", l, e - s, f }'
}

timed() {  # timed <label> <command...>: one run under GNU time
  local label="$1"
  shift
  local status=0
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/stdout" 2>/dev/null || status=$?
  read -r secs kb <"$work/time"
  awk -v l="$label" -v s="$secs" -v k="$kb" -v st="$status" \
    'BEGIN { printf "%-44s %8.3f s  (peak %d MiB, status %d)\n", l, s, k / 1024, st }'
}

convert_one() {
  local name="${1##*/}"
  "$bin" convert "$1" -o "$work/out/${name%.smi}.mol"
}

# A batch never replaces a file it did not write: each timed batch starts
# from an empty output folder.
if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs 3 --ignore-failure \
    "for f in $work/smi/*.smi; do $bin convert \$f --to mol >/dev/null 2>&1; done" \
    "rm -rf $work/batch && $bin batch $work/smi --to mol --out $work/batch" \
    "for f in $work/smi/*.smi; do $bin info \$f >/dev/null 2>&1; done" \
    "for f in $work/smi/*.smi; do $bin name \$f >/dev/null 2>&1; done" \
    "$bin convert $work/chain.mol --to mol"
else
  each "convert 1,000 SMILES, one process each" convert_one
  timed "batch of 1,000 SMILES to molfiles" "$bin" batch "$work/smi" --to mol --out "$work/batch"
  echo "  batch: $(grep -c '^ok' "$work/stdout" || true) ok, $(grep -c '^failed' "$work/stdout" || true) failed"
  each "info of 1,000 SMILES, one process each" "$bin" info
  each "name of 1,000 SMILES, one process each" "$bin" name
  timed "convert a 10,000-atom molfile" "$bin" convert "$work/chain.mol" --to mol
fi
