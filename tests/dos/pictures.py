"""Screen pictures at the VGA DAC's own precision, 6 bits a component.

DOSBox's screenshots are palette PNGs whose palette holds each DAC
component c (0-63) as (c << 2) | (c >> 4) (its top bits repeated below);
the capture tool's pictures are RGB PNGs with c as (c * 255 + 31) / 63.
Both map the 64 levels to 64 different bytes, so each picture goes back to
the DAC's levels exactly, and a byte neither could have written is an
error rather than a near match.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'web'))
import png  # noqa: E402  the RGB PNG reader

DOSBOX_LEVELS = [(c << 2) | (c >> 4) for c in range(64)]
CAPTURE_LEVELS = [(c * 255 + 31) // 63 for c in range(64)]


def _levels(scaled, table, what):
    back = {v: c for c, v in enumerate(table)}
    try:
        return bytes(back[v] for v in scaled)
    except KeyError as e:
        raise ValueError(f'{what}: {e.args[0]} is not a DAC level scaled to 8 bits') from None


def read_indexed(path):
    """A palette PNG of 8-bit indices: (width, height, index bytes, palette
    as a list of (r, g, b))."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(f'{path}: not a PNG file')
    pos, idat, palette, width, height = 8, b'', [], 0, 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour != 3 or interlace:
                raise ValueError(f'{path}: not an 8-bit palette PNG')
        elif kind == b'PLTE':
            palette = [tuple(body[i:i + 3]) for i in range(0, length, 3)]
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    out, previous = bytearray(), bytearray(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(width):
            a = row[x - 1] if x else 0
            b = previous[x]
            c = previous[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += row
        previous = row
    return width, height, bytes(out), palette


def dosbox_levels(path):
    """A DOSBox screenshot as (width, height, 6-bit R, G, B per pixel)."""
    width, height, indices, palette = read_indexed(path)
    colours = {i: _levels(palette[i], DOSBOX_LEVELS, path) for i in set(indices)}
    return width, height, b''.join(colours[i] for i in indices)


def capture_levels(path):
    """A capture tool picture as (width, height, 6-bit R, G, B per pixel)."""
    width, height, rgb = png.read_rgb(path)
    return width, height, _levels(rgb, CAPTURE_LEVELS, path)


def differences(a, b):
    """The pixels that differ between two pictures of the same size, or
    None if the sizes differ."""
    (wa, ha, pa), (wb, hb, pb) = a, b
    if (wa, ha) != (wb, hb):
        return None
    return sum(1 for i in range(0, len(pa), 3) if pa[i:i + 3] != pb[i:i + 3])
