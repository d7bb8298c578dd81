"""Trains the BTC chord model on the 108-frame windows of the training songs, one window at a
time as the recogniser runs it."""
import numpy as np
import torch

import songs_data
import train_chords
from chord_net import ChordNet, export_btc

STEPS = 6000
TUNE_STEPS = 2000
SILENT = (np.log(1e-6) + 2.227988) / 1.7191329  # a bin without any energy, normalised


def load(work, ids):
    data = []
    for song_id in ids:
        windows = songs_data.load_input(work, song_id, "btc")  # [W, 108, 144]
        song = songs_data.truth(work, song_id)
        for w, frames in enumerate(windows):
            times = (w * 108 + np.arange(108) + 0.5) * songs_data.BTC_FRAME
            chords = songs_data.chord_at(song, times)
            classes = np.array([songs_data.btc_class(r, q) for r, q in chords])
            bass = np.array([train_chords.bass_of(r) for r, _ in chords])
            data.append((frames.astype(np.float32), classes, bass))
    return data


def train(work, ids, out, start=None):
    """Trains from a fixed seed, or tunes the exported model `start` (its bytes) when given."""
    torch.manual_seed(4)
    net = ChordNet(144)
    rate, steps = (train_chords.start_from(net, start), TUNE_STEPS) if start else (train_chords.LEARNING_RATE, STEPS)
    tables = train_chords.shift_tables(songs_data.btc_class, train_chords.btc_from_class, 169)
    train_chords.run(net, load(work, ids), 108, steps, 2, SILENT, tables, 0.3, "btc", learning_rate=rate)
    export_btc(net, out / "btc_chord.onnx")
