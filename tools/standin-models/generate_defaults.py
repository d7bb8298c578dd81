#!/usr/bin/python3
"""Writes the seven default models, the ones the program bundles, into the folder given.

The beat, both chord and the note models are the small networks in trained/ (made by
training/train.py from generated songs); the note model gets the fixed pitch filter bank of
kivo_standin.note_front in front of its trained head. Both separators are the mask network in
trained/ (made by training/separation/train.py from generated mixes): the vocals model returns
the mix magnitudes times e^(z/2) and the accompaniment model the magnitudes themselves, so the
soft mask is the network's sigmoid(z); the hybrid separator applies the same network to its
spectrogram branch. Run with Debian's /usr/bin/python3 (python3-onnx).
"""
import sys
from pathlib import Path

import onnx
from onnx import compose

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from onnx import helper  # noqa: E402

from kivo_standin import note_front  # noqa: E402
from kivo_standin.common import IR_VERSION, float_input, model, save  # noqa: E402

TRAINED = HERE / "trained"
NOTE = " Default model of Kivo, trained on generated songs or built from signal processing."


def trained(name):
    built = onnx.load(str(TRAINED / name))
    built.ir_version = IR_VERSION
    return built


def notes():
    head = trained("note_head.onnx")
    front = note_front.front_model()
    return compose.merge_models(front, head, io_map=[(note_front.FEATURES, "features")])


def accompaniment():
    """The mask pair's second model: the mix magnitudes unchanged."""
    shape = [2, "patches", 512, 1024]
    return model([helper.make_node("Identity", ["x"], ["y"])], [float_input("x", shape)],
                 [float_input("y", shape)], name="spleeter_accompaniment")


MODELS = {
    "beat_this_int8.onnx": lambda: trained("beat.onnx"),
    "crema_chord.onnx": lambda: trained("crema_chord.onnx"),
    "btc_chord.onnx": lambda: trained("btc_chord.onnx"),
    "basic_pitch_nmp.onnx": notes,
    "demucs_htdemucs.onnx": lambda: trained("demucs_htdemucs.onnx"),
    "spleeter_vocals.onnx": lambda: trained("spleeter_vocals.onnx"),
    "spleeter_accompaniment.onnx": accompaniment,
}


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for file_name, build in sorted(MODELS.items()):
        save(build(), out / file_name, NOTE)


if __name__ == "__main__":
    main()
