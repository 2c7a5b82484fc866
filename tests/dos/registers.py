"""OPL2 register streams: DOSBox's raw OPL captures, VGM files, and the
comparison of the two.

A raw OPL capture ("DBRAWOPL", version 2.0), little-endian:
  0   8  "DBRAWOPL"
  8   2  major version (2), 10  2  minor version (0)
  12  4  the number of (code, value) pairs
  16  4  the length in milliseconds
  20  1  hardware: 0 OPL2, 1 two OPL2s, 2 OPL3
  21  1  format: 0, pairs interleaved
  22  1  compression: 0, none
  23  1  the short delay code: value + 1 milliseconds
  24  1  the long delay code: (value + 1) * 256 milliseconds
  25  1  the code map's length n
  26  n  the code map: code -> register; the code's top bit selects the
         second chip (or the OPL3's upper bank)
then the pairs.

A VGM file: the YM3812 writes (command 5Ah reg value) and waits (61h nnnn,
62h, 63h, 70h-7Fh) from the data offset (at 34h, relative to 34h), at
44,100 samples a second, up to the end command (66h).
"""
import gzip
import struct

VGM_RATE = 44100


class Write:
    __slots__ = ('ms', 'reg', 'value', 'second')

    def __init__(self, ms, reg, value, second=False):
        self.ms, self.reg, self.value, self.second = ms, reg, value, second

    def pair(self):
        return (0x100 if self.second else 0) | self.reg, self.value


def read_dro(data):
    """The writes of a raw OPL capture, each with its time in milliseconds
    from the start of the capture; ValueError for anything else."""
    if data[:8] != b'DBRAWOPL':
        raise ValueError('not a raw OPL capture')
    major, minor = struct.unpack_from('<HH', data, 8)
    if (major, minor) != (2, 0):
        raise ValueError(f'raw OPL capture version {major}.{minor}, not 2.0')
    pairs, _, hardware, layout, compression, short_delay, long_delay, map_length = struct.unpack_from(
        '<IIBBBBBB', data, 12)
    if layout != 0 or compression != 0:
        raise ValueError('only uncompressed interleaved captures')
    codes = data[26:26 + map_length]
    body = data[26 + map_length:]
    if len(codes) != map_length or len(body) < 2 * pairs:
        raise ValueError('raw OPL capture cut short')
    writes, ms = [], 0
    for i in range(pairs):
        code, value = body[2 * i], body[2 * i + 1]
        if code == short_delay:
            ms += value + 1
        elif code == long_delay:
            ms += (value + 1) * 256
        elif (code & 0x7F) < map_length:
            writes.append(Write(ms, codes[code & 0x7F], value, bool(code & 0x80)))
        else:
            raise ValueError(f'code {code:#04x} is not in the code map')
    return writes, hardware


def read_vgm(data):
    """The YM3812 writes of a VGM file (plain or gzip), times in ms."""
    if data[:2] == b'\x1f\x8b':
        data = gzip.decompress(data)
    if data[:4] != b'Vgm ':
        raise ValueError('not a VGM file')
    (offset,) = struct.unpack_from('<I', data, 0x34)
    pos = 0x34 + offset if offset else 0x40
    writes, sample = [], 0
    lengths = {0x4F: 1, 0x50: 1, 0x61: 2, 0x67: None}
    while pos < len(data):
        command = data[pos]
        if command == 0x5A:
            writes.append(Write(sample * 1000 / VGM_RATE, data[pos + 1], data[pos + 2]))
            pos += 3
        elif command == 0x61:
            sample += struct.unpack_from('<H', data, pos + 1)[0]
            pos += 3
        elif command in (0x62, 0x63):
            sample += 735 if command == 0x62 else 882
            pos += 1
        elif 0x70 <= command <= 0x7F:
            sample += command - 0x6F
            pos += 1
        elif command == 0x66:
            break
        elif command == 0x67:
            (size,) = struct.unpack_from('<I', data, pos + 3)
            pos += 7 + size
        elif 0x51 <= command <= 0x5F or 0xA0 <= command <= 0xBF:
            pos += 3
        elif command in lengths:
            pos += 1 + lengths[command]
        else:
            raise ValueError(f'VGM command {command:#04x} at {pos:#x} is not one of a YM3812 stream')
    return writes


class Comparison:
    """How a capture's writes follow a reference stream from the point
    where the capture starts."""

    def __init__(self):
        self.skipped = 0       # the capture's opening writes: the chip's state
        self.start = None      # where in the reference the capture starts
        self.equal = 0         # writes equal, in order
        self.total = 0         # the reference's writes from start, or the capture's if more
        self.first_difference = None  # (index from start, reference pair, captured pair)
        self.largest_ms = None  # the largest time difference of the equal writes
        self.offset_ms = None  # reference time minus capture time at the start

    def ok(self, tolerance_ms):
        return (self.start is not None and self.equal == self.total and self.total > 0 and
                self.largest_ms <= tolerance_ms)


def compare(captured, reference, probe=16):
    """Finds where the captured writes start within the reference's: the
    capture may open with writes of the chip's state at its start (all at
    its time 0); the first of its writes after them that begins a run of
    probe writes found in the reference fixes the alignment, the earliest
    such place in the reference if several. Then compares all the rest."""
    result = Comparison()
    ref_pairs = [w.pair() for w in reference]
    cap_pairs = [w.pair() for w in captured]
    opening = next((i for i, w in enumerate(captured) if w.ms > 0), len(captured))
    index = {}
    for p in range(len(ref_pairs) - probe + 1):
        index.setdefault(tuple(ref_pairs[p:p + probe]), p)
    best = None
    for k in range(min(opening, len(captured) - 1) + 1):
        run = tuple(cap_pairs[k:k + probe])
        if len(run) < probe:
            # A capture shorter than the probe: look for it directly.
            starts = [p for p in range(len(ref_pairs) - len(run) + 1) if tuple(ref_pairs[p:p + len(run)]) == run]
        else:
            starts = [index[run]] if run in index else []
        for p in starts:
            n = min(len(cap_pairs) - k, len(ref_pairs) - p)
            same = sum(1 for i in range(n) if cap_pairs[k + i] == ref_pairs[p + i])
            if best is None or same > best[2]:
                best = (k, p, same)
        if best is not None and best[2] == len(cap_pairs) - best[0]:
            break
    if best is None or not cap_pairs:
        result.total = len(cap_pairs)
        return result
    k, p, _ = best
    result.skipped, result.start = k, p
    result.total = max(len(ref_pairs) - p, len(cap_pairs) - k)
    result.offset_ms = reference[p].ms - captured[k].ms
    largest = 0.0
    for i in range(min(len(cap_pairs) - k, len(ref_pairs) - p)):
        if cap_pairs[k + i] != ref_pairs[p + i]:
            if result.first_difference is None:
                result.first_difference = (i, ref_pairs[p + i], cap_pairs[k + i])
            continue
        result.equal += 1
        largest = max(largest, abs(reference[p + i].ms - captured[k + i].ms - result.offset_ms))
    result.largest_ms = largest
    if result.first_difference is None and result.equal < result.total:
        i = result.equal
        result.first_difference = (i, ref_pairs[p + i] if p + i < len(ref_pairs) else None,
                                   cap_pairs[k + i] if k + i < len(cap_pairs) else None)
    return result
