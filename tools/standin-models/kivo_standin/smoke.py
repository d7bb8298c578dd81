"""A tiny model proving the runtime chain: y = 2 * x + 1 over any float tensor."""
from onnx import TensorProto, helper

from .common import const, float_input, model


def smoke():
    nodes = [
        helper.make_node("Mul", ["x", "two"], ["doubled"]),
        helper.make_node("Add", ["doubled", "one"], ["y"]),
    ]
    return model(
        nodes,
        [float_input("x", ["batch", "width"])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, ["batch", "width"])],
        [const("two", 2.0), const("one", 1.0)],
        name="smoke",
    )


MODELS = {"smoke.onnx": smoke}
