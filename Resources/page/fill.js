// Filling in a big page: the groups away from the viewport are laid out in idle time.
//
// A pending group keeps its children in the DOM (ids, links, the contents, code blocks and
// their highlighting all see the whole document) but hides them on screen, so the engine
// neither styles nor lays out their subtrees; its own height is an estimate from its text.
// Groups are revealed one at a time, those in the viewport first. Whatever is on screen is
// pinned while a group above it changes height, so the reader never sees the page move.
//
// On a long page every group, once revealed, is still left out of style, layout and paint by
// the engine while it is away from the viewport (content-visibility), standing in with its
// estimate until it has been laid out once and with its last size after. So however long the
// document, the engine only ever lays out what is near the viewport, and its find, the
// contents and the links still reach every word. What needs a layout to be measured (wide
// blocks) is measured when its group comes near.
const Fill = (() => {
  const { article } = PAGE;
  const { TASK_BUDGET_MS } = Scheduler;
  // A slice of the fill never runs longer than this, however slow the engine's passes get.
  const SLICE_LIMIT_MS = 250;
  const MAX_BATCH = 256;
  // Pages of more blocks than this show the groups around the viewport at once and fill in
  // the others in idle time: styling and laying out a whole megabyte of HTML takes the engine
  // seconds, a screenful a few milliseconds.
  const EAGER_BLOCKS = 128;
  const PX_PER_WEIGHT = 0.3; // a first guess at a group's height before any group is measured
  // How far beyond the viewport a group counts as near: past the engine's own margin for
  // laying out skipped content, so a group is measured before it is painted.
  const NEAR_MARGIN = "100% 0px";
  let fill = null; // the groups of the newest render still waiting to be laid out, or null
  // The newest render's groups on a long page, or null: which are near the viewport, and which
  // were revealed, or resized, while away from it and wait there to be measured.
  let long = null;

  function isFilling() {
    return fill !== null;
  }

  function isPending(group) {
    return group.classList.contains(CLASS.pending);
  }

  // What is laid out now: the whole article, or the groups shown so far and, on a long page,
  // near the viewport. The others of a long page are measured again when they come near.
  function shownRoots() {
    if (long) {
      const near = [];
      for (const group of article.children) {
        if (long.near.has(group)) {
          if (!isPending(group)) near.push(group);
        } else {
          long.unmeasured.add(group);
        }
      }
      return near;
    }
    if (!fill) return [article];
    return fill.groups.filter((_, i) => !fill.pending[i]);
  }

  // Whether `group` stands in with a box of its own making (pending, or skipped by the engine
  // on a long page), so that its blocks are best placed by its box.
  function standsIn(group) {
    return isPending(group) || (long !== null && !long.near.has(group));
  }

  function onNear(entries) {
    if (!long) return;
    const measuring = [];
    for (const entry of entries) {
      const group = entry.target;
      if (!entry.isIntersecting) {
        long.near.delete(group);
        continue;
      }
      long.near.add(group);
      if (long.unmeasured.delete(group) && !isPending(group)) measuring.push(group);
    }
    if (measuring.length) Wide.mark(measuring);
  }

  // The engine takes a group it has not laid out yet for one away from the viewport, so the
  // page turns long only once the groups in view are measured (see proceed).
  function startLong(groups) {
    long = { near: new Set(), unmeasured: new Set(), observer: null };
    long.observer = new IntersectionObserver(onNear, { rootMargin: NEAR_MARGIN });
    for (const group of groups) long.observer.observe(group);
  }

  function stopLong() {
    if (!long) return;
    long.observer.disconnect();
    long = null;
    article.classList.remove(CLASS.long);
  }

  function weightOf(group) {
    return group.textContent.length + 40 * group.childElementCount;
  }

  function setEstimates(state) {
    for (let i = 0; i < state.groups.length; i++) {
      if (state.pending[i])
        state.groups[i].style.setProperty(
          PROPERTY.estimate,
          Math.max(16, Math.round(state.weights[i] * state.pxPerWeight)) + "px"
        );
    }
  }

  // The index of the first group whose bottom is below the viewport's top.
  function firstNotAboveViewport(groups) {
    return Viewport.firstNotAbove(groups, (group) => group.getBoundingClientRect().bottom <= 0);
  }

  // The element whose top stays where it is while groups change height: the anchor of a
  // keep=true render, otherwise the first shown group reaching into the viewport.
  function pinFor(state) {
    const held = Anchoring.held();
    if (held) return held;
    const groups = state.groups;
    const lo = firstNotAboveViewport(groups);
    for (let i = lo; i < groups.length; i++) {
      if (groups[i].getBoundingClientRect().top >= window.innerHeight) break;
      if (!state.pending[i]) return groups[i];
    }
    return null;
  }

  function reveal(state, index, pin) {
    if (!state.pending[index]) return;
    const group = state.groups[index];
    Viewport.pinned(pin, () => {
      state.pending[index] = false;
      state.remaining--;
      state.unmarked.push(group);
      group.classList.remove(CLASS.pending);
      // A long page keeps the estimate: the engine stands in with it until the group has been
      // laid out once.
      if (!long) group.style.removeProperty(PROPERTY.estimate);
    });
  }

  // Indexes of the pending groups that reach into the viewport, in document order.
  function pendingInView(state) {
    const groups = state.groups;
    const height = window.innerHeight;
    const lo = firstNotAboveViewport(groups);
    const found = [];
    for (let i = lo; i < groups.length; i++) {
      if (groups[i].getBoundingClientRect().top >= height) break;
      if (state.pending[i]) found.push(i);
    }
    return found;
  }

  // Reveals until no pending group reaches into the viewport. Each reveal can pull further
  // groups into view, so this repeats; it ends because every round reveals at least one.
  function revealViewport(state, pin) {
    for (;;) {
      const found = pendingInView(state);
      if (!found.length) return;
      for (const index of found) reveal(state, index, pin || pinFor(state));
    }
  }

  function revealAll(state) {
    const pin = pinFor(state);
    for (let i = 0; i < state.groups.length; i++) reveal(state, i, pin);
    markShown(state);
  }

  // Marks the wide blocks of the groups just shown; on a long page only of those near the
  // viewport, the others once they come near.
  function markShown(state) {
    if (!state.unmarked.length) return;
    let marking = state.unmarked;
    if (long) {
      marking = [];
      for (const group of state.unmarked) {
        if (long.near.has(group)) marking.push(group);
        else long.unmeasured.add(group);
      }
    }
    if (marking.length) Wide.mark(marking);
    state.unmarked = [];
  }

  // The group holding `element`, revealed so that it can be measured and scrolled to. On a long
  // page the engine would still skip it, and place the element by its group's estimate, so the
  // group is laid out now and left to the engine again once it has been near the viewport for a
  // frame.
  function revealAround(element) {
    const group = element.closest?.("." + CLASS.group);
    if (!group) return;
    if (long && group.parentNode === article) {
      group.style.contentVisibility = "visible";
      requestAnimationFrame(() =>
        requestAnimationFrame(() => group.style.removeProperty("content-visibility"))
      );
    }
    if (!fill) return;
    const index = fill.groups.indexOf(group);
    if (index >= 0) {
      reveal(fill, index, null);
      markShown(fill);
    }
  }

  function nextPending(state) {
    // Below the viewport first, as the reader moves on; then upwards from it.
    const count = state.groups.length;
    while (state.down < count && !state.pending[state.down]) state.down++;
    if (state.down < count) return state.down;
    while (state.up >= 0 && !state.pending[state.up]) state.up--;
    return state.up >= 0 ? state.up : -1;
  }

  function fillChunk(state) {
    if (fill !== state) return;
    const started = performance.now();
    // Every slice is followed by a pass of the engine over the page (style, layout, paint)
    // whose cost grows with what is laid out already; on a big page it outweighs the reveal of
    // one group by far, so slices grow to about half the length of the pass between them.
    const pass = state.lastEnd ? started - state.lastEnd : 0;
    const budget = Math.min(SLICE_LIMIT_MS, Math.max(TASK_BUDGET_MS, pass / 2));
    if (state.viewportChanged) {
      state.viewportChanged = false;
      revealViewport(state, null);
    }
    // One layout for the whole slice, and one correction of the reader's place.
    const pin = pinFor(state);
    let from = 0;
    let count = 0;
    Viewport.pinned(pin, () => {
      from = performance.now();
      while (state.remaining > 0 && count < state.batch) {
        const index = nextPending(state);
        if (index < 0) break;
        reveal(state, index, null);
        count++;
      }
    });
    if (!pin) void article.offsetHeight;
    markShown(state);
    if (count > 0) {
      const perGroup = Math.max(0.1, (performance.now() - from) / count);
      state.batch = Math.max(1, Math.min(MAX_BATCH, Math.floor(budget / perGroup)));
    }
    state.lastEnd = performance.now();
    if (state.remaining > 0) {
      state.work.next();
      return;
    }
    finish(state);
  }

  function finish(state) {
    if (fill !== state) return;
    fill = null;
    window.removeEventListener("scroll", state.onScroll);
    window.removeEventListener("beforeprint", state.onPrint);
    state.work.finish();
  }

  // Puts in whatever is still waiting, at once (for printing).
  function revealEverything() {
    if (!fill) return;
    const state = fill;
    revealAll(state);
    finish(state);
  }

  // Before a render builds the page anew.
  function cancel() {
    stopLong();
    if (!fill) return;
    fill.work.stop();
    window.removeEventListener("scroll", fill.onScroll);
    window.removeEventListener("beforeprint", fill.onPrint);
    fill = null;
  }

  // Called with the article holding its groups, before the scroll position is set, with the
  // number of blocks in them; returns whether the page fills in (see proceed).
  function start(blocks) {
    if (blocks <= EAGER_BLOCKS) return false;
    const groups = Array.from(article.children);
    if (groups.length < 2) return false;
    const state = {
      groups,
      pending: new Array(groups.length).fill(true),
      weights: groups.map(weightOf),
      remaining: groups.length,
      pxPerWeight: PX_PER_WEIGHT,
      down: 0,
      up: -1,
      unmarked: [], // groups shown whose wide blocks are not marked yet
      batch: 1, // groups revealed per slice
      lastEnd: 0, // when the last slice ended
      viewportChanged: false,
      work: null,
      onScroll: () => {
        state.viewportChanged = true;
      },
      onPrint: () => revealAll(state),
    };
    for (const group of groups) group.classList.add(CLASS.pending);
    setEstimates(state);
    startLong(groups);
    state.work = Scheduler.start(() => fillChunk(state));
    fill = state;
    return true;
  }

  // Once the scroll position is set: shows the groups in the viewport, whose real heights then
  // make the estimates of the rest better and tell the fill where to continue.
  function proceed() {
    const state = fill;
    revealViewport(state, null);
    markShown(state);
    let measuredHeight = 0;
    let measuredWeight = 0;
    let first = -1;
    let last = -1;
    for (let i = 0; i < state.groups.length; i++) {
      if (state.pending[i]) continue;
      if (first < 0) first = i;
      last = i;
      measuredHeight += state.groups[i].getBoundingClientRect().height;
      measuredWeight += state.weights[i];
    }
    if (measuredWeight > 0 && measuredHeight > 0) {
      Viewport.pinned(pinFor(state), () => {
        state.pxPerWeight = measuredHeight / measuredWeight;
        setEstimates(state);
      });
    }
    if (long) article.classList.add(CLASS.long);
    state.down = last + 1;
    state.up = first - 1;
    if (state.remaining === 0) {
      finish(state);
      return;
    }
    window.addEventListener("scroll", state.onScroll, { passive: true });
    window.addEventListener("beforeprint", state.onPrint);
    state.work.next();
  }

  return Object.freeze({
    isFilling,
    shownRoots,
    standsIn,
    start,
    proceed,
    cancel,
    revealAround,
    revealEverything,
  });
})();
