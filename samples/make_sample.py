#!/usr/bin/env python3
"""Writes sample.ppm, the image the demo converts: 160 x 120 pixels with 118
colours (so it fits 8 bits), flat areas (long runs, some across row ends), a band of mid grey
(runs of 0x80 bytes), stripes and a few gradients.

    python3 samples/make_sample.py samples/sample.ppm
"""
import sys

WIDTH, HEIGHT = 160, 120


def pixel(x, y):
    # Sky: four bands of blue, flat across whole rows.
    if y < 40:
        level = y // 10
        return (40 + 20 * level, 90 + 25 * level, 200)
    # Mid grey: every byte 0x80.
    if y < 48:
        return (128, 128, 128)
    # A sun: a disc of two yellows.
    dx, dy = x - 120, y - 75
    if dx * dx + dy * dy < 18 * 18:
        return (250, 220, 40) if dx * dx + dy * dy < 10 * 10 else (240, 180, 30)
    # Hills in eight steps of green, with diagonal stripes.
    if y > 90 - (x // 16) * 2:
        stripe = ((x + y) // 6) % 2
        shade = (x // 20) % 8
        return (20 + 10 * shade, 120 + 12 * shade - 30 * stripe, 40)
    # A field of sixteen hues.
    return (255 - (x // 10) * 15, (y // 6) * 9 % 256, 60 + (x // 40) * 40)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "sample.ppm"
    data = bytearray(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
    for y in range(HEIGHT):
        for x in range(WIDTH):
            data.extend(pixel(x, y))
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
