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

import numpy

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
        self.start = None      # the reference's write where the capture starts
        self.unchanging = 0    # the reference's writes from there on that leave a register as it was
        self.equal = 0         # writes equal, in order
        self.total = 0         # the reference's recordable writes from start, or the capture's if more
        self.first_difference = None  # (index from start, reference pair, captured pair)
        self.largest_ms = None  # the largest time difference of the equal writes
        self.offset_ms = None  # reference time minus capture time at the start

    def ok(self, tolerance_ms):
        return self.start is not None and 0 < self.equal == self.total and self.largest_ms <= tolerance_ms


# The timers' registers: counts (02h, 03h) and control (04h). They make no
# sound, and a raw OPL capture leaves them out.
TIMER_REGISTERS = (0x02, 0x03, 0x04)


def recorded(reference, start=0, before=()):
    """The writes from start on that a raw OPL capture records: it leaves
    out the timers' registers, and a write that sets a register to the
    value it holds. What a register holds at start: the reference's last
    write to it before start, else its value in before (the capture's
    opening state), else 0."""
    state = {w.pair()[0]: w.value for w in before}
    for w in reference[:start]:
        state[w.pair()[0]] = w.value
    kept = []
    for i in range(start, len(reference)):
        key = reference[i].pair()[0]
        if key not in TIMER_REGISTERS and state.get(key, 0) != reference[i].value:
            kept.append(i)
            state[key] = reference[i].value
    return kept


def opening_agrees(opening, before):
    """How many of the first chip's registers in a capture's opening state
    hold what the reference last wrote to them before the capture started,
    of those it wrote (not the timers): (agreeing, compared)."""
    state = {w.reg: w.value for w in before if w.reg not in TIMER_REGISTERS}
    known = [(w.reg, w.value) for w in opening if not w.second and w.reg in state]
    return sum(1 for reg, value in known if state[reg] == value), len(known)


def _codes(writes):
    return numpy.array([(w.pair()[0] << 8) | w.value for w in writes], dtype=numpy.int64)


def _align(cap, ref, opening, probe):
    """(k, p): the capture's write k is the reference's p. The capture may
    open with writes of the chip's state (all at its time 0): k is the
    first of its writes, after none or some of those, whose next probe
    writes occur in the reference. Music repeats itself, so a short run
    occurs often: the capture runs to the end of the show, so p is the
    occurrence that leaves as many writes after it as the capture has."""
    for k in range(min(opening + 1, len(cap))):
        run = cap[k:k + probe]
        starts = numpy.flatnonzero(ref[:len(ref) - len(run) + 1] == run[0])
        for j in range(1, len(run)):
            starts = starts[ref[starts + j] == run[j]]
        if len(starts):
            left = len(cap) - k
            return k, int(starts[numpy.argmin(numpy.abs(len(ref) - starts - left))])
    return None


def _match(cap, ref, window=64, confirm=4):
    """Pairs (i, j) of equal writes, in order: a walk along both that, at a
    difference, steps over up to window writes of one of them when the
    next confirm writes then agree (a write missing or added), else over
    one write of each (a write changed)."""
    pairs, i, j = [], 0, 0
    while i < len(cap) and j < len(ref):
        if cap[i] == ref[j]:
            pairs.append((i, j))
            i, j = i + 1, j + 1
            continue
        for d in range(1, window + 1):
            if numpy.array_equal(cap[i + d:i + d + confirm], ref[j:j + confirm]) and i + d < len(cap):
                i += d
                break
            if numpy.array_equal(cap[i:i + confirm], ref[j + d:j + d + confirm]) and j + d < len(ref):
                j += d
                break
        else:
            i, j = i + 1, j + 1
    return pairs


def compare(captured, reference, probe=16):
    """Where the captured writes start within the reference's, and how the
    rest follow the writes of the reference that a capture records."""
    result = Comparison()
    changes = recorded(reference)
    opening = next((i for i, w in enumerate(captured) if w.ms > 0), len(captured))
    cap = _codes(captured)
    found = _align(cap, _codes([reference[i] for i in changes]), opening, probe)
    if found is None:
        result.total = len(cap)
        return result
    k, p = found
    result.skipped, result.start = k, changes[p]
    kept = recorded(reference, result.start, captured[:k])
    result.unchanging = len(reference) - result.start - len(kept)
    expected = [reference[i] for i in kept]
    cap, ref = cap[k:], _codes(expected)
    result.total = max(len(ref), len(cap))
    pairs = _match(cap, ref)
    result.equal = len(pairs)
    result.offset_ms = expected[0].ms - captured[k].ms
    result.largest_ms = max((abs(expected[j].ms - captured[k + i].ms - result.offset_ms) for i, j in pairs),
                            default=0.0)
    n = min(len(cap), len(ref))
    differing = numpy.flatnonzero(cap[:n] != ref[:n])
    first = int(differing[0]) if len(differing) else n
    if first < result.total:
        result.first_difference = (first, expected[first].pair() if first < len(ref) else None,
                                   captured[k + first].pair() if first < len(cap) else None)
    return result
