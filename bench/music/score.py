"""Scores what the import found against the generated truth with mir_eval.

    score.py TRUTH_DIR ESTIMATE_DIR [NAME]

For every ESTIMATE_DIR/<seed>.json with a TRUTH_DIR/<seed>.json: beat F-measure at 70 ms over
all beats, whether the tempo lies within 4 % of the truth (and whether it is doubled or halved
instead), the chord root, major/minor, sevenths and tetrads accuracies (mir_eval's
duration-weighted comparisons, "N" included), the recall of each chord quality and of no chord
(the share of its time named with the right root and quality), and whether the key's tonic and
scale are both right. Prints one table row of the means and one of the recalls, and a line per
scale of the key accuracy when NAME ends in "+".
"""
import json
import sys
from collections import defaultdict
from pathlib import Path

import mir_eval
import numpy as np

SUFFIXES = {"": "maj", "m": "min", "7": "7", "maj7": "maj7", "m7": "min7", "dim": "dim", "aug": "aug",
            "sus2": "sus2", "sus4": "sus4", "6": "maj6", "m6": "min6", "m7b5": "hdim7", "mMaj7": "minmaj7",
            "dim7": "dim7", "5": "5"}


def to_mir_eval(label):
    """A display label (C, C#m7, Bm7b5, N) in mir_eval's form (C:maj, C#:min7, B:hdim7, N)."""
    if label in ("", "N", "X", "NC"):
        return "N"
    root_length = 2 if len(label) > 1 and label[1] in "#b" else 1
    quality = SUFFIXES.get(label[root_length:])
    return f"{label[:root_length]}:{quality}" if quality else "X"


QUALITIES = ["maj", "min", "dim", "aug", "sus2", "sus4", "maj6", "min6", "7", "maj7", "min7", "minmaj7", "dim7",
             "hdim7"]
RECALLED = QUALITIES + ["N"]


def quality_of(label):
    return "N" if label in ("N", "X") else label.split(":")[1]


def same_chord(ref, est):
    (root, bitmap, _), (est_root, est_bitmap, _) = mir_eval.chord.encode(ref), mir_eval.chord.encode(est)
    return root == est_root and (root < 0 or bool((bitmap == est_bitmap).all()))


def chord_scores(truth, estimate):
    ref_intervals = np.array([[c["start"], c["end"]] for c in truth["chords"]])
    ref_labels = [c["chord"] for c in truth["chords"]]
    if estimate["chords"]:
        est_intervals = np.array([[c["start"], c["end"]] for c in estimate["chords"]])
        est_labels = [to_mir_eval(c["chord"]) for c in estimate["chords"]]
    else:
        est_intervals, est_labels = np.array([[0.0, truth["duration"]]]), ["N"]
    est_intervals, est_labels = mir_eval.util.adjust_intervals(
        est_intervals, est_labels, ref_intervals.min(), ref_intervals.max(), mir_eval.chord.NO_CHORD,
        mir_eval.chord.NO_CHORD)
    intervals, ref, est = mir_eval.util.merge_labeled_intervals(ref_intervals, ref_labels, est_intervals, est_labels)
    durations = mir_eval.util.intervals_to_durations(intervals)
    scores = {name: mir_eval.chord.weighted_accuracy(getattr(mir_eval.chord, name)(ref, est), durations)
              for name in ("root", "majmin", "sevenths", "tetrads")}
    # Per quality: (seconds named right, seconds in the truth).
    for quality in RECALLED:
        held = [i for i, r in enumerate(ref) if quality_of(r) == quality]
        scores["time " + quality] = float(sum(durations[i] for i in held))
        scores["right " + quality] = float(sum(durations[i] for i in held if same_chord(ref[i], est[i])))
    return scores


def score_song(truth, estimate):
    beat_f = mir_eval.beat.f_measure(np.array(truth["beats"]), np.array(estimate["beats"]), 0.07)
    tempo_ok = abs(estimate["bpm"] - truth["bpm"]) <= 0.04 * truth["bpm"]
    octave = any(abs(estimate["bpm"] - f * truth["bpm"]) <= 0.04 * f * truth["bpm"] for f in (2.0, 0.5))
    key = estimate.get("key") or {}
    key_ok = key.get("tonic") == truth["key"]["tonic"] and key.get("scale") == truth["key"]["scale"]
    return {"beat_f": beat_f, "tempo": float(tempo_ok), "octave": float(octave), **chord_scores(truth, estimate),
            "key": float(key_ok)}


def score_folder(truth_dir, estimate_dir):
    rows = {}
    for path in sorted(Path(estimate_dir).glob("*.json")):
        truth_path = Path(truth_dir) / path.name
        if truth_path.exists():
            truth = json.loads(truth_path.read_text())
            rows[path.stem] = (truth, score_song(truth, json.loads(path.read_text())))
    return rows


def table_row(name, rows):
    scores = [s for _, s in rows.values()]
    mean = {k: float(np.mean([s[k] for s in scores])) for k in scores[0]}
    octaves = int(sum(s["octave"] for s in scores))
    return (f"| {name} ({len(scores)} songs) | {mean['beat_f']:.3f} | {100 * mean['tempo']:.0f} % | {octaves} | "
            f"{mean['root']:.3f} | {mean['majmin']:.3f} | {mean['sevenths']:.3f} | {mean['tetrads']:.3f} | "
            f"{100 * mean['key']:.0f} % |")


def recall_row(name, rows):
    """Each quality's recall over all its time in the set ("-" where the set holds none of it)."""
    cells = []
    for quality in RECALLED:
        time = sum(s["time " + quality] for _, s in rows.values())
        right = sum(s["right " + quality] for _, s in rows.values())
        cells.append(f"{right / time:.2f}" if time > 0 else "-")
    return f"| {name} | " + " | ".join(cells) + " |"


def key_by_scale(rows):
    by_scale = defaultdict(list)
    for truth, s in rows.values():
        by_scale[truth["key"]["scale"]].append(s["key"])
    return ", ".join(f"{scale} {sum(v):.0f}/{len(v)}" for scale, v in sorted(by_scale.items()))


HEADER = ("| | beat F (70 ms) | tempo within 4 % | tempo doubled or halved | chord root | major/minor | sevenths | "
          "tetrads | key (tonic and scale) |\n|---|---|---|---|---|---|---|---|---|")
RECALL_HEADER = ("| recall of | " + " | ".join(RECALLED) + " |\n|---|" + "---|" * len(RECALLED))

if __name__ == "__main__":
    rows = score_folder(sys.argv[1], sys.argv[2])
    name = sys.argv[3] if len(sys.argv) > 3 else Path(sys.argv[2]).name
    print(HEADER)
    print(table_row(name.rstrip("+"), rows))
    print(RECALL_HEADER)
    print(recall_row(name.rstrip("+"), rows))
    if name.endswith("+"):
        print("key right per scale:", key_by_scale(rows))
        for seed, (truth, s) in rows.items():
            print(seed, truth["bpm"], truth["beats_per_bar"], truth["key"],
                  {k: round(v, 3) for k, v in s.items() if " " not in k})
