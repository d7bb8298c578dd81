// Serves kivo://localhost/: the page's files from memory and, under /asset/, files of the
// asset scope from disk.
#include <gio/gio.h>

#include <cstring>
#include <string>

#include "callback_guard.hpp"
#include "kivo/shell/asset_scope.hpp"
#include "kivo/shell/navigation.hpp"
#include "shell_state.hpp"

namespace kivo::shell {
namespace {

// The caller keeps its own reference to `stream` and drops it afterwards; the response holds
// another. A `length` of -1 means that the size is unknown.
void respond(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, int status, const char* reason,
             std::string_view content_type) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  // A string_view need not end in a null byte, hence the temporary string.
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void respond_text(WebKitURISchemeRequest* request, int status, const char* reason) {
  // The stream owns the duplicated text and frees it with g_free; the body is the same text as the
  // status reason.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(g_strdup(reason), static_cast<gssize>(std::strlen(reason)), g_free);
  respond(request, stream, static_cast<gint64>(std::strlen(reason)), status, reason, "text/plain; charset=utf-8");
  g_object_unref(stream);
}

void respond_bytes(WebKitURISchemeRequest* request, std::string bytes, std::string_view content_type) {
  const auto size = static_cast<gint64>(bytes.size());
  // WebKit may read the stream after this function has returned, so the string moves to the heap
  // and is deleted with the last reference to the bytes. `size` is taken before the move empties
  // it.
  auto* copy = new std::string(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(
      copy->data(), copy->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  respond(request, stream, size, 200, "OK", content_type);
  g_object_unref(stream);
}

// Judges the address that the view shows, not the one requested. A request without a view, or a
// view without an address, counts as foreign.
bool from_own_page(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* uri = view == nullptr ? nullptr : webkit_web_view_get_uri(view);
  return uri != nullptr && is_page_address(uri);
}

void serve_asset(WebKitURISchemeRequest* request, ShellState& shell, std::string_view encoded) {
  // Tested before the path is resolved, so a foreign page gets 403 whether or not the file exists.
  if (!from_own_page(request)) return respond_text(request, 403, "Forbidden");
  const auto lookup = resolve_asset(encoded, shell.context.asset_scope);
  if (lookup.status == AssetStatus::NotFound) return respond_text(request, 404, "Not Found");
  if (lookup.status != AssetStatus::Serve) return respond_text(request, 403, "Forbidden");

  GFile* file = g_file_new_for_path(lookup.file.c_str());
  GError* error = nullptr;
  GFileInputStream* stream = g_file_read(file, nullptr, &error);
  // The size is read from the opened stream, so it belongs to the file being sent even if the path
  // has been replaced since.
  GFileInfo* info = stream == nullptr
                        ? nullptr
                        : g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr);
  g_object_unref(file);
  if (stream == nullptr) {
    g_clear_error(&error);
    // The file can vanish or be unreadable although the lookup accepted it.
    return respond_text(request, 404, "Not Found");
  }
  const gint64 size = info == nullptr ? -1 : g_file_info_get_size(info);
  if (info != nullptr) g_object_unref(info);
  respond(request, G_INPUT_STREAM(stream), size, 200, "OK", content_type_for(lookup.file.filename().string()));
  g_object_unref(stream);
}

void serve_page_file(WebKitURISchemeRequest* request, ShellState& shell, std::string_view path) {
  // `page_path` returns at least "/", so dropping the first character is in range; the names in
  // `page_files` have no leading slash.
  std::string name(path.substr(1));
  // A request for the bare origin gets the start page, and its content type follows from that
  // name.
  if (name.empty()) name = shell.context.start_page;
  const PageFile* file = find_page_file(shell.context.page_files, name);
  if (file == nullptr) return respond_text(request, 404, "Not Found");
  // Unpacked anew for each request; only the compressed form stays in memory.
  auto bytes = brotli_decompress(file->compressed);
  if (!bytes) return respond_text(request, 500, "Internal Server Error");
  respond_bytes(request, std::move(*bytes), content_type_for(name));
}

void serve(WebKitURISchemeRequest* request, ShellState& shell) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto path = page_path(uri == nullptr ? "" : uri);
  if (!path) return respond_text(request, 404, "Not Found");
  // The prefix's last character stays: with "/asset/" as the prefix, "/asset/a.wav" is passed on
  // as "/a.wav".
  if (path->starts_with(kAssetPrefix)) return serve_asset(request, shell, path->substr(kAssetPrefix.size() - 1));
  serve_page_file(request, shell, *path);
}

}  // namespace

// Every request is finished exactly once: nothing throws once a response is handed over.
void handle_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  try {
    serve(request, *static_cast<ShellState*>(data));
  } catch (...) {
    log_stopped_exception("page scheme", std::current_exception());
    // Sending the error page can throw as well, so it has a guard of its own.
    guard_callback("page scheme", [&] { respond_text(request, 500, "Internal Server Error"); });
  }
}

}  // namespace kivo::shell
