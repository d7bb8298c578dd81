#!/usr/bin/python3
"""Retrains the default analysis models from generated songs and writes them to ../trained/.

    train.py RELEASE_DIR WORK_DIR [beat] [crema] [btc] [notes] [--tune REVISION]

RELEASE_DIR is a release build with benchmarks (`make bench` builds one; it holds the default
models, whose separator makes the instrumental the chord networks hear, the stand-in separator
the note head hears, and the kivo_model_inputs tool), WORK_DIR a scratch folder for the songs
and their model inputs (about 15 GB). Without names it trains the beat, CREMA and BTC networks.
Every step starts from a fixed seed, so a rerun on the same machine gives the same weights.
Torch and the extra soundfonts are needed only here, never by the build or the tests: `apt-get
install python3-torch musescore-general-soundfont-small musescore-general-soundfont-lossless
csound-soundfont` (Debian's packages). Training runs on 2 threads; on a busy machine set
OMP_WAIT_POLICY=PASSIVE, or the threads' spinning slows every step tenfold.

The beat and chord networks learn from the 400 played songs of songs_data (bench/music/played.py:
every chord quality, no-chord bars, 55-200 BPM, swing and shuffle, humanised timing and tempo
drift, mastered; four soundfonts) and 100 of the first songs (bench/music/songs.py, quantised
and dry, FluidR3); the note head from the first songs.
This folder holds the analysis models' training; separation/ holds the separators' own, with
its own entry script.

With --tune REVISION the CREMA and BTC networks start from the files trained/ held at REVISION
and learn for fewer steps (3,000 and 2,000) at a lower rate on fewer songs (songs_data's
TUNING_SEEDS and TUNING_FIRST: 60 played and 25 first songs, both instrumentals of each; the
last 20 first songs are the check): a quicker way to move them to a new default separator than
the whole run. The beat network hears the mix, which no separator changes, so the whole run
would make it again byte for byte.

The committed chord networks are those of the whole run through the trained mask separator's
instrumental (the separators of separation/ as committed beside them). A whole run on this tree
makes them again byte for byte on the machine that trained them; another machine's run (a
different CPU) learnt other weights of the same quality, its means over the twenty rows below
within 0.3 points of these. The same networks learnt through the band split (the test stand-in
that was the default separator before) read, on `make bench`'s music sets with the committed
separator (FluidR3 / TimGM6mb), before -> after: CREMA chord root, first songs 0.942 / 0.942 ->
0.944 / 0.949, played 0.909 / 0.924 -> 0.914 / 0.927, slow 0.902 / 0.931 -> 0.901 / 0.925, fast
0.837 / 0.869 -> 0.826 / 0.864, bossa 0.902 / 0.901 -> 0.896 / 0.912; BTC first 0.958 / 0.962 ->
0.960 / 0.956, played 0.931 / 0.941 -> 0.940 / 0.940, slow 0.926 / 0.944 -> 0.936 / 0.946, fast
0.862 / 0.871 -> 0.866 / 0.883, bossa 0.905 / 0.904 -> 0.905 / 0.914; sevenths rose on every set
but CREMA's fast and bossa FluidR3 songs (CREMA first songs 0.815 / 0.827 -> 0.852 / 0.866,
played 0.767 / 0.766 -> 0.795 / 0.790). Over the twenty rows CREMA's root stays at 0.906 and its
sevenths go 0.756 -> 0.773; BTC's root 0.920 -> 0.925, sevenths 0.754 -> 0.770. Learnt through
the narrower separator before the committed one, the networks read within half a point of these
(mean roots 0.910 and 0.924).
Tuning the band split's networks to the mask separator instead (`--tune`, 3,000 and 2,000
steps on 60 played and 25 first songs) moved little and lost the first songs' minor sevenths,
the check holding 20 of the 25 first songs.

How long it takes (8 cores, beside the separators' training): the whole run renders the 400
played songs and the 100 first songs in about 15 min on 4 processes and writes their 900 inputs
in about 5 min (the mask separator takes about 7 s of one core a song); the beat net (4,000
steps) about 9 min, the BTC net (6,000 steps) about 8 min and the CREMA net (10,000 steps) about
17 min, two of them side by side on 2 threads each. The note head (the first songs with three
soundfonts: 60 min of rendering, 15 min of training) is unchanged. The tuning, on a machine four
times oversubscribed: rendering the songs about 15 min, their 145 inputs about 20 min on 3
processes, the CREMA net 9 min and the BTC net 6 min side by side.

Measured by `make bench` (bench/music/measure.py, through the band-split stand-in separator;
FluidR3 / TimGM6mb, which training never hears), CREMA chords, the models before the whole run
-> after it: first songs (22): beat F 0.994 / 0.980 -> 0.941 / 0.936, tempo within 4 % 100 / 95 %
-> 86 / 86 %, root 0.979 / 0.975 -> 0.956 / 0.954, major/minor 0.973 / 0.963 -> 0.944 / 0.933;
played (24): beat F 0.803 / 0.822 -> 0.943 / 0.952, tempo 71 / 71 % -> 88 / 92 %, root 0.903 /
0.897 -> 0.931 / 0.942, major/minor 0.869 / 0.861 -> 0.879 / 0.878, tetrads 0.645 / 0.637 ->
0.752 / 0.761, no chord recalled 0.69 / 0.76 -> 0.98 / 0.99; slow (55-80 BPM): tempo 67 / 67 %
-> 100 / 100 %; fast (160-200 BPM): 33 / 25 % -> 75 / 83 %; the held-out style (bossa): beat
F 0.43 / 0.45 -> 0.45 / 0.73. The BTC net (root 0.18 as the untrained stand-in) reads root
0.948 / 0.952 on the first songs and 0.939 / 0.946 on the played ones.

The tempo octave errors left are mostly quantised songs at 120-150 BPM read at half speed, and
the beat network is the cause: on song 1003 of the first songs (133 BPM, FluidR3) it fires 0.99
on beats 1 and 3 and 0.01-0.05 on 2 and 4, hearing the half tempo itself; on 1000 (124 BPM) it
fires on every beat but weaker on 2 and 4 (0.88 and 0.77 against 0.99 and 0.94), and the tempo
anchor's autocorrelation of a curve whose every other bump is lower is higher two beats on
than one (the excess grows with the square of the difference), so the anchor picks the half
tempo and the decoder's range follows it.
"""
import argparse
import subprocess
import sys
import time
from pathlib import Path

import torch

sys.path.insert(0, str(Path(__file__).resolve().parent))

import songs_data  # noqa: E402

TRAINED = Path(__file__).resolve().parent.parent / "trained"
TUNABLE = {"crema": "crema_chord.onnx", "btc": "btc_chord.onnx"}


def committed(revision, file_name):
    """The bytes of a trained model as the repository held it at `revision`."""
    path = (TRAINED / file_name).relative_to(songs_data.REPO)
    return subprocess.run(["git", "-C", str(songs_data.REPO), "show", f"{revision}:{path}"], check=True,
                          capture_output=True).stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("release", type=Path)
    parser.add_argument("work", type=Path)
    parser.add_argument("which", nargs="*", help="beat, crema, btc or notes (beat, crema and btc without names)")
    parser.add_argument("--tune", metavar="REVISION",
                        help="tune the chord networks as committed at REVISION on the tuning songs")
    args = parser.parse_args()
    release, work = args.release.resolve(), args.work.resolve()
    which = args.which or ["beat", "crema", "btc"]
    if set(which) - {"beat", "crema", "btc", "notes"}:
        parser.error(f"unknown networks: {sorted(set(which) - {'beat', 'crema', 'btc', 'notes'})}")
    if args.tune and set(which) - set(TUNABLE):
        parser.error("--tune: only the chord networks (crema, btc) are tuned")
    torch.set_num_threads(2)
    ids = {}
    if set(which) - {"notes"}:
        ids.update(dict.fromkeys(set(which) - {"notes"},
                                 songs_data.prepare_analysis(release, work, tuning=bool(args.tune))))
    if "notes" in which:
        ids["notes"] = songs_data.prepare(release, work)
    TRAINED.mkdir(exist_ok=True)
    for name in which:
        started = time.time()
        module = __import__(f"train_{name}")
        if args.tune:
            module.train(work, ids[name], TRAINED, start=committed(args.tune, TUNABLE[name]))
        else:
            module.train(work, ids[name], TRAINED)
        print(f"{name}: trained in {(time.time() - started) / 60:.1f} min", flush=True)


if __name__ == "__main__":
    main()
