"""Shared training loop of the two chord models: crops of frames, pitch-shift augmentation
(the constant-Q bins rolled by whole semitones, the chord roots moved with them) and, where
asked, a random spectral tilt (up to `tilt` either way from the lowest bin to the highest,
in input units) so that the network leans less on one soundfont's balance of low and high,
and a random octave up or down on top of the shift (`octaves`) so that it reads chords
voiced higher or lower than the training songs voice them. Classes are weighted by their
quality's share of the training frames to the power -0.4, so that the rarer qualities (the
sixths, suspensions and diminished sevenths hold a few percent of the time each) are still named
(with the power -0.5 the major triads lost too much to their sixths and suspensions).

A network can also start from an exported model's weights and be tuned with a lower learning
rate (TUNE_LR), as when the instrumental it hears comes from another separator."""
import numpy as np
import onnx
import torch
from onnx import numpy_helper

import songs_data

BATCH = 12
HELD_OUT = 20
LEARNING_RATE = 1e-3
TUNE_LR = 3e-4


def exported_weights(model_bytes):
    """The weights of an exported chord model by the names of ChordNet's own (the export keeps
    them under "net."); BTC's export leaves out the bass head, which its outputs do not use."""
    model = onnx.load_from_string(model_bytes)
    return {i.name.removeprefix("net."): torch.from_numpy(numpy_helper.to_array(i).copy())
            for i in model.graph.initializer if i.name.startswith("net.")}


def start_from(net, model_bytes):
    """Loads an exported model's weights into `net`; returns the learning rate to tune it with."""
    missing, unexpected = net.load_state_dict(exported_weights(model_bytes), strict=False)
    if unexpected or any(not name.startswith("bass.") for name in missing):
        raise ValueError(f"the model does not fit the network: missing {missing}, unexpected {unexpected}")
    return TUNE_LR


def shifted_class(cls, shift, no_chord, to_class, from_class):
    if cls == no_chord or cls >= 168:
        return cls
    root, quality = from_class(cls)
    return to_class((root + shift) % 12, quality)


def run(net, songs, crop, steps, bins_per_semitone, floor, class_tables, bass_weight, log_name, tilt=0.0,
        octaves=False, learning_rate=LEARNING_RATE):
    """songs: list of (frames [T, bins, planes] or [T, bins], class per frame [T], bass per frame [T])."""
    rng = np.random.default_rng(2)
    train_songs, check = songs[:-HELD_OUT], songs[-HELD_OUT:]
    weights = torch.from_numpy(class_weights(np.concatenate([c for _, c, _ in train_songs])))
    optimiser = torch.optim.Adam(net.parameters(), lr=learning_rate, weight_decay=1e-5)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=learning_rate, total_steps=steps)
    shift_table = class_tables

    def make(x, classes, bass, shift, slope=0.0):
        if slope:
            ramp = np.linspace(-0.5, 0.5, x.shape[1], dtype=np.float32) * slope
            x = np.maximum(floor, x + ramp.reshape((1, -1) + (1,) * (x.ndim - 2)))
        if shift:
            x = np.roll(x, shift * bins_per_semitone, axis=1)
            if shift > 0:
                x[:, : shift * bins_per_semitone] = floor
            else:
                x[:, shift * bins_per_semitone:] = floor
            classes = shift_table[shift % 12][classes]
            bass = np.where(bass < 12, (bass + shift) % 12, bass)
        return x.reshape(len(x), -1).T, classes, bass

    def loss_of(x, classes, bass):
        chords, bass_scores = net(x)
        return (torch.nn.functional.cross_entropy(chords, classes, weight=weights)
                + bass_weight * torch.nn.functional.cross_entropy(bass_scores, bass))

    for step in range(steps):
        net.train()
        xs, cs, bs = [], [], []
        for _ in range(BATCH):
            frames, classes, bass = train_songs[rng.integers(len(train_songs))]
            start = rng.integers(0, max(1, len(frames) - crop))
            shift = int(rng.integers(-5, 7)) + (12 * int(rng.integers(-1, 2)) if octaves else 0)
            x, c, b = make(frames[start:start + crop].copy(), classes[start:start + crop], bass[start:start + crop],
                           shift, float(rng.uniform(-tilt, tilt)))
            pad = crop - x.shape[1]
            xs.append(np.pad(x, ((0, 0), (0, pad)), constant_values=floor))
            cs.append(np.pad(c, (0, pad), constant_values=-100))
            bs.append(np.pad(b, (0, pad), constant_values=-100))
        loss = loss_of(torch.from_numpy(np.stack(xs)), torch.from_numpy(np.stack(cs)), torch.from_numpy(np.stack(bs)))
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        if step % 500 == 0 or step == steps - 1:
            net.eval()
            right = total = 0
            with torch.no_grad():
                for frames, classes, bass in check:
                    x, c, _ = make(frames.copy(), classes, bass, 0)
                    chords, _ = net(torch.from_numpy(x[None]))
                    right += int((chords[0].argmax(0).numpy() == c).sum())
                    total += len(c)
            print(f"{log_name} step {step}: train loss {loss.item():.3f}, check frames right {right / total:.3f}",
                  flush=True)


def class_weights(classes):
    """A weight per class (both vocabularies number a class root x 14 + quality below 168): its
    quality's share of the frames to the power -0.4, 1 on average over the frames."""
    group = np.where(classes < 168, classes % 14, classes)
    share = np.bincount(group, minlength=170) / len(group)
    per_group = np.where(share > 0, np.maximum(share, 1e-9) ** -0.4, 0.0)
    per_group /= (share * per_group).sum()
    ids = np.arange(170)
    return per_group[np.where(ids < 168, ids % 14, ids)].astype(np.float32)


def shift_tables(to_class, from_class, no_chord):
    """For each shift 0..11 the class each of the 170 classes becomes."""
    return [np.array([shifted_class(c, s, no_chord, to_class, from_class) for c in range(170)]) for s in range(12)]


def crema_from_class(cls):
    root_name = songs_data.CREMA_ROOTS[cls // 14]
    return songs_data.NOTE_NAMES.index(root_name), songs_data.CREMA_QUALITIES[cls % 14]


def btc_from_class(cls):
    return cls // 14, songs_data.BTC_QUALITIES[cls % 14]


def bass_of(root):
    return root if root != songs_data.NO_CHORD else 12
