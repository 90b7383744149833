#!/usr/bin/python3
"""Writes photo-like test pictures for the colour reduction tests: a sky
gradient, soft overlapping blobs of many hues with shading, and sensor-like
noise, so that the colours spread as in a photo (hundreds of thousands of
them, in clusters, with smooth ramps between).

    make_photos.py FOLDER [SIZE]   writes FOLDER/scene.ppm and FOLDER/fruit.ppm
"""
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter


def scene(size, seed, sky_top, sky_bottom, hues):
    rng = random.Random(seed)
    sky = Image.linear_gradient("L").resize((size, size))
    image = Image.composite(Image.new("RGB", (size, size), sky_bottom), Image.new("RGB", (size, size), sky_top), sky)
    for _ in range(24):
        layer = Image.new("RGB", (size, size), (0, 0, 0))
        mask = Image.new("L", (size, size), 0)
        r = rng.randrange(size // 12, size // 3)
        x, y = rng.randrange(size), rng.randrange(size)
        colour = rng.choice(hues)
        colour = tuple(max(0, min(255, c + rng.randrange(-40, 41))) for c in colour)
        draw = ImageDraw.Draw(layer)
        # Shaded: dark at the rim, light at the centre.
        for k in range(r, 0, -max(1, r // 24)):
            shade = 0.45 + 0.55 * (1 - k / r)
            draw.ellipse([x - k, y - k, x + k, y + k], fill=tuple(int(c * shade) for c in colour))
        ImageDraw.Draw(mask).ellipse([x - r, y - r, x + r, y + r], fill=255)
        image = Image.composite(layer, image, mask.filter(ImageFilter.GaussianBlur(size / 200)))
    image = image.filter(ImageFilter.GaussianBlur(size / 500))
    noise = Image.merge("RGB", [Image.effect_noise((size, size), 10 + 4 * i) for i in range(3)])
    return ImageChops.add(image, noise, 1.0, -128)


PHOTOS = {
    "scene": (1, (40, 90, 170), (230, 200, 160),
              [(200, 60, 40), (60, 140, 50), (230, 190, 60), (120, 70, 160), (240, 240, 230)]),
    "fruit": (7, (20, 20, 30), (90, 60, 50),
              [(220, 40, 60), (250, 150, 30), (140, 200, 60), (90, 40, 110), (200, 160, 120)]),
}


def photo(name, size):
    return scene(size, *PHOTOS[name])


def write(folder, size):
    for name in PHOTOS:
        photo(name, size).save(f"{folder}/{name}.ppm")


if __name__ == "__main__":
    write(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 512)
