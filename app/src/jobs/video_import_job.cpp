/*
 * Carries one video import through on the calling thread: find yt-dlp, ask it for the id and
 * title, download into a temporary folder, decode, hash, then hand the result to
 * import_decoded_song. One ImportRollback travels through the steps, and the cancel flag is looked
 * at between them. Failures of a yt-dlp run leave through fail_run, which asks about a cancel
 * first; the others go straight to emit_import_error.
 */
#include "jobs/video_import_job.hpp"

#include <optional>
#include <utility>

#include "jobs/download_folder.hpp"
#include "jobs/video_link.hpp"
#include "jobs/yt_dlp_run.hpp"
#include "kivo/app/job_events.hpp"
#include "kivo/core/file_hash.hpp"
#include "kivo/core/resample.hpp"
#include "kivo/log/log.hpp"

namespace kivo::app {
namespace {

// A yt-dlp run failed: after a cancel that is the cancel's doing (rolled back, "cancelled"),
// otherwise the run's error.
void fail_run(const ImportJob& job, const ImportRollback& rollback, const std::string& error) {
  if (import_cancel_check(job, rollback)) return;
  emit_import_error(*job.app, job.id, error);
}

}  // namespace

void run_import_youtube_job(const ImportJob& job, const std::string& link, const VideoImportSettings& settings) {
  const auto& app = *job.app;
  ImportRollback rollback;
  emit_import_progress(app, job.id, "resolving", 0.05f, "Resolving YouTube URL...");
  if (import_cancel_check(job, rollback)) return;

  const auto yt_dlp = locate_yt_dlp(settings.yt_dlp, *job.handle);
  // Only the cancelled text needs the rollback road here; a yt-dlp that was not found is reported
  // as a plain error.
  if (!yt_dlp && yt_dlp.error() == kYtDlpCancelled) return fail_run(job, rollback, yt_dlp.error());
  if (!yt_dlp) return emit_import_error(app, job.id, yt_dlp.error());
  const auto metadata = fetch_video_metadata(*yt_dlp, link, *job.handle);
  if (!metadata) return fail_run(job, rollback, metadata.error());

  if (import_cancel_check(job, rollback)) return;
  emit_import_progress(app, job.id, "downloading", 0.10f, "Downloading audio...");
  // Declared before everything that may still read from it, so it goes last.
  auto folder = DownloadFolder::create(settings.temp_root);
  if (!folder) return emit_import_error(app, job.id, folder.error());
  // The percent arrives already scaled from 0.1 to 0.7, so it joins the 0.10 above to the 0.70
  // below. It can also be NaN, when yt-dlp printed a percentage it could not compute.
  const auto file = download_audio(*yt_dlp, link, folder->path(), *job.handle, [&](float percent) {
    emit_import_progress(app, job.id, "downloading", percent, "Downloading audio...");
  });
  if (!file) return fail_run(job, rollback, file.error());

  // Listed before the next cancel check, so that a rollback from here on knows about the download.
  rollback.files.push_back(*file);
  if (import_cancel_check(job, rollback)) return;
  emit_import_progress(app, job.id, "converting", 0.70f, "Decoding audio...");
  auto audio = core::load_audio_44k(*file);
  if (!audio) return emit_import_error(app, job.id, audio.error().display_text());

  if (import_cancel_check(job, rollback)) return;
  emit_import_progress(app, job.id, "preparing", 0.75f, "Preparing analysis");
  const auto hash = core::sha256_file(*file);
  if (!hash) return emit_import_error(app, job.id, "hash failed: " + hash.error());

  // The source is rebuilt from the id yt-dlp reported, not from the link, so different links to
  // one video give the same source. The samples are moved out, so audio must not be used
  // afterwards.
  import_decoded_song(job, rollback,
                      DecodedSong{*hash, metadata->title, canonical_watch_url(metadata->id), std::move(*audio)}, 0.80f);
}

}  // namespace kivo::app
