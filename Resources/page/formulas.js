// Typesetting the page's math with KaTeX, in idle time, the formulas in the viewport first.
// The library is asked for once the page has a formula. A formula KaTeX cannot typeset shows
// its source and KaTeX's message in place.
const Formulas = (() => {
  const { article } = PAGE;
  // How long a slice typesets: the engine's styling of what it made, after it, costs about as
  // much again.
  const SLICE_MS = 12;
  const BLOCK = `.${CLASS.group} > *`;
  const SELECTOR = `.${CLASS.mathInline}, .${CLASS.mathDisplay}`;
  // Formulas typeset (or given up on): kept blocks are not typeset again.
  const settled = new WeakSet();
  let job = null; // the typesetting of the newest render, or null once it has finished

  // A formula in a group that is not shown yet has no box; its group's box stands in.
  function boxOf(el) {
    const group = el.closest("." + CLASS.group);
    return group && group.classList.contains(CLASS.pending)
      ? group.getBoundingClientRect()
      : el.getBoundingClientRect();
  }

  // The formulas from the first reaching into the viewport to the end, then those above it.
  function viewportFirst(items) {
    const from = Viewport.firstNotAbove(items, (el) => boxOf(el).bottom < 0);
    return { below: items.slice(from), above: items.slice(0, from).reverse() };
  }

  function showError(el, source, error) {
    const code = document.createElement("code");
    code.textContent = source;
    const message = document.createElement("span");
    message.className = CLASS.mathMessage;
    message.textContent = String(error && error.message ? error.message : error);
    el.replaceChildren(code, message);
    el.classList.add(CLASS.mathError);
  }

  // KaTeX's markup for `el`, or null once its error shows in place. KaTeX's markup parsed in one
  // go costs half of the elements it would make one by one.
  function make(katex, el) {
    settled.add(el);
    const displayMode = el.classList.contains(CLASS.mathDisplay);
    try {
      return katex.renderToString(el.textContent, { ...Libraries.KATEX, displayMode });
    } catch (error) {
      showError(el, el.textContent, error);
      return null;
    }
  }

  function put(el, markup) {
    const source = el.textContent;
    el.innerHTML = markup;
    // Read out, and copied, as its TeX: the drawing itself is hidden from assistive technology.
    el.firstElementChild?.setAttribute("aria-hidden", "true");
    el.setAttribute("role", "math");
    el.setAttribute("aria-label", source);
    el.classList.add(CLASS.typeset);
  }

  function typeset(katex, el) {
    const markup = make(katex, el);
    if (markup !== null) put(el, markup);
  }

  // Puts in place what the last slice made; returns whether that held a display formula.
  function putMade(state) {
    let displays = false;
    for (const [el, markup] of state.made) {
      if (!el.isConnected) continue;
      put(el, markup);
      displays ||= el.classList.contains(CLASS.mathDisplay);
    }
    state.made.clear();
    return displays;
  }

  // The engine lays out a paragraph whole whenever any of it changes, so near the viewport a
  // slice makes the markup of the whole block it is in, and the next slice puts it in place and
  // does nothing else: each block is laid out again once, not once for every few of its
  // formulas, and that layout, the longest part, follows a short slice. Blocks further away are
  // not laid out; their formulas go in place as they are made.
  function slice(state) {
    if (job !== state) return;
    const katex = Libraries.loaded("katex");
    const started = performance.now();
    const pin = state.below.length ? null : Viewport.elementAtTop();
    if (state.made.size) {
      let displays = false;
      Viewport.pinned(pin, () => (displays = putMade(state)));
      if (displays) Wide.soon();
      state.work.next();
      return;
    }
    let displays = false;
    let block = null;
    Viewport.pinned(pin, () => {
      while (state.below.length || state.above.length) {
        const queue = state.below.length ? state.below : state.above;
        const el = queue[0];
        const holder = el.closest("p, li, td, th, div, blockquote") || el;
        const near = state.near.has(el.closest(BLOCK));
        if (block && holder !== block && state.made.size) break;
        if (block && !(near && holder === block) && performance.now() - started > SLICE_MS) break;
        // The formulas above the viewport go with a pin of their own.
        if (block && queue === state.above && state.below === queue) break;
        queue.shift();
        if (!el.isConnected || settled.has(el)) continue;
        block = holder;
        if (!near) {
          typeset(katex, el);
          displays ||= el.classList.contains(CLASS.mathDisplay);
        } else {
          const markup = make(katex, el);
          if (markup !== null) state.made.set(el, markup);
        }
        if (queue === state.below && !state.below.length && state.above.length) break;
      }
    });
    // Marked at the next frame: marking now would lay the page out once a slice.
    if (displays) Wide.soon();
    if (state.below.length || state.above.length || state.made.size) state.work.next();
    else finish(state);
  }

  function finish(state) {
    if (job !== state) return;
    job = null;
    state.work.finish();
  }

  function cancel() {
    if (!job) return;
    // Made but not in place: typeset again by whoever keeps them.
    for (const el of job.made.keys()) settled.delete(el);
    job.work.stop();
    job = null;
  }

  // The top-level blocks holding `items` are left out of the layout while away from the
  // viewport (see the style sheet), each with its height before typesetting standing in; one in
  // a group not shown yet has an estimate from its length. Boxes are read before any block
  // changes, so that this costs the page one layout. Returns the blocks within a screen of the
  // viewport, which the engine lays out.
  function containBlocks(items) {
    const blocks = new Set();
    for (const el of items) {
      const block = el.closest(BLOCK);
      if (block) blocks.add(block);
    }
    const boxes = Array.from(blocks, (block) => block.getBoundingClientRect());
    const near = new Set();
    let i = 0;
    for (const block of blocks) {
      const box = boxes[i++];
      if (box.height && box.bottom > -innerHeight && box.top < 2 * innerHeight) near.add(block);
      if (block.classList.contains(CLASS.figureBlock)) continue;
      const height = box.height || 24 * Math.ceil(block.textContent.length / 80);
      block.style.setProperty(PROPERTY.figureEstimate, Math.max(24, Math.round(height)) + "px");
      block.classList.add(CLASS.figureBlock);
    }
    return near;
  }

  // Typesets the article's formulas not typeset yet.
  function start() {
    cancel();
    const items = Array.from(article.querySelectorAll(SELECTOR)).filter((el) => !settled.has(el));
    if (!items.length) return;
    const near = containBlocks(items);
    const state = { ...viewportFirst(items), near, made: new Map(), work: null };
    state.work = Scheduler.start(() => slice(state));
    job = state;
    if (Libraries.loaded("katex")) {
      state.work.next();
      return;
    }
    Libraries.load("katex").then((katex) => {
      if (job !== state) return;
      if (katex) state.work.next();
      else finish(state);
    });
  }

  // Typesets whatever is left at once, where the library is here (for find and printing).
  function finishNow() {
    const state = job;
    const katex = Libraries.loaded("katex");
    if (!state || !katex) return;
    putMade(state);
    for (const el of [...state.below, ...state.above])
      if (el.isConnected && !settled.has(el)) typeset(katex, el);
    state.below = [];
    state.above = [];
    Wide.mark([article]);
    finish(state);
  }

  // Resolves once every formula is typeset.
  async function ready() {
    if (job && !Libraries.loaded("katex")) await Libraries.load("katex");
    finishNow();
  }

  // The source of a typeset formula, kept as its label, or of one KaTeX could not typeset;
  // null for anything else.
  function sourceOf(el) {
    if (el.classList.contains(CLASS.mathError)) return el.querySelector("code")?.textContent ?? "";
    return el.classList.contains(CLASS.typeset) ? el.getAttribute("aria-label") : null;
  }

  return Object.freeze({ SELECTOR, start, cancel, finishNow, ready, sourceOf });
})();
