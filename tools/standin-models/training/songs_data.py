"""The training songs: rendering, the model inputs the program computes, and the targets.

Training songs use seeds 1-300 (the measurement in bench/music uses 1000 and up), rendered
with FluidR3 only, so the second soundfont of the measurement stays unheard.
"""
import json
import subprocess
import sys
from pathlib import Path

import numpy as np

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO / "bench" / "music"))

from songs import NOTE_NAMES  # noqa: E402

FIRST_SEED, SONGS = 1, 300
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
BEAT_FPS = 50.0
BEAT_SPREAD = 4.0  # frames
CREMA_FRAME = 4096 / 44100
BTC_FRAME = 10 / 108

CREMA_ROOTS = ["A#", "A", "B", "C#", "C", "D#", "D", "E", "F#", "F", "G#", "G"]
CREMA_QUALITIES = ["7", "aug", "dim", "dim7", "hdim7", "maj", "maj6", "maj7", "min", "min6", "min7", "minmaj7",
                   "sus2", "sus4"]
BTC_QUALITIES = ["min", "maj", "dim", "aug", "min6", "maj6", "min7", "minmaj7", "maj7", "7", "dim7", "hdim7", "sus2",
                 "sus4"]
NO_CHORD = -1


def prepare(release, work):
    """Renders the training songs and writes their model inputs; returns the seeds."""
    songs = work / "songs"
    subprocess.run([sys.executable, str(REPO / "bench" / "music" / "render.py"), str(songs), str(FIRST_SEED),
                    str(SONGS), SOUNDFONT], check=True)
    inputs = work / "inputs"
    inputs.mkdir(parents=True, exist_ok=True)
    tool = release / "bench" / "music" / "kivo_model_inputs"
    for seed in range(FIRST_SEED, FIRST_SEED + SONGS):
        if not (inputs / f"{seed}.shapes.json").exists():
            subprocess.run([str(tool), str(release / "standin-models"), str(songs / "FluidR3_GM" / f"{seed}.wav"),
                            str(inputs / str(seed))], check=True)
    return list(range(FIRST_SEED, FIRST_SEED + SONGS))


def load_input(work, seed, name):
    shapes = json.loads((work / "inputs" / f"{seed}.shapes.json").read_text())
    return np.fromfile(work / "inputs" / f"{seed}.{name}.f32", dtype=np.float32).reshape(shapes[name])


def truth(work, seed):
    return json.loads((work / "songs" / f"{seed}.json").read_text())


def chord_at(song, times):
    """(root pitch class or NO_CHORD, quality) of the truth chord at each time."""
    starts = np.array([c["start"] for c in song["chords"]])
    index = np.clip(np.searchsorted(starts, times, side="right") - 1, 0, len(starts) - 1)
    result = []
    for i, t in zip(index, times):
        c = song["chords"][i]
        if c["chord"] == "N" or t >= c["end"]:
            result.append((NO_CHORD, None))
        else:
            root, quality = c["chord"].split(":")
            result.append((NOTE_NAMES.index(root), quality))
    return result


def crema_class(root, quality):
    if root == NO_CHORD:
        return 168
    return CREMA_ROOTS.index(NOTE_NAMES[root]) * 14 + CREMA_QUALITIES.index(quality)


def btc_class(root, quality):
    if root == NO_CHORD:
        return 169
    return root * 14 + BTC_QUALITIES.index(quality)


def beat_targets(song, frames):
    """Beat and downbeat targets per 20 ms frame: a bump of 4 frames' standard deviation on
    every beat. Bumps this wide keep the autocorrelation of the beat curve from favouring two
    beats over one when the beat period falls between two whole frames, so the tempo anchor
    finds the beat and not the half-time."""
    beat, down = np.zeros(frames, np.float32), np.zeros(frames, np.float32)
    t = np.arange(frames) / BEAT_FPS
    for i, time in enumerate(song["beats"]):
        bump = np.exp(-0.5 * ((t - time) * BEAT_FPS / BEAT_SPREAD) ** 2).astype(np.float32)
        np.maximum(beat, bump, out=beat)
        if i % song["beats_per_bar"] == 0:
            np.maximum(down, bump, out=down)
    return beat, down
