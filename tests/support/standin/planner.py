"""Plans for the stand-in model service.

The stand-in service answers a chat-completions request with a commit plan
made by plain rules, so that the demo and the end-to-end tests have something
sensible to commit. It is a test fixture: nothing here is a language model.

`folder_plan` groups the changes by their top-level folder and splits a file's
hunks that lie far apart into commits of their own; `random_plan` deals every
change to one of k commits at random (for property tests); `spread_plan`
deals the changes in turn to exactly N commits (for benchmarks). All read the
request exactly as git-carve sends it: the user message is a fixed prefix,
a blank line, then {"hunks": [...], "untracked_files": [...]}.
"""

import json
import random
import re

# Hunks of one file further apart than this many lines are separate changes.
FAR_APART = 10


def plan_input(request):
    """The hunks and untracked paths of a chat-completions request body."""
    user = next(m["content"] for m in request["messages"] if m.get("role") == "user")
    payload = json.loads(user.split("\n\n", 1)[1])
    return payload.get("hunks") or [], payload.get("untracked_files") or []


def completion(plan, model="stand-in-planner"):
    """A chat-completions reply whose first choice holds the plan as JSON."""
    return {
        "id": "standin-1",
        "object": "chat.completion",
        "model": model,
        "choices": [{
            "index": 0,
            "message": {"role": "assistant", "content": json.dumps(plan, indent=2)},
            "finish_reason": "stop",
        }],
    }


def _folder(path):
    return path.split("/", 1)[0] if "/" in path else ""


def _change(hunk):
    return {"file": hunk.get("file", ""), "lines": hunk.get("lines", ""),
            "anchor": hunk.get("anchor", "")}


HEADER = re.compile(r"@@ -\d+(?:,\d+)? \+(\d+)(?:,(\d+))? @@ ?(.*)")


def _info(hunk):
    """What a preview object's diff text tells: its kind ("deleted",
    "added", "mode", "binary", "whole" or "modified"), the new start and
    count of git's hunk header, the function text after it, and the counts
    of added and removed rows (numbered "+N text" and "-N text")."""
    rows = hunk.get("diff", "").split("\n")
    info = {"kind": "modified", "new_start": 0, "new_count": 0, "function": "",
            "added": 0, "removed": 0}
    first = rows[0] if rows else ""
    if first.startswith("deleted file mode"):
        info["kind"] = "deleted"
    elif first.startswith("new file mode"):
        info["kind"] = "added"
    elif first.startswith("old mode"):
        info["kind"] = "mode"
    elif not hunk.get("lines"):
        info["kind"] = "binary" if any(r.startswith("Binary files") for r in rows) else "whole"
    for row in rows:
        m = HEADER.match(row)
        if m:
            info["new_start"] = int(m.group(1))
            info["new_count"] = int(m.group(2)) if m.group(2) is not None else 1
            info["function"] = m.group(3)
        elif re.match(r"\+\d+ ", row):
            info["added"] += 1
        elif re.match(r"-\d+ ", row):
            info["removed"] += 1
    return info


def _describe(hunk):
    info = _info(hunk)
    name = hunk.get("file", "")
    if info["kind"] == "deleted":
        return f"{name}: remove the file"
    if info["kind"] == "added":
        return f"{name}: add the file"
    if info["kind"] in ("mode", "binary", "whole"):
        return f"{name}: {info['kind']} change"
    added, removed = info["added"], info["removed"]
    counts = ", ".join(f"{n} line{'s' if n != 1 else ''} {verb}"
                       for n, verb in ((added, "added"), (removed, "removed")) if n)
    where = f"around line {info['new_start'] or '?'}"
    if info["function"]:
        where += f" (in {info['function'].strip()})"
    return f"{name}: {counts or 'changed'} {where}"


def _clusters(hunks):
    """Splits one file's hunks (in file order) where they lie far apart."""
    clusters, last_end = [], None
    for h in hunks:
        info = _info(h)
        start = info["new_start"]
        if last_end is None or start - last_end > FAR_APART:
            clusters.append([])
        clusters[-1].append(h)
        last_end = start + info["new_count"]
    return clusters


def _message(subject, notes):
    body = "\n\n".join("- " + n for n in notes)
    return subject + "\n\n" + body


def folder_plan(hunks, untracked):
    """One commit per top-level folder, plus one per far-apart hunk cluster."""
    by_folder = {}
    for h in hunks:
        by_folder.setdefault(_folder(h.get("file", "")), {"files": {}, "new": []})
        by_folder[_folder(h.get("file", ""))]["files"].setdefault(h.get("file", ""), []).append(h)
    for path in untracked:
        by_folder.setdefault(_folder(path), {"files": {}, "new": []})["new"].append(path)

    commits = []
    for folder in sorted(by_folder):
        group = by_folder[folder]
        main, notes, extra = [], [], []
        for name in sorted(group["files"]):
            first, *rest = _clusters(group["files"][name])
            main += [_change(h) for h in first]
            notes += [_describe(h) for h in first]
            extra += rest
        for path in group["new"]:
            main.append({"file": path, "lines": "", "anchor": ""})
            notes.append(f"{path}: new file")
        where = f"{folder}/" if folder else "the top-level files"
        names = sorted({c["file"].rsplit("/", 1)[-1] for c in main})
        if main:
            kinds = {n.split(":", 1)[1].strip().split(" ")[0] for n in notes}
            verb = {"new": "Add to", "remove": "Remove from"}.get(kinds.pop(), "Update") \
                if len(kinds) == 1 else "Update"
            subject = f"{verb} {where}: {', '.join(names[:3])}"
            if len(names) > 3:
                subject += f" and {len(names) - 3} more"
            commits.append({"message": _message(subject, notes), "changes": main})
        for cluster in extra:
            name = cluster[0].get("file", "")
            subject = f"Revise {name} near line {_info(cluster[0])['new_start'] or '?'}"
            commits.append({"message": _message(subject, [_describe(h) for h in cluster]),
                            "changes": [_change(h) for h in cluster]})
    return commits


def random_plan(hunks, untracked, seed, max_commits=4):
    """Every change dealt to one of up to max_commits commits, at random."""
    rng = random.Random(seed)
    changes = [_change(h) for h in hunks] + [{"file": p, "lines": "", "anchor": ""} for p in untracked]
    k = max(1, min(max_commits, len(changes)))
    commits = [{"message": f"Random group {i + 1}\n\nDealt by seed {seed}.", "changes": []}
               for i in range(k)]
    for c in changes:
        commits[rng.randrange(k)]["changes"].append(c)
    return [c for c in commits if c["changes"]]


def spread_plan(hunks, untracked, commits, broken=None):
    """Every change dealt in turn to commits 1..N, so each one gets a share;
    with `broken` K, commit K ends with a change of a file it was never
    shown, which git-carve refuses once the changes before it are staged."""
    changes = [_change(h) for h in hunks] + [{"file": p, "lines": "", "anchor": ""} for p in untracked]
    k = max(1, min(int(commits), len(changes)))
    plan = [{"message": f"Spread group {i + 1}", "changes": []} for i in range(k)]
    for i, c in enumerate(changes):
        plan[i % k]["changes"].append(c)
    plan = [c for c in plan if c["changes"]]
    if broken is not None and 1 <= int(broken) <= len(plan):
        plan[int(broken) - 1]["changes"].append({"file": "never-shown.txt", "lines": "", "anchor": ""})
    return plan


def plan_for(mode, hunks, untracked):
    """The plan a reply's planner member asks for: true (folder_plan),
    {"planner": "random", "seed": S, "max_commits": K} or
    {"planner": "spread", "commits": N[, "broken": K]}; mode is the whole
    reply object."""
    kind = mode.get("planner")
    if kind == "random":
        return random_plan(hunks, untracked, mode.get("seed", 0), mode.get("max_commits", 4))
    if kind == "spread":
        return spread_plan(hunks, untracked, mode.get("commits", 1), mode.get("broken"))
    return folder_plan(hunks, untracked)
