/*
 * Turns a song's stored analysis into the reply for the page and reads chord lists in both
 * directions. Stored text goes through parse_watched, which refuses repeated members, then through
 * typed readers that stop at the first fault and return its text. song_analysis_of aligns the raw
 * chords to the beats, splits each label into root and quality and joins the result with the
 * song's own columns. The JSON writers at the end replace numbers that are not finite with null
 * and pass strings through to_utf8_lossy.
 */
#include "kivo/app/song_analysis.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>

#include "kivo/app/argument_bounds.hpp"
#include "kivo/app/command_library.hpp"
#include "kivo/core/analysis_document.hpp"
#include "kivo/text/utf8.hpp"
#include "kivo/theory/chord_alignment.hpp"

namespace kivo::app {
namespace {

using Json = nlohmann::json;

// A member that parse_raw_analysis starts to read needs its name here too, with the array size
// raised; otherwise a repeat of it would silently keep the last value.
constexpr std::array<std::string_view, 3> kAnalysisMembers = {"beat_times", core::kChordsMember, "downbeat_times"};
constexpr std::array<std::string_view, 3> kChordMembers = {core::kStartMember, core::kEndMember, core::kChordMember};

// Thrown out of the parser callback and caught in read_text. It is not a Json::exception, so it
// needs a handler of its own there.
struct DuplicateMember {
  std::string name;
};

// Which members of a container are checked for repeats while the text is read: nlohmann keeps
// the last of two equal member names without a word, so the reader watches the keys itself.
enum class Role {
  Other,         // not checked (ignored members and their insides)
  AnalysisRoot,  // the document: its three list members
  ChordList,     // the "chords" list, or a chord-list text
  Chord,         // one chord: start, end, chord
};

// One open container. `seen` belongs to this container alone, so two chords may each have a
// "start", but one chord may not have two. `key` is the last key read and tells which member a
// container opened next belongs to.
struct Frame {
  Role role = Role::Other;
  std::set<std::string, std::less<>> seen;
  std::string key;
};

// Parses `text` into a DOM, failing with DuplicateMember when a watched member is given twice.
// `root` is the role of the outermost container (AnalysisRoot or ChordList).
Json parse_watched(std::string_view text, Role root) {
  // Mirrors the containers that are open at the current point of the text, innermost last; start
  // events push and end events pop.
  std::vector<Frame> stack;
  auto role_of_new = [&](bool object) {
    // The outermost container gets the root role only when its kind fits: an object for
    // AnalysisRoot, an array for ChordList. An array given as an analysis becomes Other, so
    // nothing in it is checked here and the typed reader reports the wrong type.
    if (stack.empty()) return (object == (root == Role::AnalysisRoot)) ? root : Role::Other;
    const Frame& parent = stack.back();
    // Only an array directly under the root's "chords" key counts; an object there, or a "chords"
    // list deeper down, stays Other.
    if (parent.role == Role::AnalysisRoot && !object && parent.key == core::kChordsMember) return Role::ChordList;
    // Objects inside a further nested array are not chords, because that array's own frame is
    // Other.
    if (parent.role == Role::ChordList && object) return Role::Chord;
    return Role::Other;
  };
  auto watched = [](Role role, std::string_view name) {
    const auto& names = role == Role::AnalysisRoot ? kAnalysisMembers : kChordMembers;
    // The role test is needed because `names` falls back to the chord names for the roles that are
    // not checked.
    return (role == Role::AnalysisRoot || role == Role::Chord) &&
           std::find(names.begin(), names.end(), name) != names.end();
  };
  Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: stack.push_back(Frame{role_of_new(true), {}, {}}); break;
      case Json::parse_event_t::array_start: stack.push_back(Frame{role_of_new(false), {}, {}}); break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case Json::parse_event_t::key: {
        // A key occurs only inside an object, whose start event has already pushed a frame, so the
        // stack is not empty here.
        Frame& frame = stack.back();
        frame.key = parsed.get<std::string>();
        // For {"chords":[{"start":0,"start":1}]} the stack is AnalysisRoot, ChordList, Chord. The
        // first "start" is inserted; the second finds it in `seen`, insert reports false and the
        // parse ends.
        if (watched(frame.role, frame.key) && !frame.seen.insert(frame.key).second) {
          throw DuplicateMember{frame.key};
        }
        break;
      }
      case Json::parse_event_t::value: break;
    }
    // Returning false would make nlohmann drop the value from the document.
    return true;
  };
  // Broken JSON leaves here as a Json::exception, which read_text turns into an error text.
  return Json::parse(text.begin(), text.end(), callback);
}

// The floating point test must come before is_number, which is true for floats as well. Past the
// array test only an object is left for parsed text.
std::string_view kind_text(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "boolean";
  if (value.is_number_float()) return "floating point";
  if (value.is_number()) return "integer";
  if (value.is_string()) return "string";
  if (value.is_array()) return "sequence";
  return "map";
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", kind_text(value), expected);
}

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }

// nlohmann's message without its "[json.exception.parse_error.101] " tag.
std::string reader_message(const Json::exception& error) {
  // A view into the exception's own message, so the text is copied into a string before it is
  // returned.
  std::string_view text = error.what();
  if (text.starts_with('[')) {
    const auto end = text.find("] ");
    // Skips the bracket and the space after it; a message without the closing "] " is kept whole.
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// Runs the parse and `read` under one try, so that exceptions from either become error texts. The
// parsed document is a temporary that ends with the return statement, so `read` must give back
// values that own their data.
template <typename T, typename Read>
std::expected<T, std::string> read_text(std::string_view text, Role root, Read read) {
  try {
    return read(parse_watched(text, root));
  } catch (const DuplicateMember& duplicate) {
    return std::unexpected(fmt::format("duplicate field `{}`", duplicate.name));
  } catch (const Json::exception& error) {
    return std::unexpected(reader_message(error));
  }
}

// Integers are accepted and widened, so a stored 0 reads as 0.0. Null counts as a wrong type and
// not as a missing member: it gives "invalid type: null, expected f64".
std::expected<double, std::string> number_member(const Json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end()) return std::unexpected(missing_field(name));
  if (!found->is_number()) return std::unexpected(invalid_type(*found, "f64"));
  return found->get<double>();
}

std::expected<std::string, std::string> text_member(const Json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end()) return std::unexpected(missing_field(name));
  if (!found->is_string()) return std::unexpected(invalid_type(*found, "a string"));
  return found->get<std::string>();
}

std::expected<std::vector<double>, std::string> number_list(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  // Checked before the reserve and the copy; a list of exactly kMaxChords items still passes.
  if (value.size() > kMaxChords)
    return std::unexpected(fmt::format("more than {} chords ({})", kMaxChords, value.size()));
  std::vector<double> numbers;
  numbers.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_number()) return std::unexpected(invalid_type(item, "f64"));
    numbers.push_back(item.get<double>());
  }
  return numbers;
}

// The members are read in the order start, end, chord, which decides the error when several are
// wrong: an empty object reports the missing start.
std::expected<RawChord, std::string> raw_chord(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct RawChord"));
  auto start = number_member(value, core::kStartMember);
  if (!start) return std::unexpected(start.error());
  auto end = number_member(value, core::kEndMember);
  if (!end) return std::unexpected(end.error());
  auto chord = text_member(value, core::kChordMember);
  if (!chord) return std::unexpected(chord.error());
  return RawChord{*start, *end, std::move(*chord)};
}

// One bad chord fails the whole list, so callers never get a partial one. It reads both the
// "chords" member of an analysis and a text that is only a chord list.
std::expected<std::vector<RawChord>, std::string> raw_chord_list(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  if (value.size() > kMaxChords)
    return std::unexpected(fmt::format("more than {} chords ({})", kMaxChords, value.size()));
  std::vector<RawChord> chords;
  chords.reserve(value.size());
  for (const auto& item : value) {
    auto chord = raw_chord(item);
    if (!chord) return std::unexpected(chord.error());
    chords.push_back(std::move(*chord));
  }
  return chords;
}

// A finite number, or null.
Json number_or_null(std::optional<double> value) {
  // JSON has no notation for NaN or infinity. A plain double converts to the optional, so required
  // and optional numbers share this path.
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

Json number_list_json(std::span<const double> values) {
  Json list = Json::array();
  for (double v : values) list.push_back(number_or_null(v));
  return list;
}

// Passes the value on unchecked, which suits integers such as key_root_pc. Doubles need
// number_or_null and strings need to_utf8_lossy instead.
template <typename T>
Json optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

// A list that is left out keeps its default, so "{}" is a valid analysis, but a list that is
// present must be an array: "beat_times": null is an error. The first bad list, in the order
// beats, chords, downbeats, gives the error.
std::expected<RawAnalysis, std::string> parse_raw_analysis(std::string_view text) {
  return read_text<RawAnalysis>(
      text, Role::AnalysisRoot, [](const Json& document) -> std::expected<RawAnalysis, std::string> {
        if (!document.is_object()) return std::unexpected(invalid_type(document, "struct RawAnalysis"));
        RawAnalysis raw;
        if (const auto beats = document.find("beat_times"); beats != document.end()) {
          auto list = number_list(*beats);
          if (!list) return std::unexpected(list.error());
          raw.beat_times = std::move(*list);
        }
        if (const auto chords = document.find(core::kChordsMember); chords != document.end()) {
          auto list = raw_chord_list(*chords);
          if (!list) return std::unexpected(list.error());
          raw.chords = std::move(*list);
        }
        if (const auto downbeats = document.find("downbeat_times"); downbeats != document.end()) {
          auto list = number_list(*downbeats);
          if (!list) return std::unexpected(list.error());
          raw.downbeat_times = std::move(*list);
        }
        return raw;
      });
}

std::expected<std::vector<RawChord>, std::string> parse_raw_chords(std::string_view text) {
  return read_text<std::vector<RawChord>>(text, Role::ChordList, raw_chord_list);
}

std::vector<theory::ChordEvent> raw_chords_to_events(std::span<const RawChord> chords) {
  std::vector<theory::ChordEvent> events;
  events.reserve(chords.size());
  // ChordEvent takes the label first, while RawChord has it last.
  for (const auto& c : chords) events.push_back(theory::ChordEvent{c.chord, c.start, c.end});
  return events;
}

// nlohmann throws when it writes out a string that is not valid UTF-8, so root and quality are
// converted before they enter the document.
Json chord_dto_json(const ChordDto& chord) {
  return Json{{"start_sec", number_or_null(chord.start_sec)},
              {"end_sec", number_or_null(chord.end_sec)},
              {"root", text::to_utf8_lossy(chord.root)},
              {"quality", text::to_utf8_lossy(chord.quality)},
              {"confidence", number_or_null(chord.confidence)}};
}

// Reads the shape that chord_dto_json writes. A missing or null confidence becomes an empty
// optional, but another type is an error. Start and end must be numbers, so a time written as null
// is refused.
std::expected<ChordDto, std::string> chord_dto_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct ChordDto"));
  ChordDto chord;
  auto start = number_member(value, "start_sec");
  if (!start) return std::unexpected(start.error());
  auto end = number_member(value, "end_sec");
  if (!end) return std::unexpected(end.error());
  auto root = text_member(value, "root");
  if (!root) return std::unexpected(root.error());
  auto quality = text_member(value, "quality");
  if (!quality) return std::unexpected(quality.error());
  // The pairs point at the strings in `root` and `quality`, so both may be moved out only after
  // this loop. The member name selects the length bound and also appears in the error.
  for (const auto& [name, text] : {std::pair{"root", &*root}, std::pair{"quality", &*quality}}) {
    if (auto broken = bound_broken(*text, text_bound(name)))
      return std::unexpected(fmt::format("`{}` {}", name, *broken));
  }
  std::optional<double> confidence;
  if (const auto found = value.find("confidence"); found != value.end() && !found->is_null()) {
    if (!found->is_number()) return std::unexpected(invalid_type(*found, "f64"));
    confidence = found->get<double>();
  }
  return ChordDto{*start, *end, std::move(*root), std::move(*quality), confidence};
}

std::expected<std::vector<ChordDto>, std::string> chord_dtos_from_json(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  if (value.size() > kMaxChords)
    return std::unexpected(fmt::format("more than {} chords ({})", kMaxChords, value.size()));
  std::vector<ChordDto> chords;
  chords.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto chord = chord_dto_from_json(value[i]);
    // Positions count from zero: a second chord without a root gives "chord 1: missing field
    // `root`".
    if (!chord) return std::unexpected(fmt::format("chord {}: {}", i, chord.error()));
    chords.push_back(std::move(*chord));
  }
  return chords;
}

// Splits each label into root and quality and leaves the confidence empty. "C#m7" becomes "C#" and
// "m7", "Cm7" becomes "C" and "m7", and "Bb" becomes "Bb" with an empty quality.
std::vector<ChordDto> chord_events_to_dtos(std::span<const theory::ChordEvent> chords) {
  std::vector<ChordDto> dtos;
  dtos.reserve(chords.size());
  for (const auto& event : chords) {
    const std::string& label = event.chord;
    // A label that does not start with A to G keeps this length, so it goes whole into the root
    // and its quality is empty.
    std::size_t root_length = label.size();
    if (!label.empty() && label[0] >= 'A' && label[0] <= 'G') {
      // The size test keeps label[1] from being read as an accidental when the label is a single
      // letter.
      root_length = label.size() > 1 && (label[1] == '#' || label[1] == 'b') ? 2 : 1;
    }
    dtos.push_back(ChordDto{event.start, event.end, label.substr(0, root_length), label.substr(root_length), {}});
  }
  return dtos;
}

namespace {

Json chord_dtos_json(std::span<const ChordDto> dtos) {
  Json chords = Json::array();
  for (const auto& chord : dtos) chords.push_back(chord_dto_json(chord));
  return chords;
}

}  // namespace

Json song_analysis_json(const SongAnalysis& analysis) {
  Json chords = chord_dtos_json(analysis.chords);
  // Null and an empty array differ for the reader: null means no kept list could be given, []
  // means a kept list without chords.
  Json original = nullptr;
  if (analysis.original_chords) original = chord_dtos_json(*analysis.original_chords);
  Json key = nullptr;
  if (analysis.key) key = text::to_utf8_lossy(*analysis.key);
  Json scale = nullptr;
  if (analysis.key_scale) scale = text::to_utf8_lossy(*analysis.key_scale);
  // Absent values are written as null and not left out, so the reply has the same members for
  // every song.
  return Json{{"title", text::to_utf8_lossy(analysis.title)},
              {"key", std::move(key)},
              {"key_root_pc", optional_json(analysis.key_root_pc)},
              {"key_scale", std::move(scale)},
              {"key_confidence", number_or_null(analysis.key_confidence)},
              {"bpm", number_or_null(analysis.bpm)},
              {"duration_sec", number_or_null(analysis.duration_sec)},
              {"chords", std::move(chords)},
              {"beat_times", number_list_json(analysis.beat_times)},
              {"downbeat_times", number_list_json(analysis.downbeat_times)},
              {"count_in_bars", analysis.count_in_bars},
              {"has_original_chords", analysis.has_original_chords},
              {"pitch_semitones", analysis.pitch_semitones},
              {"original_chords", std::move(original)}};
}

// The lookup's error goes to the caller unchanged, without the "parse analysis_json" prefix that
// song_analysis_of adds to its own.
std::expected<SongAnalysis, std::string> parse_song_analysis(db::Database& db, std::int64_t song_id) {
  auto song = find_song_checked(db, song_id);
  if (!song) return std::unexpected(song.error());
  return song_analysis_of(std::move(*song));
}

// Takes the record by value so that its strings can be moved into the result. A song without
// analysis_json still succeeds, with raw lists at their defaults and the song's own columns filled
// in.
std::expected<SongAnalysis, std::string> song_analysis_of(db::SongRecord song) {
  RawAnalysis raw;
  if (song.analysis_json) {
    auto parsed = parse_raw_analysis(*song.analysis_json);
    if (!parsed) return std::unexpected(fmt::format("parse analysis_json: {}", parsed.error()));
    raw = std::move(*parsed);
  }
  const auto events = raw_chords_to_events(raw.chords);
  const auto aligned = theory::align_chords_to_beats(events, raw.beat_times);
  // A kept list that cannot be read leaves the reply as it was: the chord commands name its fault.
  std::optional<std::vector<ChordDto>> original;
  if (song.original_chords_json) {
    if (const auto kept = parse_raw_chords(*song.original_chords_json)) {
      // The kept list is aligned to the same beats as the current one, so both can be compared on
      // one time grid.
      original = chord_events_to_dtos(theory::align_chords_to_beats(raw_chords_to_events(*kept), raw.beat_times));
    }
  }

  // Both alignments read raw.beat_times, so they must be finished before it is moved out here.
  // has_original_chords tells whether a kept text exists, so it is true even when that text could
  // not be read and original_chords is empty.
  return SongAnalysis{.title = std::move(song.title),
                      .key = std::move(song.key_primary),
                      .key_root_pc = song.key_root_pc,
                      .key_scale = std::move(song.key_scale),
                      .key_confidence = song.key_confidence,
                      .bpm = song.bpm,
                      .duration_sec = song.duration_seconds,
                      .chords = chord_events_to_dtos(aligned),
                      .beat_times = std::move(raw.beat_times),
                      .downbeat_times = std::move(raw.downbeat_times),
                      .count_in_bars = song.count_in_bars.value_or(0),
                      .has_original_chords = song.original_chords_json.has_value(),
                      .pitch_semitones = song.pitch_semitones.value_or(0),
                      .original_chords = std::move(original)};
}

std::expected<nlohmann::json, std::string> write_song_analysis_reply(
    const std::expected<SongAnalysis, std::string>& analysis) {
  if (!analysis) return std::unexpected(analysis.error());
  return song_analysis_json(*analysis);
}

Json stem_paths_json(const StemPaths& paths) {
  return Json{{"vocals", text::to_utf8_lossy(paths.vocals)},
              {"instrumental", text::to_utf8_lossy(paths.instrumental)},
              {"duration_sec", number_or_null(paths.duration_sec)}};
}

}  // namespace kivo::app
