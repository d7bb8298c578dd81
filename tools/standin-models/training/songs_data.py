"""The training songs: rendering, the model inputs the program computes, and the targets.

The beat and chord networks learn from songs as played (bench/music/played.py), seeds 1-400:
every style but the one kept for measuring, humanised timing and tempo drift, a mix and master
chain, each song with one of four soundfonts in turn (FluidR3, MuseScore's General in its
lossless and its small form, the Csound GM bank); TimGM6mb stays unheard. Each song gives two
training songs for the chord networks: "p<seed>" reads its instrumental as a separator that
passes the whole accompaniment gives it (the accompaniment with some of the lead left in), and
"p<seed>~split" the instrumental of the test stand-in band split (nothing above about 1 kHz),
so that the networks read chords from either.

The beat and chord networks also hear the first 100 of the first songs (bench/music/songs.py)
with FluidR3. The note head learns from the first songs, seeds 1-300 (the measurement in
bench/music uses 1000 and up). Every song is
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
PLAYED_SEEDS = range(1, 401)
FIRST_FOR_ANALYSIS = 100
PLAYED_FONTS = ["/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/MuseScore_General_Full.sf2",
                "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3", "/usr/share/sounds/sf2/sf_GMbank.sf2"]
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


def prepare(release, work, songs_count=SONGS, timbre_songs=TIMBRE_SONGS, workers=WORKERS):
    """Renders the training songs and writes their model inputs (3 at a time); returns the ids."""
    songs = work / "songs"
    render = [sys.executable, str(REPO / "bench" / "music" / "render.py"), str(songs)]
    # FluidR3 first: its renders also write the songs' MIDI and truth, which the others read.
    fluid = [render + [str(FIRST_SEED + k), "25", SOUNDFONT] for k in range(0, songs_count, 25)]
    timbres = [render + [str(FIRST_SEED + k), "25", font] for font in TIMBRES for k in range(0, timbre_songs, 25)]
    tool = release / "bench" / "music" / "kivo_model_inputs"
    ids = song_ids()[:songs_count] + (song_ids()[SONGS:] if timbre_songs else [])
    for song_id in ids:
        (work / "inputs" / song_id).parent.mkdir(parents=True, exist_ok=True)
    inputs = [[str(tool), str(release / "standin-models"), str(audio_of(work, i)), str(work / "inputs" / i)]
              for i in ids if not (work / "inputs" / f"{i}.shapes.json").exists()]
    with ThreadPoolExecutor(workers) as pool:
        for step in (fluid, timbres, inputs):
            list(pool.map(lambda command: subprocess.run(command, check=True), step))
    return ids


def prepare_analysis(release, work):
    """The songs of the beat and chord networks: the played songs and the first FIRST_FOR_ANALYSIS
    of the first songs with FluidR3 (quantised and dry, as the first measurement set plays)."""
    return prepare_played(release, work) + prepare(release, work, FIRST_FOR_ANALYSIS, 0, 4)


def played_ids(with_split=True):
    """Each song's ids side by side, so that the last songs held out for checking are whole."""
    return [i for seed in PLAYED_SEEDS for i in ([f"p{seed}", f"p{seed}~split"] if with_split else [f"p{seed}"])]


def played_audio(work, seed, instrumental=False):
    font = Path(PLAYED_FONTS[seed % len(PLAYED_FONTS)]).stem
    return work / "played" / font / (f"{seed}.inst.wav" if instrumental else f"{seed}.wav")


def prepare_played(release, work):
    """Renders the played songs (4 chunks at a time) and writes both inputs of each; returns the ids."""
    render = [sys.executable, str(REPO / "bench" / "music" / "render_played.py"), str(work / "played")]
    chunks = [render + [str(first), "25", "--cycle", "--instrumental", *PLAYED_FONTS]
              for first in range(PLAYED_SEEDS.start, PLAYED_SEEDS.stop, 25)]
    tool = release / "bench" / "music" / "kivo_model_inputs"
    (work / "inputs").mkdir(parents=True, exist_ok=True)
    inputs = []
    for seed in PLAYED_SEEDS:
        for song_id, instrumental in ((f"p{seed}", True), (f"p{seed}~split", False)):
            if not (work / "inputs" / f"{song_id}.shapes.json").exists():
                inputs.append([str(tool), str(release / "standin-models"), str(played_audio(work, seed)),
                               str(work / "inputs" / song_id)]
                              + ([str(played_audio(work, seed, True))] if instrumental else []))
    with ThreadPoolExecutor(4) as pool:
        for step in (chunks, inputs):
            list(pool.map(lambda command: subprocess.run(command, check=True), step))
    return played_ids()


def load_input(work, song_id, name):
    shapes = json.loads((work / "inputs" / f"{song_id}.shapes.json").read_text())
    return np.fromfile(work / "inputs" / f"{song_id}.{name}.f32", dtype=np.float32).reshape(shapes[name])


def truth(work, song_id):
    if song_id.startswith("p"):
        return json.loads((work / "played" / f"{song_id[1:].split('~')[0]}.json").read_text())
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
