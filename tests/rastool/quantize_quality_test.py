#!/usr/bin/env python3
"""rastool --colors N reduces photos at least as well as netpbm's pnmquant N:
for each photo, N of 256, 64 and 16, with and without dithering (pnmquant
-floyd), the PSNR of rastool's picture against the photo is at most 0.5 dB
below pnmquant's (and each has at most N colours). Prints the table.

    quantize_quality_test.py --rastool PATH --work FOLDER [--photos a.ras,...] [--made SIZE]

Photos in any format rastool reads; each is made a PPM by rastool first, for
pnmquant. --made SIZE adds the two photo-like pictures of make_photos.py,
SIZE x SIZE.
"""
import argparse
import math
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from PIL import Image, ImageChops

SLACK_DB = 0.5


def psnr(a, b):
    """Over the red, green and blue samples, from the histogram of their
    differences."""
    with Image.open(a) as first, Image.open(b) as second:
        difference = ImageChops.difference(first.convert("RGB"), second.convert("RGB"))
        counts = difference.histogram()
        samples = first.width * first.height * 3
    squares = sum(n * (i % 256) ** 2 for i, n in enumerate(counts))
    return float("inf") if squares == 0 else 10 * math.log10(255 * 255 * samples / squares)


def colour_count(path):
    with Image.open(path) as image:
        return len(image.convert("RGB").getcolors(1 << 24))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rastool", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--photos", default="")
    parser.add_argument("--made", type=int, default=0)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    paths = [p for p in args.photos.split(",") if p]
    if args.made:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import make_photos
        made = os.path.join(args.work, "made")
        os.makedirs(made, exist_ok=True)
        make_photos.write(made, args.made)
        paths += [os.path.join(made, "scene.ppm"), os.path.join(made, "fruit.ppm")]
    photos = []
    for path in paths:
        name = os.path.splitext(os.path.basename(path))[0]
        source = os.path.join(args.work, name + ".ppm")
        subprocess.run([args.rastool, "convert", path, source], check=True)
        photos.append((name, source))

    jobs = []
    for name, source in photos:
        for colours in (256, 64, 16):
            for dither in (False, True):
                stem = os.path.join(args.work, "%s-%d%s" % (name, colours, "-dither" if dither else ""))
                ours = [args.rastool, "convert", source, stem + "-rastool.ppm", "--colors", str(colours)]
                theirs = ["pnmquant"] + (["-floyd"] if dither else []) + [str(colours), source]
                jobs.append((name, source, colours, dither, stem, ours + (["--dither"] if dither else []), theirs))

    def run(job):
        name, source, colours, dither, stem, ours, theirs = job
        subprocess.run(ours, check=True)
        with open(stem + "-pnmquant.ppm", "wb") as out:
            subprocess.run(theirs, stdout=out, stderr=subprocess.DEVNULL, check=True)
        return (name, colours, dither, psnr(source, stem + "-rastool.ppm"), psnr(source, stem + "-pnmquant.ppm"),
                colour_count(stem + "-rastool.ppm"), colour_count(stem + "-pnmquant.ppm"))

    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(run, jobs))

    failures = 0
    print("%-10s %6s %7s %14s %15s %8s" % ("photo", "N", "dither", "rastool (dB)", "pnmquant (dB)", "rastool - pnmquant"))
    for name, colours, dither, ours, theirs, our_count, their_count in results:
        good = ours >= theirs - SLACK_DB and our_count <= colours
        failures += 0 if good else 1
        print("%-10s %6d %7s %14.2f %15.2f %+8.2f %s" % (name, colours, "yes" if dither else "no", ours, theirs,
                                                       ours - theirs, "" if good else
                                                       "FAILED (%d colours)" % our_count))
    print("%d of %d within %.1f dB of pnmquant or better" % (len(results) - failures, len(results), SLACK_DB))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
