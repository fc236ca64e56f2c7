"""Splits every image with the given extension in the current folder with Pillow, as a user
scripting the job in Python would: R_, G_ and B_ + name, JPEG at quality 95."""
import glob
import sys

from PIL import Image

extension = sys.argv[1]
for name in sorted(glob.glob("*." + extension)):
    with Image.open(name) as image:
        red, green, blue = image.convert("RGB").split()
    for prefix, plane in (("R_", red), ("G_", green), ("B_", blue)):
        plane.save(prefix + name, quality=95)
