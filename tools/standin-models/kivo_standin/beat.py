"""Beat model stand-ins: spectral flux of the log-mel input read as beat logits.

Input "input_spectrogram" [1, T, 128]; outputs "beat" and "downbeat" [1, T], logits.
The flux (frame minus previous frame, rectified) averaged over all bands gives the beat
logit; averaged over the top 28 bands (about 5 kHz and up) the downbeat logit, so test
clicks that carry a high burst on downbeats read as downbeats. Logits stay within +-8.
"""
from onnx import TensorProto, helper

from .common import const, float_input, model

INPUT = "input_spectrogram"
HIGH_BANDS = (100, 128)


def _outputs(frames="T"):
    return [
        helper.make_tensor_value_info("beat", TensorProto.FLOAT, [1, frames]),
        helper.make_tensor_value_info("downbeat", TensorProto.FLOAT, [1, frames]),
    ]


def _flux_nodes(beat_name, downbeat_name):
    return [
        helper.make_node("Pad", [INPUT, "pad_front", "zero"], ["padded"], mode="constant"),
        helper.make_node("Slice", ["padded", "start0", "end_last", "axis1"], ["previous"]),
        helper.make_node("Sub", [INPUT, "previous"], ["rise"]),
        helper.make_node("Relu", ["rise"], ["flux"]),
        helper.make_node("ReduceMean", ["flux"], ["flux_all"], axes=[2], keepdims=0),
        helper.make_node("Slice", ["flux", "high_lo", "high_hi", "axis2"], ["flux_high"]),
        helper.make_node("ReduceMean", ["flux_high"], ["flux_top"], axes=[2], keepdims=0),
        helper.make_node("Mul", ["flux_all", "gain"], ["beat_scaled"]),
        helper.make_node("Add", ["beat_scaled", "bias"], ["beat_shifted"]),
        helper.make_node("Clip", ["beat_shifted", "lo", "hi"], [beat_name]),
        helper.make_node("Mul", ["flux_top", "gain"], ["down_scaled"]),
        helper.make_node("Add", ["down_scaled", "bias"], ["down_shifted"]),
        helper.make_node("Clip", ["down_shifted", "lo", "hi"], [downbeat_name]),
    ]


def _flux_constants():
    return [
        const("pad_front", [0, 1, 0, 0, 0, 0]),
        const("zero", 0.0),
        const("start0", [0]),
        const("end_last", [-1]),
        const("axis1", [1]),
        const("axis2", [2]),
        const("high_lo", [HIGH_BANDS[0]]),
        const("high_hi", [HIGH_BANDS[1]]),
        const("gain", 14.0),
        const("bias", -6.0),
        const("lo", -8.0),
        const("hi", 8.0),
    ]


def flux():
    return model(_flux_nodes("beat", "downbeat"), [float_input(INPUT, [1, "T", 128])], _outputs(), _flux_constants(),
                 name="beat_flux")


def flux_short():
    """The flux model with both outputs one frame short: a malformed answer."""
    nodes = _flux_nodes("beat_full", "downbeat_full") + [
        helper.make_node("Slice", ["beat_full", "start1", "end_max", "axis1"], ["beat"]),
        helper.make_node("Slice", ["downbeat_full", "start1", "end_max", "axis1"], ["downbeat"]),
    ]
    constants = _flux_constants() + [const("start1", [1]), const("end_max", [2**62])]
    return model(nodes, [float_input(INPUT, [1, "T", 128])], _outputs("T_short"), constants, name="beat_short")


def ramp():
    """Probe: beat logit 0.01 t - 5 and downbeat logit 5 - 0.01 t, t the frame index inside
    the run, so joined curves show which run and which frame every value came from."""
    nodes = [
        helper.make_node("Slice", [INPUT, "band0", "band1", "axis2"], ["first_band"]),
        helper.make_node("Mul", ["first_band", "zero"], ["zeros"]),
        helper.make_node("Add", ["zeros", "one"], ["ones"]),
        helper.make_node("CumSum", ["ones", "axis1_scalar"], ["index3"], exclusive=1),
        helper.make_node("Squeeze", ["index3", "axis2"], ["index"]),
        helper.make_node("Mul", ["index", "step"], ["rising"]),
        helper.make_node("Add", ["rising", "minus5"], ["beat"]),
        helper.make_node("Mul", ["index", "minus_step"], ["falling"]),
        helper.make_node("Add", ["falling", "plus5"], ["downbeat"]),
    ]
    constants = [
        const("band0", [0]),
        const("band1", [1]),
        const("axis2", [2]),
        const("axis1_scalar", 1),
        const("zero", 0.0),
        const("one", 1.0),
        const("step", 0.01),
        const("minus_step", -0.01),
        const("minus5", -5.0),
        const("plus5", 5.0),
    ]
    return model(nodes, [float_input(INPUT, [1, "T", 128])], _outputs(), constants, name="beat_ramp")


MODELS = {
    "beat_this_int8.onnx": flux,
    "beat_ramp.onnx": ramp,
    "beat_short.onnx": flux_short,
}
