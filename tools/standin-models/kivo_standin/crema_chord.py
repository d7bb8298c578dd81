"""Stand-in for the CREMA chord recogniser: a [1, frames, 216, 2] decibel constant-Q stack in,
per-frame class probabilities ("chord_tag", CREMA's byte-sorted order) and bass pitch-class
probabilities ("chord_bass", 12 classes and none) out. Only the harmonic-1 plane is read."""
import numpy as np
from onnx import TensorProto, helper

from .chord_templates import SCALE, lit_chroma, scored
from .common import const, float_input, model

# Root pitch classes in the order of their sorted names: A#, A, B, C#, C, D#, D, E, F#, F, G#, G.
ROOTS = [10, 9, 11, 1, 0, 3, 2, 4, 6, 5, 8, 7]
QUALITIES = ["7", "aug", "dim", "dim7", "hdim7", "maj", "maj6", "maj7", "min", "min6", "min7", "minmaj7",
             "sus2", "sus4"]
DELTA_DB = 20.0
# Decibels relative to the song's peak; silence sits at the -80 dB floor.
GATE_DB = -40.0


def crema_classes():
    return [(root, quality) for root in ROOTS for quality in QUALITIES] + ["N", "X"]


def crema(with_bass=True):
    nodes = [helper.make_node("Gather", ["cqt/mag", "harmonic1"], ["layer"], axis=3)]
    initializers = [const("harmonic1", np.array(0))]
    chroma = lit_chroma(nodes, initializers, "layer", 216, 36, DELTA_DB, GATE_DB)
    scored(nodes, initializers, chroma, crema_classes(), "tag_scores")
    nodes.append(helper.make_node("Softmax", ["tag_scores"], ["chord_tag"], axis=-1))
    outputs = [helper.make_tensor_value_info("chord_tag", TensorProto.FLOAT, [1, "frames", 170])]
    if with_bass:
        bass = np.concatenate([np.eye(12, dtype=np.float32), np.zeros((12, 1), np.float32)], axis=1) * SCALE
        initializers.append(const("bass_template", bass))
        nodes += [
            helper.make_node("MatMul", [chroma, "bass_template"], ["bass_scores"]),
            helper.make_node("Softmax", ["bass_scores"], ["chord_bass"], axis=-1),
        ]
        outputs.append(helper.make_tensor_value_info("chord_bass", TensorProto.FLOAT, [1, "frames", 13]))
    return model(nodes, [float_input("cqt/mag", [1, "frames", 216, 2])], outputs, initializers,
                 name="crema_chord_standin")


MODELS = {
    "crema_chord.onnx": crema,
    # Fault fixture: no "chord_bass" output.
    "crema_chord_no_bass.onnx": lambda: crema(with_bass=False),
}
