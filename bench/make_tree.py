#!/usr/bin/python3
"""Writes the folder trees of Sun Raster files that bench/tree.sh and
bench/sync.sh convert: COUNT files of WIDTH x HEIGHT, 24 bits, in FOLDERS
folders of two levels (TREE/dNN/eNN/fNNNNN.ras, file i in folder i % FOLDERS),
each file's rows a pattern of its own.

    make_tree.py TREE COUNT FOLDERS WIDTH HEIGHT [LIST0]

With LIST0, the files' names are also written there, each ended by a NUL
(for --files0-from).
"""
import os
import struct
import sys


def raster(width, height, seed):
    row = bytes((seed + x * 7) & 0xFF for x in range(width * 3))
    return struct.pack(">8I", 0x59A66A95, width, height, 24, width * height * 3, 1, 0, 0) + row * height


def main(tree, count, folders, width, height, list0=None):
    count, folders, width, height = int(count), int(folders), int(width), int(height)
    names = []
    for i in range(count):
        folder = os.path.join(tree, "d%02d" % (i % folders // 10), "e%02d" % (i % folders))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "f%05d.ras" % i)
        with open(path, "wb") as f:
            f.write(raster(width, height, i))
        names.append(path)
    if list0 is not None:
        with open(list0, "wb") as f:
            f.write(b"".join(os.fsencode(name) + b"\0" for name in names))


if __name__ == "__main__":
    if len(sys.argv) not in (6, 7):
        sys.exit(__doc__)
    main(*sys.argv[1:])
