/*
 * Warms a view by queueing two pages on it: a fixed sample that exercises the markup and
 * highlighter languages of ordinary documents, then an empty one. The sample is one shared
 * constant, built on first use, so readying another view costs no new string. The order of the two
 * calls matters, because the later page is the one left in the view.
 */
#include "App/PageWarmUp.h"

#include "Render/RenderView.h"

namespace orza::PageWarmUp {

// The string lives until the program ends, so the returned reference can be kept. Code samples are
// HTML text, hence "&lt;stdio.h&gt;" for <stdio.h>. Each tagged block covers one language; one
// missing here meets its grammar first in a real document.
const std::string& fragment()
{
  // Written as the converter writes it, so the page meets the same markup as in a document.
  static const std::string sample =
      "<h1>Sample</h1>\n"
      "<p>Some <em>emphasis</em>, <strong>strong</strong> text, <code>code</code>, "
      "<del>struck</del> text and a <a href=\"#part\">link</a>.</p>\n"
      "<h2>Part</h2>\n"
      "<ul>\n<li>an item</li>\n<li><input type=\"checkbox\" disabled=\"\" /> a task</li>\n</ul>\n"
      "<ol>\n<li>first</li>\n</ol>\n"
      "<blockquote>\n<p>A quote.</p>\n</blockquote>\n"
      "<table>\n<thead>\n<tr>\n<th>name</th>\n<th align=\"right\">value</th>\n</tr>\n</thead>\n"
      "<tbody>\n<tr>\n<td>a</td>\n<td align=\"right\">1</td>\n</tr>\n</tbody>\n</table>\n"
      "<h3>Code</h3>\n"
      "<pre><code class=\"language-cpp\">int main() { return 0; }\n</code></pre>\n"
      "<pre><code class=\"language-c\">#include &lt;stdio.h&gt;\nint x = 1;\n</code></pre>\n"
      "<pre><code class=\"language-python\">def f(x):\n    return x + 1\n</code></pre>\n"
      "<pre><code class=\"language-javascript\">const f = (x) =&gt; x + 1;\n</code></pre>\n"
      "<pre><code class=\"language-typescript\">let n: number = 1;\n</code></pre>\n"
      "<pre><code class=\"language-bash\">echo \"$HOME\" | wc -c\n</code></pre>\n"
      "<pre><code class=\"language-json\">{ \"key\": [1, true, null] }\n</code></pre>\n"
      "<pre><code class=\"language-yaml\">key: value\n</code></pre>\n"
      "<pre><code class=\"language-html\">&lt;p class=\"x\"&gt;text&lt;/p&gt;\n</code></pre>\n"
      "<pre><code class=\"language-rust\">fn main() { let x = 1; }\n</code></pre>\n"
      "<pre><code class=\"language-go\">func main() { x := 1 }\n</code></pre>\n"
      "<pre><code>plain text\n</code></pre>\n"
      "<hr />\n<p>The end.</p>\n";
  return sample;
}

void prepare(RenderView& view)
{
  // No completions: nobody waits for these, and a window that takes the view queues its own
  // document behind them.
  view.display(fragment(), "orza://doc/", false, nullptr);
  // Must come second: in the other order the sample would remain in the spare page.
  view.display(std::string(), "orza://doc/", false, nullptr);
}

} // namespace orza::PageWarmUp
