"""Generated songs as they are played, with exact truth: the whole chord vocabulary, no-chord
stretches, 55-200 BPM, swing and shuffle, humanised timing and tempo drift.

Beside songs.py (whose songs stay as they are): every song draws its style, tempo, meter, key,
instruments, chords and feel from one seeded generator. The chords use all fourteen qualities
where they belong (suspensions resolving, diminished sevenths passing between two chords, the
minor line cliche through minor-major seventh and sixth, augmented passing chords, power chords
under rock parts, which keep the name of the chord the key gives them); count-ins and
drums-only bars are no-chord. Notes are placed in seconds: each beat follows a tempo that drifts
by up to `drift` over the song, swung eighths sit later than the half beat, and every onset is
off by up to `humanise` seconds. The accompaniment and the lead are written as two MIDI files so
that they render apart: the mix is their sum, and the instrumental the accompaniment with some
of the lead left in, as a separator leaves it.
"""
import math
import random
from dataclasses import dataclass, field

import mido

from songs import (BASS_PROGRAMS, CLOSED_HAT, COMP_PROGRAMS, CRASH, DRUMS, KICK, LEAD_PROGRAMS, NOTE_NAMES, OPEN_HAT,
                   RIDE, SCALES, SIDE_STICK, SNARE, TAMBOURINE, Chord, characteristic_degrees, melody_bar,
                   scale_chords, voicing)

INTERVALS = {"maj": (0, 4, 7), "min": (0, 3, 7), "dim": (0, 3, 6), "aug": (0, 4, 8), "sus2": (0, 2, 7),
             "sus4": (0, 5, 7), "maj6": (0, 4, 7, 9), "min6": (0, 3, 7, 9), "7": (0, 4, 7, 10),
             "maj7": (0, 4, 7, 11), "min7": (0, 3, 7, 10), "minmaj7": (0, 3, 7, 11), "dim7": (0, 3, 6, 9),
             "hdim7": (0, 3, 6, 10)}
QUALITIES = tuple(INTERVALS)
TRAINING_STYLES = ("straight", "eighths", "sixteenths", "swing", "shuffle", "rock", "ballad")
HELD_OUT_STYLE = "bossa"  # never in training: its syncopated bass and clave are measured unheard
STYLES = TRAINING_STYLES + (HELD_OUT_STYLE,)
ROCK_PROGRAMS = [29, 30, 27, 81]
HUMANISE = 0.020  # seconds, the largest onset error
DRIFT = 0.04  # the largest tempo drift from the song's tempo
TICKS_PER_SECOND = 1000  # PPQ 500 at 120 BPM: the MIDI clock is plain seconds


def make(root, quality):
    return Chord(root % 12, quality, tuple((root + i) % 12 for i in INTERVALS[quality]))


@dataclass
class Played:
    seed: int
    style: str
    bpm: float
    beats_per_bar: int
    tonic: int
    scale: str
    swing: float  # where the off-beat eighth sits in the beat: 0.5 straight, up to 2/3
    humanise: float
    drift: float
    notes: list = field(default_factory=list)  # (start beat, length in beats, channel, pitch, velocity)
    midi_notes: list = field(default_factory=list)  # (on seconds, off seconds, channel, pitch, velocity)
    programs: dict = field(default_factory=dict)
    beats: list = field(default_factory=list)
    chords: list = field(default_factory=list)
    duration: float = 0.0

    def truth(self):
        return {"seed": self.seed, "style": self.style, "bpm": self.bpm, "beats_per_bar": self.beats_per_bar,
                "key": {"tonic": NOTE_NAMES[self.tonic], "scale": self.scale}, "beats": self.beats,
                "swing": self.swing, "humanise": self.humanise, "drift": self.drift,
                "chords": [{"start": s, "end": e, "chord": c} for s, e, c in self.chords],
                "duration": self.duration}


def bar_plan(rng, chord, next_chord, degree, tonic, scale, beats):
    """The chords of one bar as (beats, chord): the scale's chord, often coloured or joined to the
    next one by a passing chord, so that every quality is heard where it belongs."""
    notes = {(tonic + d) % 12 for d in SCALES[scale]}
    root, quality = chord.root, chord.quality
    half = beats // 2 if beats == 4 else 2
    r = rng.random()
    if quality == "maj":
        if r < 0.12:  # suspension resolving: sus4 or sus2, then the triad
            return [(half, make(root, rng.choice(["sus4", "sus2"]))), (beats - half, chord)]
        if r < 0.2:
            return [(beats, make(root, rng.choice(["sus2", "sus4"])))]
        if r < 0.3:
            return [(beats, make(root, "maj6"))]
        if r < 0.5:
            seventh = "7" if degree == 7 or (root + 11) % 12 not in notes else rng.choice(["7", "maj7", "maj7"])
            return [(beats, make(root, seventh))]
        if r < 0.52 and (next_chord.root - root) % 12 == 5:  # I - I+ - IV
            return [(half, chord), (beats - half, make(root, "aug"))]
    elif quality == "min":
        if r < 0.1:  # the line cliche: min, minmaj7, min7, min6 across the bar
            return [(half, make(root, "minmaj7")), (beats - half, make(root, rng.choice(["min7", "min6"])))]
        if r < 0.18:
            return [(beats, make(root, rng.choice(["min6", "minmaj7"])))]
        if r < 0.33:
            return [(beats, make(root, "min7"))]
        if r < 0.4:
            return [(half, make(root, "sus4")), (beats - half, chord)]
    elif quality == "dim":
        return [(beats, make(root, rng.choice(["dim", "dim", "hdim7", "dim7"])))]
    if r > 0.85 and (next_chord.root - root) % 12 in (2, 10):  # a diminished seventh passing between
        passing = root + (1 if (next_chord.root - root) % 12 == 2 else -1)
        return [(half, chord), (beats - half, make(passing, "dim7"))]
    if r > 0.93 and next_chord.root != (root + 7) % 12:  # a secondary dominant or leading-tone seventh
        return [(half, chord), (beats - half, make(next_chord.root + 7, rng.choice(["7", "dim7"])))]
    return [(beats, chord)]


def pick_bars(rng, tonic, scale, count):
    pool = scale_chords(tonic, scale)
    tonic_quality = "min" if 3 in SCALES[scale] and scale != "Huzam" else "maj"
    tonic_chord = next(p for p in pool if p[2] == 0 and p[0].quality == tonic_quality)
    bars = [tonic_chord]
    while len(bars) < count:
        choice = rng.choices(pool, weights=[p[1] for p in pool])[0]
        if choice[0].label() != bars[-1][0].label():
            bars.append(choice)
    return bars, tonic_chord


class Writer:
    """Collects notes as (start beat, length in beats, channel, pitch, velocity), swung."""

    def __init__(self, rng, swing):
        self.rng, self.swing, self.notes = rng, swing, []

    def place(self, beat):
        """Swing: an off-beat eighth (and its sixteenths) moves towards the last third of the beat."""
        whole = math.floor(beat + 1e-9)
        frac = beat - whole
        if self.swing > 0.5:
            frac = frac / 0.5 * self.swing if frac <= 0.5 else self.swing + (frac - 0.5) / 0.5 * (1 - self.swing)
        return whole + frac

    def note(self, start, length, channel, pitch, velocity):
        if length <= 0 or not 0 <= pitch <= 127:
            return
        begin = self.place(start)
        end = max(begin + 0.05, self.place(start + length))
        velocity = max(1, min(127, int(velocity + self.rng.randint(-10, 10))))
        self.notes.append((begin, end - begin, channel, pitch, velocity))


def drum_bar(w, rng, start, beats, style, fill, slow):
    hat = RIDE if style in ("swing", "ballad") else CLOSED_HAT
    for b in range(beats):
        t = start + b
        downbeat = b == 0
        if style == "swing":
            w.note(t, 0.3, DRUMS, RIDE, 85 if b % 2 else 75)
            if b % 2:
                w.note(t + 0.5, 0.2, DRUMS, RIDE, 60)
                w.note(t, 0.2, DRUMS, 44, 70)  # pedal hi-hat on two and four
            if downbeat or rng.random() < 0.15:
                w.note(t, 0.25, DRUMS, KICK, 60)
            continue
        if style == HELD_OUT_STYLE:  # bossa: clave on the rim, kick on one and the and of two
            w.note(t, 0.25, DRUMS, KICK, 90)
            w.note(t + 0.5 if b % 2 else t + 0.75, 0.2, DRUMS, KICK, 60)
            for k in range(2):
                w.note(t + k * 0.5, 0.2, DRUMS, CLOSED_HAT, 60)
            clave = {0: (0.0,), 1: (0.5,), 2: (0.5,), 3: (0.0,)}.get(b % 4, ())
            for c in clave:
                w.note(t + c, 0.2, DRUMS, SIDE_STICK, 80)
            continue
        backbeat = b % 2 == 1 if beats == 4 else b > 0
        if style == "ballad" or (slow and rng.random() < 0.3):
            backbeat = b == 2 if beats == 4 else b == 1
        if downbeat or (beats == 4 and b == 2 and style != "ballad") or (style == "rock" and rng.random() < 0.2):
            w.note(t, 0.25, DRUMS, KICK, 105)
        if backbeat:
            w.note(t, 0.25, DRUMS, SNARE if style != "ballad" else SIDE_STICK, 100)
        if style == "shuffle":  # the beat and its last triplet (the swung half beat)
            w.note(t, 0.25, DRUMS, hat, 85)
            w.note(t + 0.5, 0.2, DRUMS, hat, 60)
        elif style == "sixteenths" or (slow and style not in ("ballad",)):
            for k in range(4):
                w.note(t + k * 0.25, 0.2, DRUMS, hat, (85, 50, 65, 50)[k])
        else:
            w.note(t, 0.25, DRUMS, hat, 85 if downbeat else 72)
            w.note(t + 0.5, 0.25, DRUMS, OPEN_HAT if style == "rock" and rng.random() < 0.2 else hat, 55)
        if style == "rock" and b % 2 == 1 and rng.random() < 0.3:
            w.note(t + 0.5, 0.25, DRUMS, KICK, 80)
    if fill:
        step = 0.25 if not slow else 0.125
        count = int(1 / step)
        for k in range(count):
            w.note(start + beats - 1 + k * step, step, DRUMS, SNARE if k % 3 else 45, 70 + 30 * k // count)


def count_in(w, start, beats, rng):
    """Sticks or a hi-hat on every beat before the band comes in: no chord."""
    sound = rng.choice([SIDE_STICK, CLOSED_HAT, 75])  # 75: claves
    for b in range(beats):
        w.note(start + b, 0.2, DRUMS, sound, 100 if b == 0 else 85)


def bass_root(root):
    return 28 + (root - 28) % 12 + (12 if root < 4 else 0)


def bass_part(w, rng, start, beats, chord, next_chord, style, channel):
    root = bass_root(chord.root)
    fifth = root + (chord.tones[2] - chord.root) % 12 if len(chord.tones) > 2 else root + 7
    third = root + (chord.tones[1] - chord.root) % 12
    if style == "swing":  # walking quarters into the next chord
        line = [root, third, fifth]
        for b in range(beats - 1):
            w.note(start + b, 0.9, channel, line[b % 3], 95)
        w.note(start + beats - 1, 0.9, channel, bass_root(next_chord.root) + rng.choice([-1, 1]), 85)
    elif style == "shuffle":
        line = [root, fifth, root + 9 if (root + 9) % 12 in chord.tones else fifth, fifth]
        for b in range(beats):
            w.note(start + b, 0.45, channel, line[b % 4], 95)
            w.note(start + b + 0.5, 0.3, channel, line[b % 4], 75)
    elif style == HELD_OUT_STYLE:
        for b in range(0, beats, 2):
            w.note(start + b, 1.4, channel, root, 95)
            w.note(start + b + 1.5, 0.5, channel, fifth - 12 if fifth - 12 >= 28 else fifth, 85)
    elif style in ("rock", "eighths"):
        for k in range(beats * 2):
            w.note(start + k * 0.5, 0.45, channel, root, 95 if k % 2 == 0 else 80)
    elif style == "sixteenths":
        for k in range(beats * 4):
            if k % 4 in (0, 3) or rng.random() < 0.3:
                w.note(start + k * 0.25, 0.22, channel, root if k % 8 else root, 90)
    elif style == "ballad":
        w.note(start, beats - 0.1, channel, root, 100)
    else:
        for b in range(beats):
            w.note(start + b, 0.9, channel, root if b % 2 == 0 else fifth, 95)


def comp_part(w, rng, start, beats, chord, style, channel, centre, power):
    if power:  # root, fifth and octave on a distorted guitar
        low = 40 + (chord.root - 40) % 12
        for k in range(beats * 2):
            for p in (low, low + 7, low + 12):
                w.note(start + k * 0.5, 0.45, channel, p, 95 if k % 2 == 0 else 80)
        return
    pitches = voicing(rng, chord, centre)
    if style in ("ballad", "straight") and rng.random() < 0.5:
        for p in pitches:
            w.note(start, beats - 0.05, channel, p, 78)
    elif style == "swing":  # stabs on swung off-beats
        for b in range(beats):
            if rng.random() < 0.6:
                at = b + (0.5 if rng.random() < 0.6 else 0.0)
                for p in pitches:
                    w.note(start + at, 0.4, channel, p, 75)
    elif style == HELD_OUT_STYLE:
        for at in (0.0, 1.5, 2.5, 3.0)[: beats]:
            if at < beats:
                for p in pitches:
                    w.note(start + at, 0.45, channel, p, 72)
    elif style == "sixteenths":
        order = pitches + pitches[1:-1][::-1]
        for k in range(beats * 4):
            w.note(start + k * 0.25, 0.3, channel, order[k % len(order)], 70)
    elif style == "eighths" or style == "shuffle":
        step = 0.5
        for k in range(int(beats / step)):
            for p in pitches:
                w.note(start + k * step, 0.4, channel, p, 80 if k % 2 == 0 else 68)
    else:
        for b in range(beats):
            for i, p in enumerate(pitches):
                w.note(start + b + 0.015 * i, 0.9, channel, p, 80 if b == 0 else 70)


def tempo_curve(rng, bpm, beats, drift):
    """Beat lengths in seconds: the tempo wanders smoothly by up to `drift` around `bpm`."""
    phases = [rng.uniform(0, 2 * math.pi) for _ in range(3)]
    periods = [rng.uniform(16, 64) for _ in range(3)]
    wander = [sum(math.sin(2 * math.pi * k / p + f) for p, f in zip(periods, phases)) / 3 for k in range(beats)]
    ramp = rng.uniform(-1, 1)
    curve = [0.6 * w + 0.4 * ramp * (2 * k / max(1, beats - 1) - 1) for k, w in enumerate(wander)]
    return [60.0 / (bpm * (1 + drift * c)) for c in curve]


def generate(seed, style=None, bpm_range=(55, 200), humanised=None, scale=None, target_seconds=(35.0, 60.0)):
    rng = random.Random(seed)
    style = rng.choice(TRAINING_STYLES) if style is None else style
    low, high = bpm_range
    if style in ("swing", "shuffle", "ballad", HELD_OUT_STYLE):
        low, high = max(low, {"ballad": 55, "shuffle": 70, "swing": 80}.get(style, 90)), \
            min(high, {"ballad": 95, "shuffle": 150, "swing": 200}.get(style, 150))
        low, high = (low, high) if low <= high else bpm_range
    bpm = float(round(math.exp(rng.uniform(math.log(low), math.log(high)))))
    beats = 3 if rng.random() < 0.2 and style not in ("rock", "shuffle", "sixteenths") else 4
    tonic = rng.randrange(12)
    scale = rng.choice(list(SCALES)) if scale is None else scale
    humanised = rng.random() < 0.75 if humanised is None else humanised
    swing = rng.uniform(0.58, 0.67) if style == "swing" else (2 / 3 if style == "shuffle" else 0.5)
    song = Played(seed, style, bpm, beats, tonic, scale, round(swing, 3),
                  round(rng.uniform(0.005, HUMANISE), 4) if humanised else 0.0,
                  round(rng.uniform(0.0, DRIFT), 4) if humanised else 0.0)
    slow = bpm < 90
    bar_seconds = 60.0 / bpm * beats
    bars = max(8, int(rng.uniform(*target_seconds) / bar_seconds))

    phrase_a, tonic_chord = pick_bars(rng, tonic, scale, 4)
    phrase_b, _ = pick_bars(rng, tonic, scale, 4)
    phrase_b = phrase_b[1:] + phrase_b[:1]
    sequence = []
    while len(sequence) < bars - 1:
        sequence += phrase_a if (len(sequence) // 8) % 3 != 1 else phrase_b
    sequence = sequence[: bars - 1] + [tonic_chord]
    plans = []
    for i, (chord, _, degree) in enumerate(sequence):
        next_chord = sequence[i + 1][0] if i + 1 < len(sequence) else chord
        last = i == len(sequence) - 1
        plans.append([(beats, chord)] if last else bar_plan(rng, chord, next_chord, degree, tonic, scale, beats))

    # No-chord stretches: a count-in before the band and drums-only bars inside the song.
    count_in_bars = (2 if bpm > 150 else 1) if rng.random() < 0.35 else 0
    drums_only = set()
    if rng.random() < 0.4 and bars > 10:
        at = rng.randint(bars // 3, bars - 4)
        drums_only = set(range(at, at + rng.choice([1, 1, 2])))
    intro_without_drums = rng.randint(1, 2) if rng.random() < 0.3 and not count_in_bars else 0
    power = style == "rock" and rng.random() < 0.6

    w = Writer(rng, swing)
    bass_ch, comp_ch, lead_ch, pad_ch = 0, 1, 2, 3
    comp_programs = ROCK_PROGRAMS if power else COMP_PROGRAMS
    song.programs = {bass_ch: rng.choice(BASS_PROGRAMS), comp_ch: rng.choice(comp_programs),
                     lead_ch: rng.choice(LEAD_PROGRAMS), pad_ch: rng.choice([48, 49, 50, 52, 89, 91, 94, 0, 4])}
    with_pad = rng.random() < (0.6 if power else 0.3)
    centre = rng.randint(55, 67)
    melody_tonic = 57 + (tonic - 57) % 12
    scale_pitches = [p for p in range(melody_tonic - 3, melody_tonic + 10) if (p - tonic) % 12 in SCALES[scale]]
    melody_state = {"last": melody_tonic + rng.choice([0, 4, 7])}
    characteristic = {(tonic + d) % 12 for d in characteristic_degrees(scale)}
    with_lead = rng.random() < 0.9

    chords_in_time = []  # (start beat, end beat, label or "N")
    if count_in_bars:
        count_in(w, 0, count_in_bars * beats, rng)
        chords_in_time.append((0, count_in_bars * beats, "N"))
    offset = count_in_bars * beats
    for bar, plan in enumerate(plans):
        start = offset + bar * beats
        last = bar == len(plans) - 1
        if bar in drums_only:
            drum_bar(w, rng, start, beats, style, fill=True, slow=slow)
            chords_in_time.append((start, start + beats, "N"))
            continue
        at = start
        for part_beats, chord in plan:
            chords_in_time.append((at, at + part_beats, chord.label()))
            nxt = plans[bar + 1][0][1] if bar + 1 < len(plans) else chord
            if last:
                for p in voicing(rng, chord, centre):
                    w.note(at, part_beats - 0.05, comp_ch, p, 80)
                w.note(at, part_beats - 0.05, bass_ch, bass_root(chord.root), 100)
            else:
                comp_part(w, rng, at, part_beats, chord, style, comp_ch, centre, power)
                bass_part(w, rng, at, part_beats, chord, nxt, style, bass_ch)
            if with_pad and (not power or rng.random() < 0.5):
                for p in voicing(rng, chord, centre + 12):
                    w.note(at, part_beats - 0.05, pad_ch, p, 55)
            at += part_beats
        if last:
            w.note(start, 1.0, DRUMS, CRASH, 100)
            w.note(start, 0.5, DRUMS, KICK, 100)
        elif bar >= intro_without_drums:
            drum_bar(w, rng, start, beats, style, fill=(bar % 8 == 7 or bar + 1 in drums_only), slow=slow)
        if with_lead and not last and (bar >= 2 or intro_without_drums == 0) and bar + 1 not in drums_only:
            melody_bar(w, rng, start, beats, plan[0][1], scale_pitches, characteristic, melody_state, lead_ch)
    if rng.random() < 0.3:
        for b in range(0, offset + len(plans) * beats - beats, 2):
            w.note(b, 0.2, DRUMS, TAMBOURINE, 50)

    # Time: the lead-in, then every beat at the drifting tempo.
    total_beats = offset + len(plans) * beats
    lead_in = round(rng.uniform(0.2, 2.0), 3)
    lengths = tempo_curve(rng, bpm, total_beats + 16, song.drift)
    times = [lead_in]
    for length in lengths:
        times.append(times[-1] + length)
    song.notes = w.notes
    song.beats = [round(t, 6) for t in times[:total_beats]]

    def seconds(beat):
        k = min(int(math.floor(beat)), len(times) - 2)
        return times[k] + (beat - k) * (times[k + 1] - times[k])

    chords = [(0.0, lead_in, "N")]
    for s, e, label in chords_in_time:
        a, b = seconds(s), seconds(e)
        if chords[-1][2] == label:
            chords[-1] = (chords[-1][0], b, label)
        else:
            chords.append((a, b, label))
    tail = rng.uniform(1.0, 2.5)
    song.duration = round(seconds(total_beats) + tail, 6)
    if chords[-1][2] == "N":
        chords[-1] = (chords[-1][0], song.duration, "N")
    else:
        chords.append((chords[-1][1], song.duration, "N"))
    song.chords = [(round(s, 6), round(e, 6), c) for s, e, c in chords]
    song.midi_notes = timed_notes(rng, song, seconds)
    return song


def timed_notes(rng, song, seconds):
    """(on seconds, off seconds, channel, pitch, velocity): each player early or late by a little
    for the whole song, each onset off by a little more, never past `humanise`."""
    spread = song.humanise
    lean = {channel: rng.uniform(-0.4, 0.4) * spread for channel in (0, 1, 2, 3, DRUMS)}
    result = []
    for start, length, channel, pitch, velocity in song.notes:
        error = max(-spread, min(spread, lean[channel] + rng.gauss(0.0, spread / 2.5))) if spread else 0.0
        on = max(0.0, seconds(start) + error)
        off = max(on + 0.03, seconds(start + length) + error)
        result.append((on, off, channel, pitch, velocity))
    return result


def to_midi(song, lead):
    """The accompaniment (lead False) or the lead (lead True) as a MIDI file in seconds."""
    midi = mido.MidiFile(ticks_per_beat=TICKS_PER_SECOND // 2)
    track = mido.MidiTrack()
    midi.tracks.append(track)
    rng = random.Random(song.seed * 7 + 1)
    events = [(0, mido.MetaMessage("set_tempo", tempo=500000))]
    for channel, program in song.programs.items():
        events.append((0, mido.Message("program_change", channel=channel, program=program)))
        events.append((0, mido.Message("control_change", channel=channel, control=7, value=rng.randint(85, 115))))
        events.append((0, mido.Message("control_change", channel=channel, control=10, value=rng.randint(30, 98))))
        events.append((0, mido.Message("control_change", channel=channel, control=91, value=rng.randint(10, 60))))
    events.append((0, mido.Message("control_change", channel=DRUMS, control=7, value=rng.randint(90, 120))))
    lead_channel = 2
    for on, off, channel, pitch, velocity in song.midi_notes:
        if (channel == lead_channel) != lead:
            continue
        events.append((round(on * TICKS_PER_SECOND), mido.Message("note_on", channel=channel, note=pitch,
                                                                   velocity=velocity)))
        events.append((round(off * TICKS_PER_SECOND), mido.Message("note_off", channel=channel, note=pitch,
                                                                    velocity=0)))
    end = round(song.duration * TICKS_PER_SECOND)
    events.sort(key=lambda e: (e[0], 0 if e[1].type == "note_off" else 1))
    now = 0
    for tick, message in events:
        track.append(message.copy(time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=max(0, end - now)))
    return midi
