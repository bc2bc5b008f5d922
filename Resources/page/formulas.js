// Typesetting the page's math with KaTeX, the formulas in the viewport first: KaTeX makes the
// markup in its worker (see Libraries), and the page puts it in place in idle time. The library
// is asked for once the page has a formula. A formula KaTeX cannot typeset shows its source and
// KaTeX's message in place.
const Formulas = (() => {
  const { article } = PAGE;
  // How long a slice may hold the page: putting formulas in place, and the engine's styling and
  // layout of them, which the slice has the engine do before it ends.
  const SLICE_MS = 12;
  // The engine's styling and layout of one formula in milliseconds, near the viewport (where
  // it lays out and paints the lines around it too) and away from it: first guesses, then what
  // the last slices took, since it varies with the formulas and the machine.
  const FIRST_COST = Object.freeze({ near: 2.5, far: 0.6 });
  // Formulas in one message to the typesetter, how many messages may be out at once, and how
  // many formulas made may wait to go in place: the worker stays a few slices ahead of the page,
  // and a new render's formulas never queue behind many of an old one's.
  const BATCH = 20;
  const IN_FLIGHT = 2;
  const AHEAD = 60;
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

  function put(el, markup) {
    const source = el.textContent;
    el.innerHTML = markup;
    // Read out, and copied, as its TeX: the drawing itself is hidden from assistive technology.
    el.firstElementChild?.setAttribute("aria-hidden", "true");
    el.setAttribute("role", "math");
    el.setAttribute("aria-label", source);
    el.classList.add(CLASS.typeset);
  }

  // Puts one of the typesetter's results in place; returns whether `el` is a display formula.
  function putResult(el, [typeset, text]) {
    settled.add(el);
    if (typeset) put(el, text);
    else showError(el, el.textContent, text);
    return el.classList.contains(CLASS.mathDisplay);
  }

  // The worker keeps a core busy while it typesets, which stretches the page's own tasks where
  // cores are few: it works only a little ahead of what is in place.
  function wanted(state) {
    return state.inFlight < IN_FLIGHT && state.made.size + state.inFlight * BATCH < AHEAD;
  }

  // Sends the typesetter the formulas next in line, a few messages ahead of what is in place,
  // or all of them once the page waits for every formula.
  function request(state) {
    const typesetter = Libraries.loaded("katex");
    if (!typesetter) return;
    while (state.sent < state.order.length && (state.rush || wanted(state))) {
      const end = state.rush ? state.order.length : state.sent + BATCH;
      const els = state.order
        .slice(state.sent, end)
        .filter((el) => el.isConnected && !settled.has(el));
      state.sent = Math.min(end, state.order.length);
      if (!els.length) continue;
      state.inFlight++;
      const formulas = els.map((el) => [el.textContent, el.classList.contains(CLASS.mathDisplay)]);
      typesetter.typeset(formulas).then((results) => answered(state, els, results));
    }
  }

  function answered(state, els, results) {
    state.inFlight--;
    if (job !== state) return;
    if (!results) state.failed = true;
    else els.forEach((el, i) => results[i] && state.made.set(el, results[i]));
    request(state);
    if (state.rush) slice(state);
    else if (!state.scheduled) {
      state.scheduled = true;
      state.work.next();
    }
  }

  // Each slice puts in place what has come, in order, until that and the engine's styling and
  // layout of it would take longer than SLICE_MS: styling and laying out a formula costs the
  // engine three or four times as long as putting it in, whether or not its block is left out
  // of the layout. Waiting for every formula, the page puts in place whatever has come, at once.
  function slice(state) {
    state.scheduled = false;
    if (job !== state) return;
    const started = performance.now();
    const { cost } = state;
    const fromBelow = state.below.length > 0;
    // The formulas above the viewport go with a pin of their own.
    const pin = fromBelow ? null : Viewport.elementAtTop();
    let displays = false;
    let waiting = false;
    let count = 0;
    let nearby = false;
    let engine = 0; // what the engine's share of the formulas put in should come to
    Viewport.pinned(pin, () => {
      while (state.below.length || state.above.length) {
        if (fromBelow && !state.below.length && !state.rush) break;
        const queue = state.below.length ? state.below : state.above;
        const el = queue[0];
        if (!el.isConnected || settled.has(el)) {
          queue.shift();
          continue;
        }
        const result = state.made.get(el);
        if (!result) {
          waiting = true;
          break;
        }
        const block = el.closest(BLOCK);
        const near = state.near.has(block);
        const next = near ? cost.near : cost.far;
        const full = performance.now() - started + engine + next > SLICE_MS;
        if (count && !state.rush && full) break;
        queue.shift();
        state.made.delete(el);
        count++;
        engine += next;
        nearby ||= near;
        if (!putResult(el, result)) continue;
        displays = true;
        // Marked at the next frame: marking now would lay the page out once more. A block
        // away from the viewport is marked as it comes near (see Wide); reading its widths now
        // would have the engine lay it out after all.
        if (!state.rush && near) Wide.markSoon(block);
      }
    });
    // The formulas are styled and laid out in this task, and the engine's next frame only
    // paints them: both in that frame held the page for twice as long as either.
    if (count && !state.rush) {
      const styling = performance.now();
      void article.offsetHeight;
      const each = (performance.now() - styling) / count;
      const kind = nearby ? "near" : "far";
      cost[kind] = Math.max(0.05, (cost[kind] + each) / 2);
    }
    request(state);
    if (state.rush && displays) Wide.mark([article]);
    if (!state.below.length && !state.above.length) finish(state);
    else if (waiting && state.failed) finish(state);
    else if (!waiting && !state.rush && !state.scheduled) {
      state.scheduled = true;
      // Formulas away from the viewport change nothing the reader sees: the next slice need
      // not wait for an idle period, and the engine still draws its frames between them.
      if (count && !nearby) state.work.soon();
      else state.work.next();
    }
  }

  function finish(state) {
    if (job !== state) return;
    job = null;
    state.made.clear();
    state.work.finish();
    state.ended();
  }

  function cancel() {
    if (!job) return;
    const state = job;
    job = null;
    state.work.stop();
    state.ended();
  }

  // Resolves once no formula waits to be typeset: diagrams are drawn after the formulas, whose
  // own work is short, instead of holding them up for a second or more.
  function idle() {
    return job ? job.done.then(idle) : Promise.resolve();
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
    const { below, above } = viewportFirst(items);
    const state = {
      below,
      above,
      order: [...below, ...above], // as they are sent to the typesetter
      near,
      cost: { ...FIRST_COST },
      made: new Map(), // el -> the typesetter's result, until it is in place
      sent: 0,
      inFlight: 0,
      scheduled: false,
      rush: false,
      failed: false,
      work: null,
      done: null, // resolves once the job has finished or been cancelled
      ended: null,
    };
    state.done = new Promise((resolve) => (state.ended = resolve));
    state.work = Scheduler.start(() => slice(state));
    job = state;
    Libraries.load("katex").then((typesetter) => {
      if (job !== state) return;
      if (typesetter) request(state);
      else finish(state);
    });
  }

  // Resolves once every formula is typeset (for find and printing): whatever is left goes to
  // the typesetter at once and in place as soon as it comes.
  function ready() {
    const state = job;
    if (!state) return Promise.resolve();
    state.rush = true;
    request(state);
    slice(state);
    return state.done;
  }

  // The source of a typeset formula, kept as its label, or of one KaTeX could not typeset;
  // null for anything else.
  function sourceOf(el) {
    if (el.classList.contains(CLASS.mathError)) return el.querySelector("code")?.textContent ?? "";
    return el.classList.contains(CLASS.typeset) ? el.getAttribute("aria-label") : null;
  }

  return Object.freeze({ SELECTOR, start, cancel, ready, idle, sourceOf });
})();
