#!/bin/sh
# The large-file benchmark: one file of 100,000 lines with 2,000 changed
# hunks.
# 1. One `hunkle add FILE --anchor NAME` of the hunk in the middle against
#    one `git apply --cached` of that hunk's patch, each from the same index
#    (reset between runs, the reset timed alone and taken off both).
# 2. With a git-carve beside hunkle in BIN_DIR: a whole run that stages
#    every hunk over COMMITS (10) commits, planned by the stand-in model
#    service, against git doing the same: one `git apply --cached` of each
#    hunk's own patch and one `git commit` per commit.
#
#   bench/large_file.sh BIN_DIR       (BIN_DIR holds a Release hunkle)
#
# Environment: REPS (9) runs of each side of 1; LINES (100000) and HUNKS
# (2000) size the file. Prints the medians and the ratios.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:?usage: large_file.sh BIN_DIR}" && pwd)
commits=${COMMITS:-10}
reps=${REPS:-9}
lines=${LINES:-100000}
hunks=${HUNKS:-2000}
[ -x "$bin/hunkle" ] || { echo "no hunkle in $bin" >&2; exit 1; }

. "$here/standin.sh"
make_scratch large-file
mkdir "$work/repo"
cd "$work/repo"
git init -q
git config user.email bench@example.com
git config user.name bench
awk -v n="$lines" 'BEGIN { for (i = 1; i <= n; i++) print "line " i " of the large file" }' >big.txt
git add big.txt
git commit -qm base
step=$((lines / hunks))
awk -v step="$step" '{ if (NR % step == step / 2) print "changed " $0; else print }' big.txt >big.new
mv big.new big.txt

# The middle hunk: its preview name, and git's patch of it alone.
preview=$("$bin/hunkle" preview --all --json)
middle=$((hunks / 2))
name=$(printf '%s' "$preview" | /usr/bin/python3 -c "import json,sys; print(json.load(sys.stdin)[$middle]['anchor'])")
git diff -U3 -- big.txt | /usr/bin/python3 -c "
import re, sys
s = sys.stdin.read()
head, rest = s.split('@@', 1)
hunks = re.split(r'(?m)^(?=@@)', '@@' + rest)
sys.stdout.write(head + hunks[$middle])" >middle.patch

timed() {
  i=0
  while [ "$i" -lt "$reps" ]; do
    git reset -q
    start=$(now)
    sh -c "$1" >/dev/null
    echo $(($(now) - start))
    i=$((i + 1))
  done | median
}
base=$(timed true)
hunkle=$(timed "'$bin/hunkle' add big.txt --anchor $name")
git_apply=$(timed "git apply --cached middle.patch")
awk -v b="$base" -v h="$hunkle" -v g="$git_apply" 'BEGIN {
  printf "hunkle add %.1f ms, git apply --cached %.1f ms (less %.1f ms of sh), ratio %.2f\n",
         (h - b) / 1e6, (g - b) / 1e6, b / 1e6, (h - b) / (g - b) }'

[ -x "$bin/git-carve" ] || exit 0

# 2. Every hunk over $commits commits: git-carve against the per-change
# baseline, each from a fresh copy of the edited repository.
git reset -q
rm -f .git/hunkle/preview  # the plan's names then start at 1, as git-carve's own preview's do
cd "$work"
export PATH="$bin:$PATH"
# One run carves every change, as the plan served back names them all.
export GIT_CARVE_MAX_CHANGES=1000000000
/usr/bin/python3 "$here/make_synthetic_repo.py" plan "$work/repo" "$commits" "$work/plan.json" \
  "$work/patches" >/dev/null
start_standin "$work" "$work/plan.json"
fresh() {
  rm -rf "$work/run"
  cp -a "$work/repo" "$work/run"
  git -C "$work/run" update-index -q --refresh >/dev/null || true
}
check() {
  [ "$(git -C "$work/run" rev-list --count HEAD)" = $((commits + 1)) ] &&
    [ -z "$(git -C "$work/run" status --porcelain)" ] || { echo "$1 left work behind" >&2; exit 1; }
}
fresh
s=$(now)
(cd "$work/run" && git-carve >/dev/null 2>"$work/carve.err") || { cat "$work/carve.err" >&2; exit 1; }
carve=$(($(now) - s))
check git-carve
fresh
s=$(now)
per_change_baseline "$work/run" "$work/patches" "$commits"
each=$(($(now) - s))
check baseline
awk -v c="$carve" -v g="$each" -v n="$hunks" -v k="$commits" 'BEGIN {
  printf "all %d hunks in %d commits: git-carve %.1f s, git apply per hunk and git commit %.1f s, ratio %.2f\n",
         n, k, c / 1e9, g / 1e9, c / g }'
