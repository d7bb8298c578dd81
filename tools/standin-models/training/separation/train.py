#!/usr/bin/python3
"""Retrains the default separators from generated mixes and writes them to ../../trained/.

    train.py WORK_DIR [LAST_STEP]

Writes the training mixes (mixes.py, set "train", seeds 1 to train_separator.EXAMPLES) into
WORK_DIR/train, WORKERS processes at a time, while the mask network trains beside them on
train_separator.THREADS threads (train_separator.py: it takes the examples in seed order as they
appear, follows the learning-rate cycles of train_separator.CYCLES, keeps checkpoints in
WORK_DIR/checkpoints and continues from the last one when run again). Then it exports the vocals
model "spleeter_vocals.onnx" and the hybrid separator "demucs_htdemucs.onnx" into trained/;
generate_defaults.py adds the accompaniment model (the identity). Torch, the soundfonts and
espeak-ng are needed only here: `apt-get install python3-torch espeak-ng
musescore-general-soundfont-small musescore-general-soundfont-lossless csound-soundfont`.
The mixes are byte for byte the same on every run; torch's threaded kernels round differently
from run to run, so the weights are close to, not equal to, the committed ones.

How long it takes on the shared 8-core machine: the mixes about 60 min with 5 processes
(FluidSynth and the voices); the 4,400 steps of 6 crops of 3 s (a cycle of the learning rate
up to 2e-3 over 1,300 steps, a cosine from 5e-4 over 500, a cycle up to 1e-3 over 2,600) about
50 min for the first 1,800 alongside the mixes and 67 min for the last 2,600 on 3 threads
(1.55 s a step while three other jobs shared the machine).

Measured by `make bench` (bench/separation/measure.py; the plain SDR of the stereo stems, 30 s
mixes), the mask pair, vocals / instrumental, against doing nothing (0 dB / the mix): held-out
mixes (12) 6.40 / 9.13 dB (0 / 2.69); the held-out voice "rough" (8) 3.87 / 6.72 (0 / 2.86);
the held-out soundfont TimGM6mb (8) 5.18 / 9.00 (0 / 3.82); the held-out mix style "echo" (8)
6.06 / 8.23 (0 / 2.24). After the first two cycles (1,800 steps) the same sets read 5.19 /
7.92, 3.26 / 6.10, 4.22 / 8.05 and 5.46 / 7.63. mir_eval's bss_eval (mono, 22,050 Hz) of the
held-out mixes, SDR / SIR / SAR: vocals 6.67 / 13.84 / 8.10, instrumental 8.46 / 12.88 / 11.01
(after 1,800 steps 5.85 / 14.18 / 7.21 and 6.97 / 9.74 / 11.48: the third cycle mostly took the
voice out of the instrumental; do nothing: the instrumental 1.24; the ideal mask 13.54 / 15.01
SDR). The held-out voice stays furthest behind (2.5 dB under the held-out mixes on both stems):
the voices trained on are what limits it. The hybrid separator, the same network on its own
segments, reads within 0.2 dB of the mask pair everywhere.
"""
import os
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import torch  # noqa: E402

import separator_net  # noqa: E402
import train_separator  # noqa: E402

TRAINED = HERE.parents[1] / "trained"
WORKERS = 4


def main():
    work = Path(sys.argv[1]).resolve()
    last = int(sys.argv[2]) if len(sys.argv) > 2 else None
    os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")
    torch.set_num_threads(train_separator.THREADS)
    writer = subprocess.Popen([sys.executable, str(HERE / "mixes.py"), str(work / "train"), "train", "1",
                               str(train_separator.EXAMPLES), str(WORKERS)])
    started = time.time()
    net = train_separator.train(work / "train", work / "checkpoints", last,
                                log=lambda line: print(line, flush=True))
    writer.wait()
    TRAINED.mkdir(exist_ok=True)
    separator_net.export_vocals(net, TRAINED / "spleeter_vocals.onnx")
    separator_net.export_hybrid(net, TRAINED / "demucs_htdemucs.onnx")
    print(f"separators: trained in {(time.time() - started) / 60:.1f} min", flush=True)


if __name__ == "__main__":
    main()
