#!/usr/bin/env python3
"""Draws the application icon beside this script: main.png (256 px, the one
the window embeds) and main-N.png for the other sizes that desktops ask for.

A white closed padlock with a keyhole on a light-blue disc that fills the
square, with a flat darker-blue shadow running from the padlock towards the
lower left. Outside the disc the image is fully transparent.

Regenerate after changing a shape or colour below:

    python3 src/resources/gfx/icons/make_icon.py

Standard library only. Edges are anti-aliased by supersampling, and the PNG
holds only the IHDR, IDAT and IEND chunks, so the output is byte-for-byte the
same on every run. Every size is drawn from the same shapes, not scaled from
another image, so small sizes stay sharp.
"""
import math
import os
import struct
import zlib

# Shapes are given in pixels of the 256 px icon and scaled for other sizes.
SIZE = 256
SIZES = (16, 24, 32, 48, 64, 128, 256, 512)
# Subsamples per pixel side: at least 4, and enough for small sizes that the
# grid stays about 1024 subsamples wide, so thin edges keep their shading.
MIN_SUPERSAMPLE = 4
GRID_WIDTH = 1024

DISC = (0x76, 0xC3, 0xD7)
SHADOW = (0x63, 0xA4, 0xB4)
LOCK = (0xFF, 0xFF, 0xFF)
KEYHOLE = SHADOW

# Padlock geometry in icon pixels; the padlock as a whole sits in the middle.
BODY_LEFT, BODY_RIGHT = 78.0, 178.0
BODY_TOP, BODY_BOTTOM = 118.0, 198.0
BODY_RADIUS = 12.0
SHACKLE_CENTRE_Y = 100.0
SHACKLE_OUTER = 38.0
SHACKLE_INNER = 24.0
KEYHOLE_CENTRE_Y = 150.0
KEYHOLE_RADIUS = 11.0
KEYHOLE_SLOT_BOTTOM = 179.0
KEYHOLE_SLOT_TOP_HALF_WIDTH = 4.5
KEYHOLE_SLOT_BOTTOM_HALF_WIDTH = 7.0


def in_disc(x, y):
    half = SIZE / 2
    return (x - half) ** 2 + (y - half) ** 2 <= half * half


def in_rounded_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    nearest_x = min(max(x, left + radius), right - radius)
    nearest_y = min(max(y, top + radius), bottom - radius)
    return (x - nearest_x) ** 2 + (y - nearest_y) ** 2 <= radius * radius


def in_shackle(x, y):
    dx = x - SIZE / 2
    if y <= SHACKLE_CENTRE_Y:
        distance = math.hypot(dx, y - SHACKLE_CENTRE_Y)
        return SHACKLE_INNER <= distance <= SHACKLE_OUTER
    # The legs run straight down into the body.
    return y <= BODY_TOP + 1 and SHACKLE_INNER <= abs(dx) <= SHACKLE_OUTER


def in_keyhole(x, y):
    dx = x - SIZE / 2
    if math.hypot(dx, y - KEYHOLE_CENTRE_Y) <= KEYHOLE_RADIUS:
        return True
    if KEYHOLE_CENTRE_Y <= y <= KEYHOLE_SLOT_BOTTOM:
        share = (y - KEYHOLE_CENTRE_Y) / (KEYHOLE_SLOT_BOTTOM - KEYHOLE_CENTRE_Y)
        half_width = KEYHOLE_SLOT_TOP_HALF_WIDTH + share * (
            KEYHOLE_SLOT_BOTTOM_HALF_WIDTH - KEYHOLE_SLOT_TOP_HALF_WIDTH)
        return abs(dx) <= half_width
    return False


def in_padlock(x, y):
    return in_rounded_rect(x, y, BODY_LEFT, BODY_TOP, BODY_RIGHT, BODY_BOTTOM,
                           BODY_RADIUS) or in_shackle(x, y)


def supersample_for(pixels):
    return max(MIN_SUPERSAMPLE, GRID_WIDTH // pixels)


def sample_grid(pixels):
    """Colour of every subsample, row by row (None is transparent)."""
    n = pixels * supersample_for(pixels)
    step = SIZE / n
    padlock = []
    for row in range(n):
        y = (row + 0.5) * step
        padlock.append([in_padlock((col + 0.5) * step, y) for col in range(n)])

    # The shadow is the padlock's silhouette dragged down and to the left
    # without end: a subsample is in shadow when the one up and to its right
    # is padlock or shadow.
    shadow = [[False] * n for _ in range(n)]
    for row in range(n):
        above = shadow[row - 1] if row else None
        padlock_above = padlock[row - 1] if row else None
        current = shadow[row]
        for col in range(n - 1):
            if above is not None and (above[col + 1] or padlock_above[col + 1]):
                current[col] = True

    grid = []
    for row in range(n):
        y = (row + 0.5) * step
        line = []
        for col in range(n):
            x = (col + 0.5) * step
            if not in_disc(x, y):
                line.append(None)
            elif padlock[row][col]:
                line.append(KEYHOLE if in_keyhole(x, y) else LOCK)
            elif shadow[row][col]:
                line.append(SHADOW)
            else:
                line.append(DISC)
        grid.append(line)
    return grid


def downsample(grid, pixels):
    """Averages each block of subsamples into one straight-alpha RGBA pixel."""
    rows = []
    supersample = supersample_for(pixels)
    per_pixel = supersample * supersample
    for y in range(pixels):
        row = bytearray()
        block_rows = grid[y * supersample:(y + 1) * supersample]
        for x in range(pixels):
            red = green = blue = covered = 0
            for block_row in block_rows:
                for colour in block_row[x * supersample:(x + 1) * supersample]:
                    if colour is not None:
                        red += colour[0]
                        green += colour[1]
                        blue += colour[2]
                        covered += 1
            if covered:
                row += bytes((round(red / covered), round(green / covered),
                              round(blue / covered),
                              round(255 * covered / per_pixel)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def paeth(left, up, up_left):
    estimate = left + up - up_left
    to_left, to_up = abs(estimate - left), abs(estimate - up)
    to_up_left = abs(estimate - up_left)
    if to_left <= to_up and to_left <= to_up_left:
        return left
    return up if to_up <= to_up_left else up_left


def filtered_rows(rows, bytes_per_pixel=4):
    """Each scanline with the PNG filter that leaves the smallest residue."""
    previous = bytes(len(rows[0]))
    for row in rows:
        candidates = []
        for kind in range(5):
            out = bytearray([kind])
            for i, value in enumerate(row):
                left = row[i - bytes_per_pixel] if i >= bytes_per_pixel else 0
                up = previous[i]
                up_left = previous[i - bytes_per_pixel] if i >= bytes_per_pixel else 0
                predictor = (0, left, up, (left + up) // 2, paeth(left, up, up_left))[kind]
                out.append((value - predictor) & 0xFF)
            cost = sum(v if v < 128 else 256 - v for v in out[1:])
            candidates.append((cost, kind, bytes(out)))
        yield min(candidates)[2]
        previous = row


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(rows):
    pixels = len(rows)
    header = struct.pack(">IIBBBBB", pixels, pixels, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    data = zlib.compress(b"".join(filtered_rows(rows)), 9)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data)
            + chunk(b"IEND", b""))


def file_name(pixels):
    return "main.png" if pixels == SIZE else "main-%d.png" % pixels


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    for pixels in SIZES:
        with open(os.path.join(folder, file_name(pixels)), "wb") as out:
            out.write(png(downsample(sample_grid(pixels), pixels)))


if __name__ == "__main__":
    main()
