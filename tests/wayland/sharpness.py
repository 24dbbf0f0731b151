#!/usr/bin/python3
# How sharp a grey picture is: sharpness.py FILE.pgm prints the share (in
# parts per thousand) of horizontally or vertically neighbouring pixels whose
# values differ by more than a third of the range.
import sys

with open(sys.argv[1], "rb") as f:
    data = f.read()
# A binary PGM as ImageMagick writes it: "P5\nW H\n255\n" and the pixels.
fields = data.split(maxsplit=4)
assert fields[0] == b"P5", "not a binary PGM"
width, height, pixels = int(fields[1]), int(fields[2]), fields[4]
steep = 0
pairs = 0
for y in range(height):
    row = pixels[y * width:(y + 1) * width]
    below = pixels[(y + 1) * width:(y + 2) * width] if y + 1 < height else None
    for x in range(width):
        if x + 1 < width:
            pairs += 1
            steep += abs(row[x] - row[x + 1]) > 85
        if below:
            pairs += 1
            steep += abs(row[x] - below[x]) > 85
print("%.1f" % (1000.0 * steep / max(pairs, 1)))
