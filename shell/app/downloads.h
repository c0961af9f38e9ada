// Downloads of the web views: where they go, under which name, and how the
// bytes get there without ever replacing, truncating or deleting a file
// that is already on disk.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "shell/common/result.h"

namespace shell {

// The name a download is saved under: the last path component of the name
// the server or the page suggested, without NUL, control characters or
// leading dots, and short enough for a numbered form and the temporary
// file's decoration to fit a file name; "download" when nothing is left.
std::string download_file_name(std::string_view suggested);

// `name` itself for 0, otherwise "stem (n).ext" ("notes (2).txt",
// "README (1)").
std::string numbered_file_name(std::string_view name, unsigned number);

// The user's download folder, made when it is configured but missing;
// the home folder when there is none.
std::filesystem::path download_folder();

// Moves the finished temporary file `temp` into `folder` under `name`, or
// under the first numbered form of it that is free, never replacing a file.
// Gives the path it took. On failure the temporary file is removed.
Result<std::filesystem::path> move_into_place(const std::filesystem::path& temp,
                                              const std::filesystem::path& folder, std::string_view name);

// Whether a transfer that the engine reports finished is whole, by what its
// response declared: `declared` bytes (0 when no length was declared) with
// `content_encoding` (empty when none), of which `received` arrived.
bool arrived_whole(std::uint64_t declared, std::uint64_t received, std::string_view content_encoding);

// Whether a download that the web view has started may go ahead; asked
// once per download, on the main thread.
using DownloadGate = std::function<bool(WebKitDownload*)>;

// Takes over the downloads of `context` (once, however often it is called):
// each is asked of the gate of its web view, then written to a temporary
// file in the download folder that becomes the chosen name only when it is
// complete. A failed or cancelled download leaves nothing behind.
void handle_downloads(WebKitWebContext* context);

// The gate for the downloads of `web_view`; a web view without one lets
// every download go ahead.
void set_download_gate(WebKitWebView* web_view, DownloadGate gate);

}  // namespace shell
