"""Measures the default separators on held-out generated mixes.

    measure.py RELEASE_DIR [MODELS_DIR]

Writes the measuring sets of tools/standin-models/training/separation/mixes.py into
RELEASE_DIR/separation (30 s each; no seed of them is ever trained on): "test" (12 mixes of the
training voices, soundfonts and mix styles), and 8 mixes each of the held-out voice type, the
held-out soundfont and the held-out mix style. Every mix is separated by the program's mask
pair and by its hybrid separator (bench/separation/separate.cpp, the models of MODELS_DIR, the
default models unless given) and scored against the stems the mix was made of: mir_eval's
bss_eval SDR, SIR and SAR of the mono mix-down at 22,050 Hz (in full it takes about a minute per
mix and method on this machine), and the plain signal-to-distortion ratio of the stereo stems
at 44,100 Hz, 10 log10(|s|^2 / |s - estimate|^2); means over the set's mixes. Beside them: doing
nothing (vocals silent, whose plain SDR is 0 dB and whose bss_eval is undefined; instrumental =
the mix) and the ideal ratio mask of the mask pair's form (bins below 11,025 Hz), the ceiling of
any mask. Last, the separation
time per audio minute, and the wall time and peak memory of a 4-minute and a 10-minute song (the
test and held-out mixes end to end).
"""
import subprocess
import sys
import warnings
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
from mir_eval.separation import bss_eval_sources
from scipy import signal
from scipy.io import wavfile

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools" / "standin-models" / "training" / "separation"))

import mixes  # noqa: E402

RATE = 44100
SETS = [("test", 12), ("voice", 8), ("font", 8), ("mix", 8)]
WORKERS = 4
LABELS = {"test": "held-out mixes", "voice": f"held-out voice ({mixes.voice.HELD_OUT_VOICE})",
          "font": f"held-out soundfont ({Path(mixes.HELD_OUT_FONT).stem})",
          "mix": f"held-out mix ({mixes.HELD_OUT_MIX})"}


def write_set(folder, name, count):
    """The set's stems (<seed>.npy) and its mixes as 32-bit float WAV files."""
    paths = mixes.make(folder, name, list(range(1, count + 1)), WORKERS)
    wavs = []
    for path in paths:
        wav = path.with_suffix(".wav")
        if not wav.exists():
            stems = np.load(path).astype(np.float32)
            wavfile.write(wav, RATE, (stems[:2] + stems[2:]).T.copy())
        wavs.append(wav)
    return wavs


def separate(tool, backend, models, out, wavs):
    """Runs the separator on every mix; returns {name: (audio seconds, separation seconds)}, the peak MB and the
    process's processor seconds."""
    lines = subprocess.run([str(tool), backend, str(models), str(out), *map(str, wavs)], check=True,
                           capture_output=True, text=True).stdout.split("\n")
    times = {}
    peak = cpu = 0.0
    for line in lines:
        parts = line.split()
        if len(parts) == 4 and parts[0] == "peak_rss_mb":
            peak, cpu = float(parts[1]), float(parts[3])
        elif len(parts) == 3:
            times[parts[0]] = (float(parts[1]), float(parts[2]))
    return times, peak, cpu


def read_stem(path):
    values = np.fromfile(path, dtype=np.float32)
    return values.reshape(2, -1).astype(np.float64)


def mono_22k(x):
    return signal.resample_poly(x.mean(0), 1, 2)


def plain_sdr(reference, estimate):
    return 10 * np.log10(np.sum(reference ** 2) / max(np.sum((reference - estimate) ** 2), 1e-20))


def bss(references, estimates):
    """[[vocal SDR, SIR, SAR, plain SDR], [the instrumental's]]."""
    sdr, sir, sar, _ = bss_eval_sources(np.stack([mono_22k(r) for r in references]),
                                        np.stack([mono_22k(e) for e in estimates]), compute_permutation=False)
    plain = [plain_sdr(r, e) for r, e in zip(references, estimates)]
    return np.stack([sdr, sir, sar, plain], 1)


def ideal_mask(stems):
    """The ideal ratio mask of the mask pair's form: |V|^2 / (|V|^2 + |A|^2) on the mix below bin 1024."""
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(4096) / 4095)  # the program's symmetric Hann window
    out = []
    for part in (stems[:2], stems[2:]):
        spec = [signal.stft(x, nperseg=4096, noverlap=3072, window=window, boundary="zeros")[2] for x in part]
        out.append(spec)
    v, a = (np.array(s) for s in out)
    mix = v + a
    mask = np.abs(v) ** 2 / np.maximum(np.abs(v) ** 2 + np.abs(a) ** 2, 1e-20)
    keep = np.zeros(mask.shape[1], bool)
    keep[:1024] = True
    results = []
    for m in (mask, 1 - mask):
        est = mix * m * keep[None, :, None]
        results.append(np.array([signal.istft(e, nperseg=4096, noverlap=3072, window=window)[1][: stems.shape[1]]
                                 for e in est]))
    return results


def score(wavs, estimates):
    """Per method: the mean [[vocal SDR, SIR, SAR, plain SDR], [the instrumental's]] over the set's mixes."""
    rows = {method: [] for method in list(estimates) + ["do nothing", "ideal mask"]}

    def one(path):
        stems = np.load(path).astype(np.float64)
        refs = [stems[:2], stems[2:]]
        found = {}
        for method, out in estimates.items():
            v, i = read_stem(out / f"{path.stem}.vocals.f32"), read_stem(out / f"{path.stem}.instrumental.f32")
            n = v.shape[1]
            found[method] = bss([r[:, :n] for r in refs], [v, i])
        mix = stems[:2] + stems[2:]
        nothing = bss(refs, [mix, mix])
        nothing[0] = [np.nan, np.nan, np.nan, 0.0]  # silent vocals: 10 log10(|v|^2 / |v - 0|^2)
        found["do nothing"] = nothing
        found["ideal mask"] = bss(refs, ideal_mask(stems))
        return found

    with ThreadPoolExecutor(WORKERS) as pool:
        for found in pool.map(one, [w.with_suffix(".npy") for w in wavs]):
            for method, value in found.items():
                rows[method].append(value)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the silent vocals' undefined columns stay NaN
        return {method: np.nanmean(values, 0) for method, values in rows.items()}


def long_song(folder, wavs, seconds):
    """The mixes end to end, cut to `seconds`."""
    path = folder / f"song_{seconds}s.wav"
    if not path.exists():
        audio = np.concatenate([wavfile.read(w)[1] for w in wavs])[: seconds * RATE]
        wavfile.write(path, RATE, audio)
    return path


def main():
    release = Path(sys.argv[1]).resolve()
    models = Path(sys.argv[2]).resolve() if len(sys.argv) > 2 else release / "default-models"
    tool = release / "bench" / "separation" / "kivo_separate"
    root = release / "separation"
    backends = {"mask pair": "spleeter", "hybrid": "demucs"}
    table = ["| set | method | vocals SDR | SIR | SAR | plain SDR | instrumental SDR | SIR | SAR | plain SDR |",
             "|---" * 10 + "|"]
    audio_seconds = {b: 0.0 for b in backends}
    separation_seconds = {b: 0.0 for b in backends}
    all_wavs = []
    for name, count in SETS:
        folder = root / name
        wavs = write_set(folder, name, count)
        all_wavs += wavs
        estimates = {}
        for method, backend in backends.items():
            out = root / "estimates" / models.name / backend / name
            times, _, _ = separate(tool, backend, models, out, wavs)
            audio_seconds[method] += sum(t[0] for t in times.values())
            separation_seconds[method] += sum(t[1] for t in times.values())
            estimates[method] = out
        for method, value in score(wavs, estimates).items():
            table.append(f"| {LABELS[name]} | {method} | " + " | ".join("—" if np.isnan(v) else f"{v:.2f}" for v in value.ravel()) + " |")
            print(table[-1], flush=True)
    print(f"\nModels: {models}\n")
    print("\n".join(table))
    print()
    for method in backends:
        print(f"{method}: {separation_seconds[method] / audio_seconds[method] * 60:.2f} s per audio minute")
    for seconds in (240, 600):
        song = long_song(root, all_wavs, seconds)
        for method, backend in backends.items():
            times, peak, cpu = separate(tool, backend, models, root / "estimates" / "long", [song])
            print(f"{method}, a {seconds // 60}-minute song: {times[song.stem][1]:.2f} s wall, {cpu:.1f} processor "
                  f"seconds for the whole run (loading included), peak memory {peak:.0f} MB")


if __name__ == "__main__":
    main()
