#!/usr/bin/env bash
# Makes the seed inputs of every fuzz harness into the folder given (one subfolder per harness):
# small audio files of each container and codec with the odd ones that once went wrong, beat-chroma
# files of each length case, analysis byte streams, library files from current to damaged, and
# asset addresses. Deterministic; needs ffmpeg, sqlite3 and Debian's python3.
set -euo pipefail
out=${1:?usage: make_seeds.sh <folder>}
rm -rf "$out"
mkdir -p "$out"/{decode,beat_chroma,analysis_document,library_open,asset_scope}
py=/usr/bin/python3

# --- decode: 50 ms tones in every accepted container, and the odd cases -----------------------
d=$out/decode
tone() { ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=$1:sample_rate=$2:duration=${4:-0.05}" -ac "${3:-2}" "${@:5}"; }
while read -r file rate channels codec; do
  tone 440 "$rate" "$channels" 0.05 -c:a "$codec" "$d/$file"
done <<'LIST'
s16.wav 44100 2 pcm_s16le
u8_mono.wav 8000 1 pcm_u8
ima.wav 44100 2 adpcm_ima_wav
a.flac 48000 2 flac
a.mp3 44100 2 libmp3lame
a.mp2 48000 2 mp2
a.ogg 44100 2 libvorbis
a.opus 48000 2 libopus
a.m4a 44100 2 aac
a.aac 44100 2 aac
a.aiff 44100 2 pcm_s16be
a.caf 44100 2 alac
a.mkv 22050 2 flac
LIST
# A stream whose rate changes: MP3 at 22,050 then 44,100 Hz, and a chained Ogg.
tone 500 22050 1 0.1 -c:a libmp3lame -write_xing 0 -id3v2_version 0 "$d/part1.mp3"
tone 1000 44100 1 0.1 -c:a libmp3lame -write_xing 0 -id3v2_version 0 "$d/part2.mp3"
cat "$d/part1.mp3" "$d/part2.mp3" >"$d/rate_change.mp3" && rm "$d"/part?.mp3
tone 500 44100 1 0.1 -c:a libvorbis "$d/part1.ogg"
tone 1000 16000 1 0.1 -c:a libvorbis "$d/part2.ogg"
cat "$d/part1.ogg" "$d/part2.ogg" >"$d/chained.ogg" && rm "$d"/part?.ogg
# WAV headers declaring rates no recording uses (the rate is the 32-bit value at byte 24).
$py - "$d" <<'PY'
import struct, sys
for name, rate, frames in [("rate_1hz.wav", 1, 50), ("rate_2ghz.wav", 2000000000, 50), ("rate_768k.wav", 768000, 17)]:
    data = struct.pack("<h", 1000) * 2 * frames
    fmt = struct.pack("<IHHIIHH", 16, 1, 2, rate, (rate * 4) & 0xFFFFFFFF, 4, 16)
    with open(f"{sys.argv[1]}/{name}", "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + fmt + b"data" + struct.pack("<I", len(data)) + data)
PY

# --- beat_chroma: every length case --------------------------------------------------------
$py - "$out/beat_chroma" <<'PY'
import struct, sys
d = sys.argv[1]
def rows(n): return b"".join(struct.pack("<12d", *[(r * 12 + i) / 100 for i in range(12)]) for r in range(n))
cases = {"empty.bin": struct.pack("<Q", 0), "one_row.bin": struct.pack("<Q", 1) + rows(1),
         "three_rows.bin": struct.pack("<Q", 3) + rows(3), "truncated.bin": b"\x01" * 7,
         "mismatch.bin": struct.pack("<Q", 3) + b"\x00" * 192, "huge_count.bin": struct.pack("<Q", 1 << 62) + rows(1),
         "nan_row.bin": struct.pack("<Q", 1) + struct.pack("<12d", *([float("nan"), float("inf")] * 6))}
for name, data in cases.items():
    open(f"{d}/{name}", "wb").write(data)
PY

# --- analysis_document: byte streams the harness reads as a result ---------------------------
$py - "$out/analysis_document" <<'PY'
import struct, sys
d = sys.argv[1]
def text(s): return bytes([len(s)]) + s.encode("latin-1")
def num(x): return struct.pack("<d", x)
song = (num(97.5) + bytes([3]) + num(0.5) + num(1.0) + num(1.5) + bytes([0]) + bytes([2])
        + text("Am") + num(0.0) + num(1.92) + text("F") + num(1.92) + num(3.84)
        + bytes([1]) + text("A") + bytes([9]) + text("Aeolian") + num(0.8) + num(0.7) + num(0.6) + num(0.5) + num(90.0) + text("minor")
        + text("A Aeolian") + bytes([1]) + text("C Major") + bytes([1]) + text("C") + text("Major")
        + bytes([2]) + text("beats") + num(1.5) + text("key") + num(0.84))
open(f"{d}/song.bin", "wb").write(song)
odd = num(float("nan")) + bytes([2]) + num(1e-5) + num(1e16) + bytes([1]) + num(-0.0) + bytes([1]) + text('"\\\x01\x1f\x7f\xe9') + num(float("inf")) + num(5e-324)
open(f"{d}/odd_numbers.bin", "wb").write(odd)
open(f"{d}/empty.bin", "wb").write(b"")
PY

# --- library_open: library files from current to damaged -------------------------------------
l=$out/library_open
songs="CREATE TABLE songs (id INTEGER PRIMARY KEY AUTOINCREMENT, hash TEXT UNIQUE NOT NULL, title TEXT NOT NULL,
  source_type TEXT NOT NULL, source_path TEXT, source_url TEXT, duration_seconds REAL,
  status TEXT NOT NULL DEFAULT 'importing', error_message TEXT, imported_at TEXT NOT NULL);
INSERT INTO songs (id, hash, title, source_type, imported_at, status) VALUES
  (1, 'aa', 'First', 'local', '1700000000', 'ready'), (2, 'bb', 'Second', 'local', '1700000001', 'error');"
kept="song_id INTEGER PRIMARY KEY REFERENCES songs(id) ON DELETE CASCADE, key_primary TEXT, key_root_pc INTEGER,
  key_scale TEXT, key_confidence REAL, bpm REAL, analyzed_at TEXT, analysis_json TEXT, user_chords_json TEXT,
  count_in_bars INTEGER DEFAULT 0, original_chords_json TEXT, pitch_semitones INTEGER DEFAULT 0"
library() {
  local file=$1 version=$2 analysis=$3 rows=$4 extra=${5:-}
  sqlite3 "$l/$file" "PRAGMA page_size=512; PRAGMA foreign_keys=OFF;
    CREATE TABLE schema_version (version INTEGER); $version
    $songs CREATE TABLE analysis ($analysis); $rows $extra"
}
library current.db "INSERT INTO schema_version VALUES (7);" "$kept" \
  "INSERT INTO analysis (song_id, key_primary, bpm, analysis_json, count_in_bars) VALUES (1, 'A Minor', 97.5, '{}', 2);"
library legacy.db "INSERT INTO schema_version VALUES (5);" "$kept, rhythm_name TEXT" \
  "INSERT INTO analysis (song_id, bpm, rhythm_name) VALUES (1, 120.0, 'aksak');"
library later_release.db "INSERT INTO schema_version VALUES (8);" "$kept, time_signature TEXT" \
  "INSERT INTO analysis (song_id, bpm, time_signature) VALUES (1, 120.0, '7/8');"
library orphan.db "INSERT INTO schema_version VALUES (5);" "$kept, rhythm_name TEXT" \
  "INSERT INTO analysis (song_id, bpm, rhythm_name) VALUES (1, 120.0, 'a'), (99, 90.0, 'orphan');"
library view.db "" "$kept, rhythm_name TEXT" "INSERT INTO analysis (song_id, bpm) VALUES (2, 80.0);" \
  "CREATE VIEW tempos AS SELECT song_id, bpm FROM analysis;"
library duplicate_ids.db "INSERT INTO schema_version VALUES (5);" \
  "song_id INTEGER REFERENCES songs(id), bpm REAL, user_rhythm TEXT" \
  "INSERT INTO analysis VALUES (1, 120.0, 'x'), (1, 121.0, 'y');"
library mixed_case.db "INSERT INTO schema_version VALUES (6);" \
  "song_id INTEGER PRIMARY KEY REFERENCES songs(id), bpm REAL, Count_In_Bars INTEGER DEFAULT 0, Rhythm_Name TEXT" \
  "INSERT INTO analysis VALUES (1, 100.0, 4, 'r');"
: >"$l/empty.db"

# --- asset_scope: addresses in and out of the cache ("~" is the harness's home folder) -------
a=$out/asset_scope
printf '%s' '~/Kivo/cache/abc/vocals.flac' >"$a/stem"
printf '%s' '~/Kivo/cache/abc/alias.flac' >"$a/alias"
printf '%s' '~/Kivo/cache/abc/escape.flac' >"$a/escape"
printf '%s' '~/Kivo/cache/abc/pipe.flac' >"$a/fifo"
printf '%s' '~/Kivo/cache/abc/zero.flac' >"$a/device"
printf '%s' '~/Kivo/cache%2F..%2Flibrary.db' >"$a/encoded_dots"
printf '%s' '~/Kivo/cache2/x.flac' >"$a/sibling"
printf '%s' '~/Kivo/cache/abc/missing.flac' >"$a/missing"
printf '%s' '!~/Kivo/cache/abc/vocals.flac' >"$a/no_scope"
printf '%s' '/etc/hostname' >"$a/elsewhere"
