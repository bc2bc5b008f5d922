#include "Document/DocumentFile.h"

#include "Support/GRef.h"

#include <glib.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orza::DocumentFile {

namespace {

std::string reasonForErrno(int error)
{
  switch (error) {
  case ENOENT:
  case ENOTDIR:
    return "The file does not exist.";
  case EACCES:
  case EPERM:
    return "You do not have permission to read it.";
  case EISDIR:
    return "It is a folder, not a file.";
  case ELOOP:
    return "It is a link that points back at itself.";
  case ENAMETOOLONG:
    return "Its name is too long.";
  default:
    return std::string(g_strerror(error)) + ".";
  }
}

ReadResult failure(std::string reason)
{
  ReadResult result;
  result.reason = std::move(reason);
  return result;
}

// Closes the descriptor on every path out of read().
struct Descriptor {
  int fd;
  ~Descriptor()
  {
    if (fd >= 0)
      close(fd);
  }
};

} // namespace

std::string canonicalPath(std::string_view path)
{
  std::string input(path);
  GCharPtr absolute(g_canonicalize_filename(input.c_str(), nullptr));
  std::unique_ptr<char, CFreeDeleter> resolved(realpath(absolute.get(), nullptr));
  return resolved ? std::string(resolved.get()) : std::string(absolute.get());
}

ReadResult read(const std::string& path)
{
  // O_NONBLOCK keeps open() from waiting for a writer on a FIFO; the file type is checked
  // on the open descriptor, so a file swapped in between cannot slip past the check.
  Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0)
    return failure(reasonForErrno(errno));

  struct stat info;
  if (fstat(file.fd, &info) != 0)
    return failure(reasonForErrno(errno));
  if (S_ISDIR(info.st_mode))
    return failure(reasonForErrno(EISDIR));
  if (!S_ISREG(info.st_mode))
    return failure("It is not a regular file.");

  // A regular file never blocks; clearing the flag keeps read() from reporting EAGAIN on
  // file systems that honour it anyway.
  int flags = fcntl(file.fd, F_GETFL);
  if (flags >= 0)
    fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);

  ReadResult result;
  if (info.st_size > 0)
    result.bytes.reserve(static_cast<size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t count = ::read(file.fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR)
        continue;
      return failure(reasonForErrno(errno));
    }
    if (count == 0)
      break;
    result.bytes.append(buffer, static_cast<size_t>(count));
  }
  result.ok = true;
  return result;
}

} // namespace orza::DocumentFile
