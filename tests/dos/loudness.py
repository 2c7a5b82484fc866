"""Loudness envelopes: how loud a sound is, window by window, in dB, and
how closely two envelopes follow each other."""
import wave

import numpy

WINDOW_S = 0.05
FLOOR_DB = -70.0  # quieter windows count as this: hiss and silence alike


def read_wav(path):
    """A 16-bit PCM WAV file as (rate, samples mixed to mono, float)."""
    with wave.open(path, 'rb') as w:
        if w.getsampwidth() != 2:
            raise ValueError(f'{path}: not 16-bit PCM')
        rate, channels = w.getframerate(), w.getnchannels()
        data = numpy.frombuffer(w.readframes(w.getnframes()), dtype='<i2')
    return rate, data.reshape(-1, channels).astype(numpy.float64).mean(axis=1)


def envelope(rate, samples):
    """RMS per window in dB of full scale, no lower than FLOOR_DB."""
    n = int(rate * WINDOW_S)
    windows = samples[:len(samples) // n * n].reshape(-1, n)
    rms = numpy.sqrt((windows ** 2).mean(axis=1)) / 32768.0
    return numpy.maximum(20 * numpy.log10(numpy.maximum(rms, 1e-12)), FLOOR_DB)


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
