/*
 * Writes the analysis fields that an update holds and leaves the song's other stored fields alone.
 * UpsertBuilder collects the present fields, and one statement then inserts the row or, if the
 * song already has one, updates it.
 */
#include <fmt/format.h>

#include <string>
#include <vector>

#include "kivo/db/songs.hpp"

namespace kivo::db {
namespace {

// The statement's column, placeholder and assignment lists, built field by field.
class UpsertBuilder {
 public:
  // The song id is ?1 and the conflict key, so it never appears among the assignments.
  explicit UpsertBuilder(std::int64_t song_id) : columns_("song_id"), placeholders_("?1"), values_{Value(song_id)} {}

  template <typename T>
  void add(std::string_view column, const std::optional<T>& field) {
    // An absent field is skipped. When T is itself an optional string, a present field holding an
    // empty one writes NULL.
    if (field) add_value(column, as_value(*field));
  }

  bool empty() const { return values_.size() == 1; }
  const std::vector<Value>& values() const { return values_; }

  // With bpm alone the lists read "song_id, bpm", "?1, ?2" and "bpm = excluded.bpm", where
  // excluded is the row the INSERT tried to add.
  std::string statement() const {
    return fmt::format("INSERT INTO analysis ({}) VALUES ({})\n             ON CONFLICT(song_id) DO UPDATE SET {}",
                       columns_, placeholders_, assignments_);
  }

 private:
  static Value as_value(const std::optional<std::string>& text) { return text ? Value(*text) : Value(nullptr); }
  template <typename T>
  static Value as_value(const T& value) {
    return Value(value);
  }

  void add_value(std::string_view column, Value value) {
    // Pushed first, so that values_.size() is this value's placeholder number: 2 for the first
    // field.
    values_.push_back(value);
    columns_ += fmt::format(", {}", column);
    placeholders_ += fmt::format(", ?{}", values_.size());
    assignments_ += fmt::format("{}{} = excluded.{}", assignments_.empty() ? "" : ", ", column, column);
  }

  std::string columns_;
  std::string placeholders_;
  std::string assignments_;
  std::vector<Value> values_;
};

}  // namespace

std::expected<void, DbError> upsert_analysis(Database& db, std::int64_t song_id, const AnalysisUpdate& update) {
  UpsertBuilder builder(song_id);
  builder.add("key_primary", update.key_primary);
  builder.add("key_root_pc", update.key_root_pc);
  builder.add("key_scale", update.key_scale);
  builder.add("key_confidence", update.key_confidence);
  builder.add("bpm", update.bpm);
  builder.add("analyzed_at", update.analyzed_at);
  builder.add("analysis_json", update.analysis_json);
  builder.add("user_chords_json", update.user_chords_json);
  builder.add("count_in_bars", update.count_in_bars);
  builder.add("original_chords_json", update.original_chords_json);
  builder.add("pitch_semitones", update.pitch_semitones);
  // Without fields the SET list would be empty, which is not valid SQL; no row is created then.
  if (builder.empty()) return {};
  const auto written = db.lock().execute(builder.statement(), builder.values());
  if (!written) return std::unexpected(written.error());
  return {};
}

}  // namespace kivo::db
