// Typesetting the page's math with KaTeX, in idle time, the formulas in the viewport first.
// The library is asked for once the page has a formula. A formula KaTeX cannot typeset shows
// its source and KaTeX's message in place.
const Formulas = (() => {
  const { article } = PAGE;
  const { TASK_BUDGET_MS } = Scheduler;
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

  function typeset(katex, el) {
    settled.add(el);
    const source = el.textContent;
    const displayMode = el.classList.contains(CLASS.mathDisplay);
    try {
      katex.render(source, el, { ...Libraries.KATEX, displayMode });
      el.classList.add(CLASS.typeset);
    } catch (error) {
      showError(el, source, error);
    }
  }

  // The engine lays out a paragraph whole whenever any of it changes, so a slice typesets the
  // rest of the block it is in before it stops: each block is laid out again once, not once for
  // every few of its formulas.
  function slice(state) {
    if (job !== state) return;
    const katex = Libraries.loaded("katex");
    const started = performance.now();
    let displays = false;
    let block = null;
    Viewport.pinned(state.below.length ? null : Viewport.elementAtTop(), () => {
      while (state.below.length || state.above.length) {
        const queue = state.below.length ? state.below : state.above;
        const el = queue[0];
        const holder = el.closest("p, li, td, th, div, blockquote") || el;
        if (block && holder !== block && performance.now() - started > TASK_BUDGET_MS) break;
        // The formulas above the viewport go with a pin of their own.
        if (block && queue === state.above && state.below === queue) break;
        queue.shift();
        if (!el.isConnected || settled.has(el)) continue;
        block = holder;
        typeset(katex, el);
        displays ||= el.classList.contains(CLASS.mathDisplay);
        if (queue === state.below && !state.below.length && state.above.length) break;
      }
    });
    // Marked at the next frame: marking now would lay the page out once a slice.
    if (displays) Wide.soon();
    if (state.below.length || state.above.length) state.work.next();
    else finish(state);
  }

  function finish(state) {
    if (job !== state) return;
    job = null;
    state.work.finish();
  }

  function cancel() {
    if (!job) return;
    job.work.stop();
    job = null;
  }

  // Typesets the article's formulas not typeset yet.
  function start() {
    cancel();
    const items = Array.from(article.querySelectorAll(SELECTOR)).filter((el) => !settled.has(el));
    if (!items.length) return;
    const state = { ...viewportFirst(items), work: null };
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

  // The source of a typeset formula, which KaTeX keeps in its MathML, or of one it could not
  // typeset; null for anything else.
  function sourceOf(el) {
    if (el.classList.contains(CLASS.mathError)) return el.querySelector("code")?.textContent ?? "";
    const annotation = el.querySelector("annotation[encoding='application/x-tex']");
    return annotation ? annotation.textContent : null;
  }

  return Object.freeze({ SELECTOR, start, cancel, finishNow, ready, sourceOf });
})();
