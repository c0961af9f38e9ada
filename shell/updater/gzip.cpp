#include "shell/updater/gzip.h"

#include <algorithm>
#include <limits>
#include <string>

namespace shell::updater {
namespace {

// zlib's window bits for a gzip wrapper only (no zlib or raw stream).
constexpr int GZIP_WINDOW_BITS = 16 + MAX_WBITS;

Error gzip_error(const std::string& what) {
  return Error{"the package's gzip data " + what};
}

}  // namespace

GzipMember::GzipMember(std::span<const std::uint8_t> compressed) : rest_(compressed) {
  initialised_ = ::inflateInit2(&stream_, GZIP_WINDOW_BITS) == Z_OK;
}

GzipMember::~GzipMember() {
  if (initialised_) ::inflateEnd(&stream_);
}

Result<std::size_t> GzipMember::read(std::span<std::uint8_t> out) {
  if (!initialised_) return gzip_error("cannot be read: out of memory");
  if (ended_) return std::size_t{0};
  constexpr std::size_t MOST = std::numeric_limits<uInt>::max();
  stream_.next_out = out.data();
  stream_.avail_out = static_cast<uInt>(std::min(out.size(), MOST));
  const uInt room = stream_.avail_out;
  // zlib may take in input without giving out anything (a block header, the
  // gzip header), so it goes on until some output is there or the member ends.
  while (stream_.avail_out == room) {
    if (stream_.avail_in == 0 && !rest_.empty()) {
      const std::size_t take = std::min(rest_.size(), MOST);
      stream_.next_in = const_cast<Bytef*>(rest_.data());  // zlib does not write to its input
      stream_.avail_in = static_cast<uInt>(take);
      rest_ = rest_.subspan(take);
    }
    const int status = ::inflate(&stream_, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      // The trailer's CRC-32 and length have been checked by now.
      ended_ = true;
      if (stream_.avail_in != 0 || !rest_.empty()) return gzip_error("is followed by more data");
      break;
    }
    if (status == Z_BUF_ERROR && stream_.avail_in == 0 && rest_.empty()) return gzip_error("ends early");
    if (status != Z_OK) {
      return gzip_error(std::string("is damaged: ") +
                        (stream_.msg != nullptr ? stream_.msg : "unknown error"));
    }
  }
  return static_cast<std::size_t>(room - stream_.avail_out);
}

Result<void> GzipMember::finish(std::span<std::uint8_t> scratch) {
  while (TRY(read(scratch)) != 0) {
  }
  return success();
}

}  // namespace shell::updater
