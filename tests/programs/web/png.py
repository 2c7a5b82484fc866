"""Reads the 8-bit RGB and RGBA PNG files the capture tool writes, and 8-bit
palette PNG files."""
import struct
import zlib


def _chunks(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(f'{path}: not a PNG file')
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        yield kind, data[pos + 8:pos + 8 + length]
        pos += 12 + length


def _unfilter(raw, height, stride, channels):
    """The rows of a non-interlaced image, each row's filter undone."""
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            a = row[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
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
        rows.append(row)
        previous = row
    return rows


def read_rgb(path):
    """Returns (width, height, bytes of R, G, B per pixel)."""
    idat, width = b'', None
    for kind, body in _chunks(path):
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f'{path}: only 8-bit RGB or RGBA, not interlaced')
            channels = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
    out = bytearray()
    for row in _unfilter(zlib.decompress(idat), height, width * channels, channels):
        if channels == 4:
            out += bytes(v for i, v in enumerate(row) if i % 4 != 3)
        else:
            out += row
    return width, height, bytes(out)


def read_indexed(path):
    """An 8-bit palette PNG: (width, height, index bytes, palette as a list
    of (r, g, b))."""
    idat, palette, width = b'', [], None
    for kind, body in _chunks(path):
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour != 3 or interlace:
                raise ValueError(f'{path}: not an 8-bit palette PNG')
        elif kind == b'PLTE':
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b'IDAT':
            idat += body
    return width, height, b''.join(_unfilter(zlib.decompress(idat), height, width, 1)), palette
