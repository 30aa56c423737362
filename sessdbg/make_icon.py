#!/usr/bin/env python3
"""Writes sessdbg.ico: one 32 x 32 image in 16 colours (a terminal screen
with a bug on it), as the program's icon resource."""
import struct
import sys

SIZE = 32
# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128), (128, 128, 0),
    (192, 192, 192), (128, 128, 128), (0, 0, 255), (0, 255, 0), (0, 255, 255), (255, 0, 0),
    (255, 0, 255), (255, 255, 0), (255, 255, 255),
]
BLACK, DARK_GREY, LIGHT_GREY, WHITE, BLUE, RED = 0, 8, 7, 15, 9, 12


def pixel(x, y):
    """Colour index at (x, y), top row first; None is transparent."""
    if 2 <= x <= 29 and 3 <= y <= 24:              # the screen's case
        if 4 <= x <= 27 and 5 <= y <= 22:          # the glass
            cx, cy = x - 15.5, y - 14
            if cx * cx / 16 + cy * cy / 25 <= 1:   # the bug's body
                return RED
            if abs(cx) <= 7 and y in (11, 14, 17) and abs(cx) > 3:  # its legs
                return BLACK
            return BLUE
        return LIGHT_GREY if (x in (2, 29) or y in (3, 24)) else WHITE
    if 12 <= x <= 19 and 25 <= y <= 27:            # the stand
        return DARK_GREY
    if 8 <= x <= 23 and 28 <= y <= 29:
        return DARK_GREY
    return None


def main(path):
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(SIZE)):                # bitmaps are stored bottom row first
        row = bytearray()
        for x in range(0, SIZE, 2):
            a, b = pixel(x, y), pixel(x + 1, y)
            row.append(((a or 0) << 4) | (b or 0))
        xor += row
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if pixel(x, y) is None else 0)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 22)
    with open(path, "wb") as f:
        f.write(directory + image)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "sessdbg.ico")
