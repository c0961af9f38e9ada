#include "shell/app/downloads.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "shell/common/ignored_error.h"

namespace shell {
namespace {

// Keys of the data kept on the GTK objects.
constexpr char HANDLED_KEY[] = "shell-downloads-handled";
constexpr char GATE_KEY[] = "shell-download-gate";
constexpr char STATE_KEY[] = "shell-download-state";

// Room for the longest numbered form and the temporary file's decoration
// within the 255 bytes that Linux file systems allow for a name.
constexpr std::size_t MAX_NAME_BYTES = 200;
// Past this many numbered forms the folder is not worth searching further.
constexpr unsigned MAX_NUMBER = 10000;
constexpr char TEMP_SUFFIX[] = ".part";

// What one download has been given: its temporary file and the name it is
// to take; empty until its destination has been decided.
struct DownloadState {
  std::filesystem::path temp;
  std::filesystem::path folder;
  std::string name;
  bool failed = false;
};

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The extension of `name`, with its dot: from the last dot that is not the
// first character; empty when there is none.
std::size_t extension_start(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

DownloadState* state_of(WebKitDownload* download) {
  return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), STATE_KEY));
}

void remove_file(const std::filesystem::path& file) {
  if (!file.empty()) ::unlink(file.c_str());
}

gboolean decide_destination_cb(WebKitDownload* download, const char* suggested, gpointer /*data*/) {
  DownloadState* state = state_of(download);
  state->folder = download_folder();
  state->name = download_file_name(suggested ? suggested : "");
  // A file of our own, made here with a name no one else has, is the only
  // thing the web view may write to: the final name is taken when the bytes
  // are complete, and WebKit's removal of a failed download's destination
  // can then only ever remove this file.
  std::string pattern = (state->folder / ("." + state->name + ".XXXXXX" + TEMP_SUFFIX)).string();
  int fd = ::mkstemps(pattern.data(), static_cast<int>(sizeof(TEMP_SUFFIX) - 1));
  if (fd < 0) {
    webkit_download_cancel(download);
    return TRUE;
  }
  ::close(fd);
  state->temp = pattern;
  g_autofree char* uri = g_filename_to_uri(pattern.c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  return TRUE;
}

void failed_cb(WebKitDownload* download, GError* /*error*/, gpointer /*data*/) {
  state_of(download)->failed = true;
}

// Whether the engine's "finished" is true of `download`: the bytes that
// arrived are checked against a declared length, rather than trusting every
// network layer to fail a body that the server ends early but properly. A
// chunked body that ends before its last chunk is reported finished, and
// nothing tells it apart from a whole one: it declares no length, and the
// engine says nothing of the missing chunk.
bool is_whole(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (!response) return true;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* encoding = headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  return arrived_whole(webkit_uri_response_get_content_length(response),
                       webkit_download_get_received_data_length(download), encoding ? encoding : "");
}

void finished_cb(WebKitDownload* download, gpointer /*data*/) {
  DownloadState* state = state_of(download);
  if (state->temp.empty()) return;
  if (state->failed || !is_whole(download)) {
    remove_file(state->temp);
  } else {
    // A download that cannot be put in place is lost, and its temporary
    // file is gone with it; there is no one to tell but standard error.
    ignore_error("saving a download", move_into_place(state->temp, state->folder, state->name));
  }
  state->temp.clear();
}

void download_started_cb(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer /*data*/) {
  g_object_set_data_full(G_OBJECT(download), STATE_KEY, new DownloadState,
                         [](gpointer state) { delete static_cast<DownloadState*>(state); });
  WebKitWebView* web_view = webkit_download_get_web_view(download);
  const auto* gate =
      web_view ? static_cast<const DownloadGate*>(g_object_get_data(G_OBJECT(web_view), GATE_KEY)) : nullptr;
  if (gate && *gate && !(*gate)(download)) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination_cb), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(failed_cb), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(finished_cb), nullptr);
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  std::size_t slash = suggested.rfind('/');
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    name += c;
  }
  // A leading dot would hide the file, and "." and ".." are no file names.
  name.erase(0, std::min(name.find_first_not_of('.'), name.size()));
  if (name.size() > MAX_NAME_BYTES) {
    std::string_view whole = name;
    std::size_t dot = extension_start(whole);
    std::string_view extension = whole.substr(dot);
    if (extension.size() > MAX_NAME_BYTES / 4) extension = {};
    std::string cut(cut_utf8(whole.substr(0, dot), MAX_NAME_BYTES - extension.size()));
    cut += extension;
    name = std::move(cut);
  }
  if (name.empty()) return "download";
  return name;
}

bool arrived_whole(std::uint64_t declared, std::uint64_t received, std::string_view content_encoding) {
  // A declared length counts the bytes as sent; what arrives has been
  // decoded by the network layer when the body was compressed.
  bool decoded =
      !content_encoding.empty() && g_ascii_strcasecmp(std::string(content_encoding).c_str(), "identity") != 0;
  return declared == 0 || decoded || received >= declared;
}

std::string numbered_file_name(std::string_view name, unsigned number) {
  if (number == 0) return std::string(name);
  std::size_t dot = extension_start(name);
  std::string numbered(name.substr(0, dot));
  numbered += " (" + std::to_string(number) + ")";
  numbered += name.substr(dot);
  return numbered;
}

std::filesystem::path download_folder() {
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (configured && *configured && g_mkdir_with_parents(configured, 0755) == 0) return configured;
  return g_get_home_dir();
}

Result<std::filesystem::path> move_into_place(const std::filesystem::path& temp,
                                              const std::filesystem::path& folder, std::string_view name) {
  for (unsigned number = 0; number < MAX_NUMBER; ++number) {
    std::filesystem::path target = folder / numbered_file_name(name, number);
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
      // A file system that cannot rename without replacing: a hard link
      // fails just the same when the name is taken.
      if (::link(temp.c_str(), target.c_str()) == 0) {
        remove_file(temp);
        return target;
      }
      error = errno;
    }
    if (error == EEXIST) continue;
    remove_file(temp);
    return Error::from_errno("cannot save the download as " + target.string(), error);
  }
  remove_file(temp);
  return Error{"every numbered name of " + std::string(name) + " is taken"};
}

void handle_downloads(WebKitWebContext* context) {
  if (g_object_get_data(G_OBJECT(context), HANDLED_KEY)) return;
  g_object_set_data(G_OBJECT(context), HANDLED_KEY, GINT_TO_POINTER(1));
  g_signal_connect(context, "download-started", G_CALLBACK(download_started_cb), nullptr);
}

void set_download_gate(WebKitWebView* web_view, DownloadGate gate) {
  g_object_set_data_full(G_OBJECT(web_view), GATE_KEY, new DownloadGate(std::move(gate)),
                         [](gpointer gate) { delete static_cast<DownloadGate*>(gate); });
}

}  // namespace shell
