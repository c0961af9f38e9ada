// Reading the one gzip member of an update package from memory, with every
// byte of it checked.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "shell/common/result.h"

namespace shell::updater {

// Decompresses `compressed`, which must be exactly one gzip member, piece by
// piece into a buffer of the caller's, so that no decompressed copy of the
// whole is ever held. Damaged data is an error: a deflate stream that does
// not decode, a CRC-32 or length in the member's trailer that does not match
// what was decompressed, data that ends before the trailer, and anything at
// all after the trailer (a second member among it).
class GzipMember {
 public:
  explicit GzipMember(std::span<const std::uint8_t> compressed);
  ~GzipMember();
  GzipMember(const GzipMember&) = delete;
  GzipMember& operator=(const GzipMember&) = delete;

  // Fills the start of `out` with the next decompressed bytes and returns
  // how many; 0 once the member has ended and its trailer has been checked.
  // `out` must not be empty.
  Result<std::size_t> read(std::span<std::uint8_t> out);

  // Reads what is left of the member without keeping it, so that its
  // trailer is checked although the reader needed no more.
  Result<void> finish(std::span<std::uint8_t> scratch);

 private:
  z_stream stream_{};
  // Input not yet handed to zlib, whose counts are 32 bits wide.
  std::span<const std::uint8_t> rest_;
  bool initialised_ = false;
  bool ended_ = false;
};

}  // namespace shell::updater
