#pragma once
// GitHub's math: $…$ and $`…`$ inline, $$…$$ displayed, and fenced ```math blocks. The TeX
// reaches the fragment as written, with & < > " escaped, for the page to typeset:
//
//   <span class="math math-inline">TEX</span>      $…$ and $`…`$
//   <span class="math math-display">TEX</span>     $$…$$
//   <div class="math math-display">TEX</div>       a ```math block, without its last line end

#include <cmark-gfm.h>

namespace orza::MathExtension {

// A new extension named "math"; registering it hands it to the library's registry. Call once:
// it adds the extension's node types to the library's process-wide list.
cmark_syntax_extension* create();

} // namespace orza::MathExtension
