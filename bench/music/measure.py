"""Measures the bundled models and today's test stand-ins on held-out generated songs.

    measure.py RELEASE_DIR

Renders the evaluation songs (seeds 1000-1043, four of each scale; the training songs use
other seeds) with two Debian soundfonts into RELEASE_DIR/music, imports every song through
the program's import with each models folder, scores the results with mir_eval and prints one
table row per models folder and soundfont.
"""
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import score  # noqa: E402

FIRST_SEED, SONGS = 1000, 44
SOUNDFONTS = ["/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"]


def main():
    release = Path(sys.argv[1]).resolve()
    here = Path(__file__).resolve().parent
    songs = release / "music" / "eval"
    subprocess.run([sys.executable, str(here / "render.py"), str(songs), str(FIRST_SEED), str(SONGS), *SOUNDFONTS],
                   check=True)
    folders = [("today's test stand-ins", release / "standin-models"), ("default models", release / "default-models")]
    print(score.HEADER)
    for name, models in folders:
        if not models.is_dir():
            print(f"| {name}: {models} missing | | | | | |")
            continue
        for soundfont in SOUNDFONTS:
            font = Path(soundfont).stem
            estimates = release / "music" / "estimates" / models.name / font
            audio = sorted((songs / font).glob("*.wav"))
            subprocess.run([str(release / "bench" / "music" / "kivo_song_import"), str(models), str(estimates),
                            *map(str, audio)], check=True)
            print(score.table_row(f"{name}, {font}", score.score_folder(songs, estimates)), flush=True)


if __name__ == "__main__":
    main()
