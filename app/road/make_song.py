#!/usr/bin/env python3
"""Writes the song the end-to-end road imports: 16 bars at 120 BPM in C major (drums, a bass
line on the chord roots and sustained triads, one chord per bar), as 16-bit stereo WAV at
44,100 Hz, and beside it a JSON file naming each bar's chord and its start in seconds.

    make_song.py <song.wav> <chords.json>
"""
import json
import sys
import wave

import numpy as np

RATE = 44100
BPM = 120.0
BEAT = 60.0 / BPM
FIRST = 0.5  # the first downbeat, seconds
PROGRESSION = [("C", 48, False), ("F", 53, False), ("G", 55, False), ("C", 48, False),
               ("Am", 45, True), ("F", 53, False), ("G", 55, False), ("C", 48, False)]
BARS = 16


def hz(midi):
    return 440.0 * 2.0 ** ((midi - 69) / 12.0)


def tone(out, start, length, frequency, amplitude, decay=0.0, harmonics=(1.0, 0.5, 0.25)):
    a = int(start * RATE)
    n = min(int(length * RATE), len(out) - a)
    t = np.arange(n) / RATE
    wave_ = sum(w * np.sin(2 * np.pi * frequency * (k + 1) * t) for k, w in enumerate(harmonics))
    envelope = np.exp(-decay * t) if decay > 0 else np.minimum(1.0, np.minimum(t, t[::-1]) / 0.01)
    out[a:a + n] += amplitude * envelope * wave_


def kick(out, start):
    a = int(start * RATE)
    n = min(int(0.25 * RATE), len(out) - a)
    t = np.arange(n) / RATE
    sweep = 2 * np.pi * (50 * t + 60 * (1 - np.exp(-t * 30)) / 30)
    out[a:a + n] += 0.8 * np.exp(-t * 14) * np.sin(sweep)


def noise(out, start, length, amplitude, decay, rng):
    a = int(start * RATE)
    n = min(int(length * RATE), len(out) - a)
    t = np.arange(n) / RATE
    burst = rng.uniform(-1, 1, n)
    if length < 0.06:  # a hi-hat: only the top of the noise
        burst = np.diff(burst, prepend=0.0)
    out[a:a + n] += amplitude * np.exp(-t * decay) * burst


def main():
    song_path, chords_path = sys.argv[1], sys.argv[2]
    rng = np.random.default_rng(7)
    end = FIRST + BARS * 4 * BEAT + 1.0
    out = np.zeros(int(end * RATE))
    bars = []
    for bar in range(BARS):
        label, bass, minor = PROGRESSION[bar % len(PROGRESSION)]
        start = FIRST + bar * 4 * BEAT
        bars.append({"chord": label, "start": start, "end": start + 4 * BEAT})
        root = bass + 12
        for midi in (root + 12, root + 12 + (3 if minor else 4), root + 12 + 7):
            tone(out, start, 4 * BEAT, hz(midi), 0.09)
        for beat in (0, 2):
            tone(out, start + beat * BEAT, 2 * BEAT, hz(bass), 0.22, decay=1.5, harmonics=(1.0, 0.3))
        for beat in range(4):
            t = start + beat * BEAT
            if beat in (0, 2):
                kick(out, t)
            else:
                noise(out, t, 0.18, 0.35, 22, rng)
            for half in (0, 0.5):
                noise(out, t + half * BEAT, 0.05, 0.12, 80, rng)
    out /= np.max(np.abs(out)) * 1.1
    pcm = (out * 32767).astype("<i2")
    with wave.open(song_path, "wb") as f:
        f.setnchannels(2)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(np.repeat(pcm, 2).tobytes())
    with open(chords_path, "w") as f:
        json.dump({"bpm": BPM, "key": "C Major", "duration_sec": end, "bars": bars}, f, indent=1)


if __name__ == "__main__":
    main()
