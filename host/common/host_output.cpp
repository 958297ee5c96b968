/*
 * Writes a file whole or not at all: the text goes to a freshly created temporary beside it, which
 * is closed and then renamed over the target; on any failure the temporary is unlinked.
 */
#include "common/host_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace host::output {

bool write_whole(const std::string& path, const std::string& text) {
  static std::atomic<unsigned> serial{0};
  // With no slash, rfind returns npos, and npos + 1 wraps to 0, so folder is empty and base is the
  // whole path.
  const std::size_t slash = path.rfind('/');
  const std::string folder = path.substr(0, slash + 1), base = path.substr(slash + 1);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = folder + "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      ok = false;  // EFBIG past a file size limit, ENOSPC, EIO
  }
  // close runs even after a failed write, so the descriptor is always released.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace host::output
