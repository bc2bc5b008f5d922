#include "Document/TextDecoding.h"

#include <glib.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <bit>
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

// Index of the first byte at or after `i` that is not ASCII, or `n`. Markdown is mostly ASCII,
// so this scan carries nearly all of the validation work: 32 bytes per step, then the exact
// byte from the lowest set high bit of one word.
inline size_t skipASCII(const char* p, size_t i, size_t n)
{
  constexpr uint64_t high = 0x8080808080808080ull;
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
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (const uint64_t bits = word & high) {
      if constexpr (std::endian::native == std::endian::little)
        return i + size_t(std::countr_zero(bits)) / 8;
      else
        return i + size_t(std::countl_zero(bits)) / 8;
    }
    i += 8;
  }
  while (i < n && static_cast<uint8_t>(p[i]) < 0x80)
    ++i;
  return i;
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

// Validates [i, end) and returns where validation stopped: at or just past `end` (a character
// may straddle it), or npos at the first ill-formed sequence.
size_t validateSpan(std::string_view s, size_t i, size_t end)
{
  while (i < end) {
    i = skipASCII(s.data(), i, end);
    if (i >= end)
      break;
    Sequence seq = examine(s, i);
    if (!seq.wellFormed)
      return std::string_view::npos;
    i += seq.length;
  }
  return i;
}

// Copies well-formed input span by span, each right after it was validated and while it is
// still in the cache, so the input is read from memory once.
bool copyIfWellFormed(std::string_view s, std::string& out)
{
  constexpr size_t kSpan = 32 * 1024;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t next = validateSpan(s, i, std::min(s.size(), i + kSpan));
    if (next == std::string_view::npos)
      return false;
    out.append(s.data() + i, next - i);
    i = next;
  }
  return true;
}

} // namespace

bool isWellFormedUTF8(std::string_view s)
{
  return validateSpan(s, 0, s.size()) != std::string_view::npos;
}

std::string lossyUTF8(std::string_view s)
{
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    size_t clean = skipASCII(s.data(), i, n);
    while (clean < n) {
      Sequence seq = examine(s, clean);
      if (!seq.wellFormed)
        break;
      clean = skipASCII(s.data(), clean + seq.length, n);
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

// What the detector is shown of a large body. It reads about 20 MB/s, and in the single- and
// multi-byte encodings a Markdown file comes in only the bytes outside ASCII tell them apart:
// past a head kept whole, it sees just the lines holding such bytes, up to a budget. Bodies
// with NUL bytes near the start (UTF-16 or UTF-32 without a mark) are shown whole, since
// cutting them at line feeds would split their code units.
std::string_view sampleForDetection(std::string_view body, std::string& storage)
{
  constexpr size_t head = 256 * 1024;
  constexpr size_t budget = 1024 * 1024;
  if (body.size() <= budget || body.substr(0, head).find('\0') != std::string_view::npos)
    return body;
  storage.assign(body.substr(0, head));
  size_t at = head;
  while (at < body.size() && storage.size() < budget) {
    const char* found = std::find_if(body.data() + at, body.data() + body.size(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (found == body.data() + body.size())
      break;
    const size_t hit = size_t(found - body.data());
    size_t start = body.rfind('\n', hit);
    start = (start == std::string_view::npos || start < at) ? at : start + 1;
    size_t end = body.find('\n', hit);
    end = end == std::string_view::npos ? body.size() : end + 1;
    storage.append(body.substr(start, std::min(end - start, budget - storage.size())));
    at = end;
  }
  return storage;
}

// Asks the detector about the body (or a sample of a large one) and converts the whole body
// from the encoding it names. Anything short of a complete, well-formed conversion counts as
// "found none".
bool detectAndConvert(std::string_view body, std::string& out)
{
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, UchardetFree> detector(uchardet_new());
  if (!detector)
    return false;
  std::string storage;
  const std::string_view sample = sampleForDetection(body, storage);
  if (uchardet_handle_data(detector.get(), sample.data(), sample.size()) != 0)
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

  std::string text;
  if (copyIfWellFormed(body, text))
    return text;

  if (detectAndConvert(body, text))
    return text;

  return lossyUTF8(body);
}

std::string decode(std::string&& data)
{
  const bool mark = data.size() >= 3 && std::string_view(data).substr(0, 3) == "\xEF\xBB\xBF";
  if (!isWellFormedUTF8(std::string_view(data).substr(mark ? 3 : 0)))
    return decode(std::string_view(data));
  // A UTF-16 mark is never well-formed UTF-8, so that case went the other way.
  std::string text = std::move(data);
  if (mark)
    text.erase(0, 3);
  return text;
}

} // namespace orza::TextDecoding
