"""Writes generated songs as MIDI, truth JSON and audio rendered by FluidSynth.

    render.py OUT_DIR FIRST_SEED COUNT SOUNDFONT [SOUNDFONT ...]

Song i (seed FIRST_SEED + i) goes to OUT_DIR/<seed>.mid and <seed>.json; each soundfont
renders it to OUT_DIR/<soundfont stem>/<seed>.wav (44,100 Hz stereo). The scales cycle
through all eleven in seed order so every set covers each scale. Files that exist are kept.
"""
import json
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from songs import SCALES, generate  # noqa: E402


def write_song(out, seed):
    midi_path, truth_path = out / f"{seed}.mid", out / f"{seed}.json"
    if not (midi_path.exists() and truth_path.exists()):
        song = generate(seed, scale=list(SCALES)[seed % len(SCALES)])
        song.midi.save(midi_path)
        truth_path.write_text(json.dumps(song.truth()))
    return midi_path


def render(midi_path, soundfont, wav_path):
    if wav_path.exists():
        return
    wav_path.parent.mkdir(parents=True, exist_ok=True)
    partial = wav_path.with_suffix(".partial.wav")
    subprocess.run(["fluidsynth", "-ni", "-q", "-r", "44100", "-g", "0.6", "-o", "synth.cpu-cores=1",
                    "-F", str(partial), soundfont, str(midi_path)], check=True, stdout=subprocess.DEVNULL)
    partial.rename(wav_path)


def main():
    out, first, count, soundfonts = Path(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
    out.mkdir(parents=True, exist_ok=True)
    for seed in range(first, first + count):
        midi_path = write_song(out, seed)
        for soundfont in soundfonts:
            render(midi_path, soundfont, out / Path(soundfont).stem / f"{seed}.wav")


if __name__ == "__main__":
    main()
