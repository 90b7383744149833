#!/usr/bin/python3
"""Writes the test images of bench/compare.sh, one for each Sun Raster depth.

photo.ppm    24 bits: smooth gradients with noise, few byte runs (also the
             source of the 32-bit files)
flat.ppm     24 bits: a screenshot-like picture, large areas of one colour,
             long runs that cross row ends
bits.pbm     1 bit: a scanned page, lines of black text on white
sixteen.ppm  4 bits: a 16-colour screen dump (windows, title bars, text)
grey.pgm     8 bits grey: a photo-like grey picture
mapped.ppm   8 bits with a colour map: a photo-like picture of 235 colours

All are SIZE x SIZE (default 4096) but for the widths of the images whose
depth packs pixels: bits.pbm is SIZE - 11 and sixteen.ppm SIZE - 3 wide, so
that their rows end inside a byte and have a padding byte.
"""
import sys

from PIL import Image, ImageChops, ImageDraw

size = int(sys.argv[2]) if len(sys.argv) > 2 else 4096
folder = sys.argv[1]

gradient = Image.linear_gradient("L").resize((size, size))
noise = Image.effect_noise((size, size), 24)
red = ImageChops.add(gradient, noise, 2.0)
green = gradient.rotate(90)
blue = ImageChops.add(gradient.rotate(180), noise.rotate(90), 2.0)
photo = Image.merge("RGB", (red, green, blue))
photo.save(f"{folder}/photo.ppm")


def screen(width, height, colours):
    """Desktop, windows with title bars, lines of text: colours[0] is the
    background, the others are used in turn."""
    image = Image.new("RGB", (width, height), colours[0])
    draw = ImageDraw.Draw(image)
    step = max(width // 16, 4)
    n = len(colours)
    for i in range(16):
        draw.rectangle([i * step, 0, i * step + step // 2, height // 3], fill=colours[1 + i % (n - 1)])
        draw.rectangle([0, height // 2 + i * step // 4, width, height // 2 + i * step // 4 + 3],
                       fill=colours[1 + (i + 3) % (n - 1)])
    draw.rectangle([width // 4, height // 4, 3 * width // 4, 3 * height // 4], outline=colours[-1], width=9)
    for k, y in enumerate(range(height // 2, height, 37)):
        draw.text((step, y), "Sun Raster " * 8, fill=colours[1 + k % (n - 1)])
    return image


flat = screen(size, size, [(236, 236, 236)] + [(40 + 12 * i, 90, 200 - 8 * i) for i in range(16)] +
              [(255, 255, 255), (20, 20, 20), (0, 0, 0)])
flat.save(f"{folder}/flat.ppm")

sixteen = screen(size - 3, size, [(192, 192, 192), (0, 0, 128), (255, 255, 255), (0, 0, 0), (128, 0, 0),
                                  (0, 128, 0), (128, 128, 0), (0, 128, 128), (128, 0, 128), (255, 0, 0),
                                  (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255),
                                  (128, 128, 128)])
sixteen.save(f"{folder}/sixteen.ppm")

# A page: lines of text, black on white, as a scanner at 1 bit gives it.
page = Image.new("1", (size - 11, size), 1)
draw = ImageDraw.Draw(page)
for y in range(8, size - 12, 14):
    draw.text((8, y), ("The Sun Raster format holds 1, 8, 24 and 32-bit images. " * 80)[: (size - 24) // 6],
              fill=0)
page.save(f"{folder}/bits.pbm")

grey = ImageChops.add(gradient, noise, 1.0, -128)
grey.save(f"{folder}/grey.pgm")

# 235 colours: the grey picture's levels cut to 235 steps, each its colour.
mapped = grey.point(lambda v: v * 234 // 255)
palette = []
for i in range(256):
    palette += [min(255, i * 255 // 234), (i * 37) % 256, 255 - min(255, i * 255 // 234)]
mapped.putpalette(palette)
mapped.convert("RGB").save(f"{folder}/mapped.ppm")
