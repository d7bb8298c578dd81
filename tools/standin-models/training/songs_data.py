"""The training songs: rendering, the model inputs the program computes, and the targets.

Training songs use seeds 1-300 (the measurement in bench/music uses 1000 and up). Every song is
rendered with FluidR3, and the first TIMBRE_SONGS of them again with each of two more
soundfonts (MuseScore's General Lite and the Csound GM bank: Debian's
musescore-general-soundfont-small and csound-soundfont), so the chord and note networks hear
other timbres for the same notes. TimGM6mb, the measurement's second soundfont, stays unheard.

A training song is named by its id: "<seed>" for the FluidR3 render, "<soundfont stem>/<seed>"
for the others.
"""
import json
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO / "bench" / "music"))

from songs import NOTE_NAMES  # noqa: E402

FIRST_SEED, SONGS = 1, 300
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
TIMBRES = ["/usr/share/sounds/sf3/MuseScore_General_Lite.sf3", "/usr/share/sounds/sf2/sf_GMbank.sf2"]
TIMBRE_SONGS = 150
WORKERS = 3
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


def song_ids():
    """The FluidR3 songs, then those of the other soundfonts."""
    ids = [str(seed) for seed in range(FIRST_SEED, FIRST_SEED + SONGS)]
    for font in TIMBRES:
        ids += [f"{Path(font).stem}/{seed}" for seed in range(FIRST_SEED, FIRST_SEED + TIMBRE_SONGS)]
    return ids


def fluid_only(ids):
    return [i for i in ids if "/" not in i]


def seed_of(song_id):
    return int(song_id.rsplit("/", 1)[-1])


def audio_of(work, song_id):
    font, _, seed = song_id.rpartition("/")
    return work / "songs" / (font or Path(SOUNDFONT).stem) / f"{seed}.wav"


def prepare(release, work):
    """Renders the training songs and writes their model inputs (3 at a time); returns the ids."""
    songs = work / "songs"
    render = [sys.executable, str(REPO / "bench" / "music" / "render.py"), str(songs)]
    # FluidR3 first: its renders also write the songs' MIDI and truth, which the others read.
    fluid = [render + [str(FIRST_SEED + k), "25", SOUNDFONT] for k in range(0, SONGS, 25)]
    timbres = [render + [str(FIRST_SEED + k), "25", font] for font in TIMBRES for k in range(0, TIMBRE_SONGS, 25)]
    tool = release / "bench" / "music" / "kivo_model_inputs"
    ids = song_ids()
    for song_id in ids:
        (work / "inputs" / song_id).parent.mkdir(parents=True, exist_ok=True)
    inputs = [[str(tool), str(release / "standin-models"), str(audio_of(work, i)), str(work / "inputs" / i)]
              for i in ids if not (work / "inputs" / f"{i}.shapes.json").exists()]
    with ThreadPoolExecutor(WORKERS) as pool:
        for step in (fluid, timbres, inputs):
            list(pool.map(lambda command: subprocess.run(command, check=True), step))
    return ids


def load_input(work, song_id, name):
    shapes = json.loads((work / "inputs" / f"{song_id}.shapes.json").read_text())
    return np.fromfile(work / "inputs" / f"{song_id}.{name}.f32", dtype=np.float32).reshape(shapes[name])


def truth(work, song_id):
    return json.loads((work / "songs" / f"{seed_of(song_id)}.json").read_text())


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
