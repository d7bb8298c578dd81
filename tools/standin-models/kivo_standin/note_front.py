"""The fixed front end of the default note model: a pitch filter bank on the raw window.

Each MIDI pitch 21..108 has a Hann-windowed cosine and sine kernel, about two semitone
periods of resolution long (at most 4096 samples, centred in 4096 taps), run as a
convolution with stride 256 and centred padding, so frame j is centred on sample 256 j of the
window. The output "features" [1, 88, 172] is ln(magnitude + 0.001), where an on-pitch sine
of amplitude a has magnitude about a / 2. The trained part of the model reads these features.
"""
from functools import cache

import numpy as np
from onnx import TensorProto, helper

from .common import const, float_input, model

INPUT = "serving_default_input_2:0"
FEATURES = "features"
RATE, TAPS, HOP, PITCHES, FRAMES, WINDOW = 22050, 4096, 256, 88, 172, 43844
FLOOR = 1e-3


@cache
def kernels():
    """[176, 4096]: the cosine kernels of the 88 pitches, then their sine kernels."""
    freqs = 440.0 * 2.0 ** ((np.arange(PITCHES) + 21 - 69) / 12.0)
    semitone = 2.0 ** (1.0 / 12.0) - 1.0
    bank = np.zeros((2 * PITCHES, TAPS))
    for p, f in enumerate(freqs):
        length = int(min(TAPS, round(2.0 * RATE / (f * semitone))))
        taps = np.arange(length)
        window = 0.5 - 0.5 * np.cos(2.0 * np.pi * (taps + 0.5) / length)
        phase = 2.0 * np.pi * f * (taps - length / 2) / RATE
        first = (TAPS - length) // 2
        bank[p, first:first + length] = window * np.cos(phase) / (length / 2)
        bank[PITCHES + p, first:first + length] = window * np.sin(phase) / (length / 2)
    return bank.astype(np.float32)


def front_model():
    """The front end as an ONNX model from the note model's input to "features"."""
    nodes = [
        helper.make_node("Transpose", [INPUT], ["signal"], perm=[0, 2, 1]),
        helper.make_node("Conv", ["signal", "kernels"], ["bank"], strides=[HOP], pads=[TAPS // 2, TAPS // 2]),
        helper.make_node("Mul", ["bank", "bank"], ["power2"]),
        helper.make_node("Reshape", ["power2", "pairs"], ["power4"]),
        helper.make_node("ReduceSum", ["power4", "axis1"], ["power"], keepdims=0),
        helper.make_node("Sqrt", ["power"], ["magnitude"]),
        helper.make_node("Add", ["magnitude", "floor"], ["lifted"]),
        helper.make_node("Log", ["lifted"], [FEATURES]),
    ]
    constants = [
        const("kernels", kernels()[:, None, :]),
        const("pairs", [1, 2, PITCHES, FRAMES]),
        const("axis1", [1]),
        const("floor", FLOOR),
    ]
    outputs = [helper.make_tensor_value_info(FEATURES, TensorProto.FLOAT, [1, PITCHES, FRAMES])]
    return model(nodes, [float_input(INPUT, [1, WINDOW, 1])], outputs, constants, name="note_front")
