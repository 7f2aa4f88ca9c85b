/*
 * Keeps the cookie jar file private and replaces it whole. prepareCookieJar creates a missing
 * parent directory with mode 0700, then creates or opens the file without following a symlink and
 * narrows it to 0600. replaceCookieJar writes the new contents to a per-process temporary file
 * beside the jar, flushes it and renames it over the jar. writeAll is the loop both rely on to
 * push every byte through short and interrupted writes.
 */
#include "egress/cookie_jar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace ombrix::egress {
namespace {

bool writeAll(int fd, const std::string& contents) {
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    // A write interrupted by a signal before moving any byte is retried; a zero result or any
    // other error ends with false.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool prepareCookieJar(const std::string& path) {
  std::filesystem::path jar(path);
  std::error_code error;
  if (jar.has_parent_path() && !std::filesystem::exists(jar.parent_path(), error)) {
    std::filesystem::create_directories(jar.parent_path(), error);
    if (error) return false;
    ::chmod(jar.parent_path().c_str(), 0700);
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    std::cerr << "[egress] cookie jar unavailable: " << path << '\n';
    return false;
  }
  bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

bool replaceCookieJar(const std::string& path, const std::string& contents) {
  std::string temporary = path + ".tmp-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = writeAll(fd, contents) && ::fsync(fd) == 0;
  // close is checked as well, and it runs even after a failed write so the descriptor is always
  // released.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  std::cerr << "[egress] cookie jar not written: " << path << '\n';
  return false;
}

}  // namespace ombrix::egress
