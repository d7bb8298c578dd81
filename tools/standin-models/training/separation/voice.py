"""A sung lead voice for a list of notes, drawn from one seeded generator.

Every voice is described frame by frame (hop of 256 samples at 44,100 Hz): a pitch (0 where
the voice is unvoiced), the spectral envelope of its voiced part and that of its noise part.
One renderer turns that into sound: a band-limited sum of harmonics whose amplitudes follow the
voiced envelope, plus noise shaped by the noise envelope.

Two kinds of voice fill in the envelopes:
- source-filter singing: a glottal source (spectral tilt, jitter, shimmer, vibrato, scoops and
  glides between legato notes) under moving vowel formants, with consonant noise (fricatives,
  plosive bursts, nasals) at syllable onsets, breaths between phrases and aspiration noise;
- espeak-ng words: each note's word is spoken by espeak-ng, its smoothed spectral envelope is
  read frame by frame, stretched to the note (the consonants keep their length, the vowel takes
  the rest) and sung on the note's pitch.

The types differ in register, formant scale, tilt, breathiness and roughness; `HELD_OUT_VOICE`
never reaches training.
"""
import subprocess
import tempfile
import warnings
from pathlib import Path

import numpy as np
from scipy import signal
from scipy.io import wavfile

RATE = 44100
HOP = 256
FFT = 2048
BINS = FFT // 2 + 1
TOP = 11000.0  # nothing above this matters to the separators, which read bins below 11,025 Hz
FREQS = np.arange(BINS) * RATE / FFT

# Vowel formants of an adult male voice (Hz); other voices scale them.
VOWELS = {
    "a": (730, 1090, 2440, 3400, 4200), "e": (530, 1840, 2480, 3400, 4300), "i": (290, 2250, 3000, 3550, 4400),
    "o": (560, 850, 2400, 3300, 4100), "u": (320, 870, 2250, 3300, 4100), "ae": (660, 1700, 2400, 3400, 4200),
    "uh": (520, 1190, 2390, 3400, 4200), "er": (490, 1350, 1690, 3300, 4200), "oo": (440, 1020, 2240, 3300, 4100),
}
NASAL = (260, 1000, 2200, 3300, 4200)
BANDWIDTHS = np.array([70.0, 90.0, 130.0, 170.0, 220.0])

# noise below the harmonics (dB range), register (MIDI centre), formant scale, tilt (dB per octave),
# breathiness (the aspiration's share of the noise), roughness, vibrato depth
TYPES = {
    "low": dict(noise=(-20, -11), centre=50, scale=1.0, tilt=-9.0, breath=0.03, rough=0.0, vibrato=0.45),
    "mid": dict(noise=(-20, -11), centre=57, scale=1.07, tilt=-8.5, breath=0.05, rough=0.0, vibrato=0.5),
    "high": dict(noise=(-20, -11), centre=67, scale=1.18, tilt=-8.0, breath=0.05, rough=0.0, vibrato=0.6),
    "breathy": dict(noise=(-9, -3), centre=62, scale=1.15, tilt=-12.0, breath=0.3, rough=0.0, vibrato=0.25),
    "espeak": dict(noise=(-16, -8), centre=58, scale=1.0, tilt=0.0, breath=0.02, rough=0.0, vibrato=0.4),
    "belt": dict(noise=(-18, -10), centre=63, scale=1.12, tilt=-5.0, breath=0.04, rough=0.12, vibrato=0.45),
    "creaky": dict(noise=(-18, -10), centre=48, scale=0.97, tilt=-9.0, breath=0.06, rough=0.2, vibrato=0.2),
    "falsetto": dict(noise=(-12, -6), centre=71, scale=1.22, tilt=-14.0, breath=0.2, rough=0.0, vibrato=0.35),
    "rough": dict(noise=(-15, -8), centre=55, scale=1.04, tilt=-6.0, breath=0.08, rough=0.35, vibrato=0.3),
}
HELD_OUT_VOICE = "rough"  # a pressed, growling rock voice: measured, never trained on
# A bright pop belt with a little grit, a low voice with some vocal fry and a thin falsetto widen
# what training hears; none comes near the held-out voice's growl.
TRAINING_VOICES = ("low", "mid", "high", "breathy", "espeak", "belt", "creaky", "falsetto")

ESPEAK_VOICES = ["en", "en-us", "de", "es", "it", "pt", "fr", "nl", "sv", "pl"]
ESPEAK_VARIANTS = ["m1", "m2", "m3", "m4", "m5", "m6", "f1", "f2", "f3", "f4", "klatt", "klatt3", "Andrea",
                   "belinda", "linda", "max", "Mike", "anika", "edward", "john"]
SYLLABLES = ("la na ma da ta ka sa ba pa ga ya wa ha fa va ra lo no mo do so be de me ne se te "
             "li ni mi si ti lu nu mu su tu shi sha love baby heart night light fire stay away home down "
             "know go so run gone free time mine you me see be there where sky high why cry alone stone "
             "ooh oh yeah hey dream feel real sun moon rain again fall call more door").split()

FRICATIVES = {"s": (4500, 10500, 0.35), "sh": (2200, 7000, 0.4), "f": (1200, 10000, 0.12),
              "h": (500, 4500, 0.15), "v": (1200, 8000, 0.1), "z": (4000, 9500, 0.2)}
PLOSIVES = {"p": (600, 4000), "t": (3000, 9000), "k": (1500, 4000), "b": (400, 3000), "d": (2500, 6000),
            "g": (1200, 3500)}


def band(lo, hi, width=0.25):
    """A smooth band-pass shape over the envelope's frequency grid."""
    rise = 1 / (1 + np.exp(-(FREQS - lo) / (width * lo)))
    fall = 1 / (1 + np.exp((FREQS - hi) / (width * hi)))
    return rise * fall


def formant_envelope(formants, bandwidths):
    """The magnitude response of a cascade of resonators at every grid frequency (1 at 0 Hz)."""
    env = np.ones(BINS)
    for f, b in zip(formants, bandwidths):
        h = b / 2
        env *= (f * f + h * h) / np.sqrt(((FREQS - f) ** 2 + h * h) * ((FREQS + f) ** 2 + h * h))
    return env


class Frames:
    """Frame-wise description of a voice: pitch, voiced and noise envelopes."""

    def __init__(self, seconds):
        self.count = int(seconds * RATE / HOP) + 2
        self.f0 = np.zeros(self.count)
        self.voiced = np.zeros((self.count, BINS), np.float32)
        self.noise = np.zeros((self.count, BINS), np.float32)


def phrases(notes, gap=0.3):
    """Notes (on, off, pitch) split where the voice has time to breathe."""
    result, current = [], []
    for note in sorted(notes):
        if current and note[0] - current[-1][1] > gap:
            result.append(current)
            current = []
        current.append(note)
    return result + ([current] if current else [])


def fit_register(notes, centre, rng):
    """Moves the melody by whole octaves so that its middle sits near the voice's centre."""
    if not notes:
        return notes
    middle = np.median([p for _, _, p in notes])
    shift = 12 * round((centre + rng.uniform(-3, 3) - middle) / 12)
    return [(on, off, p + shift) for on, off, p in notes]


def pitch_track(frames, notes, rng, vibrato_depth):
    """Fills the frame pitch with scoops, glides between legato notes, vibrato and jitter; returns
    each note's frame span."""
    spans = []
    rate = rng.uniform(4.6, 6.4)
    times = np.arange(frames.count) * HOP / RATE
    previous = None
    for on, off, pitch in notes:
        a, b = int(on * RATE / HOP), min(frames.count, int(off * RATE / HOP))
        if b <= a:
            continue
        t = times[a:b] - on
        semis = np.full(b - a, float(pitch)) + rng.uniform(-0.15, 0.15)  # intonation
        if previous is not None and on - previous[1] < 0.08:
            glide = rng.uniform(0.03, 0.09)
            semis += (previous[2] - pitch) * np.exp(-t / glide)
        elif rng.random() < 0.45:
            semis -= rng.uniform(0.4, 2.0) * np.exp(-t / rng.uniform(0.04, 0.12))
        length = off - on
        if length > 0.3:
            start = rng.uniform(0.12, 0.35)
            depth = vibrato_depth * rng.uniform(0.5, 1.4)
            fade = np.clip((t - start) / 0.25, 0, 1)
            semis += depth * fade * np.sin(2 * np.pi * rate * t + rng.uniform(0, 6.3))
        if rng.random() < 0.3:  # a fall at the end of the note
            semis -= rng.uniform(0.5, 3.0) * np.clip((t - length + 0.15) / 0.15, 0, 1) ** 2
        frames.f0[a:b] = 440.0 * 2 ** ((semis - 69) / 12)
        spans.append((a, b, pitch))
        previous = (on, off, pitch)
    drift = signal.lfilter([0.05], [1, -0.95], rng.standard_normal(frames.count))
    frames.f0 *= 1 + 0.004 * drift / (np.std(drift) + 1e-9)
    return spans


def note_gain(length_frames, rng):
    attack = max(1, int(rng.uniform(0.02, 0.08) * RATE / HOP))
    release = max(1, int(rng.uniform(0.04, 0.15) * RATE / HOP))
    g = np.ones(length_frames) * rng.uniform(0.6, 1.0)
    g *= np.linspace(1.0, rng.uniform(0.7, 1.2), length_frames)
    g[:attack] *= np.linspace(0, 1, min(attack, length_frames))
    g[-release:] *= np.linspace(1, 0, min(release, length_frames))
    return g


def source_filter(frames, notes, rng, kind):
    """Sung syllables: consonant, vowel (sometimes a diphthong), sometimes a closing consonant."""
    p = TYPES[kind]
    scale = p["scale"] * rng.uniform(0.95, 1.05)
    tilt = p["tilt"] + rng.uniform(-2, 2)
    bandwidths = BANDWIDTHS * rng.uniform(0.8, 1.4)
    singer = rng.random() < 0.4  # the singer's formant: a cluster near 3 kHz
    spans = pitch_track(frames, notes, rng, p["vibrato"])
    vowels = list(VOWELS)
    breath = p["breath"] * rng.uniform(0.5, 1.5)
    tilt_curve = np.maximum(FREQS, 80.0) / 150.0
    aspiration = band(400, 6000) * tilt_curve ** (tilt / 12.04)  # noise falls at half the rate of the pulses
    for a, b, _ in spans:
        n = b - a
        gain = note_gain(n, rng)
        v1 = VOWELS[rng.choice(vowels)]
        v2 = VOWELS[rng.choice(["i", "u", "oo"])] if rng.random() < 0.3 else v1
        shift = np.array([rng.uniform(0.92, 1.08) for _ in range(5)]) * scale
        start_onset = 0
        onset = rng.choice(["", "", "s", "sh", "f", "h", "v", "z", "p", "t", "k", "b", "d", "g", "m", "n", "l", "w"])
        if onset in FRICATIVES:
            lo, hi, level = FRICATIVES[onset]
            m = min(n // 2, int(rng.uniform(0.05, 0.12) * RATE / HOP))
            frames.noise[a:a + m] += level * band(lo, hi) * np.hanning(m + 2)[1:-1, None] * rng.uniform(0.5, 1.5)
            start_onset = m if onset in ("s", "sh", "f", "h") else m // 2
        elif onset in PLOSIVES:
            lo, hi = PLOSIVES[onset]
            m = min(n // 3, 3)
            frames.noise[a:a + m] += 0.15 * band(lo, hi) * rng.uniform(0.5, 1.5)
            start_onset = m
        if onset in ("s", "sh", "f", "h", "p", "t", "k"):  # unvoiced: no pitch under the noise
            frames.f0[a:a + start_onset] = 0
        nasal_frames = int(rng.uniform(0.04, 0.08) * RATE / HOP) if onset in ("m", "n") else 0
        coda = rng.choice(["", "", "", "s", "t", "n", "m"])
        for i in range(start_onset, n):
            x = i / max(1, n - 1)
            mix = np.clip((x - 0.6) / 0.3, 0, 1)
            formants = (np.array(v1) * (1 - mix) + np.array(v2) * mix) * shift
            if i - start_onset < nasal_frames or (coda in ("n", "m") and i > n - 6):
                formants, level = np.array(NASAL) * scale, 0.3
            else:
                level = 1.0
            env = formant_envelope(formants, bandwidths)
            if singer:
                env *= 1 + 2.0 * np.exp(-0.5 * ((FREQS - 2900 * scale) / 350) ** 2)
            frames.voiced[a + i] = env * level * gain[i]
            frames.noise[a + i] += breath * gain[i] * env * aspiration
        if coda in ("s", "t"):
            lo, hi, level = FRICATIVES["s"] if coda == "s" else (*PLOSIVES["t"], 0.4)
            m = min(n // 3, int(0.06 * RATE / HOP))
            frames.noise[b - m:b] += level * band(lo, hi) * np.hanning(m + 2)[1:-1, None]
            frames.f0[b - m:b] = 0
    frames.voiced *= (tilt_curve ** (tilt / 6.02)).astype(np.float32)
    breaths(frames, notes, rng)
    return p["rough"]


def breaths(frames, notes, rng):
    """A breath before about half the phrases."""
    for phrase in phrases(notes):
        if rng.random() < 0.5:
            on = phrase[0][0]
            length = rng.uniform(0.15, 0.4)
            a = min(frames.count, int(max(0.0, on - length - 0.05) * RATE / HOP))
            b = min(frames.count, int(max(0.0, on - 0.05) * RATE / HOP))
            if b > a:
                shape = band(500, 5000) * formant_envelope(VOWELS["uh"], BANDWIDTHS * 2.5) ** 0.5
                frames.noise[a:b] += 0.06 * rng.uniform(0.3, 1.5) * np.hanning(b - a + 2)[1:-1, None] * shape


def espeak_word(word, voice, speed):
    """espeak-ng's rendering of one word at 44,100 Hz."""
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "w.wav"
        subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-w", str(path), word], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        rate, audio = wavfile.read(path)
    audio = audio.astype(np.float64) / 32768.0
    return signal.resample_poly(audio, RATE, rate)


def envelopes(audio):
    """Cepstrally smoothed magnitude envelope per frame and whether each frame is voiced."""
    _, _, spec = signal.stft(audio, RATE, nperseg=FFT, noverlap=FFT - HOP, boundary=None, padded=True)
    mag = np.abs(spec).T + 1e-7
    cep = np.fft.irfft(np.log(mag), axis=1)
    cep[:, 60:-60] = 0
    env = np.exp(np.fft.rfft(cep, axis=1).real)
    low = (mag[:, FREQS < 1000] ** 2).sum(1)
    total = (mag ** 2).sum(1)
    loud = total > total.max() * 1e-3
    voiced = (low > 0.3 * total) & loud
    return env, voiced, loud


def espeak_voice(frames, notes, rng):
    """Each note sings one espeak-ng word; its envelopes are stretched over the note."""
    voice = rng.choice(ESPEAK_VOICES) + "+" + rng.choice(ESPEAK_VARIANTS)
    speed = int(rng.uniform(110, 190))
    spans = pitch_track(frames, notes, rng, TYPES["espeak"]["vibrato"])
    cache = {}
    for a, b, _ in spans:
        word = rng.choice(SYLLABLES)
        if word not in cache:
            cache[word] = envelopes(espeak_word(word, voice, speed))
        env, voiced, loud = cache[word]
        idx = np.flatnonzero(loud)
        if len(idx) == 0:
            continue
        env, voiced = env[idx[0]:idx[-1] + 1], voiced[idx[0]:idx[-1] + 1]
        vidx = np.flatnonzero(voiced)
        n = b - a
        if len(vidx) == 0 or n < 4:
            continue
        head, body, tail = env[:vidx[0]], env[vidx[0]:vidx[-1] + 1], env[vidx[-1] + 1:]
        head, tail = head[: n // 4], tail[: n // 4]
        room = n - len(head) - len(tail)
        pick = np.minimum((np.arange(room) * len(body) / room).astype(int), len(body) - 1)
        voiced_env = body[pick] * note_gain(room, rng)[:, None]
        s = a + len(head)
        frames.noise[a:s] += 0.7 * head
        frames.f0[a:s] = 0
        frames.voiced[s:s + room] = voiced_env
        frames.noise[s:s + room] += 0.03 * voiced_env
        frames.noise[s + room:b] += 0.7 * tail
        frames.f0[s + room:b] = 0
    return 0.0


def upsample(per_frame):
    """Linear interpolation from frame values to samples (frame i sits at sample i * HOP)."""
    step = np.arange(HOP) / HOP
    nxt = np.append(per_frame[1:], per_frame[-1])
    return (per_frame[:, None] * (1 - step) + nxt[:, None] * step).ravel()


def runs(voiced):
    """(first, end) frame ranges of consecutive voiced frames, one unvoiced frame added at each
    end so that the harmonics fade in and out."""
    edges = np.diff(np.concatenate([[0], voiced.astype(np.int8), [0]]))
    starts, ends = np.flatnonzero(edges == 1), np.flatnonzero(edges == -1)
    return [(max(0, a - 1), min(len(voiced), b + 1)) for a, b in zip(starts, ends)]


def harmonics(f0, voiced, shimmer, rng, rough):
    """The harmonic part of frames a ... b (f0, envelope and shimmer already cut to them)."""
    f0_samples = upsample(f0)
    jitter = signal.lfilter([0.3], [1, -0.7], rng.standard_normal(len(f0_samples))) * (0.003 + 0.02 * rough)
    phase = 2 * np.pi * np.cumsum(f0_samples * (1 + jitter)) / RATE
    out = np.zeros(len(f0_samples), np.float32)
    lowest = max(60.0, f0[f0 > 0].min())
    rows = np.arange(len(f0))
    for k in range(1, int(TOP / lowest) + 1):
        fk = f0 * k
        live = (fk > 0) & (fk < TOP)
        pos = np.clip(fk / (RATE / FFT), 0, BINS - 1.001)
        lo = pos.astype(int)
        frac = pos - lo
        amp = (voiced[rows, lo] * (1 - frac) + voiced[rows, lo + 1] * frac) * live * shimmer
        out += (upsample(amp.astype(np.float32)) * np.sin(k * phase + rng.uniform(0, 6.3))).astype(np.float32)
    if rough:
        out *= 1 + rough * np.sin(phase / 2)  # a subharmonic: every other period louder
    return out


def render(frames, rng, rough, noise_db):
    """Harmonics under the voiced envelope plus noise under the noise envelope, the noise
    `noise_db` below (or above) the harmonics over the whole voice."""
    n = frames.count * HOP
    shimmer = 1 + (0.05 + 0.3 * rough) * signal.lfilter([0.2], [1, -0.8], rng.standard_normal(frames.count))
    out = np.zeros(n)
    for a, b in runs(frames.f0 > 0):
        out[a * HOP:b * HOP] += harmonics(frames.f0[a:b], frames.voiced[a:b], shimmer[a:b], rng, rough)
    noise_spec = frames.noise.T * np.exp(2j * np.pi * rng.random(frames.noise.T.shape))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the frames at both ends lack overlap, and hold nothing
        _, noise = signal.istft(noise_spec, RATE, nperseg=FFT, noverlap=FFT - HOP, boundary=False)
    noise = np.pad(noise[:n], (0, max(0, n - len(noise))))
    level = np.sqrt(np.mean(out ** 2)) / (np.sqrt(np.mean(noise ** 2)) + 1e-12)
    return out + noise * level * 10 ** (noise_db / 20)


def sing(notes, seconds, seed, kind):
    """A mono voice of `seconds` singing `notes` (on, off, MIDI pitch)."""
    rng = np.random.default_rng(seed)
    frames = Frames(seconds)
    notes = fit_register(notes, TYPES[kind]["centre"] + (rng.uniform(-4, 4) if kind == "espeak" else 0), rng)
    rough = espeak_voice(frames, notes, rng) if kind == "espeak" else source_filter(frames, notes, rng, kind)
    audio = render(frames, rng, rough, rng.uniform(*TYPES[kind]["noise"]))[: int(seconds * RATE)]
    peak = np.max(np.abs(audio)) + 1e-9
    return audio / peak * 0.5
