"""Measures the bundled models on held-out generated songs, with both chord recognisers.

    measure.py RELEASE_DIR [MODELS_DIR]

Renders the evaluation sets into RELEASE_DIR/music (none of their seeds, the style "bossa" and
the soundfont TimGM6mb is ever heard in training), imports every song through the program's
import with the models folder (the default models unless MODELS_DIR is given), once with the
CREMA chords and once with the BTC chords, scores the results with mir_eval and prints per set
and recogniser a row of the means and a row of the chord qualities' recalls:

- first songs: songs.py, seeds 1000-1021 (two of each scale), quantised and dry;
- played: played.py, seeds 5000-5023, the training styles, 55-200 BPM, mostly humanised, mastered;
- slow (55-80 BPM), fast (160-200 BPM) and bossa (the held-out style): 12 songs each;
each with FluidR3 and TimGM6mb (the held-out soundfont). Imports run 4 at a time; a whole run
makes about 330 imports (about 20 minutes on a shared 8-core machine, rendering apart).
"""
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import score  # noqa: E402

SOUNDFONTS = ["/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"]
WORKERS = 4
# name, renderer, first seed, count, options
SETS = [
    ("first songs", "render.py", 1000, 22, []),
    ("played", "render_played.py", 5000, 24, []),
    ("slow", "render_played.py", 6000, 12, ["--bpm", "55", "80"]),
    ("fast", "render_played.py", 6100, 12, ["--bpm", "160", "200"]),
    ("bossa", "render_played.py", 6200, 12, ["--style", "bossa"]),
]


def render(here, folder, renderer, first, count, options):
    """Renders a set in chunks, WORKERS at a time."""
    chunk = (count + WORKERS - 1) // WORKERS
    commands = [[sys.executable, str(here / renderer), str(folder), str(start), str(min(chunk, first + count - start)),
                 *options, *SOUNDFONTS] for start in range(first, first + count, chunk)]
    with ThreadPoolExecutor(WORKERS) as pool:
        list(pool.map(lambda command: subprocess.run(command, check=True), commands))


def import_all(tool, models, estimates, audio, btc):
    """Imports the songs, WORKERS at a time; every song's result goes to ESTIMATES/<seed>.json."""
    chunks = [audio[k::WORKERS] for k in range(WORKERS)]
    flags = ["--btc"] if btc else []
    with ThreadPoolExecutor(WORKERS) as pool:
        list(pool.map(lambda songs: subprocess.run([str(tool), *flags, str(models), str(estimates), *map(str, songs)],
                                                   check=True), [c for c in chunks if c]))


def main():
    release = Path(sys.argv[1]).resolve()
    models = Path(sys.argv[2]).resolve() if len(sys.argv) > 2 else release / "default-models"
    here = Path(__file__).resolve().parent
    tool = release / "bench" / "music" / "kivo_song_import"
    rows, recalls = [score.HEADER], [score.RECALL_HEADER]
    for name, renderer, first, count, options in SETS:
        folder = release / "music" / name.replace(" ", "-")
        render(here, folder, renderer, first, count, options)
        for soundfont in SOUNDFONTS:
            font = Path(soundfont).stem
            audio = sorted(p for p in (folder / font).glob("*.wav") if p.stem.isdigit())
            for recogniser in ("crema", "btc"):
                estimates = release / "music" / "estimates" / models.name / folder.name / font / recogniser
                import_all(tool, models, estimates, audio, recogniser == "btc")
                found = score.score_folder(folder, estimates)
                label = f"{name}, {font}, {recogniser.upper()}"
                rows.append(score.table_row(label, found))
                recalls.append(score.recall_row(label, found))
                print(rows[-1], flush=True)
    print(f"\nModels: {models}\n")
    print("\n".join(rows))
    print()
    print("\n".join(recalls))


if __name__ == "__main__":
    main()
