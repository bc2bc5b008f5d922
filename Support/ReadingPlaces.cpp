/*
 * Turns the table of reading places into text and back, and keeps its entries in order of use.
 * Reading splits the text into lines and each line into fields, converts them, and then applies
 * the same checks that guard remembering a view, so both ways into the table admit the same
 * values. Those checks also keep separators out of the keys, which is why only the path needs
 * escaping when written. The order of the vector is the only record of recency.
 */
#include "Support/ReadingPlaces.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace orza {

namespace {

constexpr std::size_t kFields = 8;
constexpr std::size_t kLongestKey = 40;
// Far past any real page; a bigger number is a broken line, not a place.
constexpr double kLargestOffset = 1e8;
constexpr std::uint32_t kLargestIndex = 100000000;
constexpr double kSmallestZoom = 0.1;
constexpr double kLargestZoom = 10.0;
constexpr const char* kHex = "0123456789ABCDEF";

// The percent sign is included so that a literal one in a path cannot be read back as an escape.
// Bytes from 0x80 up are left alone, so UTF-8 names stay readable.
bool escapedInPath(unsigned char c)
{
  return c == '%' || c < 0x20 || c == 0x7f;
}

std::string escapePath(std::string_view path)
{
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (!escapedInPath(c)) {
      out += ch;
      continue;
    }
    // A tab (0x09) becomes "%09": the high four bits pick the first digit, the low four the
    // second.
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
  }
  return out;
}

int hexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

std::optional<std::string> unescapePath(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape cut short by the end of the text, such as "%4", gets -1 for the missing digit and
    // fails the whole path.
    const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0)
      return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    // Together with the loop's own step this passes the whole escape, so decoded text is not
    // decoded again: "%2509" gives "%09", not a tab.
    i += 2;
  }
  return out;
}

// to_chars ignores the locale and writes the shortest form that reads back as the same double, so
// a zoom or offset survives saving exactly.
std::string formatNumber(double value)
{
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

template <typename Number> std::optional<Number> parseNumber(std::string_view text)
{
  Number value{};
  if (text.empty())
    return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the field: "1.5x" is refused, as is "-1" for an unsigned type. "inf" and
  // "nan" do parse as doubles, and are left for usable() to reject.
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// An empty key passes, since all_of is true for an empty range.
bool usableKey(std::string_view key)
{
  return key.size() <= kLongestKey && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == ':';
         });
}

// Keeps empty parts, so there is always one more part than separators and at least one. The parts
// are views into `line` and must not outlive its text.
std::vector<std::string_view> split(std::string_view line, char separator)
{
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = line.find(separator, from);
    parts.push_back(
        line.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos)
      return parts;
    from = at + 1;
  }
}

std::optional<ReadingPlaceTable::Entry> parseLine(std::string_view line)
{
  const std::vector<std::string_view> fields = split(line, '\t');
  if (fields.size() != kFields)
    return std::nullopt;
  ReadingPlaceTable::Entry entry;
  auto path = unescapePath(fields[0]);
  auto zoom = parseNumber<double>(fields[1]);
  auto block = parseNumber<std::uint32_t>(fields[3]);
  auto offset = parseNumber<double>(fields[5]);
  auto heading = parseNumber<std::int32_t>(fields[6]);
  if (!path || !zoom || !block || !offset || !heading || (fields[2] != "0" && fields[2] != "1"))
    return std::nullopt;
  entry.path = std::move(*path);
  entry.view.zoom = *zoom;
  entry.view.tocVisible = fields[2] == "1";
  entry.view.place.block = *block;
  entry.view.place.blockKey = std::string(fields[4]);
  entry.view.place.offset = *offset;
  entry.view.place.heading = *heading;
  entry.view.place.headingKey = std::string(fields[7]);
  if (!ReadingPlaceTable::usablePath(entry.path) || !ReadingPlaceTable::usable(entry.view))
    return std::nullopt;
  return entry;
}

} // namespace

bool ReadingPlaceTable::usable(const DocumentView& view)
{
  const ReadingPlace& place = view.place;
  // The heading is widened to 64 bits before the upper check; compared directly with the unsigned
  // limit, -1 (no heading) would turn into 4294967295 and fail.
  return std::isfinite(view.zoom) && view.zoom >= kSmallestZoom && view.zoom <= kLargestZoom &&
         std::isfinite(place.offset) && std::fabs(place.offset) <= kLargestOffset &&
         place.block <= kLargestIndex && place.heading >= -1 &&
         static_cast<std::int64_t>(place.heading) <= kLargestIndex && usableKey(place.blockKey) &&
         usableKey(place.headingKey);
}

bool ReadingPlaceTable::usablePath(std::string_view path)
{
  // A NUL can arrive through a stored "%00", which unescapePath decodes like any other byte.
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

ReadingPlaceTable ReadingPlaceTable::parse(std::string_view text, std::size_t limit)
{
  ReadingPlaceTable table(limit);
  std::vector<std::string_view> lines = split(text, '\n');
  if (lines.empty() || lines.front() != kHeader)
    return table;
  // Entries come most recent first, so stopping at the limit leaves out the oldest. The empty part
  // after the final line break has one field and is dropped by parseLine.
  for (std::size_t i = 1; i < lines.size() && table.entries_.size() < limit; ++i) {
    auto entry = parseLine(lines[i]);
    if (entry && !table.find(entry->path))
      table.entries_.push_back(std::move(*entry));
  }
  return table;
}

std::string ReadingPlaceTable::serialize() const
{
  std::string out(kHeader);
  out += '\n';
  for (const Entry& entry : entries_) {
    const ReadingPlace& place = entry.view.place;
    out += escapePath(entry.path);
    out += '\t';
    out += formatNumber(entry.view.zoom);
    out += entry.view.tocVisible ? "\t1\t" : "\t0\t";
    out += std::to_string(place.block);
    out += '\t';
    out += place.blockKey;
    out += '\t';
    out += formatNumber(place.offset);
    out += '\t';
    out += std::to_string(place.heading);
    out += '\t';
    out += place.headingKey;
    out += '\n';
  }
  return out;
}

// The pointer leads into the table's own vector, so copy the view before the next remember(),
// which moves or removes entries.
const DocumentView* ReadingPlaceTable::find(std::string_view path) const
{
  for (const Entry& entry : entries_)
    if (entry.path == path)
      return &entry.view;
  return nullptr;
}

void ReadingPlaceTable::remember(std::string_view path, const DocumentView& view)
{
  // Tested before anything is erased, so a refused view leaves the path's earlier entry in place.
  if (!usablePath(path) || !usable(view) || limit_ == 0)
    return;
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& entry) { return entry.path == path; });
  if (found != entries_.end())
    entries_.erase(found);
  // With A, B, C stored, remembering B erases it and puts it in front: B, A, C. Only a new path
  // makes the table longer, so the cut below drops at most the last entry.
  entries_.insert(entries_.begin(), Entry{std::string(path), view});
  if (entries_.size() > limit_)
    entries_.resize(limit_);
}

} // namespace orza
