#!/usr/bin/env python3
"""Checks rastool's layers: each folder of host/rastool includes only itself
and the folders below it, and no file includes another that includes it back,
directly or around a circle. Prints every offending include and exits 1."""
import re
import sys
from pathlib import Path

# Top to bottom. A folder may include its own files and those of any folder
# after it; formats/ and sunraster/ stand side by side and use neither.
LAYERS = ["cli", ["formats", "sunraster"], "image", "sys"]


def rank_of(folder):
    for rank, layer in enumerate(LAYERS):
        if folder == layer or (isinstance(layer, list) and folder in layer):
            return rank
    return None


def main():
    root = Path(sys.argv[1])
    include = re.compile(r'^\s*#\s*include\s+"host/rastool/([a-z_]+)/([A-Za-z0-9_.]+)"', re.M)
    problems = []
    graph = {}
    files = sorted(p for p in root.rglob("*") if p.suffix in (".h", ".cpp"))
    for path in files:
        relative = path.relative_to(root)
        if len(relative.parts) != 2:
            problems.append(f"{relative}: not inside one of the layer folders")
            continue
        folder = relative.parts[0]
        rank = rank_of(folder)
        if rank is None:
            problems.append(f"{relative}: folder {folder}/ is not one of the layers")
            continue
        node = str(relative)
        graph[node] = []
        for target_folder, target_file in include.findall(path.read_text()):
            target = f"{target_folder}/{target_file}"
            if not (root / target).exists():
                problems.append(f"{node}: includes {target}, which does not exist")
                continue
            graph[node].append(target)
            target_rank = rank_of(target_folder)
            if target_folder != folder and (target_rank is None or target_rank <= rank):
                problems.append(f"{node}: includes {target}, from a layer that is not below {folder}/")

    # Circles among files: a header and the .cpp beside it count as one unit,
    # so that a.cpp -> b.h and b.cpp -> a.h is a circle too.
    def unit(name):
        return name.rsplit(".", 1)[0]

    edges = {}
    for node, targets in graph.items():
        edges.setdefault(unit(node), set()).update(unit(t) for t in targets if unit(t) != unit(node))
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                circle = stack[stack.index(nxt):] + [nxt]
                problems.append("circle: " + " -> ".join(circle))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            visit(node)

    for line in problems:
        print(line)
    print(f"{len(graph)} files checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
