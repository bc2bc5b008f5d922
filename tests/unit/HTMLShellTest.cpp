/*
 * Checks the page that Markdown is shown in: its content policy, its markup, the style sheet and
 * scripts compiled in as resources, and the decoding of those resources. The policy and the style
 * go into one HTML string, which is built once and shared by its callers, as is the list of
 * scripts. Some tests compare exact text, so a change to the markup or the policy has to be made
 * here too. Others read the real resources and check rules that the page depends on, and one
 * compares the page script with the module files in the source tree.
 */
#include "Render/HTMLShell.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace orza {
namespace {

using namespace HTMLShell;

TEST(HTMLShell, PolicyIsTheEightDirectivesJoinedBySemicolonSpace)
{
  EXPECT_EQ(detail::csp(), "default-src 'none'; img-src orza: data: https: http:; "
                           "media-src orza: https:; style-src 'unsafe-inline' orza://app/katex/; "
                           "font-src orza://app/katex/ data:; "
                           "worker-src orza://app/workers/katex.js; base-uri orza:; "
                           "form-action 'none'");
  // No script, connect, frame or object source: they all fall back to 'none'.
  for (const char* absent : {"script-src", "connect-src", "frame-src", "object-src"})
    EXPECT_EQ(detail::csp().find(absent), std::string::npos) << absent;
}

TEST(HTMLShell, PageIsTheFivePiecesWithTheStyleInsertedUnchanged)
{
  // The policy is taken from csp() rather than spelled out, so a change to a directive fails only
  // the test above that lists them.
  const std::string head = "<!doctype html>\n<html lang=\"en\"><head>\n<meta charset=\"utf-8\">\n"
                           "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                           detail::csp() +
                           "\">\n<meta name=\"viewport\" content=\"width=device-width, "
                           "initial-scale=1\">\n<base href=\"orza://app/\">\n<style>";
  const std::string tail =
      "</style>\n</head><body>\n<div id=\"progress\"></div>\n"
      "<nav id=\"toc\"><div class=\"toc-title\"></div><ol></ol></nav>\n"
      "<main><article id=\"content\" class=\"markdown-body\"></article></main>\n</body></html>";

  const struct {
    const char* name;
    std::string style;
  } cases[] = {
      {"empty style", ""},
      {"ordinary rules", "body { color: red; }\n"},
      // Inserted unescaped: a closing tag inside the sheet ends the element early.
      {"markup is not escaped", "a::after { content: \"</style>&<\"; }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::page(c.style), head + c.style + tail);
  }
  EXPECT_NE(detail::page("").find("<style></style>"), std::string::npos);
}

TEST(HTMLShell, ConstantsUseTheCompiledInResources)
{
  EXPECT_EQ(baseURL(), "orza://app/");

  const std::string style = detail::resource("style", "css");
  // A resource that cannot be read comes back as "", and the next comparison would still hold with
  // an empty style, so this has to stop the test.
  ASSERT_FALSE(style.empty());
  EXPECT_EQ(html(), detail::page(style));
  // The closing tags are seven characters each, hence 14.
  EXPECT_EQ(html().substr(html().size() - 14), "</body></html>");

  ASSERT_EQ(scripts().size(), 2u);
  EXPECT_EQ(scripts()[0], detail::compiledOnFirstUse(detail::resource("highlighter", "js")));
  EXPECT_EQ(scripts()[1], detail::resource("orza", "js"));
  // The two comparisons above would also hold if both resources were empty, since wrapping ""
  // gives "". Looking for a name each script must contain rules that out.
  EXPECT_NE(scripts()[0].find("hljs"), std::string::npos);
  EXPECT_NE(scripts()[1].find("ORZA"), std::string::npos);
  // Every caller sees the same objects, built once.
  EXPECT_EQ(&html(), &html());
  // Addresses are compared, not text: a function that built an equal copy on each call would fail.
  EXPECT_EQ(&scripts(), &scripts());
}

TEST(HTMLShell, OnlyAHighlighterThatDeclaresItsNameIsWrapped)
{
  const std::string wrapped = detail::compiledOnFirstUse("var hljs = {};");
  // Searching backwards from position 0 can only match at the very start, so this is a "starts
  // with" check.
  EXPECT_EQ(wrapped.rfind("Object.defineProperty(globalThis, \"hljs\"", 0), 0u);
  EXPECT_NE(wrapped.find("var hljs = {};"), std::string::npos);
  // Without a declaration of its own the getter's last line would read the getter again.
  EXPECT_EQ(detail::compiledOnFirstUse(""), "");
  EXPECT_EQ(detail::compiledOnFirstUse("window.other = 1;"), "window.other = 1;");
}

TEST(HTMLShell, PageScriptIsEveryModuleInOneStrictClosure)
{
  const std::string script = detail::resource("orza", "js");
  // Comments may come before the directive, nothing else: anything else would end the prologue
  // and leave the script sloppy.
  size_t at = 0;
  // Steps over whole comment lines, leaving the position at the start of the first line that is
  // not one.
  while (script.compare(at, 2, "//") == 0)
    at = script.find('\n', at) + 1;
  // The directive is 14 characters long with its quotes, semicolon and newline.
  ASSERT_EQ(script.compare(at, 14, "\"use strict\";\n"), 0) << script.substr(0, 200);
  const size_t open = script.find("\n(() => {\n", at);
  ASSERT_NE(open, std::string::npos);
  const std::string close = "})();\n";
  ASSERT_GE(script.size(), close.size());
  EXPECT_EQ(script.compare(script.size() - close.size(), close.size(), close), 0);

  int modules = 0;
  for (const auto& file :
       std::filesystem::directory_iterator(std::string(ORZA_SOURCE_DIR) + "/Resources/page")) {
    // Each module must appear word for word, after the closure opens and before its closing line,
    // so a step that rewrote or minified the modules would fail here.
    if (file.path().extension() != ".js")
      continue;
    SCOPED_TRACE(file.path().filename().string());
    const std::string text = test::readFile(file.path());
    ASSERT_FALSE(text.empty());
    const size_t found = script.find(text);
    EXPECT_NE(found, std::string::npos);
    EXPECT_GT(found, open);
    EXPECT_LE(found + text.size(), script.size() - close.size());
    ++modules;
  }
  // An empty directory would pass the loop without checking anything.
  EXPECT_GT(modules, 1);
}

TEST(HTMLShell, StyleSheetNeedsNothingThePageCannotLoad)
{
  // The page's base URL is not served and the policy allows no other origin for fonts or
  // imports, so the inlined sheet must be self-contained: every URL is a data: URL, and
  // nothing outside those (an SVG image's namespace is no address) names another origin.
  std::string style = detail::resource("style", "css");
  ASSERT_FALSE(style.empty());
  int dataURLs = 0;
  // Each URL is cut out once checked, so the search goes on from the same position, where the
  // following text now stands. The cutting also keeps an SVG namespace inside a data: URL from
  // being found as "http:" below.
  for (size_t at = style.find("url("); at != std::string::npos; at = style.find("url(", at)) {
    const size_t open = at + 4;
    const char quote = style[open] == '"' || style[open] == '\'' ? style[open] : 0;
    const size_t from = quote ? open + 1 : open;
    EXPECT_EQ(style.compare(from, 5, "data:"), 0) << style.substr(at, 40);
    // A quoted URL may itself contain ")", so its end is the quote and bracket together.
    const size_t end = style.find(quote ? std::string(1, quote) + ")" : std::string(")"), from);
    ASSERT_NE(end, std::string::npos) << style.substr(at, 40);
    // For url("data:x") the quote is found at offset 11 and 13 characters go, the whole of it; for
    // url(data:x) the bracket is at 10 and 11 go.
    style.erase(at, end - at + (quote ? 2 : 1));
    ++dataURLs;
  }
  EXPECT_GT(dataURLs, 0); // the copy icon
  for (const char* forbidden : {"@import", "@font-face", "http:", "https:"})
    EXPECT_EQ(style.find(forbidden), std::string::npos) << forbidden;
}

TEST(HTMLShell, MissingOrUndecodableResourceIsEmpty)
{
  const struct {
    const char* name;
    const char* extension;
  } missing[] = {
      {"nonexistent", "css"}, {"style", "js"},  {"orza", "css"},    {"", ""},
      {"../style", "css"},    {nullptr, "css"}, {"style", nullptr},
  };
  // A null name or extension must give "" like an unknown one, and has to be replaced in the trace
  // because a std::string cannot be built from null.
  for (const auto& m : missing) {
    SCOPED_TRACE(std::string(m.name ? m.name : "(null)") + "." +
                 (m.extension ? m.extension : "(null)"));
    EXPECT_EQ(detail::resource(m.name, m.extension), "");
  }

  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } texts[] = {
      {"ascii", "a { }", "a { }"},
      {"multi-byte", "\u00e9\u2603\U0001F600", "\u00e9\u2603\U0001F600"},
      {"empty", "", ""},
      {"lone continuation byte", "ab\x80", ""},
      {"truncated sequence", "\xe2\x98", ""},
      {"overlong encoding", "\xc0\xaf", ""},
      {"surrogate half", "\xed\xa0\x80", ""},
      {"embedded NUL", std::string("a\0b", 3), ""},
  };
  // One bad sequence rejects the whole text: "ab" before a stray byte is not kept. The NUL case
  // gives its length, as the string would otherwise end at "a".
  for (const auto& t : texts) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(detail::utf8Text(t.bytes), t.text);
  }
}

TEST(HTMLShell, ConcurrentFirstUseSeesOneValue)
{
  // Sized before the threads start, so each writes to its own slot and the vector never moves; no
  // lock is needed.
  std::vector<const std::string*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &html(); });
  for (auto& t : threads)
    t.join();
  // Read only after every join, when all the slots are filled. Equal pointers show that the
  // threads share one object, not merely equal text.
  for (const std::string* s : seen)
    EXPECT_EQ(s, seen.front());
}

} // namespace
} // namespace orza
