#!/usr/bin/env python3
"""compare --metric against ImageMagick's compare -metric and netpbm's pnmpsnr.

    compare_metric_test.py --rastool PATH --work FOLDER

Pairs of pictures (colour and grey, one pixel apart, noisy, the same, a Sun
Raster file beside the PPM it came from through pnmtorast) are measured by
rastool and by the two other programs on the same files: AE must be the same
count, MAE the same normalised mean, PSNR the same dB (pnmpsnr gives it for
each channel, to two decimals: its channels' mean squared errors are put
together), and "inf" for the same pixels from all three.
"""
import argparse
import math
import os
import random
import subprocess
import sys

IMAGEMAGICK_COMPARE = "/usr/bin/compare"


def ppm(width, height, pixels):
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels)


def pgm(width, height, pixels):
    return b"P5\n%d %d\n255\n" % (width, height) + bytes(pixels)


def noisy(width, height, samples, seed):
    rng = random.Random(seed)
    return [rng.randrange(256) for _ in range(width * height * samples)]


def nudged(pixels, seed, count, largest):
    rng = random.Random(seed)
    out = list(pixels)
    for _ in range(count):
        i = rng.randrange(len(out))
        out[i] = max(0, min(255, out[i] + rng.choice([-1, 1]) * rng.randrange(1, largest + 1)))
    return out


def pairs():
    colour = noisy(37, 23, 3, 1)
    grey = noisy(64, 9, 1, 2)
    gradient = [(x * 3 + y * 5 + c * 40) & 0xFF for y in range(50) for x in range(70) for c in range(3)]
    one = list(gradient)
    one[3 * 70 * 20 + 3 * 33 + 1] ^= 1
    return {
        "colour, a few samples nudged": (ppm(37, 23, colour), ppm(37, 23, nudged(colour, 3, 40, 30))),
        "colour, noise against noise": (ppm(37, 23, colour), ppm(37, 23, noisy(37, 23, 3, 4))),
        "one sample one level apart": (ppm(70, 50, gradient), ppm(70, 50, one)),
        "the same pixels": (ppm(70, 50, gradient), ppm(70, 50, gradient)),
        "grey, many nudged": (pgm(64, 9, grey), pgm(64, 9, nudged(grey, 5, 300, 100))),
        "black against white": (ppm(8, 8, [0] * 192), ppm(8, 8, [255] * 192)),
    }


def run(arguments, **kw):
    return subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, **kw)


def rastool(args, metric, a, b):
    done = run([args.rastool, "compare", "--metric", metric, a, b])
    return done.returncode, done.stdout.decode().strip()


def imagemagick(metric, a, b):
    # compare writes the measure on standard error.
    return run([IMAGEMAGICK_COMPARE, "-metric", metric, a, b, "null:"]).stderr.decode().strip()


def pnmpsnr_of(a, b):
    """PSNR over every sample from pnmpsnr's per-channel figures."""
    if a.endswith(".ras"):
        # netpbm's own reading of the Sun Raster file, at b's maxval and kind.
        line = "rasttopnm '%s' | pamdepth 255 %s > '%s.pnm'" % (a, "| ppmtoppm" if b.endswith(".ppm") else "", a)
        subprocess.run(["bash", "-o", "pipefail", "-c", line], stderr=subprocess.DEVNULL, check=True)
        a += ".pnm"
    done = run(["pnmpsnr", "-machine", "-rgb", a, b])
    figures = done.stdout.decode().split()
    if done.returncode != 0 or not figures:
        raise RuntimeError("pnmpsnr %s %s: %s" % (a, b, done.stderr.decode()))
    if all(f == "inf" for f in figures):
        return math.inf
    errors = [0.0 if f == "inf" else 255.0 ** 2 / 10 ** (float(f) / 10) for f in figures]
    return 10 * math.log10(255.0 ** 2 / (sum(errors) / len(errors)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rastool", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    failures = []

    def check(what, ok, detail):
        if not ok:
            failures.append("%s: %s" % (what, detail))

    for number, (name, (first, second)) in enumerate(pairs().items()):
        extension = "pgm" if first.startswith(b"P5") else "ppm"
        a = os.path.join(args.work, "a%d.%s" % (number, extension))
        b = os.path.join(args.work, "b%d.%s" % (number, extension))
        for path, data in [(a, first), (b, second)]:
            with open(path, "wb") as f:
                f.write(data)
        same = first == second
        # The first picture also as Sun Raster, written by netpbm: measured
        # against the second as the PPM is.
        ras = os.path.join(args.work, "a%d.ras" % number)
        with open(ras, "wb") as f:
            subprocess.run(["pnmtorast", a], stdout=f, stderr=subprocess.DEVNULL, check=True)
        for left in [a, ras]:
            what = "%s (%s)" % (name, os.path.basename(left))
            status, ae = rastool(args, "ae", left, b)
            check(what + " status", status == (0 if same else 1), "exit %d" % status)
            check(what + " AE", ae == imagemagick("AE", left, b), "rastool %s, ImageMagick %s" % (
                ae, imagemagick("AE", left, b)))
            mae = rastool(args, "mae", left, b)[1]
            theirs = imagemagick("MAE", left, b)
            ours_norm = float(mae.split("(")[1].rstrip(")"))
            their_norm = float(theirs.split("(")[1].rstrip(")"))
            check(what + " MAE", abs(ours_norm - their_norm) <= 1e-6 + 1e-5 * their_norm,
                  "rastool %s, ImageMagick %s" % (mae, theirs))
            check(what + " MAE in samples", abs(float(mae.split()[0]) - 255 * their_norm) <= 1e-3 * (1 + 255 * their_norm),
                  "rastool %s, ImageMagick %s" % (mae, theirs))
            psnr = rastool(args, "psnr", left, b)[1]
            theirs = imagemagick("PSNR", left, b)
            if same:
                check(what + " PSNR", psnr == "inf" and theirs == "inf" and pnmpsnr_of(left, b) == math.inf,
                      "rastool %s, ImageMagick %s, pnmpsnr %s" % (psnr, theirs, pnmpsnr_of(left, b)))
                continue
            check(what + " PSNR against ImageMagick", abs(float(psnr) - float(theirs)) <= 1e-3,
                  "rastool %s, ImageMagick %s" % (psnr, theirs))
            netpbm = pnmpsnr_of(left, b)
            check(what + " PSNR against pnmpsnr", abs(float(psnr) - netpbm) <= 0.02,
                  "rastool %s, pnmpsnr %.4f" % (psnr, netpbm))
    for failure in failures:
        print("FAIL " + failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
