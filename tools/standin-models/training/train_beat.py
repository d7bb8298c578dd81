"""Trains the beat model on the log-mel frames of the training songs."""
import numpy as np
import torch

import songs_data
from beat_net import BeatNet, export

CROP = 768
BATCH = 8
STEPS = 4000
HELD_OUT = 20  # the last songs check the loss while training


def load(work, ids):
    data = []
    for song_id in ids:
        mel = songs_data.load_input(work, song_id, "beat")
        beat, down = songs_data.beat_targets(songs_data.truth(work, song_id), len(mel))
        data.append((mel, np.stack([beat, down])))
    return data


def batch(rng, data):
    xs, ys = [], []
    for _ in range(BATCH):
        mel, target = data[rng.integers(len(data))]
        start = rng.integers(0, max(1, len(mel) - CROP))
        x, y = mel[start:start + CROP], target[:, start:start + CROP]
        if len(x) < CROP:
            x = np.pad(x, ((0, CROP - len(x)), (0, 0)))
            y = np.pad(y, ((0, 0), (0, CROP - y.shape[1])))
        xs.append(x)
        ys.append(y)
    return torch.from_numpy(np.stack(xs)), torch.from_numpy(np.stack(ys))


def loss_of(net, x, y):
    logits = net(x)
    return torch.nn.functional.binary_cross_entropy_with_logits(logits, y, weight=1.0 + 3.0 * y)


def train(work, ids, out):
    torch.manual_seed(1)
    rng = np.random.default_rng(1)
    data = load(work, songs_data.one_per_mix(ids))
    train_data, check = data[:-HELD_OUT], data[-HELD_OUT:]
    frames = np.concatenate([m for m, _ in train_data])
    net = BeatNet(frames.mean(0), frames.std(0) + 1e-3)
    optimiser = torch.optim.Adam(net.parameters(), lr=2e-3)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=2e-3, total_steps=STEPS)
    for step in range(STEPS):
        net.train()
        x, y = batch(rng, train_data)
        loss = loss_of(net, x, y)
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        if step % 500 == 0 or step == STEPS - 1:
            net.eval()
            with torch.no_grad():
                check_loss = np.mean([loss_of(net, torch.from_numpy(m[None]), torch.from_numpy(t[None])).item()
                                      for m, t in check])
            print(f"beat step {step}: train {loss.item():.4f} check {check_loss:.4f}", flush=True)
    export(net, out / "beat.onnx")
