#!/usr/bin/python3
"""Retrains the default models from generated songs and writes them to ../trained/.

    train.py RELEASE_DIR WORK_DIR [beat] [crema] [notes] [btc]

RELEASE_DIR is a release build with benchmarks (`make bench` builds one; it holds the stand-in
separator and the kivo_model_inputs tool), WORK_DIR a scratch folder for the songs and their
model inputs (about 10 GB). Every step starts from a fixed seed, so a rerun on the same machine
gives the same weights. Torch and the two extra soundfonts are needed only here, never by the
build or the tests: `apt-get install python3-torch musescore-general-soundfont-small
csound-soundfont` (Debian's packages). Training runs on 2 threads; on a busy machine set
OMP_WAIT_POLICY=PASSIVE, or the threads' spinning slows every step tenfold.

How long it takes (8 cores shared with other builds): rendering the 300 FluidR3 songs and the
300 renders with the other soundfonts and writing their inputs about 60 min (3 at a time); the
beat net about 20 min, the CREMA net (12,000 steps) about 13 min, the note head about 15 min,
depending on the machine's load. The BTC net is not part of the default models yet.

Measured by bench/music (FluidR3 / TimGM6mb; training never hears TimGM6mb) on the 44 held-out
songs, seeds 1000-1043: beat F 0.991 / 0.945, tempo within 4 % 100 % / 89 %, chord root
0.976 / 0.966, chord major/minor 0.965 / 0.952, key 82 % / 82 %; on 44 further songs, seeds
2000-2043: beat F 0.988 / 0.971, tempo 100 % / 95 %, chord root 0.975 / 0.968, major/minor
0.960 / 0.951, key 80 % / 73 %. The CREMA net's steps and octave shifts were chosen on a third
set of songs, seeds 3000-3043, and on the end-to-end road's song (sine-tone triads an octave
above the training songs' comping), never on the measured songs. The CREMA net before (the same
network, 5,000 steps, no octave shifts, its scores clipped at +-10 before the softmax) gave on
seeds 1000-1043 chord root 0.866 / 0.887, major/minor 0.806 / 0.801, key 77 % / 80 %, and on
seeds 2000-2043 root 0.821 / 0.830, major/minor 0.769 / 0.787, key 77 % / 73 %.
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
        ids.update(dict.fromkeys(set(which) - {"notes"}, songs_data.prepare_played(release, work)))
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
