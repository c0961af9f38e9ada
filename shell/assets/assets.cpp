/*
 * Maps a local path to a stored asset key and turns stored bytes back into plain text with brotli.
 * resolve sees the table only through the has_asset callback and tries fixed candidate keys in
 * order; decompress streams the input through a 16 KiB buffer into a growing string; content_type
 * picks the media type from the key's extension.
 */
#include "shell/assets/assets.h"

#include <brotli/decode.h>

#include <memory>

#include "shell/url/encoding.h"

namespace shell::assets {
namespace {

// Lets unique_ptr free the decoder on every return path of decompress.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> resolve(const HasAsset& has_asset, std::string_view path) {
  if (path.ends_with('/')) {
    path.remove_suffix(1);
  }
  // The same percent-decoding as the URL Standard's, which leaves a "%"
  // without two hex digits after it as it is.
  std::string decoded = url::detail::percent_decode(path);
  if (decoded.starts_with('/')) {
    decoded.erase(0, 1);
  }
  if (decoded.empty()) {
    decoded = "index.html";
  }
  const std::string key = "/" + decoded;
  // For path "docs/" the candidates are "/docs", "/docs.html", "/docs/index.html" and then
  // "/index.html", so an unknown path falls back to the root page whenever the table has one.
  for (std::string candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (has_asset(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

Result<std::string> decompress(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) {
    return Error{"brotli: cannot create a decoder"};
  }
  std::string out;
  const std::uint8_t* next_in = stored.data();
  std::size_t available_in = stored.size();
  std::uint8_t buffer[16384];
  for (;;) {
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof buffer;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                                     &available_out, &next_out, nullptr);
    // Whatever the decoder wrote this round is appended before the result is checked, so output
    // produced in the same call as success is kept.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) {
          return Error{"brotli: bytes after the end of the stream"};
        }
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The buffer filled up; the loop runs again with a fresh buffer while next_in keeps the
        // input position.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The whole input was given at once, so needing more means the stream stopped short.
        return Error{"brotli: the stream is truncated"};
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return Error{std::string("brotli: ") +
                     BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))};
    }
  }
}

std::string_view content_type(std::string_view key) {
  // Only ".html" is recognized; every other key is served as application/octet-stream.
  if (key.ends_with(".html")) {
    return "text/html";
  }
  return "application/octet-stream";
}

}  // namespace shell::assets
