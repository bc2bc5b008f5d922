#include "Document/MarkdownDocument.h"

#include "Document/TextDecoding.h"
#include "Support/MainQueue.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace orza {

namespace {

struct FileContents {
  std::string bytes;
  std::optional<std::int64_t> modified;
};

// Reads with read(2) rather than a mapping: another program may truncate the file while it is
// read, which would turn a mapped read into SIGBUS. Only regular files are read, and the open
// does not block, so a path that has become a FIFO or a device cannot hang the main thread.
std::optional<FileContents> readRegularFile(const std::string& path)
{
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return std::nullopt;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }

  FileContents contents;
  contents.modified =
      std::int64_t(info.st_mtim.tv_sec) * 1'000'000 + std::int64_t(info.st_mtim.tv_nsec) / 1000;
  // One byte beyond the expected size, so a file that grew since fstat is still read whole.
  std::size_t used = 0;
  contents.bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  for (;;) {
    if (used == contents.bytes.size())
      contents.bytes.resize(contents.bytes.size() * 2);
    ssize_t n = ::read(fd, contents.bytes.data() + used, contents.bytes.size() - used);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0)
      break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  contents.bytes.resize(used);
  return contents;
}

const icu::Normalizer2* nfc()
{
  static const icu::Normalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
  }();
  return instance;
}

bool isNFC(const icu::Normalizer2& normalizer, std::string_view text, bool& ok)
{
  UErrorCode status = U_ZERO_ERROR;
  UBool result = normalizer.isNormalizedUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
  ok = ok && U_SUCCESS(status);
  return result;
}

std::optional<std::string> toNFC(const icu::Normalizer2& normalizer, std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  normalizer.normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                           sink, nullptr, status);
  if (U_FAILURE(status))
    return std::nullopt;
  return out;
}

// Normalisation never reaches across an ASCII character: none of them combines with what
// comes before it. So two texts that share a prefix and a suffix are equivalent exactly when
// the parts between the last ASCII character of the prefix and the first ASCII character of
// the suffix are, and an edit to a large document costs two scans for the shared ends plus
// the check of a small middle.
std::pair<std::string_view, std::string_view> differingMiddles(std::string_view a,
                                                               std::string_view b)
{
  const std::size_t shorter = std::min(a.size(), b.size());
  // memcmp over blocks first: a byte loop over ten megabytes costs more than the rest.
  constexpr std::size_t block = 4096;
  std::size_t prefix = 0;
  while (prefix + block <= shorter && std::memcmp(a.data() + prefix, b.data() + prefix, block) == 0)
    prefix += block;
  while (prefix < shorter && a[prefix] == b[prefix])
    ++prefix;
  auto asciiOrEnd = [](std::string_view s, std::size_t i) {
    return i == s.size() || static_cast<unsigned char>(s[i]) < 0x80;
  };
  while (prefix > 0 && !(asciiOrEnd(a, prefix) && asciiOrEnd(b, prefix)))
    --prefix;

  std::size_t suffix = 0;
  while (suffix + block <= shorter - prefix &&
         std::memcmp(a.data() + a.size() - suffix - block, b.data() + b.size() - suffix - block,
                     block) == 0)
    suffix += block;
  while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  // The suffix starts with the same character in both texts.
  while (suffix > 0 && !asciiOrEnd(a, a.size() - suffix))
    --suffix;

  return {a.substr(prefix, a.size() - prefix - suffix),
          b.substr(prefix, b.size() - prefix - suffix)};
}

} // namespace

MarkdownDocument::MarkdownDocument(std::optional<std::string> path) : path_(std::move(path)) {}
MarkdownDocument::~MarkdownDocument() = default;

std::shared_ptr<MarkdownDocument> MarkdownDocument::create(std::optional<std::string> path)
{
  return std::shared_ptr<MarkdownDocument>(new MarkdownDocument(std::move(path)));
}

std::string MarkdownDocument::decode(std::string_view data)
{
  return TextDecoding::decode(data);
}

// Canonical equivalence, at the least cost for the usual cases: equal bytes need nothing
// more; when the differing parts are both in NFC (nearly every real edit) the texts are
// different; only a part that is not in NFC is normalised. Text that is not well-formed UTF-8
// is not Unicode text, so only its bytes count.
bool MarkdownDocument::textsEqual(std::string_view wholeA, std::string_view wholeB)
{
  if (wholeA == wholeB)
    return true;
  const icu::Normalizer2* normalizer = nfc();
  if (!normalizer)
    return false;
  // The shared ends are the same bytes in both texts, so only the middles need to be Unicode.
  const auto [a, b] = differingMiddles(wholeA, wholeB);
  if (a.size() > INT32_MAX || b.size() > INT32_MAX || !TextDecoding::isWellFormedUTF8(a) ||
      !TextDecoding::isWellFormedUTF8(b))
    return false;
  bool ok = true;
  const bool aNFC = isNFC(*normalizer, a, ok);
  const bool bNFC = isNFC(*normalizer, b, ok);
  if (!ok || (aNFC && bNFC))
    return false;
  std::optional<std::string> normalA, normalB;
  if (!aNFC && !(normalA = toNFC(*normalizer, a)))
    return false;
  if (!bNFC && !(normalB = toNFC(*normalizer, b)))
    return false;
  return (normalA ? std::string_view(*normalA) : a) == (normalB ? std::string_view(*normalB) : b);
}

void MarkdownDocument::readFromData(std::string_view data)
{
  applyFromAnyThread(decode(data));
}

void MarkdownDocument::readFromBytes(std::string bytes)
{
  applyFromAnyThread(TextDecoding::decode(std::move(bytes)));
}

void MarkdownDocument::applyFromAnyThread(std::string text)
{
  // Off the main thread the reader waits here until the text is in place; the apply holds the
  // document weakly, so a document closed meanwhile is simply skipped.
  std::weak_ptr<MarkdownDocument> weak = weak_from_this();
  MainQueue::sync([&] {
    if (auto self = weak.lock())
      self->apply(std::move(text));
  });
}

void MarkdownDocument::apply(std::string text)
{
  if (textsEqual(text, markdown_))
    return;
  markdown_ = std::move(text);
  if (onChange_) {
    auto callback = onChange_;
    callback();
  }
}

void MarkdownDocument::reloadFromDisk()
{
  if (!path_)
    return;
  auto contents = readRegularFile(*path_);
  if (!contents)
    return;
  modificationDate_ = contents->modified;
  readFromBytes(std::move(contents->bytes));
}

GErrorPtr MarkdownDocument::dataForSaving() const
{
  return GErrorPtr(
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "feature unsupported"));
}

} // namespace orza
