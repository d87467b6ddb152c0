"""The pipe graph of a network file, for scripts that build designs.

read_network gives the pipes (id, node 1, node 2) and the sources (reservoirs
and tanks); unreached gives the nodes that no open pipe path links to a
source once the given pipes are closed. Only pipes count as links.
"""

from collections import defaultdict, deque


def sections(path):
    """(section, tokens) of every data line, comments and blanks dropped."""
    section = None
    with open(path) as f:
        for line in f:
            tokens = line.split(";")[0].split()
            if not tokens:
                continue
            if tokens[0].startswith("["):
                section = tokens[0].upper()
                continue
            yield section, tokens


def read_network(path):
    pipes, sources = [], set()
    for section, tokens in sections(path):
        if section == "[PIPES]":
            pipes.append((tokens[0], tokens[1], tokens[2]))
        elif section in ("[RESERVOIRS]", "[TANKS]"):
            sources.add(tokens[0])
    return pipes, sources


def unreached(pipes, sources, closed):
    """Nodes no open pipe path links to a source."""
    adjacent = defaultdict(list)
    nodes = set()
    for pid, a, b in pipes:
        nodes.update((a, b))
        if pid not in closed:
            adjacent[a].append(b)
            adjacent[b].append(a)
    seen, todo = set(sources), deque(sources)
    while todo:
        n = todo.popleft()
        for m in adjacent[n]:
            if m not in seen:
                seen.add(m)
                todo.append(m)
    return nodes - seen
