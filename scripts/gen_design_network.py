#!/usr/bin/env python3
"""Writes a design network for the mirovandel study: a looped, grid-like
water network with pressure-driven demand and pipe leakage (BBLAWN).

The default size gives the network the program embeds (examples/design-network.inp):
268 junctions J1..J268, 4 reservoirs R1..R4 and exactly 317 plain pipes as links
1..317 (one of them, not link 317, with the ID "330"). --junctions N writes a
larger network of the same shape for benchmarks. The output depends on the
arguments only (fixed seed, standard library only).

--check solves the network at the lowest and highest demand hour with a small
gradient-method solver and prints the pressure range, as a feasibility check.
"""

import argparse
import math
import random
import sys

DIAMETERS_MM = [80, 100, 125, 150, 200, 250, 300, 350, 400, 500, 600, 700, 800, 900, 1000]
PATTERN = [0.55, 0.50, 0.48, 0.47, 0.50, 0.62, 0.85, 1.25, 1.45, 1.38, 1.20, 1.15,
           1.22, 1.18, 1.05, 1.00, 1.05, 1.20, 1.40, 1.48, 1.30, 1.05, 0.80, 0.65]
LEAK_EXPONENT = 1.18
SPECIAL_ID = "330"


def hw_resistance(length, diameter_m, c):
    """Hazen-Williams resistance r of h = r q^1.852 (m, m3/s)."""
    return 10.67 * length / (c ** 1.852 * diameter_m ** 4.87)


class Network:
    pass


def build(junction_count, seed):
    rng = random.Random(seed)
    net = Network()
    n = junction_count
    cols = math.ceil(math.sqrt(n))
    rows = math.ceil(n / cols)
    spacing = 200.0

    # Junction positions on a jittered grid, row by row.
    pos = []
    for i in range(n):
        r, c = divmod(i, cols)
        pos.append((c * spacing + (rng.random() - 0.5) * 60.0,
                    r * spacing + (rng.random() - 0.5) * 60.0))
    cell = {}
    for i in range(n):
        cell[divmod(i, cols)] = i

    # Ground elevation: a gentle slope with two soft hills, 26..36 m.
    width = max(cols - 1, 1) * spacing
    height = max(rows - 1, 1) * spacing
    elev = []
    for (x, y) in pos:
        u, v = x / width, y / height
        e = 31.0 + 3.0 * (u - 0.5) - 2.0 * (v - 0.5)
        e += 2.0 * math.sin(2.0 * math.pi * u) * math.cos(math.pi * v)
        elev.append(round(e + (rng.random() - 0.5) * 1.0, 2))

    # Base demands (L/s); about one junction in twenty has none.
    demand = []
    for i in range(n):
        if rng.random() < 0.05:
            demand.append(0.0)
        else:
            demand.append(round(0.4 + 1.4 * rng.random(), 3))

    # Sources: one reservoir per about 67 junctions, spread over blocks.
    source_count = max(4, round(n / 67))
    bc = max(1, round(math.sqrt(source_count * cols / max(rows, 1))))
    br = math.ceil(source_count / bc)
    roots = []
    for s in range(source_count):
        brow, bcol = divmod(s, bc)
        r = min(rows - 1, int((brow + 0.5) * rows / br))
        c = min(cols - 1, int((bcol + 0.5) * cols / bc))
        while (r, c) not in cell or cell[(r, c)] in roots:
            c -= 1
            if c < 0:
                r, c = r - 1, cols - 1
        roots.append(cell[(r, c)])

    # Grid edges between neighbours.
    def neighbours(i):
        r, c = divmod(i, cols)
        for (dr, dc) in ((0, 1), (1, 0), (0, -1), (-1, 0)):
            j = cell.get((r + dr, c + dc))
            if j is not None:
                yield j

    # Shortest-path forest from all sources at once.
    parent = [-1] * n
    seen = [False] * n
    order = []
    queue = list(roots)
    for rt in roots:
        seen[rt] = True
    head = 0
    while head < len(queue):
        i = queue[head]
        head += 1
        order.append(i)
        for j in neighbours(i):
            if not seen[j]:
                seen[j] = True
                parent[j] = i
                queue.append(j)

    tree = set()
    for j in range(n):
        if parent[j] >= 0:
            tree.add((min(j, parent[j]), max(j, parent[j])))

    # Peak flow of each tree pipe: the demand (with a leakage margin) below it.
    peak = max(PATTERN)
    below = [d * peak * 1.25 for d in demand]
    for i in reversed(order):
        if parent[i] >= 0:
            below[parent[i]] += below[i]

    def size(flow_ls, length, c):
        q = max(flow_ls, 0.05) / 1000.0
        for dmm in DIAMETERS_MM:
            if hw_resistance(length, dmm / 1000.0, c) * q ** 1.852 / length <= 0.02:
                return dmm
        return DIAMETERS_MM[-1]

    def length_of(i, j):
        (x1, y1), (x2, y2) = pos[i], pos[j]
        return round(math.hypot(x2 - x1, y2 - y1) * (1.0 + 0.12 * rng.random()), 1)

    def roughness():
        return [100, 110, 120, 130, 140][int(rng.random() * 5)]

    def leak_coefficient():
        return float("%.3g" % (0.8e-8 + 1.2e-8 * rng.random()))

    pipes = []  # (from, to, length, diameter, roughness, leak coefficient); nodes 0-based, reservoirs n + s

    # Reservoir feeds first, then the forest in breadth-first order, then loops.
    res_pos = []
    res_head = []
    for s, rt in enumerate(roots):
        x, y = pos[rt]
        res_pos.append((round(x - 80.0, 2), round(y - 80.0, 2)))
        res_head.append(round(elev[rt] + 45.0, 2))
    for s, rt in enumerate(roots):
        c = roughness()
        length = round(110.0 + 20.0 * rng.random(), 1)
        pipes.append((n + s, rt, length, size(below[rt], length, c), c, leak_coefficient()))
    for i in order:
        if parent[i] >= 0:
            c = roughness()
            length = length_of(parent[i], i)
            pipes.append((parent[i], i, length, size(below[i], length, c), c, leak_coefficient()))

    loop_count = round(n * 49 / 268)
    candidates = []
    for i in range(n):
        for j in neighbours(i):
            if i < j and (i, j) not in tree:
                candidates.append((i, j))
    loops = []
    if candidates and loop_count > 0:
        step = len(candidates) / loop_count
        loops = [candidates[int(k * step)] for k in range(min(loop_count, len(candidates)))]
    for (i, j) in loops:
        c = roughness()
        length = length_of(i, j)
        pipes.append((i, j, length, 150, c, leak_coefficient()))

    net.n = n
    net.pos, net.elev, net.demand = pos, elev, demand
    net.res_pos, net.res_head = res_pos, res_head
    net.pipes = pipes
    # The special pipe: a loop pipe well before the end of the link list.
    ids = [str(k + 1) for k in range(len(pipes))]
    special = len(pipes) - max(1, len(loops) // 2) - 1
    if len(pipes) < 330 and special >= 0:
        ids[special] = SPECIAL_ID
    net.ids = ids
    return net


def write(net, out):
    n = net.n
    w = out.write

    def node_id(k):
        return "J%d" % (k + 1) if k < n else "R%d" % (k - n + 1)

    w("[TITLE]\n")
    w("Design network: %d junctions, %d reservoirs, %d pipes\n"
      % (n, len(net.res_head), len(net.pipes)))
    w("Generated by scripts/gen_design_network.py\n\n")

    w("[JUNCTIONS]\n;ID              \tElev\tDemand\tPattern\n")
    for i in range(n):
        w("%-16s\t%.2f\t%.3f\t1\n" % (node_id(i), net.elev[i], net.demand[i]))
    w("\n[RESERVOIRS]\n;ID              \tHead\n")
    for s, h in enumerate(net.res_head):
        w("%-16s\t%.2f\n" % (node_id(n + s), h))

    w("\n[PIPES]\n;ID              \tNode1\tNode2\tLength\tDiameter\tRoughness"
      "\tMinorLoss\tStatus\tLeakExp\tLeakCoef\n")
    for k, (a, b, length, dmm, c, leak) in enumerate(net.pipes):
        w("%-16s\t%s\t%s\t%.1f\t%d\t%d\t0\tOpen\t%.2f\t%.3g\n"
          % (net.ids[k], node_id(a), node_id(b), length, dmm, c, LEAK_EXPONENT, leak))

    w("\n[PATTERNS]\n;ID              \tMultipliers\n")
    for start in range(0, len(PATTERN), 6):
        w("1               \t" + "\t".join("%.2f" % f for f in PATTERN[start:start + 6]) + "\n")

    w("\n[PDD]\nTYPE\tBBLAWN\n")
    w("\n[PDD_JUNCTIONS]\n;ID              \tPcritical\tPMinimum\n")
    for i in range(n):
        w("%-16s\t20\t0\n" % node_id(i))

    w("\n[TIMES]\n")
    w(" Duration           \t24:00\n Hydraulic Timestep \t1:00\n Quality Timestep   \t0:05\n"
      " Pattern Timestep   \t1:00\n Pattern Start      \t0:00\n Report Timestep    \t1:00\n"
      " Report Start       \t0:00\n Start ClockTime    \t12 am\n Statistic          \tNone\n")

    w("\n[REPORT]\n Status             \tNo\n Summary            \tNo\n")

    w("\n[OPTIONS]\n")
    w(" Units              \tLPS\n Headloss           \tH-W\n Specific Gravity   \t1.0\n"
      " Viscosity          \t1.0\n Trials             \t40\n Accuracy           \t0.001\n"
      " Unbalanced         \tContinue 10\n Pattern            \t1\n Demand Multiplier  \t1.0\n"
      " Emitter Exponent   \t0.5\n Quality            \tAge\n Diffusivity        \t1.0\n"
      " Tolerance          \t0.01\n")

    w("\n[COORDINATES]\n;Node            \tX-Coord\tY-Coord\n")
    for i in range(n):
        w("%-16s\t%.2f\t%.2f\n" % (node_id(i), net.pos[i][0], net.pos[i][1]))
    for s, (x, y) in enumerate(net.res_pos):
        w("%-16s\t%.2f\t%.2f\n" % (node_id(n + s), x, y))

    w("\n[END]\n")


def solve(net, factor, leak_pressure=None):
    """Heads (m) of the junctions at a demand factor, by the gradient method.
    Pipe leakage is taken at the pressures of the previous solution."""
    n = net.n
    pipes = net.pipes
    fixed = {n + s: h for s, h in enumerate(net.res_head)}
    r = [hw_resistance(p[2], p[3] / 1000.0, p[4]) for p in pipes]
    q = [0.01] * len(pipes)
    heads = [net.elev[i] + 35.0 for i in range(n)]

    def head(k):
        return fixed[k] if k >= n else heads[k]

    for _ in range(8):  # outer: leakage from the last pressures
        outflow = [net.demand[i] * factor / 1000.0 for i in range(n)]
        for k, (a, b, length, _d, _c, leak) in enumerate(pipes):
            pa = head(a) - (net.elev[a] if a < n else head(a))
            pb = head(b) - (net.elev[b] if b < n else head(b))
            pm = 0.5 * (pa + pb)
            lk = leak * length * pm ** LEAK_EXPONENT if pm > 1e-6 else 0.0
            if a < n:
                outflow[a] += 0.5 * lk
            if b < n:
                outflow[b] += 0.5 * lk
        for _trial in range(60):
            diag = [0.0] * n
            off = {}
            rhs = [-outflow[i] for i in range(n)]
            p_ = []
            y_ = []
            for k, (a, b, *_rest) in enumerate(pipes):
                g = 1.852 * r[k] * max(abs(q[k]), 1e-7) ** 0.852
                p = 1.0 / g
                y = q[k] / 1.852
                p_.append(p)
                y_.append(y)
                for (i, sign) in ((a, -1.0), (b, 1.0)):
                    if i < n:
                        diag[i] += p
                        rhs[i] += sign * (q[k] - y)
                if a < n and b < n:
                    off[(a, b)] = off.get((a, b), 0.0) - p
                    off[(b, a)] = off.get((b, a), 0.0) - p
                elif a < n:
                    rhs[a] += p * fixed[b]
                elif b < n:
                    rhs[b] += p * fixed[a]
            rows = [[] for _ in range(n)]
            for (i, j), v in off.items():
                rows[i].append((j, v))
            heads = conjugate_gradient(diag, rows, rhs, heads)
            change = total = 0.0
            for k, (a, b, *_rest) in enumerate(pipes):
                new = q[k] - y_[k] + p_[k] * (head(a) - head(b))
                change += abs(new - q[k])
                total += abs(new)
                q[k] = new
            if change <= 1e-6 * total:
                break
    return heads


def conjugate_gradient(diag, rows, b, x0):
    n = len(b)
    x = list(x0)

    def mul(v):
        return [diag[i] * v[i] + sum(a * v[j] for (j, a) in rows[i]) for i in range(n)]

    ax = mul(x)
    res = [b[i] - ax[i] for i in range(n)]
    z = [res[i] / diag[i] for i in range(n)]
    p = list(z)
    rz = sum(res[i] * z[i] for i in range(n))
    norm_b = math.sqrt(sum(v * v for v in b)) or 1.0
    for _ in range(10 * n):
        ap = mul(p)
        alpha = rz / sum(p[i] * ap[i] for i in range(n))
        for i in range(n):
            x[i] += alpha * p[i]
            res[i] -= alpha * ap[i]
        if math.sqrt(sum(v * v for v in res)) < 1e-12 * norm_b:
            break
        z = [res[i] / diag[i] for i in range(n)]
        rz_new = sum(res[i] * z[i] for i in range(n))
        beta = rz_new / rz
        rz = rz_new
        p = [z[i] + beta * p[i] for i in range(n)]
    return x


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--junctions", type=int, default=268, help="number of junctions (default 268)")
    parser.add_argument("--seed", type=int, default=20240531, help="seed of the layout (default fixed)")
    parser.add_argument("--output", default="-", help="output file (default standard output)")
    parser.add_argument("--check", action="store_true", help="print the pressure range at the lowest and highest demand")
    args = parser.parse_args(argv)
    if args.junctions < 4:
        parser.error("--junctions must be at least 4")
    net = build(args.junctions, args.seed)
    if args.check:
        for factor in (min(PATTERN), max(PATTERN)):
            heads = solve(net, factor)
            pressures = [heads[i] - net.elev[i] for i in range(net.n)]
            print("demand factor %.2f: pressure %.1f .. %.1f m" % (factor, min(pressures), max(pressures)))
        return 0
    if args.output == "-":
        write(net, sys.stdout)
    else:
        with open(args.output, "w", newline="\n") as out:
            write(net, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
