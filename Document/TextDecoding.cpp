#include "Document/TextDecoding.h"

#include <glib.h>
#include <uchardet/uchardet.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace orza::TextDecoding {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

inline uint8_t byteAt(std::string_view s, size_t i)
{
  return static_cast<uint8_t>(s[i]);
}

// Length of the longest run of whole 8-byte words, from `i`, that hold only ASCII bytes.
// Markdown is mostly ASCII, so this loop carries nearly all of the validation work.
inline size_t asciiRun(const char* p, size_t i, size_t n)
{
  constexpr uint64_t high = 0x8080808080808080ull;
  size_t start = i;
  while (i + 32 <= n) {
    uint64_t a, b, c, d;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, p + i + 8, 8);
    std::memcpy(&c, p + i + 16, 8);
    std::memcpy(&d, p + i + 24, 8);
    if ((a | b | c | d) & high)
      break;
    i += 32;
  }
  while (i + 8 <= n) {
    uint64_t a;
    std::memcpy(&a, p + i, 8);
    if (a & high)
      break;
    i += 8;
  }
  return i - start;
}

// Examines the sequence that starts with the non-ASCII byte at `i`, following the table of
// well-formed byte sequences of the Unicode Standard (no overlongs, no surrogates, nothing
// above U+10FFFF). Returns how many bytes it spans and whether they form a whole character;
// when they do not, the span is the maximal subpart (at least one byte) that a lossy decoder
// replaces with one U+FFFD.
struct Sequence {
  size_t length;
  bool wellFormed;
};

inline Sequence examine(std::string_view s, size_t i)
{
  const uint8_t lead = byteAt(s, i);
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0)
      lo = 0xA0;
    else if (lead == 0xED)
      hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0)
      lo = 0x90;
    else if (lead == 0xF4)
      hi = 0x8F;
  } else {
    return {1, false};
  }
  size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size())
      return {k, false};
    const uint8_t b = byteAt(s, i + k);
    const uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max)
      return {k, false};
  }
  return {k, true};
}

} // namespace

bool isWellFormedUTF8(std::string_view s)
{
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    i += asciiRun(s.data(), i, n);
    while (i < n && byteAt(s, i) < 0x80)
      ++i;
    if (i >= n)
      break;
    Sequence seq = examine(s, i);
    if (!seq.wellFormed)
      return false;
    i += seq.length;
  }
  return true;
}

std::string lossyUTF8(std::string_view s)
{
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    size_t clean = i + asciiRun(s.data(), i, n);
    while (clean < n && byteAt(s, clean) < 0x80)
      ++clean;
    while (clean < n) {
      Sequence seq = examine(s, clean);
      if (!seq.wellFormed)
        break;
      clean += seq.length;
      while (clean < n && byteAt(s, clean) < 0x80)
        ++clean;
    }
    out.append(s.data() + i, clean - i);
    i = clean;
    if (i < n) {
      out.append(kReplacement, 3);
      i += examine(s, i).length;
    }
  }
  return out;
}

namespace {

void appendCodePoint(std::string& out, uint32_t c)
{
  char buf[4];
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  size_t len;
  if (c < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (c >> 6));
    buf[1] = static_cast<char>(0x80 | (c & 0x3F));
    len = 2;
  } else if (c < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (c >> 12));
    buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (c & 0x3F));
    len = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (c >> 18));
    buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (c & 0x3F));
    len = 4;
  }
  out.append(buf, len);
}

// The whole input, mark included; the mark gives the byte order and is left out. An odd byte
// count or an unpaired surrogate fails the whole decoding, which gives the empty text.
std::string decodeUTF16(std::string_view data)
{
  if (data.size() % 2 != 0)
    return {};
  const bool little = byteAt(data, 0) == 0xFF;
  auto unit = [&](size_t i) -> uint32_t {
    const uint32_t a = byteAt(data, i), b = byteAt(data, i + 1);
    return little ? (b << 8 | a) : (a << 8 | b);
  };
  std::string out;
  out.reserve(data.size());
  for (size_t i = 2; i < data.size(); i += 2) {
    uint32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 2 >= data.size())
        return {};
      const uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF)
        return {};
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return {};
    }
    appendCodePoint(out, c);
  }
  return out;
}

struct UchardetFree {
  void operator()(uchardet_t d) const { uchardet_delete(d); }
};

// Asks the detector about the whole body and converts the whole body from the encoding it
// names. Anything short of a complete, well-formed conversion counts as "found none".
bool detectAndConvert(std::string_view body, std::string& out)
{
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, UchardetFree> detector(uchardet_new());
  if (!detector)
    return false;
  if (uchardet_handle_data(detector.get(), body.data(), body.size()) != 0)
    return false;
  uchardet_data_end(detector.get());
  const char* charset = uchardet_get_charset(detector.get());
  if (!charset || !*charset)
    return false;

  gsize read = 0, written = 0;
  GError* error = nullptr;
  char* converted = g_convert(body.data(), static_cast<gssize>(body.size()), "UTF-8", charset,
                              &read, &written, &error);
  if (error)
    g_error_free(error);
  if (!converted)
    return false;
  std::unique_ptr<char, decltype(&g_free)> owner(converted, g_free);
  if (read != body.size())
    return false;
  std::string_view result(converted, written);
  if (!isWellFormedUTF8(result))
    return false;
  out.assign(result);
  return true;
}

} // namespace

std::string decode(std::string_view data)
{
  if (data.size() >= 2 && ((byteAt(data, 0) == 0xFF && byteAt(data, 1) == 0xFE) ||
                           (byteAt(data, 0) == 0xFE && byteAt(data, 1) == 0xFF)))
    return decodeUTF16(data);

  std::string_view body = data;
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF")
    body.remove_prefix(3);

  if (isWellFormedUTF8(body))
    return std::string(body);

  std::string converted;
  if (detectAndConvert(body, converted))
    return converted;

  return lossyUTF8(body);
}

} // namespace orza::TextDecoding
