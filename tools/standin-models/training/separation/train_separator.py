"""Trains the mask network on the "train" mixes of mixes.py.

    train_separator.py DATA_DIR CHECKPOINT_DIR [LAST_STEP]

The examples are the files <seed>.npy of DATA_DIR, seeds 1 ... EXAMPLES; the first CHECK only
measure the loss. The examples come into use in seed order, FIRST_SEEN at the start and one more
every sixth step, so that training can start while mixes.py is still writing them: every 25
steps the trainer opens those of them that are written by then. When all are written before
training starts, the run is the same every time; beside a running mixes.py it depends on how
far the writing has got.

Each step takes BATCH crops of CROP frames (3 s) from random examples, changes the vocal gain
by up to 4 dB, the level by -10 to +4 dB and sometimes swaps the channels, transforms the mix
and both stems as the program does (4096-point symmetric Hann window, hop 1024, bins 0-1023),
and minimises the L1 distance of both masked mix magnitudes from the stems' magnitudes. The
learning rate follows CYCLES, one after another; LAST_STEP only stops the run early, it does not
change the schedule. A checkpoint is written every 250 steps and at the end of each cycle, and a
rerun continues from the last one. Everything is seeded; torch's threaded kernels still add
rounding differences from run to run.
"""
import sys
import time
from pathlib import Path

import numpy as np
import torch

sys.path.insert(0, str(Path(__file__).resolve().parent))

from separator_net import MaskNet  # noqa: E402

# The learning rate's cycles: (shape, steps, peak rate). "one cycle" warms up over 5% of its
# steps and anneals; "cosine" starts at its peak.
CYCLES = (("one cycle", 2300, 2e-3), ("cosine", 900, 5e-4), ("one cycle", 4800, 1e-3), ("cosine", 3000, 3e-4))
BATCH = 6
CROP = 128
SAMPLES = (CROP - 1) * 1024 + 4096
BINS = 1024
CHECK = 16
THREADS = 3  # the machine is shared: torch's threads stay few
EXAMPLES = 960
FIRST_SEEN = 32
WINDOW = torch.hann_window(4096, periodic=False, dtype=torch.float64).float()


def magnitudes(audio):
    """[batch, 2, samples] -> [batch, 2, frames, 1024] magnitudes of the program's transform."""
    b = audio.shape[0]
    spec = torch.stft(audio.reshape(b * 2, -1), 4096, 1024, window=WINDOW, center=False, return_complex=True)
    return spec[:, :BINS].abs().reshape(b, 2, BINS, -1).transpose(2, 3)


class Examples:
    """The examples of seeds first ... last, opened as they are written."""

    def __init__(self, data, first, last):
        self.data, self.first, self.last, self.open = data, first, last, {}
        self.ready = []

    def refresh(self, seen):
        """Opens the examples among the first `seen` that exist; waits until one does."""
        while True:
            for index in range(seen):
                path = self.data / f"{self.first + index}.npy"
                if index not in self.open and path.exists():
                    self.open[index] = np.load(path, mmap_mode="r")
            self.ready = sorted(i for i in self.open if i < seen)
            if self.ready:
                return
            time.sleep(5)


def batch(rng, examples):
    mixes, vocals, rest = [], [], []
    for _ in range(BATCH):
        stems = examples.open[examples.ready[rng.integers(len(examples.ready))]]
        start = rng.integers(0, max(1, stems.shape[1] - SAMPLES))
        crop = np.zeros((4, SAMPLES), np.float32)
        piece = stems[:, start:start + SAMPLES]
        crop[:, :piece.shape[1]] = piece
        v, a = crop[:2] * 10 ** (rng.uniform(-4, 4) / 20), crop[2:]
        if rng.random() < 0.5:
            v, a = v[::-1], a[::-1]
        level = 10 ** (rng.uniform(-10, 4) / 20)
        v, a = v * level, a * level
        mixes.append(v + a)
        vocals.append(v)
        rest.append(a)
    return tuple(torch.from_numpy(np.ascontiguousarray(np.stack(x))) for x in (mixes, vocals, rest))


def loss_of(net, mix, vocals, rest):
    m, v, a = magnitudes(mix), magnitudes(vocals), magnitudes(rest)
    share = torch.sigmoid(net(m))
    scale = m.mean() + 1e-3
    return ((share * m - v).abs().mean() + ((1 - share) * m - a).abs().mean()) / scale


def all_steps():
    return sum(steps for _, steps, _ in CYCLES)


def cycle_at(step):
    """The index of the cycle that step `step` belongs to and the step its cycle starts at."""
    start = 0
    for index, (_, steps, _) in enumerate(CYCLES):
        if step < start + steps:
            return index, start
        start += steps
    raise ValueError(f"step {step} is past the schedule's {start} steps")


def schedule_of(optimiser, index):
    """A fresh schedule for cycle `index`, taking over the optimiser's state from the cycle before."""
    shape, steps, rate = CYCLES[index]
    if shape == "one cycle":
        return torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=rate, total_steps=steps, pct_start=0.05)
    for group in optimiser.param_groups:
        group["lr"] = group["initial_lr"] = rate
    return torch.optim.lr_scheduler.CosineAnnealingLR(optimiser, T_max=steps)


def train(data, checkpoints, last=None, log=print):
    last = all_steps() if last is None else min(last, all_steps())
    torch.manual_seed(1)
    rng = np.random.default_rng(1)
    check, train_set = Examples(data, 1, CHECK), Examples(data, CHECK + 1, EXAMPLES)
    net = MaskNet()
    optimiser = torch.optim.Adam(net.parameters(), lr=CYCLES[0][2])
    checkpoints.mkdir(parents=True, exist_ok=True)
    first, state = 0, None
    saved = sorted(checkpoints.glob("step*.pt"), key=lambda p: int(p.stem[4:]))
    if saved:
        state = torch.load(saved[-1])
        net.load_state_dict(state["net"])
        first = state["step"]
        rng.bit_generator.state = state["rng"]
    schedule = None
    if first < last:
        index, start = cycle_at(first)
        if first > start:  # within a cycle: its schedule as it was
            schedule = schedule_of(optimiser, index)
            optimiser.load_state_dict(state["optimiser"])
            schedule.load_state_dict(state["schedule"])
        else:
            if state:
                optimiser.load_state_dict(state["optimiser"])
            schedule = schedule_of(optimiser, index)
    check.refresh(CHECK)
    while len(check.ready) < CHECK:
        time.sleep(5)
        check.refresh(CHECK)
    check_rng = np.random.default_rng(2)
    check_batches = [batch(check_rng, check) for _ in range(4)]
    started, running = time.time(), []
    for step in range(first, last):
        index, start = cycle_at(step)
        if step == start and step > first:
            schedule = schedule_of(optimiser, index)
        if step % 25 == 0 or step == first:
            train_set.refresh(min(EXAMPLES - CHECK, FIRST_SEEN + step // 6))
        net.train()
        loss = loss_of(net, *batch(rng, train_set))
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        running.append(loss.item())
        if (step + 1) % 50 == 0 and (step + 1) % 250:
            log(f"step {step + 1}: train {np.mean(running[-50:]):.4f} ({len(train_set.ready)} examples, "
                f"{(time.time() - started) / (step + 1 - first):.2f} s/step)")
        if (step + 1) % 250 == 0 or step + 1 == last or step + 1 == start + CYCLES[index][1]:
            net.eval()
            with torch.no_grad():
                held = np.mean([loss_of(net, *b).item() for b in check_batches])
            log(f"step {step + 1}: train {np.mean(running):.4f} check {held:.4f} "
                f"({(time.time() - started) / (step + 1 - first):.2f} s/step)")
            running = []
            torch.save({"net": net.state_dict(), "optimiser": optimiser.state_dict(),
                        "schedule": schedule.state_dict(), "rng": rng.bit_generator.state, "step": step + 1},
                       checkpoints / f"step{step + 1}.pt")
    net.eval()
    return net


def main():
    torch.set_num_threads(THREADS)
    last = int(sys.argv[3]) if len(sys.argv) > 3 else None
    train(Path(sys.argv[1]), Path(sys.argv[2]), last, log=lambda line: print(line, flush=True))


if __name__ == "__main__":
    main()
