// Wide code blocks, tables and display formulas.
//
// Only a block wider than its box scrolls: a scrolling box gets a compositing layer of its
// own, and the engine walks all of them on every layout, which on a long page of code and
// tables made each change cost tens of milliseconds. Blocks are read first and marked after,
// so the marking costs one layout, not one per block.
const Wide = (() => {
  const { article } = PAGE;
  let remarkQueued = false;

  const SELECTOR = "pre, table, .katex-display";
  // Blocks that came near the viewport since the last frame: a block left out of the layout
  // while away from it (see Formulas) has no widths to read until then.
  const arrived = new Set();

  // Marks the code blocks and tables within `roots`, and roots that are such blocks themselves.
  function mark(roots) {
    const blocks = [];
    for (const root of roots) {
      if (root.matches?.(SELECTOR)) blocks.push(root);
      for (const el of root.querySelectorAll(SELECTOR)) blocks.push(el);
    }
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

  // Marks `root` at the next frame, with whatever else came near by then.
  function markSoon(root) {
    if (!arrived.size)
      requestAnimationFrame(() => {
        const roots = Array.from(arrived).filter((el) => el.isConnected);
        arrived.clear();
        mark(roots);
      });
    arrived.add(root);
  }

  function onVisibility(event) {
    if (event.skipped || !article.contains(event.target)) return;
    markSoon(event.target);
  }

  window.addEventListener("resize", soon);
  // The event does not bubble; it reaches the article as it goes down.
  article.addEventListener("contentvisibilityautostatechange", onVisibility, true);
  article.addEventListener("load", soon, true);

  return Object.freeze({ mark, soon, markSoon });
})();
