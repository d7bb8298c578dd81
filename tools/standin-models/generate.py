#!/usr/bin/python3
"""Writes every stand-in model into the folder given on the command line.

Each module of the kivo_standin package may define MODELS, a dict from file name to a
function that returns an onnx.ModelProto. Run with Debian's /usr/bin/python3 (python3-onnx).
"""
import importlib
import pkgutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import kivo_standin  # noqa: E402
from kivo_standin.common import save  # noqa: E402


def main() -> None:
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for info in sorted(pkgutil.iter_modules(kivo_standin.__path__), key=lambda m: m.name):
        module = importlib.import_module(f"kivo_standin.{info.name}")
        for file_name, build in sorted(getattr(module, "MODELS", {}).items()):
            save(build(), out / file_name)


if __name__ == "__main__":
    main()
