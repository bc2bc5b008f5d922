#include "Support/RegularFile.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

namespace orza::RegularFile {

namespace {

struct Descriptor {
  int fd = -1;
  ~Descriptor()
  {
    if (fd >= 0)
      ::close(fd);
  }
};

Result failure(Status status, int error = 0)
{
  Result result;
  result.status = status;
  result.error = error;
  return result;
}

// Folders and other kinds of file are refused by their type, whatever else is wrong.
std::optional<Status> refusal(const struct stat& info)
{
  if (S_ISDIR(info.st_mode))
    return Status::IsDirectory;
  if (!S_ISREG(info.st_mode))
    return Status::NotRegular;
  return std::nullopt;
}

constexpr std::size_t kSlice = 256 << 10;
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

} // namespace

Result read(const std::string& path, const Options& options)
{
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return failure(Status::SystemError, errno);
  if (auto refused = refusal(info))
    return failure(*refused);

  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0)
    return failure(Status::SystemError, errno);
  if (::fstat(file.fd, &info) != 0)
    return failure(Status::SystemError, errno);
  if (auto refused = refusal(info))
    return failure(*refused);
  // A regular file never blocks; clearing the flag keeps read() from reporting EAGAIN on file
  // systems that honour it anyway.
  if (int flags = ::fcntl(file.fd, F_GETFL); flags >= 0)
    ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);

  Result result;
  result.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  result.modifiedMicros =
      std::int64_t(info.st_mtim.tv_sec) * 1'000'000 + std::int64_t(info.st_mtim.tv_nsec) / 1000;
  if (result.size > options.maxBytes) {
    result.status = Status::TooLarge;
    return result;
  }

  // One byte beyond the expected size, so that the end of a file that did not grow is seen
  // without a second buffer, and one that grew is still read whole.
  // The buffer never grows past one byte more than the limit: reading that byte shows the
  // file grew too long.
  const std::uint64_t cap = options.maxBytes < kUnlimited ? options.maxBytes + 1 : kUnlimited;
  std::string& bytes = result.bytes;
  std::size_t used = 0;
  try {
    bytes.resize(static_cast<std::size_t>(std::min(result.size + 1, cap)));
    for (;;) {
      if (used == bytes.size()) {
        if (used > options.maxBytes) {
          std::string().swap(result.bytes);
          result.status = Status::TooLarge;
          return result;
        }
        bytes.resize(static_cast<std::size_t>(std::min(std::uint64_t(used) * 2, cap)));
      }
      if (used > 0 && options.yieldBetweenSlices)
        sched_yield();
      const std::size_t want = std::min(bytes.size() - used, kSlice);
      ssize_t n = ::read(file.fd, bytes.data() + used, want);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        const int error = errno;
        result.bytes.clear();
        result.status = Status::SystemError;
        result.error = error;
        return result;
      }
      if (n == 0)
        break;
      used += static_cast<std::size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    std::string().swap(result.bytes);
    result.status = Status::NoMemory;
    return result;
  } catch (const std::length_error&) {
    std::string().swap(result.bytes);
    result.status = Status::NoMemory;
    return result;
  }
  if (used > options.maxBytes) {
    std::string().swap(result.bytes);
    result.status = Status::TooLarge;
    return result;
  }
  bytes.resize(used);
  result.status = Status::Read;
  return result;
}

} // namespace orza::RegularFile
