# Shared by the benchmarks that run git-carve (sourced, not run, after the
# script has set `here` to its own directory): the scratch directory and the
# clean environment every run needs, the clock, the stand-in model service
# answering with a prepared plan, and git doing a plan's work one change at
# a time.

# Makes the scratch directory $work (carve-$1-XXXXXX under TMPDIR), removed
# on exit together with the stand-in service, and keeps the caller's git
# configuration, proxy and key command out of every run.
make_scratch() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/carve-$1-XXXXXX")
  service_pid=
  trap remove_scratch EXIT
  trap 'exit 1' INT TERM
  export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
  unset HTTPS_PROXY https_proxy DEEPSEEK_API_KEY_CMD 2>/dev/null || true
}

remove_scratch() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}

# Nanoseconds on the wall clock; the median of the numbers on stdin, one a
# line.
now() { date +%s%N; }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Starts the stand-in model service in directory $1 (which gets its key,
# certificate and logs), answering every request with the text of file $2
# as the message content, byte for byte (line endings too), and logging the
# requests to file $3 (none when not given), and points git-carve at it.
# Sets service_pid; remove_scratch stops it.
start_standin() {
  (cd "$1" && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout server.key -out server.pem -days 2 -subj /CN=127.0.0.1 \
    -addext subjectAltName=IP:127.0.0.1 2>/dev/null)
  /usr/bin/python3 -c 'import json, sys; json.dump([{"content": open(sys.argv[1], encoding="utf-8", newline="").read()}], open(sys.argv[2], "w"))' \
    "$2" "$1/replies.json"
  /usr/bin/python3 "$here/../tests/support/standin/model_service.py" --cert "$1/server.pem" \
    --key "$1/server.key" --replies "$1/replies.json" --log "${3:-/dev/null}" >"$1/port" 2>"$1/service.err" &
  service_pid=$!
  while [ ! -s "$1/port" ]; do sleep 0.1; done
  export DEEPSEEK_API_KEY=bench-key SSL_CERT_FILE="$1/server.pem"
  export DEEPSEEK_BASE_URL="https://127.0.0.1:$(head -1 "$1/port")"
}

# In repository $1, git's least work for git-carve's calls: one
# `git apply --cached` of each planned change's own patch ($2/N/K.patch) and
# one `git commit` with message $2/N.msg for each of $3 commits.
per_change_baseline() {
  (cd "$1" && n=1 && while [ $n -le "$3" ]; do
    for p in "$2/$n"/*.patch; do git apply --cached "$p"; done
    git commit -q -m "$(cat "$2/$n.msg")"
    n=$((n + 1))
  done)
}
