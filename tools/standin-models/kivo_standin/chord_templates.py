"""Chord scoring shared by the two chord recognisers' stand-ins.

A frame's constant-Q bins within `delta` of its loudest bin are "lit" (about 1; quieter bins 0);
bins more than `delta` below the absolute `gate` never are, so the faint tails around silence
light nothing.
The lit semitone-centre bins fold to 12 pitch classes, normalised to sum 1, and every class is
scored against a template: +1 on its chord tones, -1 on the other pitch classes, minus 1/12 per
tone so that a triad beats the four-note chords containing it. A silent frame lights every bin
evenly, where no template scores above the no-chord bias. Scores stay within about +-10.
"""
import numpy as np
from onnx import helper

from .common import const

QUALITY_TONES = {
    "maj": (0, 4, 7), "min": (0, 3, 7), "dim": (0, 3, 6), "aug": (0, 4, 8),
    "min6": (0, 3, 7, 9), "maj6": (0, 4, 7, 9), "min7": (0, 3, 7, 10), "minmaj7": (0, 3, 7, 11),
    "maj7": (0, 4, 7, 11), "7": (0, 4, 7, 10), "dim7": (0, 3, 6, 9), "hdim7": (0, 3, 6, 10),
    "sus2": (0, 2, 7), "sus4": (0, 5, 7),
}
SCALE = 10.0
TONE_COST = 1.0 / 12.0
NO_CHORD_BIAS = 0.3
OUTSIDE_BIAS = -1.5


def class_scores(classes):
    """Template (12 x classes) and bias (classes,) for a class list of (pitch class, quality),
    "N" (no chord) and "X" (outside the vocabulary)."""
    template = np.zeros((12, len(classes)), np.float32)
    bias = np.zeros(len(classes), np.float32)
    for i, cls in enumerate(classes):
        if cls == "N":
            bias[i] = NO_CHORD_BIAS
        elif cls == "X":
            bias[i] = OUTSIDE_BIAS
        else:
            root, quality = cls
            tones = {(root + step) % 12 for step in QUALITY_TONES[quality]}
            template[:, i] = [1.0 if pc in tones else -1.0 for pc in range(12)]
            bias[i] = -TONE_COST * len(tones)
    return template * SCALE, bias * SCALE


def lit_chroma(nodes, initializers, frames, bins, bins_per_octave, delta, gate):
    """Appends the nodes that turn `frames` (..., bins) into a 12-class chroma summing to 1
    (or all 0 when nothing is lit); returns its name."""
    step = bins_per_octave // 12
    fold = np.zeros((bins, 12), np.float32)
    for b in range(0, bins, step):
        fold[b, (b // step) % 12] = 1.0
    initializers += [
        const("fold", fold),
        const("inv_delta", 1.0 / delta),
        const("one", 1.0),
        const("gate", gate),
        const("tiny", 1e-6),
        const("last_axis", np.array([-1])),
    ]
    nodes += [
        helper.make_node("ReduceMax", [frames], ["frame_max"], axes=[-1], keepdims=1),
        helper.make_node("Max", ["frame_max", "gate"], ["loudest"]),
        helper.make_node("Sub", [frames, "loudest"], ["below"]),
        helper.make_node("Mul", ["below", "inv_delta"], ["below_scaled"]),
        helper.make_node("Add", ["below_scaled", "one"], ["lit_raw"]),
        helper.make_node("Relu", ["lit_raw"], ["lit"]),
        helper.make_node("MatMul", ["lit", "fold"], ["chroma_raw"]),
        helper.make_node("ReduceSum", ["chroma_raw", "last_axis"], ["chroma_sum"], keepdims=1),
        helper.make_node("Add", ["chroma_sum", "tiny"], ["chroma_total"]),
        helper.make_node("Div", ["chroma_raw", "chroma_total"], ["chroma"]),
    ]
    return "chroma"


def scored(nodes, initializers, chroma, classes, output):
    """Appends chroma x templates + bias as `output`."""
    template, bias = class_scores(classes)
    initializers += [const("template", template), const("bias", bias)]
    nodes += [
        helper.make_node("MatMul", [chroma, "template"], ["template_scores"]),
        helper.make_node("Add", ["template_scores", "bias"], [output]),
    ]
