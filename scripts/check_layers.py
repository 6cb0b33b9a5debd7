#!/usr/bin/env python3
"""Fails when an include points up the order of scripts/layers.txt, reaches
a layer beside its own, names a file of no layer, or when includes form a
circle. Prints each fault with the file and line; exit status 1 on any.

Usage: check_layers.py [--count] [SOURCE_ROOT]
  --count  prints the arrows up, across and the circles, without failing.
"""
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = ('.h', '.cpp')
UNLAYERED = ('tests/', 'bench/')


def ReadLayers(root):
    ranks, rank = {}, 0
    with open(os.path.join(root, 'scripts', 'layers.txt'), encoding='utf-8') as table:
        for line in table:
            layers = line.split('#', 1)[0].split()
            for layer in layers:
                ranks[layer] = rank
            rank += 1 if layers else 0
    return ranks


def LayerOf(path, ranks):
    """The longest layer that holds path: a folder above it, or its name
    without the extension."""
    stem = os.path.splitext(path)[0]
    best = None
    for layer in ranks:
        if (path.startswith(layer + '/') or stem == layer) and (best is None or len(layer) > len(best)):
            best = layer
    return best


def SourceFiles(root):
    listed = subprocess.run(['git', '-C', root, 'ls-files', '--cached', '--others', '--exclude-standard'],
                            check=True, capture_output=True, text=True).stdout.split('\n')
    return sorted(p for p in listed
                  if p.endswith(SOURCE_SUFFIXES) and not p.startswith(UNLAYERED) and os.path.exists(os.path.join(root, p)))


def Includes(root, path):
    with open(os.path.join(root, path), encoding='utf-8', errors='replace') as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if match and os.path.exists(os.path.join(root, match.group(1))):
                yield number, match.group(1)


def Circles(graph):
    """Each circle of includes once, as the files on it."""
    index, low, onStack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def Visit(node):
        # Tarjan's strongly connected components, iterative: include chains
        # may be deeper than Python's recursion limit allows.
        work = [(node, iter(sorted(graph.get(node, ()))))]
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        onStack.add(node)
        while work:
            current, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    onStack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                elif child in onStack:
                    low[current] = min(low[current], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[current])
            if low[current] == index[current]:
                component = []
                while True:
                    member = stack.pop()
                    onStack.discard(member)
                    component.append(member)
                    if member == current:
                        break
                if len(component) > 1 or current in graph.get(current, ()):
                    found.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            Visit(node)
    return found


def main(arguments):
    countOnly = '--count' in arguments
    arguments = [a for a in arguments if a != '--count']
    root = os.path.abspath(arguments[0] if arguments else os.path.join(os.path.dirname(__file__), '..'))
    ranks = ReadLayers(root)
    faults, up, across = [], 0, 0
    graph = {}
    for path in SourceFiles(root):
        layer = LayerOf(path, ranks)
        if layer is None:
            faults.append(f'{path}: lies in no layer of scripts/layers.txt')
            continue
        for number, included in Includes(root, path):
            graph.setdefault(path, set()).add(included)
            target = LayerOf(included, ranks)
            if target is None or target == layer or ranks[target] < ranks[layer]:
                continue
            if ranks[target] > ranks[layer]:
                up += 1
                faults.append(f'{path}:{number}: includes {included}, of {target}, above {layer}')
            else:
                across += 1
                faults.append(f'{path}:{number}: includes {included}, of {target}, beside {layer}')
    circles = Circles(graph)
    for circle in circles:
        faults.append('includes in a circle: ' + ' '.join(circle))
    if countOnly:
        print(f'{up} up, {across} across, {len(circles)} circles')
        for fault in faults:
            print(fault)
        return 0
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f'check_layers: {len(faults)} faults (the order is scripts/layers.txt)', file=sys.stderr)
        return 1
    print(f'check_layers: {len(graph)} files, every include points down or within its layer, no circle')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
