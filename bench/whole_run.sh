#!/bin/sh
# The whole-run benchmark: git-carve on a synthetic repository (about 2,000
# changed files with about 9,000 hunks, and 500 untracked files) against
# plain git doing the same work, measured side by side in one run.
#
#   bench/whole_run.sh BIN_DIR        (BIN_DIR holds a Release git-carve and hunkle)
#
# Environment: REPS (3) repetitions of the whole run, PREVIEW_REPS (7) of the
# preview comparison; FILES, HUNKS, UNTRACKED, COMMITS size the work; NESTED=1
# also times the git processes that hunkle starts.
# Besides the shell baseline (one `git apply --cached` per commit), a
# per-change baseline makes one `git apply --cached` per planned change, as
# many git processes as git-carve's `hunkle add` calls need at the least.
# Prints the medians, four ratios and, from one more run with counting
# shims for git and hunkle on PATH, where git-carve's time goes.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:?usage: whole_run.sh BIN_DIR}" && pwd)
reps=${REPS:-3}
preview_reps=${PREVIEW_REPS:-7}
commits=${COMMITS:-200}
[ -x "$bin/git-carve" ] && [ -x "$bin/hunkle" ] || { echo "no git-carve or hunkle in $bin" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
python=/usr/bin/python3

. "$here/standin.sh"
make_scratch whole-run
real_git=$(command -v git)
export PATH="$bin:$PATH"
# One run carves every change, as the plan served back names them all.
export GIT_CARVE_MAX_CHANGES=1000000000

seconds() { awk -v ns="$1" 'BEGIN {printf "%.3f", ns / 1e9}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# A copy of the prepared repository whose index stat data is fresh, so no
# timed command pays for re-reading every file after the copy, and without
# hunkle's state: the previews timed below would otherwise move the names on
# from the ones the plan was made with.
fresh_copy() {
  rm -rf "$work/run"
  cp -a "$work/repo" "$work/run"
  rm -rf "$work/run/.git/hunkle"
  git -C "$work/run" update-index -q --refresh >/dev/null || true
}

echo "building the synthetic repository in $work"
$python "$here/make_synthetic_repo.py" repo "$work/repo" \
  --files "${FILES:-2000}" --hunks "${HUNKS:-9000}" --untracked "${UNTRACKED:-500}"
git -C "$work/repo" update-index -q --refresh >/dev/null || true
$python "$here/make_synthetic_repo.py" plan "$work/repo" "$commits" "$work/plan.json" "$work/patches"

# The stand-in model service, answering at once with the prepared plan.
start_standin "$work" "$work/plan.json"

# 1. The preview against git diff on the same tree.
preview_bytes=$(cd "$work/repo" && hunkle preview --all --json | wc -c)
: >"$work/t_preview"
: >"$work/t_diff"
i=0
while [ $i -lt "$preview_reps" ]; do
  s=$(now); (cd "$work/repo" && hunkle preview --all --json >/dev/null); e=$(now)
  echo $((e - s)) >>"$work/t_preview"
  s=$(now); git -C "$work/repo" diff >/dev/null; e=$(now)
  echo $((e - s)) >>"$work/t_diff"
  i=$((i + 1))
done

# 2. and 3. The whole run against the shell baseline, and git-carve's peak
# resident memory.
: >"$work/t_carve"
: >"$work/t_base"
: >"$work/t_each"
: >"$work/rss"
: >"$work/rss_tree"
check_result() {
  made=$(git -C "$work/run" rev-list --count HEAD)
  left=$(git -C "$work/run" status --porcelain | wc -l)
  [ "$made" = $((commits + 1)) ] && [ "$left" = 0 ] ||
    { echo "$1 made $((made - 1)) commits and left $left paths" >&2; exit 1; }
}
# git-carve's own peak resident set (VmHWM), read until it exits; the
# figure of /usr/bin/time also counts the largest child, such as hunkle.
watch_peak() {
  carve_pid=
  while [ -z "$carve_pid" ] && kill -0 "$1" 2>/dev/null; do
    carve_pid=$(pgrep -P "$1" -x git-carve || true)
  done
  : >"$work/peak"
  while [ -n "$carve_pid" ] && peak=$(awk '/^VmHWM/ {print $2}' "/proc/$carve_pid/status" 2>/dev/null) &&
    [ -n "$peak" ]; do
    echo "$peak" >"$work/peak"
    sleep 0.05
  done
}
i=0
while [ $i -lt "$reps" ]; do
  fresh_copy
  s=$(now)
  (cd "$work/run" && exec /usr/bin/time -f "%M" -o "$work/time.out" git-carve >/dev/null 2>"$work/carve.err") &
  timer=$!
  watch_peak "$timer"
  wait "$timer" || { cat "$work/carve.err" >&2; exit 1; }
  e=$(now)
  echo $((e - s)) >>"$work/t_carve"
  tail -1 "$work/time.out" >>"$work/rss_tree"
  cat "$work/peak" >>"$work/rss"
  check_result git-carve

  fresh_copy
  s=$(now)
  (cd "$work/run" && n=1 && while [ $n -le "$commits" ]; do
    git apply --cached "$work/patches/$n.patch" && git commit -q -m "$(cat "$work/patches/$n.msg")"
    n=$((n + 1))
  done)
  e=$(now)
  echo $((e - s)) >>"$work/t_base"
  check_result baseline

  # The per-change baseline: git's own work for git-carve's calls, one
  # `git apply --cached` for each planned change (hunk or new file) and one
  # `git commit` for each commit.
  fresh_copy
  s=$(now)
  per_change_baseline "$work/run" "$work/patches" "$commits"
  e=$(now)
  echo $((e - s)) >>"$work/t_each"
  check_result per-change-baseline
  i=$((i + 1))
done

t_preview=$(median <"$work/t_preview")
t_diff=$(median <"$work/t_diff")
t_carve=$(median <"$work/t_carve")
t_base=$(median <"$work/t_base")
t_each=$(median <"$work/t_each")
rss_kb=$(median <"$work/rss")
rss_tree_kb=$(median <"$work/rss_tree")

# Where the time goes: one more run with shims that log each child's kind
# and duration (git run by hunkle is counted apart).
mkdir -p "$work/shims"
# A shim logs "PARENT PROGRAM SUBCOMMAND NANOSECONDS" for one child. git's
# subcommand is the first argument after its -c and -C options. hunkle's own
# git calls go through the shim only with NESTED=1 (each shim costs a bash
# start-up, which would swell hunkle's figures).
cat >"$work/shims/git" <<EOF
#!/bin/bash
a=("\$@"); i=0; while [[ \${a[i]} == -c || \${a[i]} == -C ]]; do i=\$((i + 2)); done
s=\${EPOCHREALTIME/[.,]/}; "$real_git" "\$@"; rc=\$?; e=\${EPOCHREALTIME/[.,]/}
echo "\${CARVE_SHIM_PARENT:-git-carve} git \${a[i]} \$s \$(((e - s) * 1000))" >>"$work/children.log"; exit \$rc
EOF
cat >"$work/shims/hunkle" <<EOF
#!/bin/bash
[ "\${NESTED:-0}" = 1 ] || export PATH="$PATH"
s=\${EPOCHREALTIME/[.,]/}; CARVE_SHIM_PARENT="hunkle-\$1" "$bin/hunkle" "\$@"; rc=\$?; e=\${EPOCHREALTIME/[.,]/}
echo "git-carve hunkle \$1 \$s \$(((e - s) * 1000))" >>"$work/children.log"; exit \$rc
EOF
# What one shim costs by itself (bash start-up and the log line).
cat >"$work/shims/noop" <<EOF
#!/bin/bash
s=\${EPOCHREALTIME/[.,]/}; /bin/true; rc=\$?; e=\${EPOCHREALTIME/[.,]/}
echo "x \$(((e - s) * 1000))" >>"$work/noop.log"; exit \$rc
EOF
chmod +x "$work/shims/git" "$work/shims/hunkle" "$work/shims/noop"
s=$(now); n=0; while [ $n -lt 200 ]; do "$work/shims/noop"; n=$((n + 1)); done; e=$(now)
shim_ns=$(((e - s) / 200))
fresh_copy
: >"$work/children.log"
s=$(now)
(cd "$work/run" && PATH="$work/shims:$PATH" git-carve >/dev/null 2>"$work/carve.err") ||
  { cat "$work/carve.err" >&2; exit 1; }
e=$(now)
t_shimmed=$((e - s))

echo
echo "synthetic repository: $(git -C "$work/repo" ls-files | wc -l) tracked files," \
  "$(grep -o '"file"' "$work/plan.json" | wc -l) changes in $commits commits"
echo "median of $preview_reps: hunkle preview --all --json $(seconds "$t_preview") s," \
  "git diff $(seconds "$t_diff") s"
echo "median of $reps: git-carve $(seconds "$t_carve") s, shell baseline $(seconds "$t_base") s," \
  "per-change baseline $(seconds "$t_each") s"
echo "git-carve peak RSS $rss_kb KiB (with its largest child $rss_tree_kb KiB); preview $preview_bytes bytes"
echo
echo "preview / git diff:       $(ratio "$t_preview" "$t_diff")   (target 1.5 or less)"
echo "git-carve / baseline:     $(ratio "$t_carve" "$t_base")   (target 3 or less)"
echo "git-carve / per-change:   $(ratio "$t_carve" "$t_each")   (target 1.5 or less)"
echo "peak RSS / preview size:  $(ratio $((rss_kb * 1024)) "$preview_bytes")   (target 8 or less)"
echo
echo "where git-carve's time goes (one run with counting shims, $(seconds "$t_shimmed") s in all):"
echo "(one shim costs about $(seconds "$shim_ns") s; with NESTED=1 a hunkle row includes its git rows)"
# The model's row is the pause between git-carve's third child (listing the
# untracked files) and its fourth (the first staging command).
awk -v total="$t_shimmed" '
  { key = $1 " -> " $2 " " $3; n[key]++; t[key] += $5
    if ($1 == "git-carve") {
      direct += $5
      if (++calls == 3) third_end = $4 * 1000 + $5
      if (calls == 4) model = $4 * 1000 - third_end
    } }
  END {
    for (k in n) printf "  %-32s %6d calls %9.3f s %8.2f ms each\n", k, n[k], t[k] / 1e9, t[k] / n[k] / 1e6
    printf "  %-32s %6s       %9.3f s\n", "model exchange (request to plan)", "", model / 1e9
    printf "  %-32s %6s       %9.3f s\n", "git-carve itself and the shims", "", (total - direct - model) / 1e9
  }' "$work/children.log" | sort
