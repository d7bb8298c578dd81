"""A mix and master chain for rendered songs: equalisation, reverb, compression to a loud level,
a soft limiter and a little noise, with settings drawn from one seeded generator.

The instrumental (the accompaniment with some of the lead left in) goes through the same chain
with the gain curve of the whole mix, as a separator hands back a part of the mastered mix.
"""
import random

import numpy as np
from scipy import signal

RATE = 44100


def shelf(frequency, gain_db, high):
    """A second-order shelving filter (the audio cookbook's, slope 1)."""
    a = 10 ** (gain_db / 40)
    w = 2 * np.pi * frequency / RATE
    alpha = np.sin(w) / 2 * np.sqrt(2)
    cos, root = np.cos(w), 2 * np.sqrt(a) * alpha
    sign = 1 if high else -1
    b = [a * ((a + 1) + sign * (a - 1) * cos + root), -2 * sign * a * ((a - 1) + sign * (a + 1) * cos),
         a * ((a + 1) + sign * (a - 1) * cos - root)]
    den = [(a + 1) - sign * (a - 1) * cos + root, 2 * sign * ((a - 1) - sign * (a + 1) * cos),
           (a + 1) - sign * (a - 1) * cos - root]
    return np.array(b) / den[0], np.array(den) / den[0]


class Chain:
    def __init__(self, seed):
        rng = random.Random(seed)
        self.low = (rng.uniform(80, 200), rng.uniform(-4, 5))
        self.high = (rng.uniform(3000, 8000), rng.uniform(-6, 4))
        self.reverb = rng.uniform(0.0, 0.25) if rng.random() < 0.6 else 0.0
        self.decay = rng.uniform(0.3, 1.5)  # seconds to fall 60 dB
        self.threshold = rng.uniform(-24, -10)  # dB below the peak
        self.ratio = rng.uniform(1.5, 6)
        self.level = rng.uniform(-16, -9)  # RMS in dB of full scale after the make-up gain
        self.noise = rng.uniform(-75, -50) if rng.random() < 0.7 else None
        self.seed = seed

    def colour(self, audio):
        for (frequency, gain), high in ((self.low, False), (self.high, True)):
            b, a = shelf(frequency, gain, high)
            audio = signal.lfilter(b, a, audio, axis=0)
        if self.reverb:
            rng = np.random.default_rng(self.seed)
            t = np.arange(int(self.decay * RATE)) / RATE
            response = rng.standard_normal((len(t), 2)) * np.exp(-6.9 * t / self.decay)[:, None]
            response /= np.sqrt((response ** 2).sum(0))
            wet = np.stack([signal.fftconvolve(audio[:, c], response[:, c])[: len(audio)] for c in range(2)], 1)
            audio = audio + self.reverb * wet
        return audio

    def gain_curve(self, audio):
        """The compressor's gain per sample (an RMS detector of 30 ms) and the make-up gain."""
        power = signal.lfilter([1 - np.exp(-1 / (0.03 * RATE))], [1, -np.exp(-1 / (0.03 * RATE))],
                               (audio ** 2).mean(1))
        level = 10 * np.log10(np.maximum(power, 1e-12))
        peak = level.max()
        reduction = np.minimum(0.0, (peak + self.threshold - level) * (1 - 1 / self.ratio))
        # Smoothed over about 11 ms, so the gain does not follow single waves.
        reduction = -signal.lfilter([0.002], [1, -0.998], -reduction)
        gain = 10 ** (reduction / 20)
        rms = np.sqrt(np.mean((audio * gain[:, None]) ** 2)) + 1e-9
        return gain * 10 ** (self.level / 20) / rms

    def finish(self, audio, gain):
        audio = audio * gain[:, None]
        audio = np.tanh(audio * 1.1) / 1.1  # soft limiter
        if self.noise is not None:
            noise = np.random.default_rng(self.seed + 1).standard_normal(audio.shape) * 10 ** (self.noise / 20)
            audio = audio + noise
        return np.clip(audio, -1.0, 1.0)

    def master(self, mix, *others):
        """The mastered mix and each other signal through the mix's chain."""
        coloured = self.colour(mix)
        gain = self.gain_curve(coloured)
        return [self.finish(coloured, gain)] + [self.finish(self.colour(o), gain) for o in others]
