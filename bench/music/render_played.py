"""Writes songs as played (played.py) with their truth, rendered by FluidSynth and mastered.

    render_played.py OUT_DIR FIRST_SEED COUNT [options] SOUNDFONT [SOUNDFONT ...]

    --style NAME       every song in this style (otherwise each draws one of the training styles)
    --bpm LOW HIGH     the tempo range (default 55 200)
    --quantised        no humanised timing and no tempo drift
    --cycle            each song with one soundfont, in turn by seed, instead of all of them
    --instrumental     also the instrumental: the accompaniment with some of the lead left in

Song i (seed FIRST_SEED + i) goes to OUT_DIR/<seed>.json; each soundfont renders it to
OUT_DIR/<soundfont stem>/<seed>.wav (44,100 Hz stereo, 16 bits) and, with --instrumental,
<seed>.inst.wav. The scales cycle through all eleven in seed order. Files that exist are kept.
"""
import argparse
import json
import random
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from scipy.io import wavfile

sys.path.insert(0, str(Path(__file__).resolve().parent))

import master  # noqa: E402
import played  # noqa: E402
from songs import SCALES  # noqa: E402


def synthesise(midi, soundfont, folder, name):
    path_mid, path_wav = Path(folder) / f"{name}.mid", Path(folder) / f"{name}.wav"
    midi.save(path_mid)
    subprocess.run(["fluidsynth", "-ni", "-q", "-r", "44100", "-g", "0.6", "-o", "synth.cpu-cores=1",
                    "-F", str(path_wav), soundfont, str(path_mid)], check=True, stdout=subprocess.DEVNULL)
    rate, audio = wavfile.read(path_wav)
    assert rate == master.RATE
    return audio.astype(np.float64) / 32768.0


def write_wav(path, audio):
    partial = path.with_suffix(".partial.wav")
    wavfile.write(partial, master.RATE, np.round(audio * 32767).astype(np.int16))
    partial.rename(path)


def render(song, soundfont, out, instrumental):
    mix_path = out / Path(soundfont).stem / f"{song.seed}.wav"
    inst_path = mix_path.with_suffix(".inst.wav")
    if mix_path.exists() and (inst_path.exists() or not instrumental):
        return
    mix_path.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        accompaniment = synthesise(played.to_midi(song, lead=False), soundfont, folder, "accompaniment")
        lead = synthesise(played.to_midi(song, lead=True), soundfont, folder, "lead")
    length = max(len(accompaniment), len(lead))
    accompaniment, lead = (np.pad(a, ((0, length - len(a)), (0, 0))) for a in (accompaniment, lead))
    rng = random.Random(song.seed * 31 + len(Path(soundfont).stem))
    chain = master.Chain(rng.randrange(1 << 30))
    leak = rng.choice([0.0, rng.uniform(0.02, 0.3)])
    mix, inst = chain.master(accompaniment + lead, accompaniment + leak * lead)
    if instrumental:
        write_wav(inst_path, inst)
    write_wav(mix_path, mix)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out", type=Path)
    parser.add_argument("first", type=int)
    parser.add_argument("count", type=int)
    parser.add_argument("soundfonts", nargs="+")
    parser.add_argument("--style")
    parser.add_argument("--bpm", type=float, nargs=2, default=(55, 200))
    parser.add_argument("--quantised", action="store_true")
    parser.add_argument("--cycle", action="store_true")
    parser.add_argument("--instrumental", action="store_true")
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    for seed in range(args.first, args.first + args.count):
        song = played.generate(seed, style=args.style, bpm_range=tuple(args.bpm),
                               humanised=False if args.quantised else None, scale=list(SCALES)[seed % len(SCALES)])
        truth_path = args.out / f"{seed}.json"
        if not truth_path.exists():
            truth_path.write_text(json.dumps(song.truth()))
        fonts = [args.soundfonts[seed % len(args.soundfonts)]] if args.cycle else args.soundfonts
        for soundfont in fonts:
            render(song, soundfont, args.out, args.instrumental)


if __name__ == "__main__":
    main()
