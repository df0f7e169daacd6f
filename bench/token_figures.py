#!/usr/bin/python3
"""The texts whose tokens bench/tokens.sh counts, and the figures it prints.

    token_figures.py texts REPO LOG OUT_DIR [FROM..TO]   writes the texts to count
    token_figures.py report NAME COUNTS OUT_DIR   prints the figures

`texts` takes the user message of the last request in the stand-in service's
LOG, and from REPO `git diff -U3` plus the untracked names, one a line. It
writes to OUT_DIR:
  in.txt     the user message git-carve sent
  diff.txt   `git diff -U3` and the untracked names
  out.json   a plan's changes that copy file, lines and anchor from every
             preview object as shown, one change per hunk, as compact JSON
  grouped.json  one change per file naming all of its objects in one anchor
             ("17-19"), as the preview's note on a file of several shows
  history.json  with FROM..TO, the history REPO's changes came from: one
             change per file and commit of that history, naming the objects
             whose added lines that commit wrote most of ("17,19"), as a
             model that groups the changes as the history did names them;
             an object that adds nothing is a change of its own
  part.json  the same for the hunks with two or more changed rows, each
             selecting the first half (rounded up) of its changed rows, as a
             model narrows the object's `lines` ("4:1-20" becomes "4:1-10"),
             or written from the row labels of its diff when `lines` is not
             in that form
and counts.txt, how many changes each plan holds.

`report` reads COUNTS (token counts as count_tokens.js prints them) and
prints IN, OUT, FILE, HIST and PART.
"""

import json
import os
import re
import subprocess
import sys

PREFIX_END = "\n\n"


def user_message(log_path):
    with open(log_path, encoding="ascii") as f:
        entries = [json.loads(line) for line in f if line.strip()]
    body = json.loads(entries[-1]["body"].encode("latin-1").decode("utf-8"))
    return next(m["content"] for m in body["messages"] if m["role"] == "user")


def git(repo, *args):
    return subprocess.run(["git", *args], cwd=repo, check=True, capture_output=True).stdout.decode(
        "utf-8", "replace")


def changed_rows(hunk):
    """(tag, label) of every changed row of the object's diff, in order."""
    rows = []
    for row in hunk.get("diff", "").split("\n"):
        # "-39|text" (numbered rows) or "-2 text" / "-2" (row labels)
        m = re.match(r"([-+])(\d+)[| ]?", row)
        if m:
            rows.append((m.group(1), int(m.group(2))))
    return rows


def ranges(numbers):
    out, start = [], None
    for i, n in enumerate(numbers):
        if start is None:
            start = n
        if i + 1 == len(numbers) or numbers[i + 1] != n + 1:
            out.append(str(start) if start == n else f"{start}-{n}")
            start = None
    return out


def half_selection(hunk):
    """A LINES value for the first half of the hunk's changed rows, or None."""
    rows = changed_rows(hunk)
    lines = hunk.get("lines", "")
    if len(rows) >= 2 and not lines and hunk.get("anchor", "").isdigit():
        # A whole hunk shows no lines: its rows are numbered from 1.
        lines = f"{hunk['anchor']}:1-{len(rows)}"
    if len(rows) < 2 or not lines:
        return None
    rows = rows[:(len(rows) + 1) // 2]
    head = lines.split(":", 1)[0]
    if re.fullmatch(r"[0-9a-f]{7,64}|0", head) and ("|" in hunk.get("diff", "")):
        # BASE:-N-M,+N-M with old and worktree line numbers
        items = []
        for tag in "-+":
            items += [tag + r for r in ranges([n for t, n in rows if t == tag])]
        return head + ":" + ",".join(items)
    whole = re.fullmatch(r"(\d+):1-(\d+)", lines)
    if whole:
        # The preview's "NAME:1-K" narrowed to the first half: "NAME:1-H".
        return f"{whole.group(1)}:1-{len(rows)}" if len(rows) > 1 else f"{whole.group(1)}:1"
    # NAME:N-M with the rows' own labels
    return head + ":" + ",".join(ranges([n for _, n in rows]))


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


HUNK_HEADER = re.compile(r"@@ -\d+(?:,\d+)? \+(\d+)(?:,\d+)? @@")


def added_lines(diff):
    """The new-side line numbers of the lines an object's diff adds."""
    match = HUNK_HEADER.match(diff)
    if not match:
        return []
    line, added = int(match.group(1)), []
    for row in diff.split("\n")[1:]:
        if row.startswith("+"):
            added.append(line)
            line += 1
        elif row.startswith(" "):
            line += 1
    return added


def commit_of(repo, history, file, lines):
    """The commit of `history` that wrote most of `lines` of `file`."""
    if not lines:
        return None
    try:
        out = git(repo, "blame", "--line-porcelain", *(f"-L{n},{n}" for n in lines), history, "--", file)
    except subprocess.CalledProcessError:
        return None
    votes = {}
    for row in out.splitlines():
        if re.match(r"^[0-9a-f]{40} ", row):
            votes[row[:40]] = votes.get(row[:40], 0) + 1
    return max(votes, key=votes.get) if votes else None


def named_together(anchors):
    numbers = [int(a) for a in anchors if a.isdigit()]
    return ",".join(ranges(sorted(numbers))) if len(numbers) == len(anchors) else anchors[0]


def by_history(repo, history, hunks):
    groups = {}
    for i, h in enumerate(hunks):
        file, anchor = h.get("file", ""), h.get("anchor", "")
        commit = commit_of(repo, history, file, added_lines(h.get("diff", ""))) if anchor.isdigit() else None
        groups.setdefault((file, commit if commit else i), []).append(anchor)
    return [{"file": file, "lines": "", "anchor": named_together(anchors)}
            for (file, _), anchors in groups.items()]


def texts(repo, log_path, out_dir, history=None):
    message = user_message(log_path)
    hunks = json.loads(message.split(PREFIX_END, 1)[1]).get("hunks") or []
    untracked = git(repo, "ls-files", "--others", "--exclude-standard")
    whole = [{"file": h.get("file", ""), "lines": h.get("lines", ""), "anchor": h.get("anchor", "")}
             for h in hunks]
    # One change per file naming all of its objects, as the preview's note on
    # a file of several changes shows ("17-19", or a list where names skip).
    by_file = {}
    for h in hunks:
        by_file.setdefault(h.get("file", ""), []).append(h.get("anchor", ""))
    grouped = [{"file": file, "lines": "", "anchor": named_together(anchors)}
               for file, anchors in by_file.items()]
    part = []
    for h in hunks:
        sel = half_selection(h)
        if sel is not None:
            part.append({"file": h.get("file", ""), "lines": sel, "anchor": h.get("anchor", "")})
    files = {
        "in.txt": message,
        "diff.txt": git(repo, "diff", "-U3") + untracked,
        "out.json": compact(whole),
        "part.json": compact(part),
        "grouped.json": compact(grouped),
    }
    if history:
        files["history.json"] = compact(by_history(repo, history, hunks))
    for name, text in files.items():
        with open(os.path.join(out_dir, name), "w", encoding="utf-8") as f:
            f.write(text)
    with open(os.path.join(out_dir, "counts.txt"), "w") as f:
        f.write(f"{len(hunks)} {len(part)} {len(untracked.splitlines())}\n")


def report(name, counts_path, out_dir):
    tokens = {}
    with open(counts_path) as f:
        for line in f:
            n, path = line.split(" ", 1)
            tokens[os.path.basename(path.strip())] = int(n)
    with open(os.path.join(out_dir, "counts.txt")) as f:
        n_whole, n_part, n_untracked = (int(x) for x in f.read().split())
    print(f"{name}: {n_whole} preview objects, {n_untracked} untracked files")
    print(f"  IN   user message {tokens['in.txt']} tokens, git diff -U3 and untracked names "
          f"{tokens['diff.txt']} tokens: {tokens['in.txt'] / tokens['diff.txt']:.2f}")
    if n_whole:
        print(f"  OUT  {tokens['out.json'] / n_whole:.1f} tokens per whole-hunk change "
              f"({n_whole} changes)")
    if n_whole and "grouped.json" in tokens:
        print(f"  FILE {tokens['grouped.json'] / n_whole:.1f} tokens per hunk when each file's "
              f"changes take one change")
    if n_whole and "history.json" in tokens:
        print(f"  HIST {tokens['history.json'] / n_whole:.1f} tokens per hunk when the changes of "
              f"each file and commit of the history take one change")
    if n_part:
        print(f"  PART {tokens['part.json'] / n_part:.1f} tokens per half-hunk change "
              f"({n_part} changes)")


def main():
    args = sys.argv[1:]
    if args[:1] == ["texts"] and len(args) in (4, 5):
        texts(*args[1:])
    elif args[:1] == ["report"] and len(args) == 4:
        report(*args[1:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
