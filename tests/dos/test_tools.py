"""The harness's own readers and measures, on small made-up inputs whose
answers are known: python3 -m unittest discover tests/dos"""
import gzip
import os
import struct
import sys
import unittest

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import loudness  # noqa: E402
import pictures  # noqa: E402
import registers  # noqa: E402


def dro(pairs, codes=(0x20, 0xB0, 0x40), short=3, long=4, version=(2, 0)):
    head = b'DBRAWOPL' + struct.pack('<HHIIBBBBBB', *version, len(pairs), 0, 0, 0, 0, short, long, len(codes))
    return head + bytes(codes) + b''.join(bytes(p) for p in pairs)


def stream(pairs, start_ms=0.0, step_ms=20.0):
    """Writes, one tick's worth at a time: pairs is a list of ticks."""
    out = []
    for n, tick in enumerate(pairs):
        out += [registers.Write(start_ms + n * step_ms, r, v) for r, v in tick]
    return out


class RawOplCaptureTest(unittest.TestCase):
    def test_codes_delays_and_banks(self):
        data = dro([(0, 0x21), (3, 9), (1 | 0x80, 0x31), (4, 1), (2, 0x3F), (3, 0), (1, 0x11)])
        writes, hardware = registers.read_dro(data)
        self.assertEqual([(w.ms, w.pair()) for w in writes],
                         [(0, (0x20, 0x21)), (10, (0x1B0, 0x31)), (522, (0x40, 0x3F)), (523, (0xB0, 0x11))])
        self.assertEqual(hardware, 0)

    def test_what_is_not_a_version_2_capture(self):
        cases = {
            'magic': b'DBRAWOPX' + dro([])[8:],
            'version': dro([], version=(1, 0)),
            'code outside the map': dro([(7, 1)]),
            'cut short': dro([(0, 1), (1, 2)])[:-1],
        }
        for what, data in cases.items():
            with self.subTest(what), self.assertRaises(ValueError):
                registers.read_dro(data)


class VgmTest(unittest.TestCase):
    def test_waits_and_other_commands(self):
        body = (bytes([0x5A, 0x20, 1, 0x61]) + struct.pack('<H', 441) + bytes([0x5A, 0x40, 2, 0x62, 0x63, 0x75]) +
                bytes([0x67, 0x66, 0]) + struct.pack('<I', 3) + b'abc' + bytes([0x5B, 9, 9, 0x5A, 0xB0, 3, 0x66]))
        header = bytearray(0x40)
        header[:4] = b'Vgm '
        struct.pack_into('<I', header, 0x34, 0x40 - 0x34)
        for data in (bytes(header) + body, gzip.compress(bytes(header) + body)):
            writes = registers.read_vgm(data)
            self.assertEqual([(round(w.ms * 44.1), w.pair()) for w in writes],
                             [(0, (0x20, 1)), (441, (0x40, 2)), (441 + 735 + 882 + 6, (0xB0, 3))])


class ComparisonTest(unittest.TestCase):
    # Eight ticks that repeat: notes and levels, the same each time round,
    # and a register written every tick with the value it already holds.
    def setUp(self):
        ticks = []
        for n in range(400):
            tick = [(0xC0, 0x30), (0x40, (n % 8) * 4)]
            if n % 8 == 0:
                tick += [(0xA0, 0x98), (0xB0, 0x31)]
            if n % 8 == 4:
                tick += [(0xB0, 0x11)]
            if n % 100 == 50:
                tick += [(0x20, n // 100)]  # now and then something new
            ticks.append(tick)
        self.reference = stream(ticks)
        self.start = next(i for i, w in enumerate(self.reference) if w.ms >= 250 * 20 and w.reg == 0xB0)

    def capture(self):
        """What a capture from self.start records: the state first."""
        opening = [registers.Write(0, r, 0x55) for r in (0x2A, 0x4B, 0x80)]
        opening += [registers.Write(0, 0x2A, 0x55, second=True)]
        t0 = self.reference[self.start].ms
        return opening + [registers.Write(round(self.reference[i].ms - t0), self.reference[i].reg,
                                          self.reference[i].value) for i in registers.recorded(self.reference,
                                                                                              self.start)]

    def test_a_faithful_capture_found_among_repeats(self):
        c = registers.compare(self.capture(), self.reference)
        self.assertEqual((c.skipped, c.start), (4, self.start))
        self.assertEqual(c.equal, c.total)
        self.assertGreater(c.unchanging, 100)
        self.assertLess(c.largest_ms, 1)
        self.assertTrue(c.ok(20))
        self.assertIsNone(c.first_difference)

    def test_faults(self):
        def dropped(cap):
            del cap[30]

        def changed(cap):
            cap[30].value ^= 1

        def added(cap):
            cap.insert(30, registers.Write(cap[30].ms, 0x43, 7))

        def late(cap):
            cap[30].ms += 25

        def unrecorded_kept(cap):
            cap.insert(30, registers.Write(cap[30].ms, 0xC0, 0x30))

        for fault in (dropped, changed, added, unrecorded_kept):
            with self.subTest(fault.__name__):
                cap = self.capture()
                fault(cap)
                c = registers.compare(cap, self.reference)
                self.assertEqual(c.start, self.start)
                self.assertLess(c.equal, c.total)
                self.assertEqual(c.first_difference[0], 26)
                self.assertFalse(c.ok(20))
        cap = self.capture()
        late(cap)
        c = registers.compare(cap, self.reference)
        self.assertEqual(c.equal, c.total)
        self.assertAlmostEqual(c.largest_ms, 25, delta=1)
        self.assertFalse(c.ok(20))

    def test_a_capture_from_elsewhere_is_not_found(self):
        cap = [registers.Write(n * 5, 0x60 + n % 7, n % 13) for n in range(40)]
        c = registers.compare(cap, self.reference)
        self.assertIsNone(c.start)
        self.assertFalse(c.ok(20))

    def test_recorded_state_comes_from_before_then_from_the_opening(self):
        ref = stream([[(0x20, 1), (0x40, 0)], [(0x20, 1), (0x40, 0), (0x60, 5), (0x60, 5), (0x80, 0)],
                      [(0x02, 9), (0x03, 8), (0x04, 0x60), (0x08, 0x40)]])
        opening = [registers.Write(0, 0x60, 5), registers.Write(0, 0x80, 9)]
        self.assertEqual(registers.recorded(ref), [0, 4, 10])
        self.assertEqual(registers.recorded(ref, 2, opening), [6, 10])


    def test_opening_state(self):
        before = stream([[(0x20, 1), (0x40, 2), (0x04, 0x60)], [(0x40, 3)]])
        opening = [registers.Write(0, 0x20, 1), registers.Write(0, 0x40, 3), registers.Write(0, 0x04, 0x21),
                   registers.Write(0, 0x60, 9), registers.Write(0, 0x40, 7, second=True)]
        self.assertEqual(registers.opening_agrees(opening, before), (2, 2))
        opening[1].value = 2
        self.assertEqual(registers.opening_agrees(opening, before), (1, 2))


class PicturesTest(unittest.TestCase):
    def test_levels_back_exactly_and_others_refused(self):
        for table in (pictures.DOSBOX_LEVELS, pictures.CAPTURE_LEVELS):
            with self.subTest(table[:3]):
                self.assertEqual(pictures._levels(bytes(table), table, 'x'), bytes(range(64)))
                self.assertEqual(len(set(table)), 64)
        self.assertEqual(pictures.DOSBOX_LEVELS[63], pictures.CAPTURE_LEVELS[63])
        self.assertNotEqual(pictures.DOSBOX_LEVELS[15], pictures.CAPTURE_LEVELS[15])  # 60 and 61
        with self.assertRaises(ValueError):
            pictures._levels(bytes([61]), pictures.DOSBOX_LEVELS, 'x')

    def test_differences(self):
        a = (2, 1, bytes([1, 2, 3, 4, 5, 6]))
        self.assertEqual(pictures.differences(a, a), 0)
        self.assertEqual(pictures.differences(a, (2, 1, bytes([1, 2, 3, 4, 5, 7]))), 1)
        self.assertIsNone(pictures.differences(a, (1, 2, a[2])))


class LoudnessTest(unittest.TestCase):
    def setUp(self):
        rng = numpy.random.default_rng(7)
        self.reference = numpy.repeat(rng.uniform(-60, -10, 60), 5)  # notes of 250 ms

    def test_shift_either_way_and_gain(self):
        silence = numpy.full(40, self.reference.min() - loudness.RANGE_DB)
        for lag in (7, -5, 0):
            played = self.reference - 6  # quieter all through
            played = numpy.concatenate([silence[:lag], played]) if lag >= 0 else played[-lag:]
            played = numpy.concatenate([played, silence])
            with self.subTest(lag=lag):
                r, found = loudness.follow(played, self.reference)
                self.assertGreater(r, 0.99)
                self.assertEqual(found, lag)

    def test_unrelated_sound_does_not_follow(self):
        other = numpy.repeat(numpy.random.default_rng(8).uniform(-60, -10, 60), 5)
        r, _ = loudness.follow(other, self.reference)
        self.assertLess(r, 0.6)

    def test_envelope_of_a_tone_and_of_silence(self):
        rate = 48000
        t = numpy.arange(rate) / rate
        tone = numpy.where(t < 0.5, 16384 * numpy.sin(2 * numpy.pi * 440 * t), 0)
        e = loudness.envelope(rate, tone)
        self.assertEqual(len(e), 20)
        self.assertAlmostEqual(e[0], 20 * numpy.log10(0.5 / numpy.sqrt(2)), delta=0.1)
        self.assertEqual(e[-1], e.max() - loudness.RANGE_DB)

    def test_a_held_level_is_no_sound(self):
        """A level held, or one that has stepped to another (an emulator's
        idle level) before the tone, leaves the tone's loudness as it is
        and the silence before it silent."""
        rate = 48000
        t = numpy.arange(2 * rate) / rate
        tone = numpy.where((t > 0.5) & (t < 1.5), 8000 * numpy.sin(2 * numpy.pi * 220 * t), 0)
        clean = loudness.envelope(rate, tone)
        for name, offset in (('held', numpy.full_like(t, -5000.0)), ('stepped', numpy.where(t < 0.1, -5000, -4000))):
            with self.subTest(offset=name):
                e = loudness.envelope(rate, tone + offset)
                sounding = (t[::2400] > 0.6) & (t[::2400] < 1.4)
                self.assertLess(numpy.abs(e - clean)[sounding].max(), 0.5)
                # The step's click has died away 0.3 s later (six time constants).
                self.assertTrue((e[8:10] == e.max() - loudness.RANGE_DB).all())
        held = loudness.envelope(rate, tone - 5000)
        self.assertAlmostEqual(loudness.follow(held, clean)[0], 1.0, places=4)

    def test_high_pass(self):
        rate = 8000
        tau = rate / (2 * numpy.pi * loudness.HIGH_PASS_HZ)  # the time constant in samples
        step = numpy.concatenate([numpy.zeros(100), numpy.full(3 * rate, 1000.0)])
        out = loudness.high_pass(rate, step)  # several blocks long
        self.assertTrue((out[:100] == 0).all())
        self.assertAlmostEqual(out[100], 1000 * numpy.exp(-2 * numpy.pi * loudness.HIGH_PASS_HZ / rate), delta=1e-6)
        self.assertAlmostEqual(out[100 + round(tau)] / 1000, numpy.exp(-1), delta=0.01)
        self.assertLess(abs(out[-1]), 1)
        # Settled at the first sample's level: a recording that opens on an
        # offset does not open with a thump.
        self.assertTrue((loudness.high_pass(rate, numpy.full(10000, 2500.0)) == 0).all())

    def test_a_constant_gain_changes_nothing(self):
        """The floor follows each recording's loudest window: a quieter
        mixer's faint tail is clipped where the louder one's is."""
        rate = 8000
        t = numpy.arange(4 * rate) / rate
        fade = 20000 * numpy.sin(2 * numpy.pi * 330 * t) * 10 ** (-30 * t / 20)  # down 120 dB in 4 s
        loud = loudness.envelope(rate, fade)
        quiet = loudness.envelope(rate, fade * 10 ** (-40 / 20))
        numpy.testing.assert_allclose(quiet, loud - 40, atol=0.01)
        self.assertAlmostEqual(loudness.follow(quiet, loud)[0], 1.0, places=6)

    def test_recordings_that_start_between_windows(self):
        """Notes 110 ms on and off, recorded from 235 ms before the
        reference's start: the windows of both cover the same stretches,
        and the delay is found."""
        rate = 8000
        t = numpy.arange(6 * rate) / rate
        rng = numpy.random.default_rng(3)
        level = numpy.repeat(rng.uniform(0.05, 0.5, 28), 2)[(t / 0.11).astype(int)] * (t // 0.11 % 2 == 0)
        reference = 30000 * level * numpy.sin(2 * numpy.pi * 440 * t)
        delay = 0.235  # 4.7 windows
        played = numpy.concatenate([numpy.zeros(round(delay * rate)), reference * 0.5])
        r, found = loudness.follow_recordings((rate, played), (rate, reference))
        self.assertGreater(r, 0.99)
        self.assertAlmostEqual(found, delay, delta=1 / rate)


if __name__ == '__main__':
    unittest.main()
