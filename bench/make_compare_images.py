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

With --png-kinds, the pictures of bench/png_kinds.sh instead, each 24 bits:
smooth.ppm   smooth gradients, blurred, no noise
plasma.ppm   fractal plasma: random values at every scale, each scale's grid
             resized bicubically and added with half the weight of the one
             before
upscaled2x.ppm, upscaled4x.ppm   photo.ppm's kind of picture made at a half
             and a quarter of the size, then enlarged 2 and 4 times (bicubic)
text.ppm     a screenshot: windows and many lines of anti-aliased text in a
             few colours
noise.ppm    random bytes

All are SIZE x SIZE (default 4096) but for the widths of the images whose
depth packs pixels: bits.pbm is SIZE - 11 and sixteen.ppm SIZE - 3 wide, so
that their rows end inside a byte and have a padding byte.
"""
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

arguments = [a for a in sys.argv[1:] if a != "--png-kinds"]
size = int(arguments[1]) if len(arguments) > 1 else 4096
folder = arguments[0]


def photo_like(side):
    gradient = Image.linear_gradient("L").resize((side, side))
    noise = Image.effect_noise((side, side), 24)
    return Image.merge("RGB", (ImageChops.add(gradient, noise, 2.0), gradient.rotate(90),
                               ImageChops.add(gradient.rotate(180), noise.rotate(90), 2.0)))


def plasma_channel(side, seed):
    rng = random.Random(seed)
    total = Image.new("L", (side, side), 0)
    weight, grid, octave = 0.5, 3, 0
    while grid <= side:
        layer = Image.frombytes("L", (grid, grid), bytes(rng.randrange(256) for _ in range(grid * grid)))
        layer = layer.resize((side, side), Image.BICUBIC)
        total = Image.blend(total, layer, weight) if octave else layer
        weight, grid, octave = weight / 2 + 0.05, grid * 2, octave + 1
    return total


if "--png-kinds" in sys.argv:
    gradient = Image.linear_gradient("L").resize((size, size))
    radial = Image.radial_gradient("L").resize((size, size))
    blur = ImageFilter.GaussianBlur(size // 64)
    Image.merge("RGB", (gradient, radial, gradient.rotate(90))).filter(blur).save(f"{folder}/smooth.ppm")
    Image.merge("RGB", [plasma_channel(size, seed) for seed in (1, 2, 3)]).save(f"{folder}/plasma.ppm")
    photo_like(size // 2).resize((size, size), Image.BICUBIC).save(f"{folder}/upscaled2x.ppm")
    photo_like(size // 4).resize((size, size), Image.BICUBIC).save(f"{folder}/upscaled4x.ppm")
    text = Image.new("RGB", (size, size), (246, 246, 246))
    draw = ImageDraw.Draw(text)
    try:
        font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13)
    except OSError:
        font = ImageFont.load_default()
    colours = [(20, 20, 20), (30, 60, 160), (150, 30, 30), (40, 110, 40)]
    for i, top in enumerate(range(0, size, size // 4)):
        draw.rectangle([8, top + 8, size - 8, top + 24], fill=(60, 90, 150))
        for k, y in enumerate(range(top + 32, top + size // 4 - 16, 17)):
            draw.text((16, y), ("rastool converts Sun Raster files %d; " % (i * 97 + k)) * (size // 200),
                      fill=colours[(i + k) % len(colours)], font=font)
    text.save(f"{folder}/text.ppm")
    Image.frombytes("RGB", (size, size), random.Random(7).randbytes(size * size * 3)).save(f"{folder}/noise.ppm")
    sys.exit(0)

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
