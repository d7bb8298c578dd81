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

How long it takes on the 8-core machine beside other training: the 960 mixes about 20 min with
4 processes (FluidSynth and the voices), while the 11,000 steps of 6 crops of 3 s (a cycle of
the learning rate up to 2e-3 over 2,300 steps, a cosine from 5e-4 over 900, a cycle up to 1e-3
over 4,800, a cosine from 3e-4 over 3,000) run on 3 threads at 0.43-0.50 s a step: 80 min in all.

Measured by `make bench` (bench/separation/measure.py; the plain SDR of the stereo stems, 30 s
mixes), the mask pair, vocals / instrumental, against doing nothing (0 dB / the mix): held-out
mixes (12) 7.24 / 10.70 dB (0 / 3.43); the held-out voice "rough" (8) 4.89 / 7.72 (0 / 2.84);
the held-out soundfont TimGM6mb (8) 5.47 / 9.45 (0 / 3.98); the held-out mix style "echo" (8)
6.87 / 8.06 (0 / 1.22). The narrower network before it (8 to 64 channels, 0.2 M weights) read
6.80 / 10.27, 4.65 / 7.48, 5.03 / 9.01 and 6.25 / 7.44 on the same training mixes, and 6.65 /
10.12, 4.44 / 7.28, 5.01 / 8.99 and 6.12 / 7.32 before the driven, off-centre and delayed
leads came into training. The held-out voice's and mix style's instrumental stay furthest
behind (3.0 and 2.6 dB), and most of that is the sets themselves: the ideal ratio mask reads
12.01 / 15.51 on the held-out mixes, 9.98 / 12.81 on the held-out voice (its noisy, growling
source is harder for any mask) and 12.25 / 13.39 on the held-out mix style. The hybrid
separator, the same network on its own segments, reads within 0.2 dB of the mask pair.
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
