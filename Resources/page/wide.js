// Wide code blocks, tables and display formulas.
//
// Only a block wider than its box scrolls: a scrolling box gets a compositing layer of its
// own, and the engine walks all of them on every layout, which on a long page of code and
// tables made each change cost tens of milliseconds. Blocks are read first and marked after,
// so the marking costs one layout, not one per block.
const Wide = (() => {
  const { article } = PAGE;
  let remarkQueued = false;

  // Marks the code blocks and tables within `roots`.
  function mark(roots) {
    const blocks = [];
    for (const root of roots)
      for (const el of root.querySelectorAll("pre, table, .katex-display")) blocks.push(el);
    const wide = blocks.map((el) => el.scrollWidth > el.clientWidth + 1);
    blocks.forEach((el, i) => {
      if (el.classList.contains(CLASS.wide) !== wide[i]) el.classList.toggle(CLASS.wide, wide[i]);
    });
  }

  // Marks again what is laid out, at the next frame. Widths change with the window, the zoom,
  // the contents sidebar and late images.
  function soon() {
    if (remarkQueued) return;
    remarkQueued = true;
    requestAnimationFrame(() => {
      remarkQueued = false;
      mark(Shelf.isActive() ? Shelf.shownRoots() : Fill.shownRoots());
    });
  }

  window.addEventListener("resize", soon);
  article.addEventListener("load", soon, true);

  return Object.freeze({ mark, soon });
})();
