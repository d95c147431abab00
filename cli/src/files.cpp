/*
 * Reads and writes whole files through POSIX descriptors, turning a failed call into the system's
 * message for its errno. Reading has one loop, in read_in_pieces; read_file joins its pieces into
 * a string. Writing fills a temporary sibling and renames it over the target after a clean close;
 * a failure once that sibling is open unlinks it.
 */
#include "files.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <system_error>
#include <unistd.h>

#include "text/text.h"

namespace kelvane_cli {

namespace {

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::expected<void, std::string> read_in_pieces(const std::filesystem::path& path,
                                                const std::function<void(std::string_view)>& take) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(errno_text(errno));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) return {};
    // The view points into buf, which the next read overwrites, so `take` must copy whatever it
    // wants to keep.
    take(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  std::string bytes;
  auto read = read_in_pieces(path, [&](std::string_view piece) { bytes.append(piece); });
  if (!read) return std::unexpected(std::move(read.error()));
  return bytes;
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes) {
  // The temporary file lives in the target's folder so that the rename stays
  // on one file system and replaces the target in one step.
  std::filesystem::path tmp = path;
  tmp += ".kelvane-" + std::to_string(::getpid()) + ".tmp";
  Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (f.fd < 0) return std::unexpected(errno_text(errno));
  // Takes the error number as an argument because close and unlink may change errno. Setting fd to
  // -1 keeps the destructor from closing the same number twice.
  auto fail = [&](int e) -> std::expected<void, std::string> {
    ::close(f.fd);
    f.fd = -1;
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(e));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may accept fewer bytes than asked: with 10 bytes and a return of 4, the next call
    // sends the last 6.
    const ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so the result is checked before the
  // rename.
  const int closed = ::close(f.fd);
  f.fd = -1;
  if (closed != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(e));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(e));
  }
  return {};
}

// "a.tar.gz" gives "a.tar"; a name such as ".smi" is kept whole.
std::optional<std::string> utf8_stem(const std::filesystem::path& path) {
  std::string stem = path.stem().string();
  if (!kelvane::text::valid_utf8(stem)) return std::nullopt;
  return stem;
}

std::string path_text(const std::filesystem::path& path) { return kelvane::text::lossy(path.string()); }

}  // namespace kelvane_cli
