# Decodes an image with Pillow and writes it as a binary PPM: python3 pil_decode.py IN OUT
import sys

from PIL import Image

Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2], "PPM")
