"""Screen pictures at the VGA DAC's own precision, 6 bits a component.

DOSBox's screenshots are palette PNGs whose palette holds each DAC
component c (0-63) as (c << 2) | (c >> 4) (its top bits repeated below);
the capture tool's pictures are RGB PNGs with c as (c * 255 + 31) / 63.
Both map the 64 levels to 64 different bytes, so each picture goes back to
the DAC's levels exactly, and a byte neither could have written is an
error rather than a near match.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'programs', 'web'))
import png  # noqa: E402  the PNG reader

DOSBOX_LEVELS = [(c << 2) | (c >> 4) for c in range(64)]
CAPTURE_LEVELS = [(c * 255 + 31) // 63 for c in range(64)]


def _levels(scaled, table, what):
    back = {v: c for c, v in enumerate(table)}
    try:
        return bytes(back[v] for v in scaled)
    except KeyError as e:
        raise ValueError(f'{what}: {e.args[0]} is not a DAC level scaled to 8 bits') from None


def dosbox_levels(path):
    """A DOSBox screenshot as (width, height, 6-bit R, G, B per pixel)."""
    width, height, indices, palette = png.read_indexed(path)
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
