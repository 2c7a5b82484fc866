"""Loudness envelopes: how loud a sound is, window by window, in dB, and
how closely two envelopes follow each other."""
import wave

import numpy

WINDOW_S = 0.05
# The recordings start at moments of their own: one is windowed from
# several starts this far apart, so that the windows of both fall on the
# same stretches of sound to within this (and a note's gaps count alike).
STEP_S = 0.005
# The card's coupling capacitor, as the capture's output stage has it: a
# first-order high-pass whose corner is far below the music. A level the
# chip holds (a half-sine or an absolute-sine waveform, an operator left
# at a level) or an emulator's idle level is no sound: it is kept out of
# the loudness of both recordings alike.
HIGH_PASS_HZ = 3.0
# Windows more than this far below a recording's loudest count as that
# far below: silence and the faintest tails alike. Taken from each
# recording's own loudest window, so that a constant gain between the
# two (a mixer's, an amplifier's) changes nothing.
RANGE_DB = 60.0
_BLOCK = 4096


def read_wav(path):
    """A 16-bit PCM WAV file as (rate, samples mixed to mono, float)."""
    with wave.open(path, 'rb') as w:
        if w.getsampwidth() != 2:
            raise ValueError(f'{path}: not 16-bit PCM')
        rate, channels = w.getframerate(), w.getnchannels()
        data = numpy.frombuffer(w.readframes(w.getnframes()), dtype='<i2')
    return rate, data.reshape(-1, channels).astype(numpy.float64).mean(axis=1)


def high_pass(rate, samples, hz=HIGH_PASS_HZ):
    """y[n] = p (y[n-1] + x[n] - x[n-1]) with p = exp(-2 pi hz / rate),
    settled at the first sample's level (a recording starts long after the
    capacitor has charged). Block by block: within a block of k samples
    after a carried y, y[n] = p^(n+1) (y + sum over m <= n of p^-m d[m]),
    whose factors stay within p^-k."""
    p = numpy.exp(-2 * numpy.pi * hz / rate)
    change = numpy.diff(samples, prepend=samples[:1])
    steps = numpy.arange(_BLOCK)
    rise, fall = p ** (steps + 1), p ** -steps
    out, carried = numpy.empty_like(change), 0.0
    for start in range(0, len(change), _BLOCK):
        d = change[start:start + _BLOCK]
        out[start:start + len(d)] = rise[:len(d)] * (carried + numpy.cumsum(d * fall[:len(d)]))
        carried = out[start + len(d) - 1]
    return out


def envelope(rate, samples):
    """RMS per window in dB of full scale after the high-pass, no lower
    than RANGE_DB below the loudest window."""
    n = int(rate * WINDOW_S)
    heard = high_pass(rate, samples)
    windows = heard[:len(heard) // n * n].reshape(-1, n)
    rms = numpy.sqrt((windows ** 2).mean(axis=1)) / 32768.0
    db = 20 * numpy.log10(numpy.maximum(rms, 1e-12))
    return numpy.maximum(db, db.max() - RANGE_DB) if len(db) else db


def follow(played, reference, overlap=0.8):
    """How well the played envelope follows the reference one. Either may
    start first (the recording may begin before the program or after its
    first moments) and their lengths may differ; they are compared where
    they overlap, at the shift with the best correlation, over at least
    the given share of the shorter one. Returns (Pearson correlation, the
    played one's delay in windows)."""
    shortest = int(min(len(played), len(reference)) * overlap)
    best = (0.0, 0)
    if shortest < 2:
        return best
    for lag in range(-(len(reference) - shortest), len(played) - shortest + 1):
        a = played[max(lag, 0):]
        b = reference[max(-lag, 0):]
        n = min(len(a), len(b))
        a, b = a[:n] - a[:n].mean(), b[:n] - b[:n].mean()
        norm = numpy.sqrt((a * a).sum() * (b * b).sum())
        if norm > 0 and (a * b).sum() / norm > best[0]:
            best = (float((a * b).sum() / norm), lag)
    return best


def follow_recordings(played, reference, overlap=0.8):
    """follow() for two recordings, each (rate, samples): the played one is
    windowed from each start STEP_S apart within a window, the best kept.
    Returns (Pearson correlation, the played one's delay in seconds)."""
    rate, samples = played
    base = envelope(*reference)
    best = (0.0, 0.0)
    for start in range(0, int(rate * WINDOW_S), max(1, int(rate * STEP_S))):
        r, lag = follow(envelope(rate, samples[start:]), base, overlap)
        if r > best[0]:
            best = (r, lag * WINDOW_S + start / rate)
    return best
