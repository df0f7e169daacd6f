#!/usr/bin/python3
"""Builds the synthetic repository of the whole-run benchmark, and the plan
and the baseline's patches that go with it.

    make_synthetic_repo.py repo DIR [--files 2000] [--hunks 9000] [--untracked 500]
    make_synthetic_repo.py plan DIR COMMITS PLAN_JSON PATCH_DIR

`repo` makes DIR a git repository with FILES committed text files, then edits
them in the working tree so that `git diff` shows about HUNKS hunks (edits at
least 8 unchanged lines apart, so no two hunks share a context line), and
adds UNTRACKED new files. Everything comes from a fixed seed.

`plan` reads DIR's hunks (`hunkle preview --all --json`) and untracked files,
deals them in turn to COMMITS commits exactly as the stand-in planner's
"spread" mode does, and writes that plan (the model's answer) to PLAN_JSON.
For the shell baseline it writes PATCH_DIR/N.patch, the same changes of
commit N as one patch for `git apply --cached` (each hunk of `git diff`, and
each untracked file as a new-file patch), PATCH_DIR/N/K.patch, the K-th of
those changes alone (for the per-change baseline), and PATCH_DIR/N.msg, its
message.
"""

import json
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support", "standin"))
import planner  # noqa: E402  (tests/support/standin/planner.py)

WORDS = ["alpha", "beta", "gamma", "delta", "value", "index", "return", "count", "total",
         "buffer", "result", "next", "item", "table", "state", "limit"]


def git(cwd, *args, **kw):
    return subprocess.run(["git", *args], cwd=cwd, check=True, **kw)


def line(rng):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 8)))


def make_repo(root, files, hunks, untracked):
    rng = random.Random(20240601)
    os.makedirs(root, exist_ok=True)
    git(root, "init", "-q", "-b", "main")
    git(root, "config", "user.name", "Bench")
    git(root, "config", "user.email", "bench@example.invalid")
    git(root, "config", "commit.gpgsign", "false")
    per_file = hunks / files
    contents = {}
    for i in range(files):
        name = f"pkg{i % 40:02d}/mod{i // 40:02d}/file{i:04d}.txt"
        n_edits = int(per_file) + (1 if rng.random() < per_file - int(per_file) else 0)
        length = 12 * n_edits + 10 + rng.randint(0, 30)
        contents[name] = ([line(rng) for _ in range(length)], n_edits)
        os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(root, name), "w") as f:
            f.write("\n".join(contents[name][0]) + "\n")
    git(root, "add", "-A")
    git(root, "commit", "-q", "-m", "Synthetic start")

    for name, (lines, n_edits) in contents.items():
        # Edit points 12 lines apart (plus a random shift of up to 2), from
        # line 5 on: every edit spans at most 2 old lines, so at least 8
        # unchanged lines lie between two edits.
        out = list(lines)
        for k in reversed(range(n_edits)):
            at = 5 + 12 * k + rng.randint(0, 2)
            kind = rng.randrange(3)
            if kind == 0:
                out[at:at + rng.randint(1, 2)] = [line(rng) for _ in range(rng.randint(1, 2))]
            elif kind == 1:
                out[at:at] = [line(rng) for _ in range(rng.randint(1, 3))]
            else:
                del out[at]
        with open(os.path.join(root, name), "w") as f:
            f.write("\n".join(out) + "\n")
    for i in range(untracked):
        name = f"pkg{i % 40:02d}/new/added{i:03d}.txt"
        os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
        with open(os.path.join(root, name), "w") as f:
            f.write("\n".join(line(rng) for _ in range(rng.randint(5, 40))) + "\n")


def split_diff(text):
    """[(file header, hunk text)] for every hunk of a `git diff` output."""
    out, header, hunk = [], None, None
    for row in text.splitlines(keepends=True):
        if row.startswith("diff --git "):
            if hunk is not None:
                out.append((header, hunk))
            header, hunk = row, None
        elif row.startswith("@@ "):
            if hunk is not None:
                out.append((header, hunk))
            hunk = row
        elif hunk is not None:
            hunk += row
        else:
            header += row
    if hunk is not None:
        out.append((header, hunk))
    return out


def make_plan(root, commits, plan_path, patch_dir):
    preview = json.loads(subprocess.run(["hunkle", "preview", "--all", "--json"], cwd=root,
                                        check=True, capture_output=True).stdout)
    # Names go on from one preview to the next: without the list this one
    # kept, git-carve's own preview of the same tree gives the same names.
    kept = git(root, "rev-parse", "--git-path", "hunkle/preview", capture_output=True,
               text=True).stdout.strip()
    if os.path.exists(os.path.join(root, kept)):
        os.remove(os.path.join(root, kept))
    untracked_all = git(root, "ls-files", "--others", "--exclude-standard", capture_output=True,
                        text=True).stdout.splitlines()
    # The preview shows untracked files as objects of their own; git-carve
    # names only the others in untracked_files.
    shown = {o["file"] for o in preview} & set(untracked_all)
    untracked = [p for p in untracked_all if p not in shown]
    plan = planner.spread_plan(preview, untracked, commits)
    with open(plan_path, "w") as f:
        json.dump(plan, f)

    diff_hunks = split_diff(git(root, "diff", capture_output=True, text=True).stdout)
    hunk_objects = [o for o in preview if o["file"] not in shown]
    if len(diff_hunks) != len(hunk_objects):
        sys.exit(f"git diff shows {len(diff_hunks)} hunks, hunkle {len(hunk_objects)}")
    # The same dealing as spread_plan: the preview's objects (hunks, and the
    # untracked files it shows), then the other untracked files, in turn.
    next_hunk = iter(diff_hunks)
    pieces = [("new", o["file"]) if o["file"] in shown else ("hunk", next(next_hunk))
              for o in preview] + [("new", p) for p in untracked]
    k = len(plan)
    os.makedirs(patch_dir, exist_ok=True)
    for c in range(k):
        patch, last_header = "", None
        os.makedirs(os.path.join(patch_dir, str(c + 1)), exist_ok=True)
        for j, (kind, item) in enumerate(pieces[c::k]):
            if kind == "hunk":
                header, hunk = item
                one = header + hunk
                if header != last_header:
                    patch += header
                    last_header = header
                patch += hunk
            else:
                last_header = None
                one = subprocess.run(["git", "diff", "--no-index", "--", "/dev/null", item],
                                     cwd=root, capture_output=True, text=True).stdout
                patch += one
            with open(os.path.join(patch_dir, str(c + 1), f"{j + 1:05}.patch"), "w") as f:
                f.write(one)
        with open(os.path.join(patch_dir, f"{c + 1}.patch"), "w") as f:
            f.write(patch)
        with open(os.path.join(patch_dir, f"{c + 1}.msg"), "w") as f:
            f.write(plan[c]["message"])
    print(f"{len(hunk_objects)} hunks, {len(untracked_all)} untracked files, {k} commits")


def main():
    args = sys.argv[1:]
    if args[:1] == ["repo"] and len(args) >= 2:
        opts = dict(zip(args[2::2], args[3::2]))
        make_repo(args[1], int(opts.get("--files", 2000)), int(opts.get("--hunks", 9000)),
                  int(opts.get("--untracked", 500)))
    elif args[:1] == ["plan"] and len(args) == 5:
        make_plan(args[1], int(args[2]), args[3], args[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
