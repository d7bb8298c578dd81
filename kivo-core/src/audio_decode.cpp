// Decoding with FFmpeg: our own file source, a container whitelist, the first audio track with a
// known codec, packets converted to float and appended as they come.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "audio_decode_guard.hpp"
#include "audio_widen.hpp"
#include "file_io.hpp"
#include "kivo/core/audio_decode.hpp"
#include "kivo/log/log.hpp"
#include "rate_stretches.hpp"

namespace kivo::core {
namespace {

constexpr std::string_view kLogTarget = "kivo_core::audio_io";
constexpr int kReadBufferBytes = 64 * 1024;

// Demuxers of the accepted containers (a demuxer with several names matches by any of them).
constexpr const char* kContainerWhitelist = "wav,aiff,caf,mov,matroska,ogg,flac,mp3,aac";

// Codecs we decode; any other codec counts as one without a registered decoder.
constexpr std::array kDecodableCodecs = {
    AV_CODEC_ID_FLAC,          AV_CODEC_ID_MP1,          AV_CODEC_ID_MP2,       AV_CODEC_ID_MP3,
    AV_CODEC_ID_AAC,           AV_CODEC_ID_ALAC,         AV_CODEC_ID_VORBIS,    AV_CODEC_ID_OPUS,
    AV_CODEC_ID_ADPCM_IMA_WAV, AV_CODEC_ID_ADPCM_IMA_QT, AV_CODEC_ID_ADPCM_MS,  AV_CODEC_ID_PCM_S8,
    AV_CODEC_ID_PCM_U8,        AV_CODEC_ID_PCM_S16LE,    AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_U16LE,
    AV_CODEC_ID_PCM_U16BE,     AV_CODEC_ID_PCM_S24LE,    AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_U24LE,
    AV_CODEC_ID_PCM_U24BE,     AV_CODEC_ID_PCM_S32LE,    AV_CODEC_ID_PCM_S32BE, AV_CODEC_ID_PCM_U32LE,
    AV_CODEC_ID_PCM_U32BE,     AV_CODEC_ID_PCM_S64LE,    AV_CODEC_ID_PCM_S64BE, AV_CODEC_ID_PCM_F32LE,
    AV_CODEC_ID_PCM_F32BE,     AV_CODEC_ID_PCM_F64LE,    AV_CODEC_ID_PCM_F64BE, AV_CODEC_ID_PCM_ALAW,
    AV_CODEC_ID_PCM_MULAW,
};

bool is_decodable(AVCodecID id) {
  return std::find(kDecodableCodecs.begin(), kDecodableCodecs.end(), id) != kDecodableCodecs.end();
}

// Names of the decoders of kDecodableCodecs, for the probe's own decoder use.
const std::string& decoder_whitelist() {
  // Built on first use and kept; initialisation of a local static is thread-safe. FFmpeg compares
  // its codec whitelist with decoder names, not ids, hence the lookup. A codec this FFmpeg build
  // has no decoder for adds no name.
  static const std::string names = [] {
    std::string list;
    for (AVCodecID id : kDecodableCodecs) {
      if (const AVCodec* codec = avcodec_find_decoder(id)) {
        if (!list.empty()) list += ',';
        list += codec->name;
      }
    }
    return list;
  }();
  return names;
}

// FFmpeg's own console messages are silenced: the skip warning is this unit's only log event.
void silence_library_log() {
  static std::once_flag once;
  // The log level is global to the process, so this also quiets FFmpeg calls made elsewhere in the
  // program.
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string error_message(int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  if (av_strerror(code, text.data(), text.size()) < 0) return fmt::format("error {}", code);
  return text.data();
}

// The error's kind with its code, in a debug-like form ("InvalidData(-1094995529)").
std::string error_kind(int code) {
  switch (code) {
    case AVERROR_INVALIDDATA: return fmt::format("InvalidData({})", code);
    case AVERROR_EOF: return fmt::format("Eof({})", code);
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS): return fmt::format("Unsupported({})", code);
    case AVERROR(ENOMEM): return fmt::format("OutOfMemory({})", code);
    default: break;
  }
  // FFmpeg reports system errors as small negated errno values, while its own codes are large
  // negative tags such as -1094995529. The range tells them apart: -2 becomes "Errno(ENOENT)", and
  // a number without a name is printed as it is.
  if (code < 0 && code > -4096) {
    const char* name = strerrorname_np(-code);
    return fmt::format("Errno({})", name != nullptr ? name : std::to_string(-code));
  }
  return fmt::format("Other({})", code);
}

std::unexpected<AudioError> decode_error(std::string cause) {
  return std::unexpected(AudioError::decode(std::move(cause)));
}

std::unexpected<AudioError> too_long() { return std::unexpected(detail::audio_too_long()); }

// Refuses a rate no recording uses.
std::expected<void, AudioError> check_rate(int rate) {
  // The limits are cast to int so that a negative rate compares as too low instead of turning into
  // a huge unsigned number. Both limits are themselves accepted.
  if (rate < static_cast<int>(kMinSampleRate)) {
    return decode_error(fmt::format("sample rate {} Hz is below the {} Hz minimum", rate, kMinSampleRate));
  }
  if (rate > static_cast<int>(kMaxSampleRate)) {
    return decode_error(fmt::format("sample rate {} Hz is above the {} Hz maximum", rate, kMaxSampleRate));
  }
  return {};
}

// --- Owned FFmpeg objects -------------------------------------------------------------------

struct IoContextDeleter {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);  // FFmpeg may have replaced the buffer we gave it
    avio_context_free(&io);
  }
};
struct FormatDeleter {
  // With AVFMT_FLAG_CUSTOM_IO set, closing the demuxer leaves its byte source alone, so
  // IoContextDeleter frees that source once.
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecDeleter {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

using IoContextPtr = std::unique_ptr<AVIOContext, IoContextDeleter>;
using FormatPtr = std::unique_ptr<AVFormatContext, FormatDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// --- The file source: reads only the descriptor it was given ----------------------------------

int read_file(void* opaque, std::uint8_t* buffer, int size) noexcept {
  // `opaque` is the File given to avio_alloc_context, so that File has to outlive the context that
  // calls back here.
  const int fd = static_cast<file_io::File*>(opaque)->descriptor();
  for (;;) {
    const ssize_t got = ::read(fd, buffer, static_cast<std::size_t>(size));
    if (got > 0) return static_cast<int>(got);
    // FFmpeg expects the end of the file as AVERROR_EOF, not as a count of 0. A short read is
    // fine, since FFmpeg asks again for the rest.
    if (got == 0) return AVERROR_EOF;
    // A read interrupted by a signal is tried again; other errors go back to FFmpeg as a negated
    // errno.
    if (errno != EINTR) return AVERROR(errno);
  }
}

std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) noexcept {
  const int fd = static_cast<file_io::File*>(opaque)->descriptor();
  // FFmpeg uses this value of `whence` to ask for the size of the source, so the file position
  // must stay where it is.
  if (whence == AVSEEK_SIZE) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : AVERROR(errno);
  }
  // AVSEEK_FORCE is a flag FFmpeg may add to `whence`; lseek would not know it, so it is masked
  // out.
  const off_t position = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return position >= 0 ? static_cast<std::int64_t>(position) : AVERROR(errno);
}

// Demuxers that would open further files or addresses named inside this one are refused.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) noexcept {
  return AVERROR(EPERM);
}

// --- Sample conversion to full-scale float --------------------------------------------------

template <typename Raw, typename Convert>
void append_channels(const AVFrame& frame, bool planar, Convert convert, std::vector<float>& left,
                     std::vector<float>& right) {
  const int channels = frame.ch_layout.nb_channels;
  const std::size_t count = static_cast<std::size_t>(frame.nb_samples);
  const std::size_t first = left.size();
  left.resize(first + count);
  right.resize(first + count);
  // Mono reads channel 0 twice, so both sides are equal. With more than two channels the rest is
  // dropped without mixing: a six-channel frame gives its channels 0 and 1.
  const int second_channel = channels > 1 ? 1 : 0;
  // Planar frames keep one array per channel. Interleaved frames keep a single array, where
  // channel c of frame i sits at i * channels + c: in stereo, frame 3 is at 6 and 7.
  if (planar) {
    const auto* l = reinterpret_cast<const Raw*>(frame.extended_data[0]);
    const auto* r = reinterpret_cast<const Raw*>(frame.extended_data[second_channel]);
    for (std::size_t i = 0; i < count; ++i) {
      left[first + i] = convert(l[i]);
      right[first + i] = convert(r[i]);
    }
  } else {
    const auto* data = reinterpret_cast<const Raw*>(frame.extended_data[0]);
    const std::size_t stride = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < count; ++i) {
      left[first + i] = convert(data[i * stride]);
      right[first + i] = convert(data[i * stride + static_cast<std::size_t>(second_channel)]);
    }
  }
}

// What the packet loop has decoded so far; audio.sample_rate is the track's declared rate, the
// stretches say which rate the frames really have.
struct Decoded {
  StereoAudio<float> audio;
  std::vector<detail::RateStretch> stretches;
};

// Notes the frame's own rate (a frame that states none has the declared one).
std::expected<void, AudioError> note_rate(const AVFrame& frame, Decoded& decoded) {
  const int rate = frame.sample_rate > 0 ? frame.sample_rate : static_cast<int>(decoded.audio.sample_rate);
  if (auto checked = check_rate(rate); !checked) return checked;
  // A new stretch starts only when the rate changes, and its first field is the index of its first
  // frame. 1,000 frames at 44,100 Hz followed by frames at 48,000 Hz give {0, 44100} and {1000,
  // 48000}.
  if (decoded.stretches.empty() || decoded.stretches.back().rate != static_cast<std::uint32_t>(rate)) {
    decoded.stretches.push_back({decoded.audio.left.size(), static_cast<std::uint32_t>(rate)});
  }
  return {};
}

// Appends a decoded frame: channel 0 to left, channel 1 (or 0 again for mono) to right.
std::expected<void, AudioError> append_frame(const AVFrame& frame, Decoded& decoded) {
  // A frame without samples or channels is passed over before its rate is looked at, so it cannot
  // start a stretch or fail the rate check.
  if (frame.nb_samples <= 0 || frame.ch_layout.nb_channels <= 0) return {};
  std::vector<float>& left = decoded.audio.left;
  std::vector<float>& right = decoded.audio.right;
  // Checked before the vectors grow, because the header may state no length or a wrong one.
  // Exactly kMaxAudioFrames (317,520,000) still passes; one more frame is refused.
  if (left.size() + static_cast<std::uint64_t>(frame.nb_samples) > kMaxAudioFrames) return too_long();
  // Has to come before the samples are appended: note_rate takes the present length as the index
  // where this frame starts.
  if (auto noted = note_rate(frame, decoded); !noted) return noted;
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  // The packed form stands for both layouts, so S16 and planar S16 share one case and `planar`
  // alone picks how the samples are read.
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      // Unsigned bytes are centred on 128: 0 becomes -1, 128 becomes 0 and 255 becomes 0.9921875.
      append_channels<std::uint8_t>(
          frame, planar, [](std::uint8_t x) { return static_cast<float>(x) / 128.0f - 1.0f; }, left, right);
      return {};
    case AV_SAMPLE_FMT_S16:
      // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1. A float holds each
      // 16-bit value exactly, so nothing is rounded.
      append_channels<std::int16_t>(
          frame, planar, [](std::int16_t x) { return static_cast<float>(x) * (1.0f / 32768.0f); }, left, right);
      return {};
    case AV_SAMPLE_FMT_S32:
      // A float has 24 significant bits, so large 32-bit values are rounded: 2147483647 becomes
      // exactly 1.0. Samples that carry 24 bits in the upper part keep their value.
      append_channels<std::int32_t>(
          frame, planar, [](std::int32_t x) { return static_cast<float>(x) * (1.0f / 2147483648.0f); }, left, right);
      return {};
    case AV_SAMPLE_FMT_S64:
      // Scaled by 2^63 in double and narrowed to float last.
      append_channels<std::int64_t>(
          frame, planar,
          [](std::int64_t x) { return static_cast<float>(static_cast<double>(x) / 9223372036854775808.0); }, left,
          right);
      return {};
    case AV_SAMPLE_FMT_FLT:
      append_channels<float>(
          frame, planar, [](float x) { return x; }, left, right);
      return {};
    case AV_SAMPLE_FMT_DBL:
      // Narrowed but not clipped: a sample of 1.5 stays 1.5.
      append_channels<double>(
          frame, planar, [](double x) { return static_cast<float>(x); }, left, right);
      return {};
    default:
      return decode_error(fmt::format("decode packet: unsupported sample format {}",
                                      av_get_sample_fmt_name(format) ? av_get_sample_fmt_name(format) : "none"));
  }
}

// --- The decoding steps -----------------------------------------------------------------------

struct OpenedInput {
  IoContextPtr io;
  FormatPtr format;  // declared after io: closed before the source is freed
};

// Finds the container from the content, checks it against the whitelist, and only then opens the
// demuxer and reads the stream parameters. On an early return the owners in `input` release what
// they already hold.
std::expected<OpenedInput, AudioError> open_input(file_io::File& file, const std::filesystem::path& path) {
  OpenedInput input;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
  if (buffer == nullptr) return decode_error("probe: OutOfMemory (cannot allocate the read buffer)");
  // On success the context takes over the buffer, and IoContextDeleter frees it; on failure it is
  // still ours and is freed below. The 0 makes the source read-only, so there is no write
  // callback. `file` must stay open and in place as long as the context lives.
  input.io.reset(avio_alloc_context(buffer, kReadBufferBytes, 0, &file, read_file, nullptr, seek_file));
  if (!input.io) {
    av_free(buffer);
    return decode_error("probe: OutOfMemory (cannot allocate the file source)");
  }

  // The path only lends its extension as a hint; the content decides.
  const std::string url = path.string();
  const AVInputFormat* container = nullptr;
  // Probing reads the start of the file and then rewinds the source, so avformat_open_input below
  // sees the stream from its first byte. The final 0 selects FFmpeg's default limit on how much is
  // probed.
  if (const int ret = av_probe_input_buffer2(input.io.get(), &container, url.c_str(), nullptr, 0, 0); ret < 0) {
    return decode_error(fmt::format("probe: {} ({})", error_kind(ret), error_message(ret)));
  }
  if (av_match_list(container->name, kContainerWhitelist, ',') <= 0) {
    return decode_error(
        fmt::format("probe: Unsupported(\"{}\") (container {} is not accepted)", container->name, container->name));
  }

  AVFormatContext* format = avformat_alloc_context();
  if (format == nullptr) return decode_error("probe: OutOfMemory (cannot allocate the demuxer)");
  // The source and the custom I/O flag have to be set before the open: without `pb`, FFmpeg would
  // open `url` itself.
  format->pb = input.io.get();
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->io_open = refuse_nested_open;
  // The context owns its option strings and frees them, so both lists are handed over as av_strdup
  // copies.
  format->format_whitelist = av_strdup(kContainerWhitelist);
  format->codec_whitelist = av_strdup(decoder_whitelist().c_str());
  // On failure FFmpeg frees the context itself.
  if (const int ret = avformat_open_input(&format, url.c_str(), container, nullptr); ret < 0) {
    return decode_error(fmt::format("probe: {} ({})", error_kind(ret), error_message(ret)));
  }
  // Ownership starts only now. Had the unique_ptr held the context during the open, a failed open
  // would have led to a second free.
  input.format.reset(format);
  // Some containers do not state the codec parameters in their header, so FFmpeg reads ahead to
  // find them. It buffers the packets it reads, and av_read_frame still returns them later.
  if (const int ret = avformat_find_stream_info(format, nullptr); ret < 0) {
    return decode_error(fmt::format("probe: {} ({})", error_kind(ret), error_message(ret)));
  }
  return input;
}

// The first audio track, in container order, whose codec is known at all.
const AVStream* first_known_audio_track(const AVFormatContext& format) {
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream* stream = format.streams[i];
    // The codec need not be one we decode: such a track is still chosen, and open_decoder then
    // fails on it instead of a later track being tried.
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && stream->codecpar->codec_id != AV_CODEC_ID_NONE) {
      return stream;
    }
  }
  return nullptr;
}

std::expected<CodecPtr, AudioError> open_decoder(const AVStream& stream) {
  const AVCodecID id = stream.codecpar->codec_id;
  // The list is asked first, so a codec outside it is refused even when this FFmpeg build has a
  // decoder for it.
  const AVCodec* codec = is_decodable(id) ? avcodec_find_decoder(id) : nullptr;
  if (codec == nullptr) {
    return decode_error(fmt::format("create decoder: no decoder registered for codec {}", avcodec_get_name(id)));
  }
  CodecPtr context(avcodec_alloc_context3(codec));
  if (!context) return decode_error("create decoder: cannot allocate the decoder");
  // Carries over what the container knows about the track, including the codec's setup data, which
  // codecs such as AAC in MP4 need before the first packet.
  if (const int ret = avcodec_parameters_to_context(context.get(), stream.codecpar); ret < 0) {
    return decode_error("create decoder: " + error_message(ret));
  }
  // Gives the decoder the unit of the packet time stamps, which it needs when it drops samples at
  // the start or end and adjusts the times.
  context->pkt_timebase = stream.time_base;
  context->thread_count = 1;
  if (const int ret = avcodec_open2(context.get(), codec, nullptr); ret < 0) {
    return decode_error("create decoder: " + error_message(ret));
  }
  return context;
}

// Frames the track's header declares; 0 when unknown.
std::uint64_t header_frames(const AVStream& stream, int sample_rate) {
  if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0) return 0;
  // Converts from ticks of the track's time base to frames: 3,000 ticks of 1/1000 s at 48,000 Hz
  // are 144,000 frames.
  const std::int64_t frames = av_rescale_q(stream.duration, stream.time_base, AVRational{1, sample_rate});
  return frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
}

// The declared length, when the container states it rather than guessing it from the bit rate.
std::uint64_t declared_frames(const AVFormatContext& format, const AVStream& stream, int sample_rate) {
  // A length guessed from the bit rate can be far off and could refuse a song of normal length.
  // The 0 lets it through, and append_frame still holds the limit while decoding.
  if (format.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return 0;
  return header_frames(stream, sample_rate);
}

// Frames to reserve: the header's length, but never more than the limit or a generous multiple
// of the file's size (headers can lie).
std::size_t expected_frames(const AVStream& stream, int sample_rate, std::int64_t file_bytes) {
  // Allows 16 frames per byte: a file of 1,000,000 bytes reserves at most 16,000,000 frames,
  // whatever its header claims. The result is only a reservation, so audio that turns out longer
  // still fits by growing the vectors.
  const std::uint64_t bound = std::min<std::uint64_t>(kMaxAudioFrames, static_cast<std::uint64_t>(file_bytes) * 16);
  return static_cast<std::size_t>(std::min(header_frames(stream, sample_rate), bound));
}

// MP4/M4A tracks end with the encoder's padding up to a whole codec frame; the track's
// duration says where the audio really ends.
void trim_encoder_padding(const AVFormatContext& format, const AVStream& track, StereoAudio<float>& audio) {
  if (av_match_list(format.iformat->name, "mov", ',') <= 0) return;
  if (track.duration == AV_NOPTS_VALUE || track.duration <= 0) return;
  const std::int64_t frames =
      av_rescale_q(track.duration, track.time_base, AVRational{1, static_cast<int>(audio.sample_rate)});
  // Only ever shortens: with a duration of 100,000 frames, 100,352 decoded frames are cut to
  // 100,000, while 99,000 stay as they are. Both channels are cut alike and remain equally long.
  if (frames > 0 && static_cast<std::uint64_t>(frames) < audio.left.size()) {
    audio.left.resize(static_cast<std::size_t>(frames));
    audio.right.resize(static_cast<std::size_t>(frames));
  }
}

// Takes every frame the decoder has ready; a frame it rejects as malformed is skipped.
std::expected<void, AudioError> receive_frames(AVCodecContext& decoder, AVFrame& frame, Decoded& decoded) {
  for (;;) {
    const int ret = avcodec_receive_frame(&decoder, &frame);
    // Both are normal ends: EAGAIN means the decoder wants another packet, EOF that it has been
    // drained.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return {};
    if (ret == AVERROR_INVALIDDATA) {
      log::warn(kLogTarget, "ffmpeg decode error (skipping packet): " + error_message(ret));
      continue;
    }
    if (ret < 0) return decode_error("decode packet: " + error_message(ret));
    auto appended = append_frame(frame, decoded);
    // Released before the result is looked at, so the frame's buffers are given back on the error
    // path too.
    av_frame_unref(&frame);
    if (!appended) return appended;
  }
}

std::expected<StereoAudio<float>, AudioError> decode_opened(file_io::File& file, const std::filesystem::path& path,
                                                            std::int64_t file_bytes) {
  auto input = open_input(file, path);
  if (!input) return std::unexpected(std::move(input.error()));
  AVFormatContext& format = *input->format;

  const AVStream* track = first_known_audio_track(format);
  if (track == nullptr) return decode_error("no decodable audio track");
  auto decoder = open_decoder(*track);
  if (!decoder) return std::unexpected(std::move(decoder.error()));
  const int sample_rate = track->codecpar->sample_rate;
  // Tested apart from check_rate so that a track without a rate gets a message of its own instead
  // of "below the minimum".
  if (sample_rate <= 0) return decode_error("missing or zero sample rate");
  if (auto checked = check_rate(sample_rate); !checked) return std::unexpected(std::move(checked.error()));
  // Tells the demuxer to drop the packets of other tracks, such as cover art or video. The loop
  // below still compares the stream index of what it gets.
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    if (format.streams[i] != track) format.streams[i]->discard = AVDISCARD_ALL;
  }

  // Refuses a song that is too long by its header, before memory is reserved or a packet decoded.
  // An unknown length counts as 0 and passes.
  if (declared_frames(format, *track, sample_rate) > kMaxAudioFrames) return too_long();

  Decoded decoded;
  StereoAudio<float>& audio = decoded.audio;
  audio.sample_rate = static_cast<std::uint32_t>(sample_rate);
  const std::size_t reserve = expected_frames(*track, sample_rate, file_bytes);
  audio.left.reserve(reserve);
  audio.right.reserve(reserve);

  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return decode_error("decode packet: cannot allocate packet buffers");
  for (;;) {
    const int read = av_read_frame(&format, packet.get());
    if (read == AVERROR_EOF) break;
    if (read == AVERROR(EAGAIN)) continue;
    if (read < 0) return decode_error("next packet: " + error_message(read));
    if (packet->stream_index != track->index) {
      // The packet object is used again for the next read, so its data has to be released on this
      // path as well.
      av_packet_unref(packet.get());
      continue;
    }
    int sent = avcodec_send_packet(decoder->get(), packet.get());
    if (sent == AVERROR(EAGAIN)) {  // the decoder is full: take its frames, then send again
      if (auto received = receive_frames(**decoder, *frame, decoded); !received) {
        return std::unexpected(std::move(received.error()));
      }
      // receive_frames has just emptied the decoder, so by FFmpeg's send and receive contract this
      // second send is not turned away as full.
      sent = avcodec_send_packet(decoder->get(), packet.get());
    }
    // The decoder keeps its own reference to what it accepted, so ours can go whatever `sent`
    // says.
    av_packet_unref(packet.get());
    // One damaged packet costs its own audio, not the song. Frames the decoder already holds are
    // fetched after a later packet or by the final drain.
    if (sent == AVERROR_INVALIDDATA) {
      log::warn(kLogTarget, "ffmpeg decode error (skipping packet): " + error_message(sent));
      continue;
    }
    if (sent < 0) return decode_error("decode packet: " + error_message(sent));
    if (auto received = receive_frames(**decoder, *frame, decoded); !received) {
      return std::unexpected(std::move(received.error()));
    }
  }
  // Drain what the decoder still holds (decoders with delay keep frames until told the end came).
  if (const int sent = avcodec_send_packet(decoder->get(), nullptr); sent < 0 && sent != AVERROR_EOF) {
    return decode_error("decode packet: " + error_message(sent));
  }
  if (auto received = receive_frames(**decoder, *frame, decoded); !received) {
    return std::unexpected(std::move(received.error()));
  }

  // Comes before the trimming, which counts frames at audio.sample_rate and so needs the stretches
  // dealt with first.
  if (auto joined = detail::join_rate_stretches(audio, decoded.stretches); !joined) {
    return std::unexpected(std::move(joined.error()));
  }
  trim_encoder_padding(format, *track, audio);
  // Tested last, so it also catches a track whose packets were all skipped. A successful result
  // therefore has at least one frame.
  if (audio.left.empty()) return decode_error("decoded zero frames");
  // `audio` is a reference into `decoded`, so a plain return would copy both channels; the move
  // hands over their buffers.
  return std::move(audio);
}

}  // namespace

std::expected<StereoAudio<float>, AudioError> decode_audio_file(const std::filesystem::path& path) {
  auto file = file_io::File::open_regular(path);
  if (!file) return std::unexpected(AudioError::io(file.error()));
  struct stat info {};
  // Asks the open descriptor, not the path, so the size belongs to the file being read even if the
  // path is replaced meanwhile.
  if (::fstat(file->descriptor(), &info) != 0) {
    return std::unexpected(AudioError::io(std::error_code(errno, std::system_category())));
  }

  silence_library_log();
  // `file` lives in this function, outside the lambda, so it outlasts the FFmpeg objects of
  // decode_opened that read through it.
  return detail::run_decoder_guarded(
      [&]() -> std::expected<StereoAudio<float>, AudioError> { return decode_opened(*file, path, info.st_size); });
}

namespace detail {

// Each float converts to double exactly. The copy is large, 16 bytes per stereo frame or about 5
// GB at kMaxAudioFrames, so running out of memory is answered as an error instead of an exception.
std::expected<StereoAudio<double>, AudioError> widen(const StereoAudio<float>& audio) {
  try {
    return StereoAudio<double>{
        {audio.left.begin(), audio.left.end()}, {audio.right.begin(), audio.right.end()}, audio.sample_rate};
  } catch (const std::bad_alloc&) {
    return decode_error(fmt::format("out of memory widening {} frames", audio.left.size()));
  }
}

}  // namespace detail

std::expected<StereoAudio<double>, std::string> load_audio_f64(const std::filesystem::path& path) {
  auto decoded = decode_audio_file(path);
  if (!decoded) return std::unexpected(decoded.error().display_text());
  // The float audio stays alive until this function returns, so at the peak both copies are in
  // memory: 8 plus 16 bytes per frame.
  auto widened = detail::widen(*decoded);
  if (!widened) return std::unexpected(widened.error().display_text());
  return std::move(*widened);
}

}  // namespace kivo::core
