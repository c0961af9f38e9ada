#include "shell/updater/unpack.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "shell/common/split.h"
#include "shell/updater/gzip.h"

namespace shell::updater {
namespace {

struct ReadDeleter {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriteDeleter {
  void operator()(archive* handle) const { archive_write_free(handle); }
};

Error unpack_error(std::string_view what) {
  return Error{"unpacking the update: " + std::string(what)};
}

std::string archive_message(archive* handle) {
  const char* text = archive_error_string(handle);
  return text ? text : "unknown error";
}

// The components of a relative tar path: empty ones and "." are dropped,
// except a leading ".", which counts as the first component (so that in
// "./app/file" the "." is what gets dropped). Nothing for an absolute path
// or one with a ".." component.
std::optional<std::vector<std::string_view>> entry_components(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string_view> components;
  for (std::string_view part : split(path, '/')) {
    if (part == "..") return std::nullopt;
    if (!part.empty() && (part != "." || components.empty())) components.push_back(part);
  }
  return components;
}

// The entry's path below the unpack folder with its first component
// dropped: nothing when it is refused, an empty path for the top-level
// folder itself. The first component is checked against `top`, the
// archive's one top-level folder, which the first entry names.
std::optional<std::filesystem::path> relative_target(std::string_view path, std::optional<std::string>& top) {
  std::optional<std::vector<std::string_view>> components = entry_components(path);
  if (!components || components->empty()) return std::nullopt;
  if (!top) top = std::string(components->front());
  if (components->front() != *top) return std::nullopt;
  std::filesystem::path result;
  for (std::size_t i = 1; i < components->size(); ++i) result /= (*components)[i];
  return result;
}

// Only what a bundle is made of: regular files (hard links among them),
// folders and symbolic links. A device node, FIFO or socket has no place in
// it and could be a trap for whatever reads the bundle.
bool is_allowed_type(archive_entry* entry) {
  if (archive_entry_hardlink(entry) != nullptr) return true;
  auto type = archive_entry_filetype(entry);
  return type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK;
}

// A symbolic link at `link` (relative to the unpack folder) may point only
// inside that folder. Its target must be relative, and its ".." components
// must all come first and climb no higher than the folder: a ".." after
// other components could climb out through another link of the archive.
bool link_stays_inside(const std::filesystem::path& link, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  long depth = 0;
  for (auto it = link.begin(); it != link.end(); ++it) ++depth;
  --depth;  // the link's own name
  bool climbing = true;
  for (std::string_view part : split(target, '/')) {
    if (part == "..") {
      if (!climbing || --depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      climbing = false;
    }
  }
  return true;
}

// The tar data that libarchive reads: the package's gzip member,
// decompressed and checked here rather than by libarchive's own gzip
// reader, which takes a damaged trailer, trailing data and a second member
// without a word.
struct TarSource {
  explicit TarSource(std::span<const std::uint8_t> package) : gzip(package) {}
  GzipMember gzip;
  std::array<std::uint8_t, std::size_t{64} * 1024> buffer{};
};

la_ssize_t read_tar(archive* handle, void* data, const void** block) {
  auto* source = static_cast<TarSource*>(data);
  Result<std::size_t> got = source->gzip.read(source->buffer);
  if (got.is_error()) {
    archive_set_error(handle, EINVAL, "%s", got.error().description.c_str());
    return -1;
  }
  *block = source->buffer.data();
  return static_cast<la_ssize_t>(got.value());
}

}  // namespace

Result<void> unpack_package(std::span<const std::uint8_t> package, const std::filesystem::path& into,
                            Modes modes) {
  std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
  auto source = std::make_unique<TarSource>(package);
  if (!reader || !writer) return unpack_error("out of memory");
  archive_read_support_format_tar(reader.get());
  // Ownership is not restored and set-user-id bits are dropped; modes are
  // kept as far as the umask allows, so executables stay executable, or
  // exactly, where the entries' set-id and sticky bits are cleared below.
  int options = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS;
  if (modes == Modes::FromPackage) options |= ARCHIVE_EXTRACT_PERM;
  archive_write_disk_set_options(writer.get(), options);
  if (archive_read_open(reader.get(), source.get(), nullptr, read_tar, nullptr) != ARCHIVE_OK) {
    return unpack_error(archive_message(reader.get()));
  }

  std::optional<std::string> top;
  while (true) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return unpack_error(archive_message(reader.get()));

    const char* raw_path = archive_entry_pathname(entry);
    std::string path = raw_path ? raw_path : "";
    std::optional<std::filesystem::path> target = relative_target(path, top);
    if (!target) {
      return unpack_error("the entry \"" + path + "\" lies outside the package's top-level folder");
    }
    if (!is_allowed_type(entry)) {
      return unpack_error("the entry \"" + path + "\" is neither a file, a folder nor a symbolic link");
    }
    if (target->empty()) {
      // The top-level folder itself; anything else in its place is an
      // entry outside it.
      if (archive_entry_filetype(entry) != AE_IFDIR || archive_entry_hardlink(entry) != nullptr) {
        return unpack_error("the entry \"" + path + "\" lies outside the package's top-level folder");
      }
      continue;
    }

    if (const char* hardlink = archive_entry_hardlink(entry)) {
      std::optional<std::filesystem::path> link_target = relative_target(hardlink, top);
      if (!link_target || link_target->empty()) {
        return unpack_error("the hard link \"" + path + "\" points outside the bundle");
      }
      // A hard link to a symbolic link is a second symbolic link, whose
      // target counts from the hard link's folder: a link that stays inside
      // where it is may climb out from a place nearer the top.
      const std::filesystem::path linked = into / *link_target;
      std::error_code error;
      if (std::filesystem::is_symlink(std::filesystem::symlink_status(linked, error))) {
        std::filesystem::path text = std::filesystem::read_symlink(linked, error);
        if (error || !link_stays_inside(*target, text.native())) {
          return unpack_error("the hard link \"" + path + "\" makes a link that points outside the bundle");
        }
      }
      archive_entry_copy_hardlink(entry, linked.c_str());
    }
    if (archive_entry_filetype(entry) == AE_IFLNK) {
      const char* symlink = archive_entry_symlink(entry);
      if (!symlink || !link_stays_inside(*target, symlink)) {
        return unpack_error("the link \"" + path + "\" points outside the bundle");
      }
    }

    // Every result of the writing side short of ARCHIVE_OK fails the
    // unpacking: libarchive reports a failed write() (a full disk, an I/O
    // error) as a mere warning and goes on, leaving a file of the right
    // size with holes where the data is missing.
    std::filesystem::path written = into / *target;
    archive_entry_copy_pathname(entry, written.c_str());
    if (modes == Modes::FromPackage) archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return unpack_error(archive_message(writer.get()));
    }
    bool has_data = archive_entry_size(entry) > 0;
    if (has_data) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      while ((status = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
          return unpack_error(archive_message(writer.get()));
        }
      }
      if (status != ARCHIVE_EOF) return unpack_error(archive_message(reader.get()));
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return unpack_error(archive_message(writer.get()));
    }
  }
  // The archive's end says nothing of the gzip member's: its trailer, and
  // that nothing follows it, are checked all the same.
  if (Result<void> rest = source->gzip.finish(source->buffer); rest.is_error()) {
    return unpack_error(rest.error().description);
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return unpack_error(archive_message(writer.get()));
  return success();
}

}  // namespace shell::updater
