#pragma once
// The static page every web view loads once, and the two scripts injected into it.
//
// Each constant is built on first use, on any thread, and never changes afterwards.

#include <string>
#include <string_view>
#include <vector>

namespace orza::HTMLShell {

// "orza://app/": the page's base URL, and the only URL a web view may navigate to.
const std::string& baseURL();
// The whole page: policy, inlined style sheet, progress element, contents panel, article.
const std::string& html();
// The highlighting library and the page script, in injection order.
const std::vector<std::string>& scripts();
// The page's style sheet, as html() carries it (empty when the resource is missing).
const std::string& styleSheet();

namespace detail {
// The seven-directive content security policy of the page.
const std::string& csp();
// The page built around `style`, inserted unchanged and unescaped; html() is page(style.css).
std::string page(std::string_view style);
// A compiled-in resource ("style", "css"), or the empty string when it is missing or not UTF-8.
std::string resource(const char* name, const char* extension);
// The highlighter's text (see cmake/HighlighterParts.mjs), made to run only when the page first
// reads `hljs`.
std::string compiledOnFirstUse(const std::string& highlighter);
// `bytes` when they are valid UTF-8, otherwise the empty string.
std::string utf8Text(std::string_view bytes);
} // namespace detail

} // namespace orza::HTMLShell
