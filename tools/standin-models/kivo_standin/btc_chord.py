"""Stand-in for the BTC chord recogniser: 108 frames of 144 normalised log-CQT values in,
170 class scores per frame out, in the BTC class order (root C..B x 14 + quality, then X, N)."""
from onnx import TensorProto, helper

from .chord_templates import lit_chroma, scored
from .common import float_input, model

QUALITIES = ["min", "maj", "dim", "aug", "min6", "maj6", "min7", "minmaj7", "maj7", "7", "dim7", "hdim7",
             "sus2", "sus4"]
# About 22 dB in the normalised log units the recogniser feeds (1.72 per natural log unit).
DELTA = 1.5
# Silence is -6.74 (ln 1e-6 normalised); a sine of amplitude 0.2 peaks near 2.4.
GATE = 0.0


def btc_classes():
    return [(root, quality) for root in range(12) for quality in QUALITIES] + ["X", "N"]


def btc(classes):
    nodes, initializers = [], []
    chroma = lit_chroma(nodes, initializers, "input", 144, 24, DELTA, GATE)
    scored(nodes, initializers, chroma, classes, "logits")
    return model(
        nodes,
        [float_input("input", [1, 108, 144])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, 108, len(classes)])],
        initializers,
        name="btc_chord_standin",
    )


MODELS = {
    "btc_chord.onnx": lambda: btc(btc_classes()),
    # Fault fixture: one class short per frame.
    "btc_chord_short.onnx": lambda: btc(btc_classes()[:169]),
}
