// The URL format of the "orza" scheme: base URLs of documents, and "orza://doc/…" URLs mapped
// back to files. The serving side runs against the real engine in tests/gui.

#include "Render/LocalFileURL.h"
#include "Render/AppResourceURL.h"
#include "Render/OrzaURL.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orza {
namespace {

TEST(LocalFileURL, BaseURLIsTheEncodedFolderOfTheDocument)
{
  struct Case {
    std::string document;
    std::string base;
  };
  const Case cases[] = {
      {"/Users/me/Notes/readme.md", "orza://doc/Users/me/Notes/"},
      {"/Users/me/My Notes/readme.md", "orza://doc/Users/me/My%20Notes/"},
      {"/Users/me/100% done/a.md", "orza://doc/Users/me/100%25%20done/"},
      {"/readme.md", "orza://doc/"},
      // Non-ASCII names are encoded byte by byte from UTF-8, with upper-case digits.
      {"/home/zoë/Café/日本/a.md", "orza://doc/home/zo%C3%AB/Caf%C3%A9/%E6%97%A5%E6%9C%AC/"},
      // "#" and "?" would otherwise end the path; "[" "]" are not path characters.
      {"/tmp/a#b/c?d/[e]/x.md", "orza://doc/tmp/a%23b/c%3Fd/%5Be%5D/"},
      // Every path character of RFC 3986 stays as written.
      {"/tmp/-._~!$&'()*+,;=:@/x.md", "orza://doc/tmp/-._~!$&'()*+,;=:@/"},
      // A backslash, a quote and a control character are escaped.
      {"/tmp/a\\b\"c\td/x.md", "orza://doc/tmp/a%5Cb%22c%09d/"},
      {"/tmp//twice///x.md", "orza://doc/tmp/twice/"},
      // Not an absolute path: the documentless base.
      {"", "orza://doc/"},
      {"relative/a.md", "orza://doc/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(LocalFileURL::baseURL(c.document), c.base);
  }
}

TEST(LocalFileURL, FileURLMapsOnlyTheDocHostOfTheOrzaScheme)
{
  struct Case {
    std::string url;
    std::optional<std::string> fileURL;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"orza://doc/Users/me/My%20Notes/img/a.png", "file:///Users/me/My%20Notes/img/a.png",
       "/Users/me/My Notes/img/a.png"},
      {"orza://doc/Users/me/Notes/a.png?x=1#top", "file:///Users/me/Notes/a.png",
       "/Users/me/Notes/a.png"},
      {"orza://app/style.css", std::nullopt, std::nullopt},
      {"orza://DOC/Users/me/Notes/a.png", std::nullopt, std::nullopt},
      {"ORZA://doc/Users/me/Notes/a.png", std::nullopt, std::nullopt},
      {"orza:/Users/me/a.png", std::nullopt, std::nullopt},
      {"orza:doc/a.png", std::nullopt, std::nullopt},
      {"orza:///Users/me/a.png", std::nullopt, std::nullopt},
      {"file:///Users/me/a.png", std::nullopt, std::nullopt},
      {"https://doc/a.png", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"not a url", std::nullopt, std::nullopt},
      // The root folder, with and without its slash.
      {"orza://doc/", "file:///", "/"},
      {"orza://doc", "file:///", "/"},
      // Escaped "%" and "#" in names come back as themselves.
      {"orza://doc/tmp/100%25%20done/a%23b.png", "file:///tmp/100%25%20done/a%23b.png",
       "/tmp/100% done/a#b.png"},
      {"orza://doc/home/zo%C3%AB/Caf%C3%A9.png", "file:///home/zo%C3%AB/Caf%C3%A9.png",
       "/home/zoë/Café.png"},
      // Lower-case escapes decode too; the file URL is written in the canonical form.
      {"orza://doc/tmp/a%2fb%3a", "file:///tmp/a/b:", "/tmp/a/b:"},
      // A stray "%" is kept as written, as the engine leaves it in the URL.
      {"orza://doc/tmp/100%.png", "file:///tmp/100%25.png", "/tmp/100%.png"},
      // No file path holds a NUL byte; cutting the path at one would name another file.
      {"orza://doc/tmp/a.png%00.txt", std::nullopt, std::nullopt},
      // Not confined to the document's folder.
      {"orza://doc/tmp/notes/../images/a.png", "file:///tmp/notes/../images/a.png",
       "/tmp/notes/../images/a.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(LocalFileURL::fileURL(c.url), c.fileURL);
    EXPECT_EQ(LocalFileURL::filePath(c.url), c.path);
  }
}

TEST(LocalFileURL, BaseURLsResolveBackToTheirFolder)
{
  const char* documents[] = {"/Users/me/100% done/a.md", "/home/zoë/a#b/x.md",
                             "/tmp/sp ace/q?uery/x.md", "/x.md"};
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    std::string base = LocalFileURL::baseURL(document);
    std::string folder = std::string(document).substr(0, std::string(document).rfind('/') + 1);
    EXPECT_EQ(LocalFileURL::filePath(base), folder);
  }
}

TEST(LocalFileURL, MIMETypeComesFromTheExtensionWithoutCharset)
{
  struct Case {
    std::string path;
    std::string mime;
  };
  const Case cases[] = {
      {"/a/b.png", "image/png"},
      {"/a/b.PNG", "image/png"},
      {"/a/b.jpeg", "image/jpeg"},
      {"/a/b.svg", "image/svg+xml"},
      {"/a/b.mp4", "video/mp4"},
      {"/a/b.txt", "text/plain"},
      {"/a/b.html", "text/html"},
      {"/a/Makefile", "application/octet-stream"},
      {"/a/README", "application/octet-stream"},
      {"/a.d/noextension", "application/octet-stream"},
      {"/a/b.unknownextension", "application/octet-stream"},
      {"/a/trailingdot.", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string mime = LocalFileURL::mimeType(c.path);
    EXPECT_EQ(mime, c.mime);
    EXPECT_EQ(mime.find(';'), std::string::npos);
  }
}

// Only KaTeX's style sheet and fonts and the typesetting worker's script are served from the
// program's own files, each under one URL; everything else of the app host, the shell and the
// library scripts included, is not. The worker's script alone brings a policy, which lets what
// runs in it load nothing.
TEST(AppResourceURL, ServesKaTeXsStyleSheetFontsAndTypesetterOnly)
{
  struct Case {
    const char* url;
    const char* mimeType; // null: not served
  };
  const Case cases[] = {
      {"orza://app/workers/katex.js", "text/javascript"},
      {"orza://app/workers/katex.js?x#y", "text/javascript"},
      {"orza://app/workers/katex.js/", nullptr},
      {"orza://app/workers/Katex.js", nullptr},
      {"orza://app/workers/", nullptr},
      {"orza://app/workers/typesetter.js", nullptr},
      {"orza://app/katex/katex.js", nullptr},
      {"orza://app/katex/katex.min.css", "text/css"},
      {"orza://app/katex/fonts/KaTeX_Main-Regular.woff2", "font/woff2"},
      {"orza://app/katex/fonts/KaTeX_Size4-Regular.woff2?v=1#x", "font/woff2"},
      // KaTeX's style sheet names other formats after woff2; none of them is compiled in.
      {"orza://app/katex/fonts/KaTeX_Main-Regular.woff", nullptr},
      {"orza://app/katex/fonts/KaTeX_Main-Regular.ttf", nullptr},
      {"orza://app/katex/fonts/KaTeX_Nothing.woff2", nullptr},
      {"orza://app/", nullptr},
      {"orza://app/style.css", nullptr},
      {"orza://app/orza.js", nullptr},
      {"orza://app/highlighter.js", nullptr},
      {"orza://app/libraries/katex.min.js", nullptr},
      {"orza://app/libraries/mermaid.min.js", nullptr},
      {"orza://app/katex/", nullptr},
      {"orza://app/katex", nullptr},
      // One spelling per file: no escapes, no dot segments, no doubled slashes, no other case.
      {"orza://app/katex/katex%2Emin.css", nullptr},
      {"orza://app/katex/fonts/../katex.min.css", nullptr},
      {"orza://app/katex/./katex.min.css", nullptr},
      {"orza://app/katex//katex.min.css", nullptr},
      {"orza://app/KATEX/katex.min.css", nullptr},
      {"orza://APP/katex/katex.min.css", nullptr},
      {"ORZA://app/katex/katex.min.css", nullptr},
      {"orza://doc/katex/katex.min.css", nullptr},
      {"orza:/katex/katex.min.css", nullptr},
      {"file:///app/orza/Orza/katex/katex.min.css", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto resource = AppResourceURL::lookup(c.url);
    ASSERT_EQ(resource.has_value(), c.mimeType != nullptr);
    if (!resource)
      continue;
    EXPECT_EQ(resource->mimeType, c.mimeType);
    EXPECT_EQ(resource->policy,
              std::string_view(c.mimeType) == "text/javascript" ? "default-src 'none'" : "");
    EXPECT_GT(g_bytes_get_size(resource->bytes.get()), 1000u);
  }
  // The page makes KaTeX's faces from the table the build put in its script: every font the
  // table names is there, and the sheet names none of its own.
  auto sheet = AppResourceURL::lookup("orza://app/katex/katex.min.css");
  ASSERT_TRUE(sheet);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(sheet->bytes.get(), &size));
  const std::string css(data, size);
  EXPECT_EQ(css.find("@font-face"), std::string::npos);
  EXPECT_EQ(css.find("url(fonts/"), std::string::npos);
  GRef<GBytes> script = adoptGRef(
      g_resources_lookup_data("/app/orza/Orza/orza.js", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  ASSERT_TRUE(script);
  const char* scriptData = static_cast<const char*>(g_bytes_get_data(script.get(), &size));
  const std::string page(scriptData, size);
  const size_t table = page.find("const KATEX_FONT_FACES");
  ASSERT_NE(table, std::string::npos);
  const std::string faces = page.substr(table, page.find("]);", table) - table);
  int fonts = 0;
  for (size_t end = faces.find(".woff2\""); end != std::string::npos;
       end = faces.find(".woff2\"", end + 1)) {
    const size_t begin = faces.rfind('"', end) + 1;
    const std::string name = faces.substr(begin, end + 6 - begin);
    ++fonts;
    EXPECT_TRUE(AppResourceURL::lookup("orza://app/katex/fonts/" + name)) << name;
  }
  EXPECT_GE(fonts, 19);
}

TEST(OrzaURL, ParseSplitsWithoutDecodingOrFolding)
{
  auto parts = OrzaURL::parse("Orza://user@DOC:8080/a%20b/c?q=1?2#f#g");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->scheme, "Orza");
  EXPECT_TRUE(parts->hasAuthority);
  EXPECT_EQ(parts->host, "DOC");
  EXPECT_EQ(parts->path, "/a%20b/c");
  EXPECT_EQ(parts->query, "q=1?2");
  EXPECT_EQ(parts->fragment, "f#g");

  auto mail = OrzaURL::parse("mailto:me@example.org");
  ASSERT_TRUE(mail);
  EXPECT_FALSE(mail->hasAuthority);
  EXPECT_EQ(mail->path, "me@example.org");

  for (const char* bad : {"", ":x", "1abc:x", "no scheme", "a b:c"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(OrzaURL::parse(bad));
  }
}

TEST(OrzaURL, FileURLPaths)
{
  struct Case {
    std::string url;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///tmp/a%20b.md#intro", "/tmp/a b.md"},
      {"FILE:///tmp/a.md?x", "/tmp/a.md"},
      {"file://localhost/tmp/a.md", "/tmp/a.md"},
      {"file://elsewhere/tmp/a.md", std::nullopt},
      {"file:/tmp/a.md", std::nullopt},
      {"file:///tmp/%00", std::nullopt},
      {"orza://doc/tmp/a.md", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(OrzaURL::pathOfFileURL(c.url), c.path);
  }
}

} // namespace
} // namespace orza
