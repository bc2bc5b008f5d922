// GitHub's math syntax: what opens and closes a span, and that the TeX reaches the fragment as
// written, whatever Markdown would make of it.

#include "Render/MarkdownRenderer.h"

#include <gtest/gtest.h>

#include <string>

using orza::MarkdownRenderer::html;

namespace {

// One row of a table: the Markdown given to the renderer and the whole fragment it must return,
// compared byte for byte. The name serves only to identify the row when it fails.
struct Case {
  const char* name;
  std::string markdown;
  std::string html;
};

// Inserts the TeX unchanged, so a caller must pass it already escaped: for the source `$a<b$` the
// argument is `a&lt;b`.
std::string inl(const std::string& tex)
{
  return "<span class=\"math math-inline\">" + tex + "</span>";
}

// A `$$` formula stays a span inside its paragraph, even when the pairs stand on lines of their
// own. The fence cases yield a div with no paragraph around it, so they spell out their markup
// instead of using this helper.
std::string display(const std::string& tex)
{
  return "<span class=\"math math-display\">" + tex + "</span>";
}

// The newline after the closing tag is part of the expected fragment; joining two calls gives the
// output for two paragraphs.
std::string para(const std::string& inner)
{
  return "<p>" + inner + "</p>\n";
}

TEST(Math, TeXReachesTheFragmentAsWritten)
{
  // Backslashes are doubled for C++, so `"$\\\\$"` is the source `$\\$`: the second backslash
  // belongs to the TeX and the last dollar closes. In `"$\\$$"` the source is `$\$$`: the middle
  // dollar is escaped and the third one closes. Escaping for HTML happens once, on the TeX as
  // typed, so a typed `&amp;` must come out as `&amp;amp;` for the page to hold the five
  // characters again.
  const Case cases[] = {
      {"subscripts are no emphasis", "$a_b_c$", para(inl("a_b_c"))},
      {"stars are no emphasis", "$x*y*z$ and $**a**$", para(inl("x*y*z") + " and " + inl("**a**"))},
      {"backslashes escape nothing", "$\\,$ $\\{a\\}$ $\\\\$",
       para(inl("\\,") + " " + inl("\\{a\\}") + " " + inl("\\\\"))},
      {"entities stay as written", "$&amp; &#36;$", para(inl("&amp;amp; &amp;#36;"))},
      {"only & < > \" are escaped", "$a<b>c&d\"e'f$", para(inl("a&lt;b&gt;c&amp;d&quot;e'f"))},
      {"no autolinks", "$https://x.y$ $www.x.y$", para(inl("https://x.y") + " " + inl("www.x.y"))},
      {"no raw HTML", "$<b>x</b>$", para(inl("&lt;b&gt;x&lt;/b&gt;"))},
      {"no code span", "$a`b`c$", para(inl("a`b`c"))},
      {"no emoji", "$:smile:$", para(inl(":smile:"))},
      {"no links", "$[a](b)$", para(inl("[a](b)"))},
      {"across lines of a paragraph", "$a +\nb$", para(inl("a +\nb"))},
      {"an escaped dollar inside", "$a\\$b$", para(inl("a\\$b"))},
      {"an escaped dollar before the closing one", "$\\$$", para(inl("\\$"))},
      {"inside text", "a$x$b, ($y$).", para("a" + inl("x") + "b, (" + inl("y") + ").")},
      {"with backticks", "$`\\sqrt{3}`$", para(inl("\\sqrt{3}"))},
      {"backticks keep dollars and spaces", "$` a$b `$", para(inl(" a$b "))},
      {"a longer backtick run", "$``a`b``$", para(inl("a`b"))},
      {"displayed", "$$x^2$$", para(display("x^2"))},
      {"displayed within text", "so $$ a = b $$ holds",
       para("so " + display(" a = b ") + " holds")},
      {"displayed over several lines", "$$\\begin{aligned}\na&=b\\\\\nc&=d\n\\end{aligned}$$",
       para(display("\\begin{aligned}\na&amp;=b\\\\\nc&amp;=d\n\\end{aligned}"))},
      {"displayed on lines of its own", "$$\nx\n$$", para(display("\nx\n"))},
      {"a single dollar inside displayed", "$$a$b$$", para(display("a$b"))},
      {"a fence", "```math\nx & y < \"z\"\n```\n",
       "<div class=\"math math-display\">x &amp; y &lt; &quot;z&quot;</div>\n"},
      {"a tilde fence of several lines", "~~~math\na\n\nb\n~~~",
       "<div class=\"math math-display\">a\n\nb</div>\n"},
      {"a fence with more words", "```math numbered\nx\n```",
       "<div class=\"math math-display\">x</div>\n"},
      {"an empty fence", "```math\n```", "<div class=\"math math-display\"></div>\n"},
      {"a fence with CR LF", "```math\r\nx\r\n```\r\n",
       "<div class=\"math math-display\">x</div>\n"},
      {"a fence in a list", "- ```math\n  x\n  ```",
       "<ul>\n<li>\n<div class=\"math math-display\">x</div>\n</li>\n</ul>\n"},
      {"in a heading", "# $x$", "<h1>" + inl("x") + "</h1>\n"},
      {"in emphasis", "*$x$*", para("<em>" + inl("x") + "</em>")},
      {"in link text", "[$x$](u)", para("<a href=\"u\">" + inl("x") + "</a>")},
      {"a pipe splits the cell, as on GitHub", "| a | b |\n|---|---|\n| $x|y$ |",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n"
       "<tbody>\n<tr>\n<td>$x</td>\n<td>y$</td>\n</tr>\n</tbody>\n</table>\n"},
      {"in table cells", "| $a<b$ | x ~~$$z$$~~ |\n|---|---|",
       "<table>\n<thead>\n<tr>\n<th>" + inl("a&lt;b") + "</th>\n<th>x <del>" + display("z") +
           "</del></th>\n</tr>\n</thead>\n</table>\n"},
      {"an escaped pipe in a cell", "| $a\\|b$ |\n|---|",
       "<table>\n<thead>\n<tr>\n<th>" + inl("a|b") + "</th>\n</tr>\n</thead>\n</table>\n"},
      {"in an image's description, as written", "![a $x$](i.png)",
       para("<img src=\"i.png\" alt=\"a $x$\" />")},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure reported in this pass of the loop; the trace ends with the
    // pass.
    SCOPED_TRACE(c.name);
    // An EXPECT rather than an ASSERT, so one wrong row does not hide the results of the rows
    // after it.
    EXPECT_EQ(html(c.markdown), c.html);
  }
}

// The counterpart of the test above: a dollar that finds no partner must come out as typed, and
// the text after it must still be rendered as ordinary Markdown.
TEST(Math, DollarsThatOpenNothingStayText)
{
  // In `$5 and $10.` the second dollar has a space before it and a digit after it, so it cannot
  // close and both stay text. In `$5 and 6$` the last dollar has neither, so the same opening
  // dollar starts a formula. A dollar inside a code span is passed over when looking for the end:
  // with none after it the code span survives, while in "$a `b$` c$" the final dollar closes and
  // the backticks become part of the TeX. Escaped dollars lose their backslash.
  const Case cases[] = {
      {"prices", "It costs $5 and $10.", para("It costs $5 and $10.")},
      {"a space after the opening dollar", "$ a$", para("$ a$")},
      {"a space before the closing dollar", "$a $", para("$a $")},
      {"a digit after the closing dollar", "$x$5", para("$x$5")},
      {"a later dollar closes instead", "$5 and 6$", para(inl("5 and 6"))},
      {"an escaped opening dollar", "\\$x$", para("$x$")},
      {"escaped dollars", "\\$x\\$", para("$x$")},
      {"no closing dollar", "a $x", para("a $x")},
      {"no closing pair", "a $$x", para("a $$x")},
      {"a paragraph break ends the search", "$a\n\nb$", para("$a") + para("b$")},
      {"blanks between pairs", "$$ $$", para("$$ $$")},
      {"three dollars", "$$$x$$$", para("$$$x$$$")},
      {"a lone dollar", "$", para("$")},
      {"a dollar before a code span", "$`x` y", para("$<code>x</code> y")},
      {"prices beside a formula in backticks", "It costs $5 and $10, or $`\\sqrt{2}`$.",
       para("It costs $5 and $10, or " + inl("\\sqrt{2}") + ".")},
      {"a dollar in a code span closes nothing", "$5 and `a$` b", para("$5 and <code>a$</code> b")},
      {"a code span inside a formula", "$a `b$` c$", para(inl("a `b$` c"))},
      {"a price next to a pair", "$5 and $$x$$", para("$5 and " + display("x"))},
      {"in a code span", "`$x$`", para("<code>$x$</code>")},
      {"in a code block", "```\n$x$\n```", "<pre><code>$x$\n</code></pre>\n"},
      {"in an indented code block", "    $$x$$", "<pre><code>$$x$$\n</code></pre>\n"},
      {"a fence of another language", "```tex\n$x$\n```",
       "<pre><code class=\"language-tex\">$x$\n</code></pre>\n"},
      {"in a link destination", "[a](http://x/$y$)", para("<a href=\"http://x/$y$\">a</a>")},
      {"in an autolink", "<http://x/$y$>", para("<a href=\"http://x/$y$\">http://x/$y$</a>")},
      {"in a bare URL", "https://x.y/$a$ b",
       para("<a href=\"https://x.y/$a$\">https://x.y/$a$</a> b")},
      {"in raw HTML", "a <span title=\"$x$\">", para("a <span title=\"$x$\">")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the entire fragment also proves that no math span turned up elsewhere in it, which
    // a search for the expected text would miss.
    EXPECT_EQ(html(c.markdown), c.html);
  }
}

} // namespace
