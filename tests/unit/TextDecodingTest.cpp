/*
 * Checks how the bytes of a file become UTF-8 text: a byte order mark decides first, then strict
 * UTF-8, then charset detection, with lossy UTF-8 when the detected encoding cannot convert the
 * body. Tables of exact bytes pin decode, isWellFormedUTF8 and lossyUTF8, and a seeded random test
 * compares the last two with GLib and ICU. Literals that hold a NUL need the s suffix to keep
 * their full length, and a literal is split where a letter after a hex escape would be read as
 * part of it.
 */
#include "Document/TextDecoding.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <glib.h>

#include <random>
#include <string>
#include <vector>

using orza::TextDecoding::decode;
using orza::TextDecoding::isWellFormedUTF8;
using orza::TextDecoding::lossyUTF8;

namespace {

using namespace std::string_literals;

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFFFD = "\xEF\xBF\xBD";

// Writes the units as they stand, without pairing surrogates, so the tables can build malformed
// UTF-16 too. The letter A (0x0041) becomes 41 00 in little endian and 00 41 in big endian, and
// the mark becomes FF FE or FE FF.
std::string utf16(std::u16string_view text, bool littleEndian, bool mark = true)
{
  std::string out;
  auto put = [&](char16_t u) {
    char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += littleEndian ? std::string{lo, hi} : std::string{hi, lo};
  };
  if (mark)
    put(0xFEFF);
  for (char16_t u : text)
    put(u);
  return out;
}

struct DecodeCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(TextDecoding, DecodesByMarkThenStrictUTF8ThenDetection)
{
  // A UTF-16 mark settles the encoding for good: an odd byte count or an unpaired surrogate after
  // it gives empty text, with no second try as UTF-8. The UTF-32LE row shows the same rule, as FF
  // FE is taken as the mark and the remaining 00 00 41 00 00 00 reads as the three units NUL, A,
  // NUL.
  const DecodeCase cases[] = {
      {"empty", "", ""},
      {"only the UTF-8 mark", "\xEF\xBB\xBF", ""},
      {"UTF-8 mark is dropped", "\xEF\xBB\xBF# Héading\n", "# Héading\n"},
      {"second UTF-8 mark is text", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"mark only at offset 0", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
      {"UTF-16LE with mark", utf16(u"# Héading 😀\n", true), "# Héading 😀\n"},
      {"UTF-16BE with mark", utf16(u"# Héading 😀\n", false), "# Héading 😀\n"},
      {"UTF-16 mark alone", "\xFF\xFE", ""},
      {"second UTF-16 mark is text", utf16(u"\uFEFFx", true), "\xEF\xBB\xBFx"},
      {"UTF-16 odd byte count", utf16(u"# Title", true) + "\n", ""},
      {"UTF-16 unpaired high surrogate",
       utf16(u"a\xD83D"
             u"b",
             true),
       ""},
      {"UTF-16 high surrogate at the end", utf16(u"a\xD83D", false), ""},
      {"UTF-16 lone low surrogate", utf16(u"a\xDE00", true), ""},
      // The mark wins even though the rest would be valid UTF-8.
      {"UTF-16 mark before UTF-8",
       "\xFF\xFE"
       "abc",
       ""},
      {"UTF-32LE takes the UTF-16 branch", "\xFF\xFE\0\0A\0\0\0"s, "\0A\0"s},
      {"unmarked ASCII UTF-16 is UTF-8 with NULs", "#\0 \0T\0"s, "#\0 \0T\0"s},
      {"NUL is well-formed", "a\0b"s, "a\0b"s},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
      {"Latin-1 prose",
       "Caf\xE9 cr\xE8me br\xFBl\xE9"
       "e \xE0 la carte, gar\xE7on. \xC9l\xE8ve\n",
       "Café crème brûlée à la carte, garçon. Élève\n"},
      {"German Latin-1",
       "# Titel\n\nDie Stra\xDF"
       "e ist gr\xFCn und sch\xF6n.\n",
       "# Titel\n\nDie Straße ist grün und schön.\n"},
      // The detector names UTF-8, which cannot convert the body, so lossy UTF-8 follows.
      {"broken UTF-8 falls to lossy", "\xC3\xA9t\xC3\xA9 \xE9t\xE9", "été " + kFFFD + "t" + kFFFD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = decode(c.input);
    EXPECT_EQ(out, c.expected);
    // Holds for every row, the lossy and the empty ones included: whatever the input was, the
    // output is valid UTF-8.
    EXPECT_TRUE(isWellFormedUTF8(out));
    // Handing the bytes over must give the same text, mark handling included.
    EXPECT_EQ(decode(std::string(c.input)), c.expected);
  }
}

// A large file is detected from a sample; the bytes that name its encoding may come only
// after megabytes of plain ASCII, and the whole body must still be converted from it.
TEST(TextDecoding, LargeFilesAreDetectedFromBytesFarIntoTheBody)
{
  // Grows by whole lines until it reaches 3 MiB, so the first byte above 0x7F comes only after
  // that.
  std::string ascii;
  while (ascii.size() < 3 * 1024 * 1024)
    ascii += "Plain ASCII text that says nothing about its encoding, line after line.\n";
  const struct {
    const char* name;
    std::string tail;
    std::string expected;
  } cases[] = {
      {"Latin-1",
       "Caf\xE9 cr\xE8me br\xFBl\xE9"
       "e \xE0 la carte, gar\xE7on. \xC9l\xE8ve\n",
       "Café crème brûlée à la carte, garçon. Élève\n"},
      {"Windows-1252", "\x93Quoted\x94 text \x96 with a dash and \x80 50 in caf\xE9s.\n",
       "“Quoted” text – with a dash and € 50 in cafés.\n"},
      {"Shift-JIS",
       "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x82\xC5\x82\xB7\x81\x42\n",
       "日本語のテキストです。\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string input = ascii, expected = ascii;
    // The telling bytes are repeated among ASCII lines, so the conversion is checked across the
    // whole tail and not at one spot.
    for (int i = 0; i < 20; ++i) {
      input += c.tail + "More plain text between them.\n";
      expected += c.expected + "More plain text between them.\n";
    }
    // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both texts, megabytes
    // each, on a failure. The message shows just 200 bytes from where the ASCII part ends.
    EXPECT_TRUE(decode(input) == expected) << decode(input).substr(ascii.size(), 200);
  }
}

TEST(TextDecoding, WellFormednessFollowsTheUnicodeTable)
{
  struct Case {
    std::string bytes;
    bool wellFormed;
  };
  // The well-formed rows sit at the edges of the allowed ranges: C2 80 is U+0080, the first
  // two-byte character, ED 9F BF is U+D7FF, the last before the surrogates, and F4 8F BF BF is
  // U+10FFFF, the last of all. Many malformed rows lie one step outside such an edge.
  const Case cases[] = {
      {"\x7F", true},
      {"\xC2\x80", true},
      {"\xDF\xBF", true},
      {"\xE0\xA0\x80", true},
      {"\xED\x9F\xBF", true},
      {"\xEE\x80\x80", true},
      {"\xEF\xBF\xBF", true},
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\0"s, true},
      {"\x80", false},             // lone continuation
      {"\xC0\x80", false},         // overlong NUL
      {"\xC1\xBF", false},         // overlong
      {"\xE0\x9F\xBF", false},     // overlong
      {"\xF0\x8F\xBF\xBF", false}, // overlong
      {"\xED\xA0\x80", false},     // surrogate U+D800
      {"\xED\xBF\xBF", false},     // surrogate U+DFFF
      {"\xF4\x90\x80\x80", false}, // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\xE2\x82", false},     // truncated
      {"\xF0\x9F\x98", false}, // truncated
      {"\xC2\x41", false},     // continuation missing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(isWellFormedUTF8(c.bytes), c.wellFormed);
    // Every alignment against the word-at-a-time ASCII scan, with ASCII on both sides.
    for (size_t before = 0; before < 40; ++before) {
      // The padding never changes the verdict: a truncated sequence stays malformed because the b
      // after it is not a continuation byte. One expected value therefore serves the bare and the
      // padded bytes.
      std::string padded = std::string(before, 'a') + c.bytes + std::string(37, 'b');
      ASSERT_EQ(isWellFormedUTF8(padded), c.wellFormed) << "offset " << before;
    }
  }
}

TEST(TextDecoding, LossyUTF8ReplacesEachMaximalSubpart)
{
  // A run that could still begin a valid sequence gets one replacement, and a byte that fits
  // nowhere gets its own. In the first row F1 80 80, E1 80 and C2 are three cut sequences, so
  // three marks stand before the b. In E0 80 80 the second byte already rules out any valid
  // sequence, so each of the three bytes is replaced alone.
  const std::pair<std::string, std::string> cases[] = {
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + kFFFD + kFFFD + kFFFD + "b" + kFFFD + "c" + kFFFD + kFFFD + "d"},
      {"\xE0\x80\x80", kFFFD + kFFFD + kFFFD}, // E0 80 cannot start a valid sequence
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
      {"\xF0\x9F\x98", kFFFD},
      {"\xF0\x9F\x98x", kFFFD + "x"},
      {"\xC0\xAF", kFFFD + kFFFD},
      {"ok \xF0\x9F\x98\x80", "ok \xF0\x9F\x98\x80"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(testing::PrintToString(in));
    EXPECT_EQ(lossyUTF8(in), out);
  }
}

// Random bytes, weighted towards UTF-8 lead and continuation bytes, checked against GLib's
// validator and against ICU's converter, which replaces by the same maximal-subpart practice.
TEST(TextDecoding, AgreesWithGLibAndICUOnRandomBytes)
{
  // The fixed seed brings the same bytes on the next run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  const uint8_t alphabet[] = {'a',  ' ',  '\n', 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                              0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  // Both ends of each range are included, hence the minus one for the index. A length of 0 also
  // puts empty input to the test.
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 1), length(0, 48);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    for (size_t n = length(rng); n > 0; --n)
      bytes.push_back(static_cast<char>(alphabet[pick(rng)]));
    SCOPED_TRACE(testing::PrintToString(bytes));

    // GLib's validator rejects NUL bytes while isWellFormedUTF8 accepts them, so the two agree
    // only because the alphabet has no 0x00. Adding it would make this comparison fail.
    ASSERT_EQ(isWellFormedUTF8(bytes),
              bool(g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)));

    // ICU functions do nothing when handed a failed status, so it must start as success and is
    // checked after each call.
    UErrorCode status = U_ZERO_ERROR;
    // A byte of input yields at most one UTF-16 unit, so this is always enough. The extra unit
    // leaves room for the terminator and keeps the buffer from being empty when the input is.
    std::vector<UChar> units(bytes.size() + 1);
    int32_t unitCount = 0;
    u_strFromUTF8WithSub(units.data(), int32_t(units.size()), &unitCount, bytes.data(),
                         int32_t(bytes.size()), 0xFFFD, nullptr, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // A UTF-16 unit needs at most three bytes of UTF-8. A surrogate pair takes four for its two
    // units, well within the six reserved here.
    std::string expected(size_t(unitCount) * 3 + 1, '\0');
    int32_t byteCount = 0;
    u_strToUTF8(expected.data(), int32_t(expected.size()), &byteCount, units.data(), unitCount,
                &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Cuts the unused room off the end, which would otherwise count as NULs in the comparison.
    expected.resize(size_t(byteCount));
    ASSERT_EQ(lossyUTF8(bytes), expected);
  }
}

} // namespace
