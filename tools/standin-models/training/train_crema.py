"""Trains the CREMA chord model on the decibel constant-Q stacks of the training songs."""
import numpy as np
import torch

import songs_data
import train_chords
from chord_net import ChordNet, export_crema

STEPS = 10000
TUNE_STEPS = 3000
CROP = 128  # frames, about 12 s


def load(work, ids):
    data = []
    for song_id in ids:
        cqt = songs_data.load_input(work, song_id, "crema") / 80.0 + 1.0  # [F, 216, 2], 0 at the floor
        times = (np.arange(len(cqt)) + 0.5) * songs_data.CREMA_FRAME
        chords = songs_data.chord_at(songs_data.truth(work, song_id), times)
        classes = np.array([songs_data.crema_class(r, q) for r, q in chords])
        bass = np.array([train_chords.bass_of(r) for r, _ in chords])
        data.append((cqt.astype(np.float32), classes, bass))
    return data


def train(work, ids, out, start=None):
    """Trains from a fixed seed, or tunes the exported model `start` (its bytes) when given."""
    torch.manual_seed(2)
    net = ChordNet(432)
    rate, steps = (train_chords.start_from(net, start), TUNE_STEPS) if start else (train_chords.LEARNING_RATE, STEPS)
    tables = train_chords.shift_tables(songs_data.crema_class, train_chords.crema_from_class, 168)
    train_chords.run(net, load(work, ids), CROP, steps, 3, 0.0, tables, 0.3, "crema", tilt=0.25,
                     octaves=True, learning_rate=rate)
    export_crema(net, out / "crema_chord.onnx")
