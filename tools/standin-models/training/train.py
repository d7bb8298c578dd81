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
drift, mastered; four soundfonts), the note head from the first songs (bench/music/songs.py).
This folder holds the analysis models' training; separation/ holds the separators' own, with
its own entry script.

How long it takes (8 cores shared with other builds and tests, 4 processes at a time): rendering
the 400 songs about 30 min, writing their 800 inputs about 15 min; the beat net about 4 min, the
BTC net (6,000 steps) about 15 min and the CREMA net (10,000 steps) about 30 min, the last two
side by side. The note head (the first songs: 60 min of rendering, 15 min of training) is
unchanged.

FIGURES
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
