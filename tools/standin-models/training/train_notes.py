"""Trains the note model's head on the fixed pitch filter bank of the instrumental stem.

Targets come from the MIDI of each song: note activity over each note's length and onsets on
its first two frames, for every pitched note whose fundamental lies below 1 kHz (the default
separator leaves nothing above that in the instrumental stem).
"""
import sys
from pathlib import Path

import mido
import numpy as np
import torch
from torch import nn

import songs_data

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from kivo_standin import note_front  # noqa: E402

LEAD_ZEROS, HOP_SAMPLES = 3840, 36164
HIGHEST = 83  # B5, 988 Hz
STEPS = 1500
WIDTH = 16
BATCH = 8
HELD_OUT = 200  # windows


HARMONICS = (-12, 0, 12, 19, 24, 28)  # semitones from a pitch to its neighbours in the harmonic series


class NoteHead(nn.Module):
    """features [B, 88, 172] -> activity and onset logits [B, 2, 88, 172]. Each pitch sees its
    octave below and its harmonics 2 to 5 as channels, then three 3x3 convolutions of WIDTH
    channels."""

    def __init__(self):
        super().__init__()
        self.layers = nn.Sequential(
            nn.Conv2d(len(HARMONICS), WIDTH, 3, padding=1), nn.ReLU(),
            nn.Conv2d(WIDTH, WIDTH, 3, padding=1), nn.ReLU(),
            nn.Conv2d(WIDTH, 2, 3, padding=1))

    def forward(self, features):
        x = (features + 4.0) / 2.0
        floor = torch.full_like(x[:, :1], -1.5)  # below the quietest feature, about silence
        padded = torch.cat([floor.expand(-1, 12, -1), x, floor.expand(-1, 28, -1)], 1)
        stacked = torch.stack([padded[:, 12 + h:12 + h + 88] for h in HARMONICS], 1)
        return self.layers(stacked)


class Exported(nn.Module):
    def __init__(self, head):
        super().__init__()
        self.head = head

    def forward(self, features):
        probabilities = torch.sigmoid(torch.clamp(self.head(features), -10.0, 10.0)).transpose(2, 3)
        return probabilities[:, 0], probabilities[:, 1]


def midi_notes(path):
    notes, now, sounding = [], 0.0, {}
    for message in mido.MidiFile(path):
        now += message.time
        if message.type not in ("note_on", "note_off") or message.channel == 9:
            continue
        key = (message.channel, message.note)
        if message.type == "note_on" and message.velocity > 0:
            sounding[key] = now
        elif key in sounding:
            notes.append((sounding.pop(key), now, message.note))
    return notes


def features(windows):
    """The fixed front end of the note model on a batch of windows [N, 43844]: [N, 88, 172]."""
    kernels = torch.from_numpy(note_front.kernels()[:, None, :])
    with torch.no_grad():
        bank = torch.nn.functional.conv1d(torch.from_numpy(windows[:, None, :]), kernels, stride=note_front.HOP,
                                          padding=note_front.TAPS // 2)
        magnitude = torch.sqrt(bank[:, :88] ** 2 + bank[:, 88:] ** 2)
        return torch.log(magnitude + note_front.FLOOR).numpy()


def windows_of(work, song_id):
    audio = np.concatenate([np.zeros(LEAD_ZEROS, np.float32), songs_data.load_input(work, song_id, "notes")])
    notes = midi_notes(work / "songs" / f"{songs_data.seed_of(song_id)}.mid")
    starts = range(0, len(audio), HOP_SAMPLES)
    windows = np.stack([np.pad(audio[s:s + note_front.WINDOW], (0, max(0, s + note_front.WINDOW - len(audio))))
                        for s in starts])
    frame_seconds = note_front.HOP / note_front.RATE
    for start, window_features in zip(starts, features(windows)):
        times = (start + note_front.HOP * np.arange(note_front.FRAMES) - LEAD_ZEROS) / note_front.RATE
        target = np.zeros((2, 88, note_front.FRAMES), np.uint8)
        for begin, end, pitch in notes:
            if not 21 <= pitch <= HIGHEST or end < times[0] or begin > times[-1]:
                continue
            target[0, pitch - 21, (times >= begin) & (times < end)] = 1
            target[1, pitch - 21, (times >= begin - frame_seconds) & (times < begin + frame_seconds)] = 1
        yield window_features.astype(np.float16), target


def train(work, ids, out):
    torch.manual_seed(3)
    rng = np.random.default_rng(3)
    # FluidR3 only: with the other soundfonts' renders too the head was no better on the held-out
    # songs (key 73 % against 77 % on FluidR3, 82 % against 80 % on TimGM6mb).
    data = [w for song_id in songs_data.fluid_only(ids) for w in windows_of(work, song_id)]
    train_data, check = data[:-HELD_OUT], data[-HELD_OUT:]
    head = NoteHead()
    optimiser = torch.optim.Adam(head.parameters(), lr=2e-3)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=2e-3, total_steps=STEPS)
    weight = torch.tensor([1.0, 1.0]).reshape(1, 2, 1, 1)

    def loss_of(x, y):
        logits = head(x)
        positive = torch.tensor([2.0, 10.0]).reshape(1, 2, 1, 1)
        return torch.nn.functional.binary_cross_entropy_with_logits(logits, y, weight=weight * (1 + (positive - 1) * y))

    for step in range(STEPS):
        head.train()
        picks = rng.integers(len(train_data), size=BATCH)
        gain = rng.uniform(-1.0, 1.0, size=(BATCH, 1, 1)).astype(np.float32)  # about +-9 dB
        x = torch.from_numpy(np.stack([train_data[i][0] for i in picks]).astype(np.float32) + gain)
        y = torch.from_numpy(np.stack([train_data[i][1] for i in picks]).astype(np.float32))
        loss = loss_of(x, y)
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        if step % 500 == 0 or step == STEPS - 1:
            head.eval()
            with torch.no_grad():
                x = torch.from_numpy(np.stack([w[0] for w in check]).astype(np.float32))
                y = np.stack([w[1] for w in check])
                predicted = torch.sigmoid(head(x)).numpy() > 0.5
            hits = (predicted & (y > 0)).sum((0, 2, 3))
            precision = hits / np.maximum(1, predicted.sum((0, 2, 3)))
            recall = hits / np.maximum(1, (y > 0).sum((0, 2, 3)))
            print(f"notes step {step}: loss {loss.item():.4f}, activity precision {precision[0]:.3f} recall "
                  f"{recall[0]:.3f}, onsets precision {precision[1]:.3f} recall {recall[1]:.3f}", flush=True)
    head.eval()
    torch.onnx.export(Exported(head), torch.zeros(1, 88, note_front.FRAMES) - 5.0, str(out / "note_head.onnx"),
                      opset_version=17, input_names=["features"],
                      output_names=["StatefulPartitionedCall:1", "StatefulPartitionedCall:2"])
