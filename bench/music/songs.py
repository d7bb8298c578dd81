"""Generated songs with exact truth: drums, bass, comping and a lead melody written as MIDI.

Every song draws its tempo (70-160 BPM), meter (3/4 or 4/4), key (any tonic, any of the
eleven scales), instruments, voicings, patterns, a drum-less intro or break, and leading and
trailing silence from one seeded generator, so the same seed always gives the same song. The
truth is what the MIDI plays: the beat times, the tempo, the chord of every stretch (in the
labels mir_eval reads, "N" where no chord sounds) and the key.
"""
import random
from dataclasses import dataclass, field

import mido

NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
SCALES = {
    "Minor": (0, 2, 3, 5, 7, 8, 10),
    "Harmonic Minor": (0, 2, 3, 5, 7, 8, 11),
    "Niavent": (0, 2, 3, 6, 7, 8, 11),
    "Nikriz": (0, 2, 3, 6, 7, 9, 10),
    "Hidjaz": (0, 1, 4, 5, 7, 8, 10),
    "Hidjazkar": (0, 1, 4, 5, 7, 8, 11),
    "Peiraiotikos": (0, 1, 4, 6, 7, 8, 11),
    "Ousak": (0, 1, 3, 5, 7, 8, 10),
    "Sabah": (0, 2, 3, 4, 7, 8, 10),
    "Major": (0, 2, 4, 5, 7, 9, 11),
    "Huzam": (0, 3, 4, 5, 7, 9, 11),
}
TRIADS = {"maj": (0, 4, 7), "min": (0, 3, 7), "dim": (0, 3, 6), "aug": (0, 4, 8)}
# Four-note colours, used when every tone lies in the scale.
SEVENTHS = {"maj": (("7", 10), ("maj7", 11)), "min": (("min7", 10),), "dim": (("hdim7", 10),)}

PPQ = 480
DRUMS = 9
KICK, SIDE_STICK, SNARE, CLAP, CLOSED_HAT, OPEN_HAT, CRASH, RIDE, TAMBOURINE = 36, 37, 38, 39, 42, 46, 49, 51, 54
BASS_PROGRAMS = [32, 33, 34, 35, 36, 38, 39]
COMP_PROGRAMS = [0, 1, 2, 4, 5, 6, 16, 17, 19, 24, 25, 26, 27, 28, 46, 48, 49, 50, 61, 88, 89, 90]
LEAD_PROGRAMS = [11, 12, 13, 22, 40, 41, 56, 57, 64, 65, 66, 68, 71, 73, 75, 80, 81, 104, 105]


@dataclass
class Chord:
    root: int  # pitch class
    quality: str  # mir_eval quality: maj, min, dim, aug, 7, maj7, min7, hdim7
    tones: tuple

    def label(self):
        return f"{NOTE_NAMES[self.root]}:{self.quality}"


@dataclass
class Song:
    seed: int
    bpm: float
    beats_per_bar: int
    tonic: int
    scale: str
    lead_in: float  # seconds of silence before the first bar
    midi: mido.MidiFile = None
    beats: list = field(default_factory=list)
    chords: list = field(default_factory=list)  # (start, end, label)
    duration: float = 0.0

    def truth(self):
        return {
            "seed": self.seed,
            "bpm": self.bpm,
            "beats_per_bar": self.beats_per_bar,
            "key": {"tonic": NOTE_NAMES[self.tonic], "scale": self.scale},
            "beats": self.beats,
            "chords": [{"start": s, "end": e, "chord": c} for s, e, c in self.chords],
            "duration": self.duration,
        }


def characteristic_degrees(scale):
    """The degrees that set a scale apart from the parallel major (scales with a major third
    and a major tonic chord) or natural minor: the notes a modal piece dwells on so that its
    mode is heard (the raised sixth of Dorian, the flat second of Phrygian, and so on)."""
    degrees = set(SCALES[scale])
    parallel = SCALES["Major"] if 4 in degrees and (3 not in degrees or scale == "Huzam") else SCALES["Minor"]
    return degrees - set(parallel)


def scale_chords(tonic, scale):
    """Every triad on a scale note whose tones all lie in the scale, with a weight that favours
    the tonic, the fifth and the fourth, maj/min over dim/aug, and chords that sound one of the
    scale's characteristic degrees."""
    notes = {(tonic + d) % 12 for d in SCALES[scale]}
    characteristic = {(tonic + d) % 12 for d in characteristic_degrees(scale)}
    chords = []
    for degree in SCALES[scale]:
        root = (tonic + degree) % 12
        for quality, steps in TRIADS.items():
            tones = tuple((root + s) % 12 for s in steps)
            if not all(t in notes for t in tones):
                continue
            weight = {0: 6.0, 7: 2.5, 5: 2.0}.get(degree, 1.0)
            if quality in ("dim", "aug"):
                weight *= 0.2
            if characteristic & set(tones):
                weight *= 3.0
            chords.append((Chord(root, quality, tones), weight, degree))
    return chords


def colour(rng, chord, notes, degree):
    """Sometimes a seventh: the dominant seventh on the fifth is the usual one."""
    options = [(q, (chord.root + s) % 12) for q, s in SEVENTHS.get(chord.quality, ()) if (chord.root + s) % 12 in notes]
    chance = 0.45 if degree == 7 else 0.15
    if options and rng.random() < chance:
        quality, extra = options[0] if degree == 7 else rng.choice(options)
        return Chord(chord.root, quality, chord.tones + (extra,))
    return chord


def progression(rng, tonic, scale, bars, start_on_tonic):
    notes = {(tonic + d) % 12 for d in SCALES[scale]}
    pool = scale_chords(tonic, scale)
    # The tonic chord is minor where the scale has a minor third, except in Huzam, whose
    # tonic chord is major; a tonic chord of the other quality is rarer.
    tonic_quality = "min" if 3 in SCALES[scale] and scale != "Huzam" else "maj"
    pool = [(c, w if c.root != tonic or c.quality == tonic_quality else w / 4, d) for c, w, d in pool]
    tonic_chord = next(p for p in pool if p[2] == 0 and p[0].quality == tonic_quality)
    result = []
    for bar in range(bars):
        if bar == 0 and start_on_tonic:
            choice = tonic_chord
        else:
            while True:
                choice = rng.choices(pool, weights=[p[1] for p in pool])[0]
                if not result or choice[0].label() != result[-1][0].label() or choice[2] == 0:
                    break
        result.append((colour(rng, choice[0], notes, choice[2]), choice[2]))
    return [c for c, _ in result], tonic_chord[0]


def voicing(rng, chord, centre):
    """Chord tones stacked close around `centre`, in a random inversion; sometimes the root doubled an octave up."""
    pitches = []
    for pc in chord.tones:
        p = centre - 6 + ((pc - (centre - 6)) % 12)
        pitches.append(p)
    pitches.sort()
    if rng.random() < 0.3:
        pitches.append(pitches[0] + 12)
    return pitches


class Writer:
    """Collects notes as (start beat, length in beats, channel, pitch, velocity)."""

    def __init__(self, rng):
        self.rng = rng
        self.notes = []

    def note(self, start, length, channel, pitch, velocity):
        if length <= 0 or not 0 <= pitch <= 127:
            return
        jitter = self.rng.uniform(-0.01, 0.01) if channel != DRUMS else self.rng.uniform(-0.006, 0.006)
        velocity = max(1, min(127, int(velocity + self.rng.randint(-8, 8))))
        self.notes.append((max(0.0, start + jitter), length, channel, pitch, velocity))


def drum_bar(w, rng, bar_start, beats, style, fill):
    for b in range(beats):
        t = bar_start + b
        if beats == 4:
            kick = {"rock": b in (0, 2), "four": True, "half": b == 0, "funk": b in (0, 2)}[style]
            snare = {"rock": b in (1, 3), "four": b in (1, 3), "half": b == 2, "funk": b in (1, 3)}[style]
        else:
            kick = b == 0
            snare = b in (1, 2) if style != "half" else b == 1
        if kick:
            w.note(t, 0.25, DRUMS, KICK, 105)
        if style == "funk" and b in (1, 3) and rng.random() < 0.5:
            w.note(t + 0.75, 0.25, DRUMS, KICK, 80)
        if snare:
            w.note(t, 0.25, DRUMS, SNARE if style != "half" or beats == 3 else SIDE_STICK, 95)
        hat = RIDE if style == "half" else CLOSED_HAT
        w.note(t, 0.25, DRUMS, hat, 75 if b else 90)
        if style == "four":
            w.note(t + 0.5, 0.25, DRUMS, OPEN_HAT, 70)
        else:
            w.note(t + 0.5, 0.25, DRUMS, hat, 55)
    if fill:
        for k in range(4):
            w.note(bar_start + beats - 1 + k * 0.25, 0.25, DRUMS, SNARE, 70 + 8 * k)


def bass_bar(w, rng, bar_start, beats, chord, next_chord, style, channel):
    root = 28 + (chord.root - 28) % 12 + (12 if chord.root < 4 else 0)
    fifth = root + 7 if chord.quality not in ("dim", "hdim7") else root + 6
    if style == "whole":
        w.note(bar_start, beats - 0.1, channel, root, 100)
    elif style == "root_fifth":
        for b in range(beats):
            w.note(bar_start + b, 0.9, channel, root if b % 2 == 0 else fifth, 95)
    elif style == "pulse":
        for k in range(beats * 2):
            w.note(bar_start + k * 0.5, 0.45, channel, root, 90 if k % 2 == 0 else 75)
    else:  # "walk": root, chord tones and a step into the next chord
        tones = [root, root + (chord.tones[1] - chord.root) % 12, fifth]
        for b in range(beats - 1):
            w.note(bar_start + b, 0.9, channel, tones[b % len(tones)], 95)
        target = 28 + (next_chord.root - 28) % 12 + (12 if next_chord.root < 4 else 0)
        w.note(bar_start + beats - 1, 0.9, channel, target + (1 if rng.random() < 0.5 else -1), 85)


def comp_bar(w, rng, bar_start, beats, chord, style, channel, centre):
    pitches = voicing(rng, chord, centre)
    if style == "sustain":
        for p in pitches:
            w.note(bar_start, beats - 0.05, channel, p, 80)
    elif style == "halves":
        for h in range(0, beats, 2):
            for p in pitches:
                w.note(bar_start + h, min(2, beats - h) - 0.1, channel, p, 80)
    elif style == "stabs":
        for b in range(beats):
            for p in pitches:
                w.note(bar_start + b, 0.4, channel, p, 85 if b == 0 else 72)
    elif style == "offbeat":
        for b in range(beats):
            for p in pitches:
                w.note(bar_start + b + 0.5, 0.35, channel, p, 78)
    elif style == "arpeggio":
        order = pitches + pitches[1:-1][::-1]
        for k in range(beats * 2):
            w.note(bar_start + k * 0.5, 0.6, channel, order[k % len(order)], 75)
    else:  # "strum": staggered chord on every beat, longer on the first
        for b in range(beats):
            for i, p in enumerate(pitches):
                w.note(bar_start + b + 0.02 * i, 0.9, channel, p, 82 if b == 0 else 70)


def melody_bar(w, rng, bar_start, beats, chord, scale_pitches, characteristic, state, channel):
    """A bar of the lead: either a run along the scale (the way modal melodies move through
    the notes around the tonic) or chord tones on the strong beats joined by scale steps. A
    characteristic note is held twice as long."""
    position = min(range(len(scale_pitches)), key=lambda i: abs(scale_pitches[i] - state["last"]))
    run = rng.random() < 0.5
    direction = rng.choice([-1, 1])
    b = 0.0
    while b < beats - 0.01:
        length = min(rng.choice([0.5, 0.5, 1.0] if run else [0.5, 1.0, 1.0, 1.5, 2.0]), beats - b)
        if rng.random() < 0.12:
            b += length
            continue
        strong = abs(b - round(b)) < 1e-6 and int(round(b)) % 2 == 0
        if run or not strong:
            step = direction if run or rng.random() < 0.8 else 2 * direction
            position += step
            if not 0 <= position < len(scale_pitches):
                direction, position = -direction, position - 2 * step
        else:
            tones = [i for i, p in enumerate(scale_pitches) if p % 12 in chord.tones]
            position = min(tones, key=lambda i: abs(i - position) + rng.random() * 3)
        pitch = scale_pitches[position]
        if pitch % 12 in characteristic:
            length = min(2 * length, beats - b)
        state["last"] = pitch
        w.note(bar_start + b, length * 0.92, channel, pitch, 90)
        b += length


def generate(seed, scale=None, tonic=None, target_seconds=(35.0, 60.0)):
    rng = random.Random(seed)
    bpm = float(rng.randint(70, 160))
    beats = 3 if rng.random() < 0.3 else 4
    tonic = rng.randrange(12) if tonic is None else tonic
    scale = rng.choice(list(SCALES)) if scale is None else scale
    song = Song(seed, bpm, beats, tonic, scale, lead_in=round(rng.uniform(0.2, 3.0), 3))
    bar_seconds = 60.0 / bpm * beats
    bars = max(8, int(rng.uniform(*target_seconds) / bar_seconds))

    # Form: a phrase of 4 chords repeated, a second phrase, the first again, and a final tonic bar.
    phrase_a, tonic_chord = progression(rng, tonic, scale, 4, True)
    phrase_b, _ = progression(rng, tonic, scale, 4, False)
    sequence = []
    while len(sequence) < bars - 1:
        block = phrase_a if (len(sequence) // 8) % 3 != 1 else phrase_b
        sequence += block
    sequence = sequence[: bars - 1] + [tonic_chord]
    # Some bars change chord halfway (4/4 only): the second half takes the next bar's chord.
    halves = [beats == 4 and rng.random() < 0.15 and i + 1 < len(sequence) - 1 for i in range(len(sequence))]

    w = Writer(rng)
    bass_ch, comp_ch, lead_ch, pad_ch = 0, 1, 2, 3
    programs = {bass_ch: rng.choice(BASS_PROGRAMS), comp_ch: rng.choice(COMP_PROGRAMS),
                lead_ch: rng.choice(LEAD_PROGRAMS), pad_ch: rng.choice([48, 49, 50, 52, 89, 91, 94])}
    with_pad = rng.random() < 0.35
    drum_style = rng.choice(["rock", "rock", "four", "half", "funk"])
    bass_style = rng.choice(["whole", "root_fifth", "pulse", "walk"])
    comp_style = rng.choice(["sustain", "halves", "stabs", "offbeat", "arpeggio", "strum"])
    comp_centre = rng.randint(57, 66)
    intro_without_drums = rng.randint(1, 4) if rng.random() < 0.5 else 0
    break_start = rng.randint(bars // 3, bars // 2) if rng.random() < 0.45 else None
    break_length = rng.randint(2, 4)
    # The lead moves around a tonic near middle C, from a third below to a sixth above, below
    # 1 kHz like a sung melody.
    melody_tonic = 57 + (tonic - 57) % 12
    scale_pitches = [p for p in range(melody_tonic - 3, melody_tonic + 10) if (p - tonic) % 12 in SCALES[scale]]
    melody_state = {"last": melody_tonic + rng.choice([0, 4, 7])}
    characteristic = {(tonic + d) % 12 for d in characteristic_degrees(scale)}

    chords_in_time = []  # (start beat, end beat, chord)
    for bar, chord in enumerate(sequence):
        start = bar * beats
        last = bar == len(sequence) - 1
        next_chord = sequence[bar + 1] if not last else chord
        parts = [(start, beats, chord)]
        if halves[bar]:
            parts = [(start, 2, chord), (start + 2, 2, next_chord)]
        for part_start, part_beats, part_chord in parts:
            chords_in_time.append((part_start, part_start + part_beats, part_chord))
            if last:
                comp_bar(w, rng, part_start, part_beats, part_chord, "sustain", comp_ch, comp_centre)
                w.note(part_start, part_beats - 0.05, bass_ch, 28 + (part_chord.root - 28) % 12 + (12 if part_chord.root < 4 else 0), 100)
            else:
                comp_bar(w, rng, part_start, part_beats, part_chord, comp_style, comp_ch, comp_centre)
                bass_bar(w, rng, part_start, part_beats, part_chord, next_chord, bass_style, bass_ch)
            if with_pad:
                for p in voicing(rng, part_chord, comp_centre + 12):
                    w.note(part_start, part_beats - 0.05, pad_ch, p, 55)
        in_break = break_start is not None and break_start <= bar < break_start + break_length
        if bar >= intro_without_drums and not in_break and not last:
            drum_bar(w, rng, start, beats, drum_style, fill=(bar % 8 == 7))
        if last:
            w.note(start, 1.0, DRUMS, CRASH, 100)
            w.note(start, 0.5, DRUMS, KICK, 100)
            w.note(start, beats - 0.1, lead_ch, melody_tonic + (12 if melody_state["last"] > melody_tonic + 6 else 0), 90)
        elif bar >= 2 or intro_without_drums == 0:
            melody_bar(w, rng, start, beats, chord, scale_pitches, characteristic, melody_state, lead_ch)

    # Time: the lead-in silence, then the bars at a steady tempo.
    beat_seconds = 60.0 / bpm
    lead_in_beats = song.lead_in / beat_seconds
    total_beats = len(sequence) * beats
    song.beats = [round(song.lead_in + i * beat_seconds, 6) for i in range(total_beats)]
    chords = [(0.0, song.lead_in, "N")]
    for s, e, c in chords_in_time:
        start_s, end_s = song.lead_in + s * beat_seconds, song.lead_in + e * beat_seconds
        if chords[-1][2] == c.label() and abs(chords[-1][1] - start_s) < 1e-9:
            chords[-1] = (chords[-1][0], end_s, c.label())
        else:
            chords.append((start_s, end_s, c.label()))
    tail = rng.uniform(1.0, 2.5)
    song.duration = round(song.lead_in + total_beats * beat_seconds + tail, 6)
    chords.append((chords[-1][1], song.duration, "N"))
    song.chords = [(round(s, 6), round(e, 6), c) for s, e, c in chords]
    song.midi = to_midi(w.notes, programs, with_pad, bpm, lead_in_beats, beats, rng, total_beats + tail / beat_seconds)
    return song


def to_midi(notes, programs, with_pad, bpm, offset_beats, beats_per_bar, rng, end_beats):
    midi = mido.MidiFile(ticks_per_beat=PPQ)
    track = mido.MidiTrack()
    midi.tracks.append(track)
    events = [(0, mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(bpm))),
              (0, mido.MetaMessage("time_signature", numerator=beats_per_bar, denominator=4))]
    for channel, program in programs.items():
        if channel == 3 and not with_pad:
            continue
        events.append((0, mido.Message("program_change", channel=channel, program=program)))
        events.append((0, mido.Message("control_change", channel=channel, control=7, value=rng.randint(85, 115))))
        events.append((0, mido.Message("control_change", channel=channel, control=10, value=rng.randint(30, 98))))
        events.append((0, mido.Message("control_change", channel=channel, control=91, value=rng.randint(10, 60))))
    events.append((0, mido.Message("control_change", channel=DRUMS, control=7, value=rng.randint(90, 120))))
    for start, length, channel, pitch, velocity in notes:
        on = round((start + offset_beats) * PPQ)
        off = round((start + length + offset_beats) * PPQ)
        events.append((on, mido.Message("note_on", channel=channel, note=pitch, velocity=velocity)))
        events.append((off, mido.Message("note_off", channel=channel, note=pitch, velocity=0)))
    events.append((round((end_beats + offset_beats) * PPQ), mido.MetaMessage("end_of_track")))
    # Note-offs before note-ons at the same tick, so repeated notes sound.
    events.sort(key=lambda e: (e[0], 0 if e[1].type == "note_off" else 1))
    now = 0
    for tick, message in events:
        if message.type == "end_of_track":
            message = message.copy(time=tick - now)
            track.append(message)
            break
        track.append(message.copy(time=tick - now))
        now = tick
    return midi
