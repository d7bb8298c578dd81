#!/usr/bin/python3
"""Retrains the default analysis models from generated songs and writes them to ../trained/.

    train.py RELEASE_DIR WORK_DIR [beat] [crema] [btc] [notes]

RELEASE_DIR is a release build with benchmarks (`make bench` builds one; it holds the stand-in
separator and the kivo_model_inputs tool), WORK_DIR a scratch folder for the songs and their
model inputs (about 15 GB). Without names it trains the beat, CREMA and BTC networks. Every step
starts from a fixed seed, so a rerun on the same machine gives the same weights. Torch and the
extra soundfonts are needed only here, never by the build or the tests: `apt-get install
python3-torch musescore-general-soundfont-small musescore-general-soundfont-lossless
csound-soundfont` (Debian's packages). Training runs on 2 threads; on a busy machine set
OMP_WAIT_POLICY=PASSIVE, or the threads' spinning slows every step tenfold.

The beat and chord networks learn from the 400 played songs of songs_data (bench/music/played.py:
every chord quality, no-chord bars, 55-200 BPM, swing and shuffle, humanised timing and tempo
drift, mastered; four soundfonts) and 100 of the first songs (bench/music/songs.py, quantised
and dry, FluidR3); the note head from the first songs.
This folder holds the analysis models' training; separation/ holds the separators' own, with
its own entry script.

How long it takes (8 cores shared with other builds and tests, 4 processes at a time): rendering
the 400 played songs about 30 min and the 100 first songs about 10 min, writing their 900 inputs
about 15 min; the beat net (4,000 steps) about 9 min, the BTC net (6,000 steps) about 10 min and
the CREMA net (10,000 steps) about 21 min, two of them side by side on 2 threads each. The note
head (the first songs with three soundfonts: 60 min of rendering, 15 min of training) is
unchanged.

Measured by `make bench` (bench/music/measure.py, through the band-split stand-in separator;
FluidR3 / TimGM6mb, which training never hears), CREMA chords, the models before this training
-> these: first songs (22): beat F 0.994 / 0.980 -> 0.941 / 0.936, tempo within 4 % 100 / 95 %
-> 86 / 86 %, root 0.979 / 0.975 -> 0.956 / 0.954, major/minor 0.973 / 0.963 -> 0.944 / 0.933;
played (24): beat F 0.803 / 0.822 -> 0.943 / 0.952, tempo 71 / 71 % -> 88 / 92 %, root 0.903 /
0.897 -> 0.931 / 0.942, major/minor 0.869 / 0.861 -> 0.879 / 0.878, tetrads 0.645 / 0.637 ->
0.752 / 0.761, no chord recalled 0.69 / 0.76 -> 0.98 / 0.99; slow (55-80 BPM): tempo 67 / 67 %
-> 100 / 100 %; fast (160-200 BPM): 33 / 25 % -> 75 / 83 %; the held-out style (bossa): beat
F 0.43 / 0.45 -> 0.45 / 0.73. The BTC net (root 0.18 as the untrained stand-in) reads root
0.948 / 0.952 on the first songs and 0.939 / 0.946 on the played ones. The tempo octave errors
left are mostly quantised songs at 120-150 BPM read at half speed: the tempo anchor's
autocorrelation of a curve with one equal bump per beat is nearly as high two beats on as one,
so the choice between the two hangs on rounding to whole frames.
"""
import sys
import time
from pathlib import Path

import torch

sys.path.insert(0, str(Path(__file__).resolve().parent))

import songs_data  # noqa: E402

TRAINED = Path(__file__).resolve().parent.parent / "trained"


def main():
    release, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    which = sys.argv[3:] or ["beat", "crema", "btc"]
    torch.set_num_threads(2)
    ids = {}
    if set(which) - {"notes"}:
        ids.update(dict.fromkeys(set(which) - {"notes"}, songs_data.prepare_analysis(release, work)))
    if "notes" in which:
        ids["notes"] = songs_data.prepare(release, work)
    TRAINED.mkdir(exist_ok=True)
    for name in which:
        started = time.time()
        module = __import__(f"train_{name}")
        module.train(work, ids[name], TRAINED)
        print(f"{name}: trained in {(time.time() - started) / 60:.1f} min", flush=True)


if __name__ == "__main__":
    main()
