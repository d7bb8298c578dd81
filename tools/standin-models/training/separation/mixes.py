"""Songs with a sung lead, mixed and mastered, kept as their two stems: the separators' data.

    mixes.py OUT_DIR SET FIRST COUNT [WORKERS]

Each example is one song of bench/music/played.py (accompaniment rendered by FluidSynth) with a
voice of voice.py singing the song's lead line, sometimes with backing voices (a diatonic third
above, or "ooh"s on the chord tones), mixed in one of the mix styles (now and then with a
slapback on the voices; in training also a driven lead, a lead a little off centre or a stereo
delay) and mastered. It is written as OUT_DIR/<seed>.npy: float16 of shape
[4, samples] (vocal stem left and right, then the instrumental stem), whose sum is the mix; the
vocal stem holds the voices with their own reverb and echoes, the instrumental stem everything
else, master noise included. Everything follows from the seed, so the same seed gives the same
file.

The sets keep apart what is measured from what is trained on:
- "train": training voices, soundfonts and mix styles, clips of 12-20 s;
- "test": the same kinds with songs training never hears (MuseScore's full bank apart), 30 s;
- "voice", "font", "mix": like "test" but with the held-out voice type, soundfont or mix style.
"""
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import numpy as np
from scipy import signal
from scipy.io import wavfile

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parents[3] / "bench" / "music"))

import master  # noqa: E402
import played  # noqa: E402
import voice  # noqa: E402
from songs import SCALES  # noqa: E402

RATE = 44100
SF2, SF3 = "/usr/share/sounds/sf2/", "/usr/share/sounds/sf3/"
TRAINING_FONTS = [SF2 + "FluidR3_GM.sf2", SF2 + "MuseScore_General_Full.sf2", SF3 + "MuseScore_General_Lite.sf3",
                  SF2 + "sf_GMbank.sf2"]
# The measuring sets leave out MuseScore's full bank, so that the benchmark needs no 500 MB package.
MEASURING_FONTS = [f for f in TRAINING_FONTS if "Full" not in f]
HELD_OUT_FONT = SF2 + "TimGM6mb.sf2"
TRAINING_MIXES = ("panned", "centred", "mono", "wide")
HELD_OUT_MIX = "echo"  # ping-pong delay and a double-tracked lead a little off centre
SETS = {  # seed offset, clip seconds, voices, fonts, mix styles
    "train": (0, (12.0, 20.0), voice.TRAINING_VOICES, TRAINING_FONTS, TRAINING_MIXES),
    "test": (100_000, (30.0, 30.0), voice.TRAINING_VOICES, MEASURING_FONTS, TRAINING_MIXES),
    "voice": (200_000, (30.0, 30.0), (voice.HELD_OUT_VOICE,), MEASURING_FONTS, TRAINING_MIXES),
    "font": (300_000, (30.0, 30.0), voice.TRAINING_VOICES, [HELD_OUT_FONT], TRAINING_MIXES),
    "mix": (400_000, (30.0, 30.0), voice.TRAINING_VOICES, MEASURING_FONTS, (HELD_OUT_MIX,)),
}


def synthesise(midi, soundfont, folder, name):
    path_mid, path_wav = Path(folder) / f"{name}.mid", Path(folder) / f"{name}.wav"
    midi.save(path_mid)
    subprocess.run(["fluidsynth", "-ni", "-q", "-r", str(RATE), "-g", "0.6", "-o", "synth.cpu-cores=1",
                    "-o", "synth.dynamic-sample-loading=1", "-F", str(path_wav), soundfont, str(path_mid)],
                   check=True, stdout=subprocess.DEVNULL)
    return wavfile.read(path_wav)[1].astype(np.float64) / 32768.0


def fit(audio, length):
    audio = audio[:length]
    return np.pad(audio, ((0, length - len(audio)),) + ((0, 0),) * (audio.ndim - 1))


def lead_notes(song):
    return [(on, off, pitch) for on, off, channel, pitch, _ in song.midi_notes if channel == 2]


def third_above(notes, song):
    """The lead moved up a third along the song's scale."""
    scale = sorted(SCALES[song.scale])
    result = []
    for on, off, pitch in notes:
        degree = (pitch - song.tonic) % 12
        above = [d for d in scale if d > degree] + [d + 12 for d in scale]
        result.append((on, off, pitch + above[1] - degree if len(above) > 1 else pitch + 4))
    return result


def chord_oohs(song, rng):
    """Sustained chord tones, one voice part: (on, off, pitch) per chord."""
    part = rng.randrange(3)
    notes = []
    for start, end, label in song.chords:
        if label == "N" or end - start < 0.4:
            continue
        root, quality = label.split(":")
        tones = [played.NOTE_NAMES.index(root) + i for i in played.INTERVALS[quality][:3]]
        notes.append((start + 0.02, end - 0.05, 60 + tones[part % len(tones)]))
    return notes


def reverb(rng, decay, width=1.0):
    """A stereo impulse response of decaying noise."""
    t = np.arange(int(decay * RATE)) / RATE
    response = rng.standard_normal((len(t), 2)) * np.exp(-6.9 * t / decay)[:, None]
    response[:, 1] = width * response[:, 1] + (1 - width) * response[:, 0]
    return response / np.sqrt((response ** 2).sum(0))


def convolve(mono, response):
    return np.stack([signal.fftconvolve(mono, response[:, c])[: len(mono)] for c in range(2)], 1)


def compress(mono, rng):
    """A vocal compressor: an RMS detector of 20 ms, ratio 2-6."""
    a = np.exp(-1 / (0.02 * RATE))
    power = signal.lfilter([1 - a], [1, -a], mono ** 2)
    level = 10 * np.log10(np.maximum(power, 1e-12))
    threshold = level.max() - rng.uniform(6, 20)
    reduction = np.minimum(0.0, (threshold - level) * (1 - 1 / rng.uniform(2, 6)))
    return mono * 10 ** (reduction / 20)


def distort(lead, rng):
    """A driven vocal: soft clipping 6-20 dB into a slightly asymmetric curve, level kept."""
    drive = 10 ** (rng.uniform(6, 20) / 20)
    bias = rng.uniform(0, 0.3)
    driven = np.tanh(drive * lead / (np.abs(lead).max() + 1e-9) + bias) - np.tanh(bias)
    return driven * rms(lead) / rms(driven)


def delayed(mono, samples):
    """MONO later by SAMPLES, cut to its own length."""
    return np.pad(mono, (samples, 0))[: len(mono)]


def placed(mono, pan):
    """MONO panned in the stereo field (-1 left, 0 centre, 1 right): [samples, 2]."""
    return np.stack([mono * (1 - pan), mono * (1 + pan)], 1)


def stereo_delay(dry, rng, beat):
    """A delay with its own time and feedback on each side, as a send: [samples, 2]."""
    echo = np.zeros((len(dry), 2))
    level = rng.uniform(0.15, 0.45)
    for side in range(2):
        delay = int((beat * rng.choice([0.25, 0.5, 0.75, 1.0, 1.5]) if rng.random() < 0.7
                     else rng.uniform(0.12, 0.5)) * RATE)
        feedback = rng.uniform(0.15, 0.45)
        for i in range(1, 5):
            echo[:, side] += delayed(dry, delay * i) * feedback ** (i - 1) * level
    return echo


def vocal_bus(lead, backing, rng, style, beat, training):
    """The voices as a stereo stem: equalised, compressed, placed and with their reverb.

    Training mixes now and then also drive the lead into distortion, place it a little off
    centre or send it to a stereo delay; the measuring sets never draw these."""
    b, a = signal.butter(2, rng.uniform(70, 160) / (RATE / 2), "high")
    lead = signal.lfilter(b, a, lead)
    b, a = master.shelf(rng.uniform(2500, 6000), rng.uniform(-3, 6), True)
    lead = compress(signal.lfilter(b, a, lead), rng)
    if training and rng.random() < 0.15:
        lead = distort(lead, rng)
    if style == HELD_OUT_MIX:
        stem = placed(lead, rng.choice([-1, 1]) * rng.uniform(0.1, 0.25))
    elif training and style != "mono" and rng.random() < 0.25:
        stem = placed(lead, rng.choice([-1, 1]) * rng.uniform(0.03, 0.2))
    else:
        stem = placed(lead, 0.0)
    for part, pan in backing:
        stem += placed(part, pan)
    dry = stem.mean(1)
    wet = convolve(dry, reverb(rng, rng.uniform(0.6, 2.8), 0.0 if style == "mono" else rng.uniform(0.6, 1.0)))
    predelay = int(rng.uniform(0, 0.06) * RATE)
    wet = np.pad(wet, ((predelay, 0), (0, 0)))[: len(stem)]
    stem = stem + rng.uniform(0.05, 0.35 if style != "wide" else 0.5) * wet
    if style != HELD_OUT_MIX and rng.random() < 0.3:  # a slapback: one centred repeat
        slap = int(rng.uniform(0.07, 0.16) * RATE)
        stem = stem + rng.uniform(0.15, 0.35) * delayed(dry, slap)[:, None]
    if training and style != HELD_OUT_MIX and rng.random() < 0.25:
        stem = stem + stereo_delay(dry, rng, beat)
    if style == HELD_OUT_MIX:
        delay = int(beat * rng.choice([0.5, 0.75, 1.0]) * RATE)
        feedback = rng.uniform(0.25, 0.5)
        echo = np.zeros_like(stem)
        for i in range(1, 6):
            echo[:, i % 2] += delayed(dry, delay * i) * feedback ** i * 0.6
        stem = stem + echo
    if style == "mono":
        stem[:] = stem.mean(1, keepdims=True)
    return stem


def accompaniment_bus(accompaniment, rng, style):
    if style in ("centred", "mono"):
        return np.repeat(accompaniment.mean(1, keepdims=True), 2, 1)
    if style == "wide":
        mid, side = accompaniment.mean(1), (accompaniment[:, 0] - accompaniment[:, 1]) / 2
        side *= rng.uniform(1.5, 2.5)
        return np.stack([mid + side, mid - side], 1)
    return accompaniment


def rms(x):
    return np.sqrt(np.mean(x ** 2)) + 1e-9


def example(set_name, seed):
    """The two stems of one example, [4, samples] float32."""
    offset, seconds, voices, fonts, styles = SETS[set_name]
    rng = random.Random(offset + seed)
    for attempt in range(20):
        song = played.generate(offset + seed * 20 + attempt, target_seconds=(seconds[1] + 1, seconds[1] + 3),
                               scale=list(SCALES)[seed % len(SCALES)])
        if len(lead_notes(song)) > 8:
            break
    length = int(rng.uniform(*seconds) * RATE)
    kind, font, style = rng.choice(voices), rng.choice(fonts), rng.choice(styles)
    with tempfile.TemporaryDirectory() as folder:
        accompaniment = fit(synthesise(played.to_midi(song, lead=False), font, folder, "a"), length)
        if set_name == "train" and rng.random() < 0.25:  # an instrumental lead, as in solos and fills
            accompaniment += rng.uniform(0.2, 0.7) * fit(synthesise(played.to_midi(song, lead=True), font, folder,
                                                                    "l"), length)
    notes = [(on, off, p) for on, off, p in lead_notes(song) if on < length / RATE]
    seconds_long = length / RATE
    lead = fit(voice.sing(notes, seconds_long, rng.randrange(1 << 30), kind), length)
    backing = []
    if rng.random() < 0.35:
        harmony = third_above(notes, song) if rng.random() < 0.5 else chord_oohs(song, rng)
        for side in (-1, 1) if rng.random() < 0.5 else (rng.choice([-1, 1]),):
            part = fit(voice.sing(harmony, seconds_long, rng.randrange(1 << 30), kind), length)
            backing.append((part * 10 ** (rng.uniform(-14, -6) / 20), side * rng.uniform(0.3, 0.7)))
    if style == HELD_OUT_MIX:  # the double-tracked lead
        double = fit(voice.sing(notes, seconds_long, rng.randrange(1 << 30), kind), length)
        backing.append((double * 10 ** (rng.uniform(-10, -4) / 20), rng.choice([-1, 1]) * rng.uniform(0.5, 0.9)))
    beat = 60.0 / song.bpm
    vocals = vocal_bus(lead, backing, np.random.default_rng(rng.randrange(1 << 30)), style, beat, set_name == "train")
    accompaniment = accompaniment_bus(accompaniment, rng, style)
    voiced = np.abs(lead) > 1e-4
    level = rms(vocals[voiced]) / rms(accompaniment[voiced]) if voiced.any() else 1.0
    vocals *= 10 ** (rng.uniform(-7, 3) / 20) / level
    if set_name == "train" and rng.random() < 0.08:  # now and then an instrumental passage only
        vocals[:] = 0
    chain = master.Chain(rng.randrange(1 << 30))
    vocals, accompaniment = chain.colour(vocals), chain.colour(accompaniment)
    gain = chain.gain_curve(vocals + accompaniment)[:, None]
    vocals, accompaniment = vocals * gain, accompaniment * gain
    mix = vocals + accompaniment
    limited = np.tanh(mix * 1.1) / 1.1
    ratio = np.where(np.abs(mix) > 1e-9, limited / np.where(np.abs(mix) > 1e-9, mix, 1.0), 1.0)
    vocals, accompaniment = vocals * ratio, accompaniment * ratio
    if chain.noise is not None:
        accompaniment += np.random.default_rng(chain.seed + 1).standard_normal(mix.shape) * 10 ** (chain.noise / 20)
    return np.concatenate([vocals.T, accompaniment.T]).astype(np.float32), dict(voice=kind, font=Path(font).stem,
                                                                                 style=style)


def write(out, set_name, seed):
    path = out / f"{seed}.npy"
    if not path.exists():
        stems, _ = example(set_name, seed)
        partial = out / f"{seed}.partial.npy"
        np.save(partial, stems.astype(np.float16))
        partial.rename(path)
    return path


def make(out, set_name, seeds, workers):
    out.mkdir(parents=True, exist_ok=True)
    with ProcessPoolExecutor(workers) as pool:
        return list(pool.map(write, [out] * len(seeds), [set_name] * len(seeds), seeds))


def main():
    out, set_name, first, count = Path(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    make(out, set_name, list(range(first, first + count)), int(sys.argv[5]) if len(sys.argv) > 5 else 4)


if __name__ == "__main__":
    main()
