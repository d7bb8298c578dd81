"""Hybrid separator: per-source gains on the waveform and on the spectrogram branch.

Inputs "waveform" [1, 2, 343980] and "spectrogram" [1, 4, 2048, 336]; outputs "freq_branch"
[1, 4, 4, 2048, 336] (source, plane, bin, frame) and "time_branch" [1, 4, 2, 343980] (source,
channel, sample). Source 3 is the vocals.
"""
import numpy as np
from onnx import TensorProto, helper

from .common import const, float_input, model

SEGMENT = 343_980
BINS = 2048
FRAMES = 336
SPLIT_BIN = 93  # about 1 kHz at 44,100 Hz / 4096


def source_gains(model_name: str, time_gain, freq_gain):
    nodes = [
        helper.make_node("Reshape", ["spectrogram", "spectrogram_shape"], ["spectrogram_5d"]),
        helper.make_node("Mul", ["spectrogram_5d", "freq_gain"], ["freq_branch"]),
        helper.make_node("Reshape", ["waveform", "waveform_shape"], ["waveform_4d"]),
        helper.make_node("Mul", ["waveform_4d", "time_gain"], ["time_branch"]),
    ]
    initializers = [
        const("freq_gain", np.asarray(freq_gain, np.float32).reshape(1, 4, 1, BINS, 1)),
        const("time_gain", np.asarray(time_gain, np.float32).reshape(1, 4, 1, 1)),
        const("spectrogram_shape", np.array([1, 1, 4, BINS, FRAMES])),
        const("waveform_shape", np.array([1, 1, 2, SEGMENT])),
    ]
    return model(
        nodes,
        [float_input("waveform", [1, 2, SEGMENT]), float_input("spectrogram", [1, 4, BINS, FRAMES])],
        [
            helper.make_tensor_value_info("freq_branch", TensorProto.FLOAT, [1, 4, 4, BINS, FRAMES]),
            helper.make_tensor_value_info("time_branch", TensorProto.FLOAT, [1, 4, 2, SEGMENT]),
        ],
        initializers,
        name=model_name,
    )


def band_split():
    """Vocals = the band above about 1 kHz; the band below is shared by sources 0 to 2."""
    high = (np.arange(BINS) >= SPLIT_BIN).astype(np.float32)
    low = (1.0 - high) / 3.0
    return source_gains("demucs_htdemucs", np.zeros(4), [low, low, low, high])


def time_gains():
    """Only the waveform branch: the sources are 0.1, 0.2, 0.3 and 0.4 times the mix."""
    return source_gains("demucs_time_gains", [0.1, 0.2, 0.3, 0.4], np.zeros((4, BINS)))


def freq_identity():
    """Only the spectrogram branch, passed unchanged as the vocals."""
    gains = np.zeros((4, BINS))
    gains[3] = 1.0
    return source_gains("demucs_freq_identity", np.zeros(4), gains)


MODELS = {
    "demucs_htdemucs.onnx": band_split,
    "demucs_time_gains.onnx": time_gains,
    "demucs_freq_identity.onnx": freq_identity,
}
