#!/usr/bin/python3
"""Writes the two 24-bit test images of bench/compare.sh as binary PPM.

photo: smooth gradients with noise, few byte runs.
flat:  a screenshot-like picture: large areas of one colour, long runs that
       cross row ends.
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
Image.merge("RGB", (red, green, blue)).save(f"{folder}/photo.ppm")

flat = Image.new("RGB", (size, size), (236, 236, 236))
draw = ImageDraw.Draw(flat)
step = size // 16
for i in range(16):
    draw.rectangle([i * step, 0, i * step + step // 2, size // 3], fill=(40 + 12 * i, 90, 200 - 8 * i))
    draw.rectangle([0, size // 2 + i * step // 4, size, size // 2 + i * step // 4 + 3], fill=(255, 255, 255))
draw.rectangle([size // 4, size // 4, 3 * size // 4, 3 * size // 4], outline=(0, 0, 0), width=9)
for y in range(size // 2, size, 37):
    draw.text((step, y), "Sun Raster " * 8, fill=(20, 20, 20))
flat.save(f"{folder}/flat.ppm")
