"""Mask separator pair: each model scales the mix magnitude by a per-bin gain.

The input "x" is [2, patches, 512, 1024] (channel, patch, frame, bin 0..1023 at 10.77 Hz per
bin); the output "y" has the same shape. With complementary gains the soft masks become an
exact band split: the vocals above about 1 kHz (bin 93), the accompaniment below.
"""
import numpy as np
from onnx import TensorProto, helper

from .common import const, float_input, model

BINS = 1024
SPLIT_BIN = 93  # about 1 kHz


def band_gain(model_name: str, gain):
    shape = [2, "patches", 512, BINS]
    return model(
        [helper.make_node("Mul", ["x", "gain"], ["y"])],
        [float_input("x", shape)],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, shape)],
        [const("gain", np.asarray(gain, np.float32))],
        name=model_name,
    )


HIGH = (np.arange(BINS) >= SPLIT_BIN).astype(np.float32)

MODELS = {
    "spleeter_vocals.onnx": lambda: band_gain("spleeter_vocals", HIGH),
    "spleeter_accompaniment.onnx": lambda: band_gain("spleeter_accompaniment", 1.0 - HIGH),
    # Fault and check variants: a vocals model that hears nothing, and a model that passes the
    # whole mix (used for both sources it splits the mix in half).
    "spleeter_vocals_zero.onnx": lambda: band_gain("spleeter_vocals_zero", np.zeros(BINS)),
    "spleeter_half_mix.onnx": lambda: band_gain("spleeter_half_mix", np.ones(BINS)),
}
