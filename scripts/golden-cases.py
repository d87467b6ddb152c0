#!/usr/bin/env python3
"""Writes tests/data/golden/cases.txt: the designs of the golden test.

Each line is "<network> <case name> [PIPES <pipe id> <choice> ...]", with
<network> "design" (examples/design-network.inp) or "study"
(tests/data/study-shaped.inp). Pipes are picked from the networks' own
[PIPES] sections, spread over the whole network; the random designs come from
a fixed seed, so running this again writes the same file. Changing the cases
means regenerating the expected output with scripts/golden-update.
"""

import os
import random
import sys
from collections import defaultdict

sys.dont_write_bytecode = True  # no __pycache__ in scripts/
from network_graph import read_network, unreached

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NETWORKS = {
    "design": os.path.join(ROOT, "examples", "design-network.inp"),
    "study": os.path.join(ROOT, "tests", "data", "study-shaped.inp"),
}
SEED = 20261212


def spread(items, n, offset=0):
    """n items evenly spread over the list, starting offset places in."""
    return [items[(offset + k * len(items) // n) % len(items)] for k in range(n)]


def cases_for(name, pipes, sources):
    ids = [p[0] for p in pipes]
    links_at = defaultdict(list)
    for pid, a, b in pipes:
        links_at[a].append(pid)
        links_at[b].append(pid)
    junctions = [n for n in links_at if n not in sources]
    # Pipes between two junctions that can be closed without cutting
    # anything off.
    safe = [pid for pid, a, b in pipes
            if a not in sources and b not in sources
            and not unreached(pipes, sources, {pid})]
    out = []

    def add(case, choices):
        words = [name, case]
        if choices:
            words.append("PIPES")
            for pid, c in choices:
                words += [pid, str(c)]
        out.append(" ".join(words))

    add("kept_as_it_stands", [])
    add("kept_explicitly", [(p, -1) for p in spread(ids, 12, 3)])
    for row in range(1, 14):
        add("replaced_row_%d" % row, [(p, row) for p in spread(ids, 6, 5 * row)])
    add("replaced_rows_1_to_13", [(p, r) for r, p in enumerate(spread(ids, 13, 7), 1)])
    add("every_pipe_row_1", [(p, 1) for p in ids])
    add("every_pipe_row_13", [(p, 13) for p in ids])
    add("choices_out_of_range", list(zip(spread(ids, 6, 11), [14, 99, -2, -7, 100, -1000])))
    add("pipe_330_kept_bounds", [("330", 7)])
    add("pipe_330_closed", [("330", 0)])
    add("same_pipe_twice", [(ids[100], 3), (ids[100], 9), (ids[200], 0), (ids[200], -1)])
    add("closed_one", [(spread(safe, 1, len(safe) // 2)[0], 0)])
    closed = []
    for p in spread(safe, 40, 1):
        if not unreached(pipes, sources, set(closed + [p])):
            closed.append(p)
        if len(closed) == 8:
            break
    add("closed_eight", [(p, 0) for p in closed])
    add("closed_and_replaced",
        [(p, 0) for p in closed[:4]] + [(p, r) for r, p in enumerate(spread(ids, 9, 2), 2)])
    # Every pipe at one junction, then at two far-apart ones.
    many = sorted((j for j in junctions if len(links_at[j]) >= 3),
                  key=lambda j: ids.index(links_at[j][0]))
    first, second = many[len(many) // 4], many[3 * len(many) // 4]
    add("cut_off_one_junction", [(p, 0) for p in links_at[first]])
    add("cut_off_two_junctions",
        [(p, 0) for p in dict.fromkeys(links_at[first] + links_at[second])])
    # Two neighbouring junctions cut off together: each keeps an open pipe,
    # but the pair has no way to any source, so the hydraulics cannot solve.
    for pid, a, b in pipes[len(pipes) // 3:]:
        if a in sources or b in sources:
            continue
        ring = [p for p in dict.fromkeys(links_at[a] + links_at[b]) if p != pid]
        if unreached(pipes, sources, set(ring)) == {a, b}:
            add("cut_off_pair_fails", [(p, 0) for p in ring])
            break
    # The mains from the sources: close all but one.
    mains = [pid for pid, a, b in pipes if a in sources or b in sources]
    add("mains_closed_but_one", [(p, 0) for p in mains[1:]])
    rng = random.Random("%d-%s" % (SEED, name))
    for k in range(1, 9):
        picked = rng.sample(ids, rng.randint(10, 80))
        choices = [(p, rng.choice([-1] * 3 + list(range(1, 14)) + [0])) for p in picked]
        add("random_%d" % k, choices)
    return out


def main():
    lines = [
        "# Designs of the golden test: <network> <case> [PIPES <pipe> <choice> ...].",
        "# Written by scripts/golden-cases.py (fixed seed); expected output by",
        "# scripts/golden-update.",
    ]
    for name, path in NETWORKS.items():
        pipes, sources = read_network(path)
        lines += cases_for(name, pipes, sources)
    target = os.path.join(ROOT, "tests", "data", "golden", "cases.txt")
    with open(target, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
