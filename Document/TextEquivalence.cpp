#include "Document/TextEquivalence.h"

#include "Document/TextDecoding.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

namespace orza::TextEquivalence {

namespace {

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

// Canonical equivalence, at the least cost for the usual cases: equal bytes need nothing
// more; when the differing parts are both in NFC (nearly every real edit) the texts are
// different; only a part that is not in NFC is normalised. Text that is not well-formed UTF-8
// is not Unicode text, so only its bytes count.
bool canonicallyEquivalent(std::string_view wholeA, std::string_view wholeB)
{
  if (wholeA == wholeB)
    return true;
  // Every character decomposes into at least one, so only an empty text is equivalent to the
  // empty one: opening a document compares its text with none, and a check of a 50 MB text in
  // NFC held the main loop for over a tenth of a second.
  if (wholeA.empty() || wholeB.empty())
    return false;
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

} // namespace orza::TextEquivalence
