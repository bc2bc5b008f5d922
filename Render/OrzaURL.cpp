/*
 * Splits URLs at their delimiters and converts between file paths and percent-encoded file URLs.
 * pathOfFileURL() runs parse() first and decodes only the path it yields, so an escaped "?" or "#"
 * in a file name is not taken for a delimiter. The functions share no mutable state, and those
 * that can fail return an absent value.
 */
#include "Render/OrzaURL.h"

namespace orza::OrzaURL {

namespace {

bool isAlpha(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

// "%", "?" and "#" are left out, so encodePath() escapes them: "100%" becomes "100%25", which
// decodePercent() turns back.
bool isPathCharacter(unsigned char c)
{
  if (isAlpha(char(c)) || isDigit(char(c)))
    return true;
  switch (c) {
  case '-':
  case '.':
  case '_':
  case '~': // unreserved
  case '!':
  case '$':
  case '&':
  case '\'':
  case '(':
  case ')': // sub-delims
  case '*':
  case '+':
  case ',':
  case ';':
  case '=':
  case ':':
  case '@':
  case '/':
    return true;
  default:
    return false;
  }
}

int hexValue(char c)
{
  if (isDigit(c))
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

std::string hostOfAuthority(std::string_view authority)
{
  // The last "@" ends the user information, so "a@b@host" yields "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  // A bracketed IPv6 address has colons of its own, so the bracket ends the host: "[::1]:80"
  // yields "[::1]".
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    return std::string(
        authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

} // namespace

std::optional<Parts> parse(std::string_view url)
{
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(url[0]))
    return std::nullopt;
  for (char c : url.substr(0, colon))
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
      return std::nullopt;

  Parts parts;
  parts.scheme = std::string(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);

  // The fragment goes before the query is sought, since a "?" after "#" belongs to the fragment:
  // "a:b#c?d" has no query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    parts.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    parts.hasAuthority = true;
    parts.host = hostOfAuthority(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  parts.path = std::string(rest);
  return parts;
}

std::string encodePath(std::string_view path)
{
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    // Unsigned, because a negative char would make the shift below index outside the digits; byte
    // 0xC3 gives "%C3".
    auto c = static_cast<unsigned char>(ch);
    if (isPathCharacter(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xF]);
    }
  }
  return out;
}

std::optional<std::string> decodePercent(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must lie within the text, so a trailing "%4" is copied unchanged.
    if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      c = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    }
    // Tested after decoding, which catches a raw NUL as well as "%00".
    if (c == '\0')
      return std::nullopt;
    out.push_back(c);
  }
  return out;
}

std::string pathExtension(std::string_view path)
{
  auto slash = path.rfind('/');
  // Cutting at the slash first keeps a directory's dot out: "/a.b/c" has no extension.
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(last.substr(dot + 1));
}

std::string fileURLForPath(std::string_view path)
{
  return "file://" + encodePath(path);
}

std::optional<std::string> pathOfFileURL(std::string_view url)
{
  auto parts = parse(url);
  if (!parts || !parts->hasAuthority || (parts->host != "" && parts->host != "localhost"))
    return std::nullopt;
  std::string scheme = parts->scheme;
  // parse() keeps the case as written, so a copy is lowered here, ASCII letters only.
  for (char& c : scheme)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (scheme != "file")
    return std::nullopt;
  auto path = decodePercent(parts->path);
  if (!path || path->empty() || path->front() != '/')
    return std::nullopt;
  return path;
}

} // namespace orza::OrzaURL
