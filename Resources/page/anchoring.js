// Keeping the reader's place across a render that keeps it: the block at the top of the
// viewport is found again in the new page and held where it was while late content settles.
const Anchoring = (() => {
  const { root, article } = PAGE;
  const BLOCK_SELECTOR =
    "h1, h2, h3, h4, h5, h6, p, li, pre, blockquote, table, tr, hr, img, dt, dd, details, summary";
  const USER_SCROLL_EVENTS = ["wheel", "keydown", "mousedown", "touchstart"];
  let anchor = null; // the element that keep=true holds in place while late content settles

  function signature(el) {
    return el.tagName + "\u0000" + el.textContent.trim().slice(0, 400);
  }

  // The index in `blocks` of the first block of the first group reaching into the viewport,
  // found by bisection, so that no block above it is measured: on a long page that would have
  // the engine lay out every group it skips above the reader.
  function firstBlockNearViewport(blocks) {
    const groups = article.children;
    const first = Viewport.firstNotAbove(groups, (g) => g.getBoundingClientRect().bottom <= 0);
    if (first === 0 || first >= groups.length) return 0;
    const group = groups[first];
    const following = Node.DOCUMENT_POSITION_FOLLOWING;
    const before = (el) => !group.contains(el) && !!(el.compareDocumentPosition(group) & following);
    return Viewport.firstNotAbove(blocks, before);
  }

  // Where the reader is, before a render changes the page.
  function capture() {
    if (Shelf.isActive()) return ShelfUpdate.capture();
    const scrollable = root.scrollHeight - window.innerHeight;
    const saved = { ratio: scrollable > 0 ? window.scrollY / scrollable : 0 };
    if (window.scrollY <= 0) return saved;
    const blocks = article.querySelectorAll(BLOCK_SELECTOR);
    for (let i = firstBlockNearViewport(blocks); i < blocks.length; i++) {
      const rect = blocks[i].getBoundingClientRect();
      if (rect.bottom <= 0 || rect.height <= 0) continue;
      // The first block reaching into the viewport may be a long list or table that began far
      // above; its innermost visible descendant pins the place much more precisely.
      const outer = blocks[i];
      let chosen = outer;
      let index = i;
      for (let j = i + 1; j < blocks.length && outer.contains(blocks[j]); j++) {
        if (!chosen.contains(blocks[j])) continue;
        const r = blocks[j].getBoundingClientRect();
        if (r.bottom > 0 && r.height > 0) {
          chosen = blocks[j];
          index = j;
        }
      }
      const sig = signature(chosen);
      let occurrence = 0;
      for (let j = 0; j < index; j++) {
        if (blocks[j].tagName === chosen.tagName && signature(blocks[j]) === sig) occurrence++;
      }
      const offset = chosen.getBoundingClientRect().top;
      saved.element = { sig, occurrence, index, count: blocks.length, offset, node: chosen };
      return saved;
    }
    return saved;
  }

  function findAnchor(saved) {
    if (!saved.element) return null;
    const blocks = Array.from(article.querySelectorAll(BLOCK_SELECTOR));
    const tag = saved.element.sig.slice(0, saved.element.sig.indexOf("\u0000"));
    const matches = blocks.filter((b) => b.tagName === tag && signature(b) === saved.element.sig);
    if (!matches.length) return null;
    if (matches.length === 1) return matches[0];
    // Several identical blocks: the same occurrence if that still exists, else the nearest in
    // relative position.
    if (saved.element.occurrence < matches.length) return matches[saved.element.occurrence];
    const want = saved.element.index / Math.max(1, saved.element.count);
    let best = matches[0];
    let bestDistance = Infinity;
    for (const m of matches) {
      const d = Math.abs(blocks.indexOf(m) / blocks.length - want);
      if (d < bestDistance) {
        best = m;
        bestDistance = d;
      }
    }
    return best;
  }

  function holdAnchor() {
    if (!anchor) return;
    if (!anchor.element.isConnected) {
      release();
      return;
    }
    Viewport.pullBack(anchor.element, anchor.offset);
  }

  // Stops holding the anchor, if any: the reader moves on, or another render comes.
  function release() {
    if (!anchor) return;
    anchor.observer?.disconnect();
    clearTimeout(anchor.timer);
    for (const type of USER_SCROLL_EVENTS) window.removeEventListener(type, release, true);
    article.removeEventListener("load", holdAnchor, true);
    article.removeEventListener("error", holdAnchor, true);
    anchor = null;
  }

  // Images and late layout can move the anchored element after the render; keep pulling it
  // back, `offset` from the top of the view, until the reader scrolls or things have had time
  // to settle. Any other module that puts the reader somewhere holds its element so, too.
  function keepAnchorWhileSettling(element, offset) {
    release();
    anchor = { element, offset, observer: null, timer: 0 };
    if (typeof ResizeObserver === "function") {
      anchor.observer = new ResizeObserver(holdAnchor);
      anchor.observer.observe(article);
    }
    article.addEventListener("load", holdAnchor, true);
    article.addEventListener("error", holdAnchor, true);
    for (const type of USER_SCROLL_EVENTS)
      window.addEventListener(type, release, { capture: true, passive: true });
    anchor.timer = setTimeout(release, 3000);
  }

  // Brings the reader back to the place `saved` (see capture) in the new page.
  function restore(saved) {
    if (Shelf.isActive()) {
      ShelfUpdate.restore(saved);
      return;
    }
    // After an update in place the element itself is usually still there.
    const kept = saved.element?.node;
    const element = kept && kept.isConnected && article.contains(kept) ? kept : findAnchor(saved);
    if (element) {
      Fill.revealAround(element);
      const delta = element.getBoundingClientRect().top - saved.element.offset;
      window.scrollTo(0, window.scrollY + delta);
      keepAnchorWhileSettling(element, saved.element.offset);
      return;
    }
    const scrollable = root.scrollHeight - window.innerHeight;
    window.scrollTo(0, Math.round(saved.ratio * Math.max(0, scrollable)));
  }

  // The element held in place, while it is in the page, or null.
  function held() {
    return anchor && anchor.element.isConnected ? anchor.element : null;
  }

  // Holds `element` where it stands in the viewport now (or `offset` from the viewport's top)
  // while the page around it settles: a link's target, a match found, the place kept across a
  // render. Parts of a long page laid out or shown only now would otherwise push it away.
  function hold(element, offset) {
    if (!element || !element.isConnected) return;
    keepAnchorWhileSettling(element, offset ?? element.getBoundingClientRect().top);
  }

  return Object.freeze({ capture, restore, release, held, hold });
})();
