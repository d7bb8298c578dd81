"""Note model stand-ins: a bank of 88 pitch filters read as note activity and onsets.

Input "serving_default_input_2:0" [1, 43844, 1]; outputs "StatefulPartitionedCall:1"
(note activity) and "StatefulPartitionedCall:2" (onsets), [1, 172, 88] probabilities.
Each MIDI pitch 21..108 has a Hann-windowed cosine and sine kernel of 4096 samples run as a
convolution with stride 256 and centred padding, so frame j is centred on sample 256 j and
an on-pitch sine of amplitude a reads as magnitude about a. Activity is a steep sigmoid of
the magnitude; the onset map is the rectified rise of the activity.
"""
import numpy as np
from onnx import TensorProto, helper

from .common import const, float_input, model

INPUT = "serving_default_input_2:0"
ACTIVITY = "StatefulPartitionedCall:1"
ONSETS = "StatefulPartitionedCall:2"
RATE, KERNEL, HOP, PITCHES, FRAMES = 22050, 4096, 256, 88, 172


def _kernels():
    freqs = 440.0 * 2.0 ** ((np.arange(PITCHES) + 21 - 69) / 12.0)
    taps = np.arange(KERNEL)
    window = 0.5 - 0.5 * np.cos(2.0 * np.pi * taps / KERNEL)
    phase = 2.0 * np.pi * freqs[:, None] * (taps[None, :] - KERNEL / 2) / RATE
    bank = np.concatenate([window * np.cos(phase), window * np.sin(phase)], axis=0) / (KERNEL / 4)
    return bank[:, None, :].astype(np.float32)  # [176, 1, 4096]


def _filter_bank(onset_gain, frames=FRAMES):
    nodes = [
        helper.make_node("Transpose", [INPUT], ["signal"], perm=[0, 2, 1]),
        helper.make_node("Conv", ["signal", "kernels"], ["bank"], strides=[HOP], pads=[KERNEL // 2, KERNEL // 2]),
        helper.make_node("Mul", ["bank", "bank"], ["power2"]),
        helper.make_node("Reshape", ["power2", "pairs"], ["power4"]),
        helper.make_node("ReduceSum", ["power4", "axis1"], ["power"], keepdims=0),
        helper.make_node("Sqrt", ["power"], ["magnitude"]),
        helper.make_node("Sub", ["magnitude", "floor"], ["above"]),
        helper.make_node("Mul", ["above", "steep"], ["scaled"]),
        helper.make_node("Sigmoid", ["scaled"], ["activity_by_pitch"]),
        helper.make_node("Transpose", ["activity_by_pitch"], ["activity"], perm=[0, 2, 1]),
        helper.make_node("Pad", ["activity", "pad_front", "zero"], ["padded"], mode="constant"),
        helper.make_node("Slice", ["padded", "start0", "end_last", "axis1"], ["previous"]),
        helper.make_node("Sub", ["activity", "previous"], ["rise"]),
        helper.make_node("Mul", ["rise", "onset_gain"], ["rise_scaled"]),
        helper.make_node("Clip", ["rise_scaled", "zero", "one"], ["onsets"]),
        helper.make_node("Slice", ["activity", "start0", "frames", "axis1"], [ACTIVITY]),
        helper.make_node("Slice", ["onsets", "start0", "frames", "axis1"], [ONSETS]),
    ]
    constants = [
        const("kernels", _kernels()),
        const("pairs", [1, 2, PITCHES, FRAMES]),
        const("axis1", [1]),
        const("floor", 0.1),
        const("steep", 40.0),
        const("pad_front", [0, 1, 0, 0, 0, 0]),
        const("zero", 0.0),
        const("one", 1.0),
        const("start0", [0]),
        const("end_last", [-1]),
        const("frames", [frames]),
        const("onset_gain", onset_gain),
    ]
    outputs = [
        helper.make_tensor_value_info(ACTIVITY, TensorProto.FLOAT, [1, frames, PITCHES]),
        helper.make_tensor_value_info(ONSETS, TensorProto.FLOAT, [1, frames, PITCHES]),
    ]
    return model(nodes, [float_input(INPUT, [1, 43844, 1])], outputs, constants, name="note_filter_bank")


def filter_bank():
    return _filter_bank(2.0)


def filter_bank_without_onsets():
    """Onset map all zero: every note must come from the activity alone."""
    return _filter_bank(0.0)


def filter_bank_short():
    """Outputs one frame short of the 172 the tracker reads: a malformed answer."""
    return _filter_bank(2.0, FRAMES - 1)


MODELS = {
    "basic_pitch_nmp.onnx": filter_bank,
    "basic_pitch_no_onsets.onnx": filter_bank_without_onsets,
    "basic_pitch_short.onnx": filter_bank_short,
}
