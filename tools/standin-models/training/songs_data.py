"""The training songs: rendering, the model inputs the program computes, and the targets.

The beat and chord networks learn from songs as played (bench/music/played.py), seeds 1-400:
every style but the one kept for measuring, humanised timing and tempo drift, a mix and master
chain, each song with one of four soundfonts in turn (FluidR3, MuseScore's General in its
lossless and its small form, the Csound GM bank); TimGM6mb stays unheard. Each song gives two
training songs for the chord networks: "p<seed>" reads its instrumental as a separator that
passes the whole accompaniment gives it (the accompaniment with some of the lead left in), and
"p<seed>~sep" the instrumental the program's default separator (the trained mask network of
the release build's default-models) makes of the mix, so that the networks read chords from
the stem they meet in the program as well as from a nearly ideal one.

The beat and chord networks also hear the first 100 of the first songs (bench/music/songs.py)
with FluidR3, through the default separator as well ("<seed>~sep"). The beat network hears only
the mix, so it takes one id of each song. The note head learns from the first songs, seeds
1-300 (the measurement in bench/music uses 1000 and up), through the band-split stand-in
separator of the test models (nothing above about 1 kHz in its instrumental), as it was
trained. Every song is rendered with FluidR3, and the first TIMBRE_SONGS of them again with
each of two more soundfonts (MuseScore's General Lite and the Csound GM bank: Debian's
musescore-general-soundfont-small and csound-soundfont), so the note head hears
other timbres for the same notes. TimGM6mb, the measurement's second soundfont, stays unheard.

A training song is named by its id: "<seed>" for the FluidR3 render, "<soundfont stem>/<seed>"
for the others, with "~sep" after it when its instrumental comes from the default separator.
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
# The fewer songs that tune trained chord networks to another separator's instrumental.
TUNING_SEEDS = range(1, 61)
TUNING_FIRST = 25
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


def rendered(song_id):
    """The id of the render a training song reads: its id without the separator's suffix."""
    return song_id.split("~")[0]


def one_per_mix(ids):
    """The ids without the played songs' second instrumentals: each mix once."""
    return [i for i in ids if not (i.startswith("p") and "~" in i)]


def seed_of(song_id):
    return int(rendered(song_id).rsplit("/", 1)[-1])


def audio_of(work, song_id):
    font, _, seed = rendered(song_id).rpartition("/")
    return work / "songs" / (font or Path(SOUNDFONT).stem) / f"{seed}.wav"


def prepare(release, work, songs_count=SONGS, timbre_songs=TIMBRE_SONGS, workers=WORKERS, separated=False):
    """Renders the training songs and writes their model inputs (3 at a time); returns the ids.
    The instrumental comes from the default separator when `separated`, otherwise from the
    band-split stand-in."""
    songs = work / "songs"
    render = [sys.executable, str(REPO / "bench" / "music" / "render.py"), str(songs)]
    # FluidR3 first: its renders also write the songs' MIDI and truth, which the others read.
    fluid = [render + [str(FIRST_SEED + k), "25", SOUNDFONT] for k in range(0, songs_count, 25)]
    timbres = [render + [str(FIRST_SEED + k), "25", font] for font in TIMBRES for k in range(0, timbre_songs, 25)]
    tool = release / "bench" / "music" / "kivo_model_inputs"
    ids = song_ids()[:songs_count] + (song_ids()[SONGS:] if timbre_songs else [])
    if separated:
        ids = [f"{i}~sep" for i in ids]
    models = release / ("default-models" if separated else "standin-models")
    for song_id in ids:
        (work / "inputs" / song_id).parent.mkdir(parents=True, exist_ok=True)
    inputs = [[str(tool), str(models), str(audio_of(work, i)), str(work / "inputs" / i)]
              for i in ids if not (work / "inputs" / f"{i}.shapes.json").exists()]
    with ThreadPoolExecutor(workers) as pool:
        for step in (fluid, timbres, inputs):
            list(pool.map(lambda command: subprocess.run(command, check=True), step))
    return ids


def prepare_analysis(release, work, tuning=False):
    """The songs of the beat and chord networks: the played songs and the first FIRST_FOR_ANALYSIS
    of the first songs with FluidR3 (quantised and dry, as the first measurement set plays); or
    when `tuning`, the first TUNING_SEEDS and TUNING_FIRST of them."""
    played, first = (TUNING_SEEDS, TUNING_FIRST) if tuning else (PLAYED_SEEDS, FIRST_FOR_ANALYSIS)
    return prepare_played(release, work, played) + prepare(release, work, first, 0, 4, separated=True)


def played_ids(seeds):
    """Each song's ids side by side, so that the last songs held out for checking are whole."""
    return [i for seed in seeds for i in (f"p{seed}", f"p{seed}~sep")]


def played_audio(work, seed, instrumental=False):
    font = Path(PLAYED_FONTS[seed % len(PLAYED_FONTS)]).stem
    return work / "played" / font / (f"{seed}.inst.wav" if instrumental else f"{seed}.wav")


def prepare_played(release, work, seeds):
    """Renders the played songs (4 chunks at a time) and writes both inputs of each, the second
    through the default separator; returns the ids."""
    render = [sys.executable, str(REPO / "bench" / "music" / "render_played.py"), str(work / "played")]
    chunks = [render + [str(first), str(min(25, seeds.stop - first)), "--cycle", "--instrumental", *PLAYED_FONTS]
              for first in range(seeds.start, seeds.stop, 25)]
    tool = release / "bench" / "music" / "kivo_model_inputs"
    (work / "inputs").mkdir(parents=True, exist_ok=True)
    inputs = []
    for seed in seeds:
        for song_id, instrumental in ((f"p{seed}", True), (f"p{seed}~sep", False)):
            if not (work / "inputs" / f"{song_id}.shapes.json").exists():
                inputs.append([str(tool), str(release / "default-models"), str(played_audio(work, seed)),
                               str(work / "inputs" / song_id)]
                              + ([str(played_audio(work, seed, True))] if instrumental else []))
    with ThreadPoolExecutor(4) as pool:
        for step in (chunks, inputs):
            list(pool.map(lambda command: subprocess.run(command, check=True), step))
    return played_ids(seeds)


def load_input(work, song_id, name):
    shapes = json.loads((work / "inputs" / f"{song_id}.shapes.json").read_text())
    return np.fromfile(work / "inputs" / f"{song_id}.{name}.f32", dtype=np.float32).reshape(shapes[name])


def truth(work, song_id):
    if song_id.startswith("p"):
        return json.loads((work / "played" / f"{rendered(song_id)[1:]}.json").read_text())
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
