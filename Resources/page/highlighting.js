// Highlighting code blocks in idle time, those in the viewport first, with the progress bar.
const Highlighting = (() => {
  const { progress } = PAGE;
  const HUGE_BLOCK = 8 * 1024; // larger code blocks are highlighted in pieces
  const PIECE = 4 * 1024;
  // The progress bar shows only for highlighting still going on after this long: a page's
  // first screen is highlighted at once, and a bar that flashed for a moment on every ordinary
  // page would be one more change to the page just after it appeared.
  const PROGRESS_DELAY_MS = 1500;
  const { TASK_BUDGET_MS } = Scheduler;
  let job = null; // the highlighting of the newest render, or null once it has finished
  // Code blocks whose highlighting is done (or failed): kept blocks are not highlighted again.
  const settledCodes = new WeakSet();

  if (progress) progress.hidden = true;

  function languageOf(code) {
    for (const name of code.classList) {
      if (name.startsWith("language-")) return name.slice(9);
    }
    return "";
  }

  function splitPieces(text) {
    // Pieces end at blank lines where possible, so constructs rarely straddle a boundary.
    const pieces = [];
    let start = 0;
    while (start < text.length) {
      let end = Math.min(text.length, start + PIECE);
      if (end < text.length) {
        const blank = text.lastIndexOf("\n\n", end);
        const line = text.lastIndexOf("\n", end);
        if (blank > start) end = blank + 2;
        else if (line > start) end = line + 1;
      }
      pieces.push(text.slice(start, end));
      start = end;
    }
    return pieces;
  }

  // Diagrams and math are drawn and typeset from their source, never highlighted.
  const NOT_CODE = new Set(["mermaid", "math"]);

  // The languages whose first block has been highlighted: the first block of a language also
  // registers and compiles its grammar, up to some 15 ms for the larger ones.
  const met = new Set();

  // Whether the highlighter knows the language, whose grammar it registers the first time. The
  // first read of `hljs` compiles the highlighter, so only work in idle time asks; a render
  // only looks for a language name.
  function highlightable(code) {
    const language = languageOf(code);
    if (NOT_CODE.has(language)) return false;
    return !!(language && typeof hljs !== "undefined" && hljs.grammar(language));
  }

  // One unit of work: a whole block, or one piece of a huge one. Returns true when the block
  // is complete. A huge block keeps its plain text until all its pieces are done: each change
  // to it would relayout all of its text, so it changes only once.
  function highlightStep(item) {
    const language = languageOf(item.code);
    if (!item.pieces && !highlightable(item.code)) return true;
    if (!item.pieces) {
      const text = item.code.textContent;
      if (text.length <= HUGE_BLOCK) {
        item.code.innerHTML = hljs.highlight(text, { language, ignoreIllegals: true }).value;
        item.code.classList.add("hljs");
        return true;
      }
      item.pieces = splitPieces(text);
      item.html = [];
    }
    const piece = item.pieces.shift();
    item.html.push(hljs.highlight(piece, { language, ignoreIllegals: true }).value);
    if (item.pieces.length) return false;
    item.code.innerHTML = item.html.join("");
    item.code.classList.add("hljs");
    item.html = null;
    return true;
  }

  // A block in a group that is not shown yet, or that the engine skips, has no box of its own
  // (measuring it would lay its group out); its group's box stands in, which keeps the boxes in
  // document order.
  function boxOf(item) {
    const group = item.group;
    return group && Fill.standsIn(group)
      ? group.getBoundingClientRect()
      : item.code.getBoundingClientRect();
  }

  // The blocks reaching into the viewport: the first is found by bisection, the others follow.
  function visibleRange(items) {
    const lo = Viewport.firstNotAbove(items, (item) => boxOf(item).bottom < 0);
    let end = lo;
    const height = window.innerHeight;
    while (end < items.length && boxOf(items[end]).top < height) end++;
    return [lo, end];
  }

  function nextItem(state) {
    if (state.viewportChanged) {
      state.viewportChanged = false;
      const [from, to] = visibleRange(state.items);
      state.urgent = [];
      for (let i = from; i < to; i++) if (!state.items[i].done) state.urgent.push(state.items[i]);
      if (state.firstPass) {
        state.firstPass = false;
        state.cursor = from;
      }
    }
    while (state.urgent.length) {
      const item = state.urgent[0];
      if (live(state, item)) return item;
      state.urgent.shift();
    }
    const count = state.items.length;
    for (let n = 0; n < count; n++) {
      const item = state.items[state.cursor];
      if (live(state, item)) return item;
      state.cursor = (state.cursor + 1) % count;
    }
    return null;
  }

  // Whether `item` still waits for its highlighting. A block whose group a long page has
  // emptied meanwhile (see Shelf) is dropped: it is highlighted afresh if it comes back.
  function live(state, item) {
    if (item.done) return false;
    if (item.code.isConnected) return true;
    item.done = true;
    state.finished++;
    return false;
  }

  // Whether highlight.js has been evaluated (see HTMLShell: the first read of `hljs` does it).
  function compiled() {
    return typeof Object.getOwnPropertyDescriptor(globalThis, "hljs")?.get !== "function";
  }

  function runChunk(state) {
    if (job !== state) return;
    // Evaluating the highlighter takes a task of its own, most of a frame's budget and more:
    // highlighting in the same task held the page past 50 ms.
    if (!compiled()) {
      void hljs;
      state.work.next();
      return;
    }
    const started = performance.now();
    let item;
    while ((item = nextItem(state))) {
      // A language met for the first time, in a slice that has used half its budget already
      // (finding the viewport's blocks may have had the engine lay the page out), waits for
      // the next slice.
      const language = languageOf(item.code);
      const busy = performance.now() - started > TASK_BUDGET_MS / 2;
      if (busy && !met.has(language) && state.deferred !== item) {
        state.deferred = item;
        break;
      }
      met.add(language);
      try {
        if (highlightStep(item)) {
          item.done = true;
          state.finished++;
          settledCodes.add(item.code);
        }
      } catch (_) {
        // A block the highlighter cannot handle stays plain.
        item.done = true;
        state.finished++;
        settledCodes.add(item.code);
      }
      if (performance.now() - started > TASK_BUDGET_MS) break;
    }
    if (state.finished >= state.items.length) {
      finishJob(state);
      return;
    }
    if (progress && performance.now() - state.started >= PROGRESS_DELAY_MS) {
      progress.hidden = false;
      const done = state.finished / state.items.length;
      progress.style.setProperty(PROPERTY.progress, String(done));
    }
    state.work.next();
  }

  function finishJob(state) {
    if (job !== state) return;
    job = null;
    state.items = null;
    state.urgent = null;
    window.removeEventListener("scroll", state.onScroll);
    if (progress) progress.hidden = true;
    state.work.finish();
  }

  function cancel() {
    if (!job) return;
    const state = job;
    state.work.stop();
    window.removeEventListener("scroll", state.onScroll);
    job = null;
    state.items = null;
    state.urgent = null;
  }

  function itemsOf(codes) {
    return codes
      .filter((code) => !settledCodes.has(code) && languageOf(code))
      .filter((code) => !NOT_CODE.has(languageOf(code)))
      .map((code) => ({ code, group: code.closest("." + CLASS.group), done: false }));
  }

  // Highlights those of `codes` as well, which a long page has just shown (see Shelf): after
  // the blocks waiting already, those in the viewport first.
  function add(codes) {
    const items = itemsOf(codes);
    if (!items.length) return;
    if (!job) {
      startWith(items);
      return;
    }
    // The viewport's blocks are found by bisection, so the items stay in document order.
    const following = Node.DOCUMENT_POSITION_FOLLOWING;
    job.items = job.items
      .filter((item) => live(job, item))
      .concat(items)
      .sort((a, b) => (a.code.compareDocumentPosition(b.code) & following ? -1 : 1));
    job.finished = 0;
    job.cursor = 0;
    job.urgent = [];
    job.viewportChanged = true;
  }

  // Highlights those of `codes` (code elements, in document order) not highlighted yet.
  function start(codes) {
    startWith(itemsOf(codes));
  }

  function startWith(items) {
    const state = {
      items,
      urgent: [],
      cursor: 0,
      finished: 0,
      started: performance.now(),
      viewportChanged: true,
      firstPass: true,
      deferred: null, // the block a slice left to the next, as the first of its language
      work: null,
      onScroll: () => {
        state.viewportChanged = true;
      },
    };
    state.work = Scheduler.start(() => runChunk(state));
    job = state;
    if (!items.length) {
      finishJob(state);
      return;
    }
    window.addEventListener("scroll", state.onScroll, { passive: true });
    state.work.next();
  }

  return Object.freeze({ start, add, cancel });
})();
