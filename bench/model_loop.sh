#!/bin/sh
# Model in the loop (see bench/model_loop.py and bench/README.md):
#
#   bench/model_loop.sh prepare REPO FROM TO OUT_DIR    (BIN_DIR=... for git-carve)
#   bench/model_loop.sh prepare NAME OUT_DIR            a listed stretch of this project
#   bench/model_loop.sh next CASE_DIR RESULT_DIR OUT_DIR  the run after a replay
#   bench/model_loop.sh replay OUT_DIR ANSWER_FILE RESULT_DIR BIN_DIR
#   bench/model_loop.sh report RESULT_DIR...
#   bench/model_loop.sh truth-answer OUT_DIR ANSWER_FILE
#   bench/model_loop.sh survey REPO [MIN_HUNKS MAX_HUNKS [MAX_COMMITS]]
#   bench/model_loop.sh stretches
#
# Needs /usr/bin/python3, git, openssl, node (and npm once, for the tokenizer
# bench/tokens.sh installs into ~/.cache/git-carve-bench).
exec /usr/bin/python3 "$(cd "$(dirname "$0")" && pwd)/model_loop.py" "$@"
