#!/bin/sh
# The preview of a tree whose changes are all staged against git's own
# listing of the same changes, side by side: the synthetic repository of the
# whole-run benchmark (2,000 changed files, 500 new ones) after `git add -A`,
# so that every path is staged work the run takes back. The preview writes
# no index, so each repetition sees the same staged index; the script checks
# that the index file is byte for byte the same after all of them.
#
#   bench/staged_preview.sh BIN_DIR     (BIN_DIR holds a Release hunkle)
#
# Environment: REPS (7) repetitions; FILES, HUNKS, UNTRACKED size the tree.
# Prints the medians of `hunkle preview --all --json`, `git diff HEAD` (the
# same changes, staged or not) and `git diff` (what is left unstaged:
# nothing), and the ratios.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:?usage: staged_preview.sh BIN_DIR}" && pwd)
reps=${REPS:-7}
[ -x "$bin/hunkle" ] || { echo "no hunkle in $bin" >&2; exit 1; }
python=/usr/bin/python3

. "$here/standin.sh"
make_scratch staged-preview
export PATH="$bin:$PATH"
seconds() { awk -v ns="$1" 'BEGIN {printf "%.3f", ns / 1e9}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "building the synthetic repository in $work"
$python "$here/make_synthetic_repo.py" repo "$work/repo" \
  --files "${FILES:-2000}" --hunks "${HUNKS:-9000}" --untracked "${UNTRACKED:-500}"
git -C "$work/repo" add -A
git -C "$work/repo" update-index -q --refresh >/dev/null || true
staged=$(git -C "$work/repo" diff --cached --name-only | wc -l)
cp "$work/repo/.git/index" "$work/index.before"

: >"$work/t_preview"
: >"$work/t_head"
: >"$work/t_diff"
i=0
while [ $i -lt "$reps" ]; do
  s=$(now); (cd "$work/repo" && hunkle preview --all --json >/dev/null); e=$(now)
  echo $((e - s)) >>"$work/t_preview"
  s=$(now); git -C "$work/repo" diff HEAD >/dev/null; e=$(now)
  echo $((e - s)) >>"$work/t_head"
  s=$(now); git -C "$work/repo" diff >/dev/null; e=$(now)
  echo $((e - s)) >>"$work/t_diff"
  i=$((i + 1))
done
cmp -s "$work/index.before" "$work/repo/.git/index" ||
  { echo "the preview changed the index file" >&2; exit 1; }

p=$(median <"$work/t_preview")
h=$(median <"$work/t_head")
d=$(median <"$work/t_diff")
echo "staged paths: $staged; medians of $reps"
echo "hunkle preview --all --json: $(seconds "$p") s"
echo "git diff HEAD:               $(seconds "$h") s   preview / git diff HEAD = $(ratio "$p" "$h")"
echo "git diff:                    $(seconds "$d") s   preview / git diff      = $(ratio "$p" "$d")"
