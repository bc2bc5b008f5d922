// A long page whose parts away from the viewport hold no elements.
//
// A fragment that came cut into blocks (see Fragment.blockSources) and is longer than
// LONG_SOURCE is kept as the markup of its blocks, in groups of consecutive blocks. Only the
// groups near the viewport are parsed and shown; every other group is an empty box of the
// height it had when last shown, or an estimate from the length of its markup until it has
// been. So a document of any length costs the engine a few screens of elements, style and
// layout, and the page's memory is the markup and its text. Groups come in as the reader
// nears them, and the farthest are emptied again once more than KEPT_GROUPS are shown.
// Whatever the reader looks at is pinned while groups above it change height.
//
// What needs the whole document works from the markup: Summary reads each group's text,
// headings and ids in idle time (for find, the contents and links), and Find selects a match by
// showing its group first.
const Shelf = (() => {
  const { root, article } = PAGE;
  // Markup, in UTF-16 units, past which a page is kept this way: a megabyte of HTML is about
  // the most the engine lays out whole in a second.
  const LONG_SOURCE = 1 << 20;
  // A group holds at most this many blocks and this much markup, unless one block is longer:
  // parsed, styled and laid out at once, a group must stay well within a frame or two.
  const GROUP_UNITS = 1024;
  const GROUP_SOURCE = 24 * 1024;
  // How far beyond the viewport, in viewport heights, a group is shown before it comes in.
  const NEAR = 1;
  const MIN_VIEW = 600;
  const KEPT_GROUPS = 12;
  const PX_PER_UNIT = 0.2; // a first guess at the height of a unit of markup, before any is shown
  // The engine's layout units end at about 33 million pixels (zoom included), past which the end
  // of a page cannot be scrolled to. A page that would be taller has its empty boxes stand in
  // with their heights scaled down to this in all: the scroll bar still spans the whole
  // document, and each group has its own height once shown. The boxes are scaled again only
  // once they stand for half as much again as that, or (scaled down) for less than two thirds
  // of it: however long the page grows as the rest of a long fragment arrives, they are scaled
  // a few times at most, each time laying out every one of them. At the largest zoom (240%)
  // 12 million pixels still end well within the engine's reach.
  const MAX_HEIGHT = 8e6;
  const SCALE_SLACK = 1.5;
  let page = null;
  // A group found below the region near the viewport while the fragment arrives, watched so
  // that the groups added after it are known to be below it too without laying the page out:
  // asking where the last group stands laid out every box added since the last frame, up to
  // 18 ms on a 50 MB document. `below` holds until it comes near (or the view changes size).
  let tail = null; // { group, below, observer }

  function watchTail(group) {
    forgetTail();
    const watch = { group, below: true, observer: null };
    const margin = Math.ceil(nearBottom() - window.innerHeight);
    watch.observer = new IntersectionObserver(
      (entries) => {
        const entry = entries.at(-1);
        watch.below = !entry.isIntersecting && entry.boundingClientRect.top > 0;
      },
      { rootMargin: `0px 0px ${margin}px 0px` }
    );
    watch.observer.observe(group.el);
    tail = watch;
  }

  function forgetTail() {
    tail?.observer.disconnect();
    tail = null;
  }

  function onResize() {
    forgetTail();
    fillViewport();
  }

  function isActive() {
    return page !== null;
  }

  // Whether a fragment of `total` UTF-16 units, cut into blocks, is kept this way.
  function wants(total) {
    return total > LONG_SOURCE;
  }

  function groups() {
    return page ? page.groups : [];
  }

  function units() {
    return page ? page.units : [];
  }

  function groupOf(element) {
    return page ? page.byElement.get(element) || null : null;
  }

  function estimate(group) {
    return Math.max(16, Math.round(group.length * page.pxPerUnit));
  }

  function standIn(group) {
    return group.measured ? group.height : estimate(group);
  }

  function setBox(group) {
    group.el.style.height = Math.max(1, Math.round(standIn(group) * page.scale)) + "px";
    page.rescale = true;
  }

  // Scales the empty boxes again once the heights they stand for no longer fit (see
  // SCALE_SLACK). While the fragment still arrives, the markup yet to come counts at the
  // present guess: scaled anew as each piece made the page taller, the thousands of boxes of a
  // 50 MB document had the engine lay out every one of them again, 20-40 ms each time.
  function rescale() {
    if (!page.rescale) return;
    page.rescale = false;
    let total = 0;
    let arrived = 0;
    for (const group of page.groups) {
      total += standIn(group);
      arrived += group.length;
    }
    total += Math.max(0, page.expected - arrived) * page.pxPerUnit;
    const scale = Math.min(1, MAX_HEIGHT / Math.max(1, total));
    const height = total * page.scale;
    const fits =
      height <= MAX_HEIGHT * SCALE_SLACK && (page.scale === 1 || height >= MAX_HEIGHT / SCALE_SLACK);
    if (scale === page.scale || (scale < 1 && fits)) return;
    page.scale = scale;
    keepingView(() => {
      for (const group of page.groups) if (!group.shown) setBox(group);
    });
    page.rescale = false;
  }

  function makeGroup(units) {
    const el = document.createElement("div");
    el.className = CLASS.group;
    const group = { el, units, shown: false, measured: false, height: 0, length: 0 };
    group.summary = null; // see Summary
    group.loose = false; // shown without telling its blocks apart
    for (const unit of units) {
      unit.group = group;
      group.length += unit.source.length;
    }
    page.byElement.set(el, group);
    setBox(group);
    return group;
  }

  // Packs `units` into new groups, in order.
  function groupsOf(units) {
    const made = [];
    let current = [];
    let length = 0;
    for (const unit of units) {
      const size = unit.source.length;
      if (current.length && (current.length >= GROUP_UNITS || length + size > GROUP_SOURCE)) {
        made.push(makeGroup(current));
        current = [];
        length = 0;
      }
      current.push(unit);
      length += size;
    }
    if (current.length) made.push(makeGroup(current));
    return made;
  }

  // Starts an empty long page for a render of `base` and `token` (see Fragment.parse), of a
  // fragment of about `expected` UTF-16 units in all (0 where nobody knows).
  function start(base, token, expected = 0) {
    stop();
    page = {
      base,
      token,
      expected: Number.isFinite(expected) ? expected : 0,
      units: [],
      groups: [],
      shown: new Set(),
      byElement: new WeakMap(),
      pxPerUnit: PX_PER_UNIT,
      measured: { height: 0, length: 0 },
      scale: 1,
      rescale: false,
      firstNote: 0,
    };
    article.replaceChildren();
    article.classList.add(CLASS.shelf);
    window.addEventListener("scroll", fillViewport, { passive: true });
    window.addEventListener("resize", onResize);
    window.addEventListener("beforeprint", showEverything);
    window.addEventListener("afterprint", fillViewport);
    Summary.restart();
  }

  function stop() {
    forgetTail();
    if (!page) return;
    window.removeEventListener("scroll", fillViewport);
    window.removeEventListener("resize", onResize);
    window.removeEventListener("beforeprint", showEverything);
    window.removeEventListener("afterprint", fillViewport);
    Summary.stop();
    article.classList.remove(CLASS.shelf);
    page = null;
  }

  // Whether each is a note is worked out once: a long document's notes are counted again from
  // the end after every change, and testing the markup of ninety thousand of them took 20 ms.
  function unitsOf(sources) {
    return sources.map((source) => ({
      source,
      entries: null,
      group: null,
      note: Notes.isNote(source),
    }));
  }

  // Adds the blocks of `sources` at the end of the page.
  function append(sources) {
    if (!page || !sources.length) return;
    // Groups added below a last one that is not near the viewport cannot be near either, and
    // are then left for the engine to lay out when it next draws, not laid out here in the
    // same task. Where the last is below a group known to be below that region, that is known
    // without asking; otherwise the last is asked before the page changes.
    const last = page.groups.at(-1);
    let below = !!(tail?.below && tail.group.el.isConnected);
    if (!below && last) {
      below = last.el.getBoundingClientRect().top >= nearBottom();
      if (below) watchTail(last);
    }
    const added = unitsOf(sources);
    const made = groupsOf(added);
    for (const unit of added) page.units.push(unit);
    const boxes = document.createDocumentFragment();
    for (const group of made) {
      page.groups.push(group);
      boxes.appendChild(group.el);
    }
    article.appendChild(boxes);
    const notes = Notes.firstNote(page.units);
    if (notes !== page.firstNote || notes < page.units.length) {
      page.firstNote = notes;
      markShownNotes();
    }
    if (below) rescale();
    else fillViewport();
    Summary.resume();
  }

  // Every block of the fragment has arrived: none is still to come, whatever was expected (a
  // guess from the length of the document, as much as three times too long for Chinese).
  function complete() {
    if (!page || !page.expected) return;
    page.expected = 0;
    page.rescale = true;
    rescale();
  }

  // The index in the page of the first unit of `group`.
  function indexOf(group) {
    let index = 0;
    for (const other of page.groups) {
      if (other === group) return index;
      index += other.units.length;
    }
    return -1;
  }

  // The notes of every shown group, whose indexes are found in one walk over the groups.
  function markShownNotes() {
    if (!page.shown.size || page.firstNote >= page.units.length) return;
    let index = 0;
    for (const group of page.groups) {
      if (group.shown) markNotes(group, index);
      index += group.units.length;
    }
  }

  function markNotes(group, at = indexOf(group)) {
    const first = page.firstNote;
    const count = page.units.length - first;
    if (!count || group.loose) return;
    let index = at;
    for (const unit of group.units) {
      if (index >= first && unit.entries?.length) mark(unit, index - first + 1, count);
      index++;
    }
  }

  function mark(unit, ordinal, count) {
    Notes.mark(unit.entries[0].node, ordinal, count);
  }

  // Parses and puts in the elements of each of `list`, then measures them all at once.
  function showGroups(list) {
    const shownNow = [];
    for (const group of list) {
      if (group.shown) continue;
      const sources = group.units.map((unit) => unit.source);
      const blocks = Fragment.parseBlocks(sources, page.base, page.token);
      const nodes = [];
      group.loose = !blocks;
      if (blocks) {
        blocks.forEach((block, i) => {
          group.units[i].entries = block.entries;
          for (const entry of block.entries) {
            entry.group = group.el;
            nodes.push(entry.node);
          }
        });
      } else {
        // Blocks that did not come out one element each are shown as they parse.
        nodes.push(...Fragment.parse(sources.join(""), page.base, page.token).content.childNodes);
      }
      group.el.style.removeProperty("height");
      group.el.replaceChildren(...nodes);
      group.shown = true;
      page.shown.add(group);
      markNotes(group);
      Summary.applyIds(group);
      Changes.shownGroup(group);
      shownNow.push(group);
    }
    if (!shownNow.length) return;
    Wide.mark(shownNow.map((group) => group.el));
    for (const group of shownNow) {
      group.height = group.el.getBoundingClientRect().height;
      if (!group.measured) {
        page.measured.height += group.height;
        page.measured.length += group.length;
      }
      group.measured = true;
    }
    page.rescale = true;
    Highlighting.add(shownNow.flatMap((group) => codesIn(group.el)));
    Formulas.start();
    Diagrams.start();
    reestimate();
  }

  function codesIn(root) {
    return Array.from(root.querySelectorAll("pre > code"));
  }

  // Better guesses for the groups never shown, once shown ones tell how tall markup stands.
  function reestimate() {
    const { height, length } = page.measured;
    if (!height || !length) return;
    const ratio = height / length;
    if (Math.abs(ratio - page.pxPerUnit) < page.pxPerUnit * 0.05) return;
    page.pxPerUnit = ratio;
    for (const group of page.groups) if (!group.shown && !group.measured) setBox(group);
  }

  function shelve(group) {
    if (!group.shown) return;
    group.height = group.el.getBoundingClientRect().height;
    group.el.replaceChildren();
    setBox(group);
    for (const unit of group.units) unit.entries = null;
    group.shown = false;
    page.shown.delete(group);
  }

  // Where the region near the viewport ends, against the top of the view.
  function nearBottom() {
    return Math.max(window.innerHeight, MIN_VIEW) * (1 + NEAR);
  }

  // The groups reaching into the viewport or within NEAR of it, in order. A view not sized yet
  // counts as one of MIN_VIEW pixels, so that the page's start is there when it is.
  function nearGroups() {
    const list = page.groups;
    const height = Math.max(window.innerHeight, MIN_VIEW);
    const margin = height * NEAR;
    const bottom = nearBottom();
    const lo = Viewport.firstNotAbove(list, (g) => g.el.getBoundingClientRect().bottom <= -margin);
    const found = [];
    for (let i = lo; i < list.length; i++) {
      if (list[i].el.getBoundingClientRect().top >= bottom) break;
      found.push(list[i]);
    }
    return found;
  }

  // What stays where it is on screen while groups change height: the element held in place
  // (see Anchoring), else the first element reaching into the viewport.
  function pinElement() {
    const held = Anchoring.held();
    if (held) return held;
    if (window.scrollY <= 0) return null;
    const list = page.groups;
    const above = (g) => g.el.getBoundingClientRect().bottom <= 0;
    const group = list[Viewport.firstNotAbove(list, above)];
    if (!group) return null;
    if (group.shown) {
      for (const child of group.el.children)
        if (child.getBoundingClientRect().bottom > 0) return child;
    }
    return group.el;
  }

  // Runs `change` keeping the view: the pinned element stays where it is, and a view at the
  // end of the page stays at its end.
  function keepingView(change) {
    const atEnd =
      window.scrollY > 0 && window.scrollY + window.innerHeight >= root.scrollHeight - 1;
    Viewport.pinned(atEnd ? null : pinElement(), change);
    if (atEnd) window.scrollTo(0, root.scrollHeight);
  }

  // Shows the groups near the viewport, until showing them brings no more near, and empties the
  // farthest of the others.
  function fillViewport() {
    if (!page) return;
    for (let round = 0; round < 8; round++) {
      const wanted = nearGroups().filter((group) => !group.shown);
      if (!wanted.length) break;
      keepingView(() => showGroups(wanted));
    }
    trim();
    rescale();
  }

  // Groups that must keep their elements: the one the reader holds (see Anchoring), those
  // holding the selection's ends or the focus.
  function protectedGroups() {
    const kept = new Set();
    const add = (node) => {
      const group = groupOf(Fragment.topOf(node, article));
      if (group) kept.add(group);
    };
    const held = Anchoring.held();
    if (held) add(held);
    const selection = getSelection();
    if (selection.rangeCount) {
      const range = selection.getRangeAt(0);
      add(range.startContainer);
      add(range.endContainer);
    }
    if (document.activeElement) add(document.activeElement);
    return kept;
  }

  function trim() {
    if (page.shown.size <= KEPT_GROUPS) return;
    const near = new Set(nearGroups());
    const kept = protectedGroups();
    const middle = window.innerHeight / 2;
    const far = [];
    for (const group of page.shown) {
      if (near.has(group) || kept.has(group)) continue;
      const box = group.el.getBoundingClientRect();
      far.push({ group, distance: Math.abs((box.top + box.bottom) / 2 - middle) });
    }
    far.sort((a, b) => b.distance - a.distance);
    const extra = page.shown.size - KEPT_GROUPS;
    if (!far.length || extra <= 0) return;
    keepingView(() => {
      for (const { group } of far.slice(0, extra)) shelve(group);
    });
  }

  // Shows `group` (or the group holding `element`) so that its elements can be measured and
  // scrolled to; answers the group's element, or null.
  function reveal(groupOrElement) {
    if (!page) return null;
    const group =
      groupOf(groupOrElement) || groupOf(Fragment.topOf(groupOrElement, article)) || null;
    if (!group) return null;
    if (!group.shown) keepingView(() => showGroups([group]));
    return group.el;
  }

  function base() {
    return page ? page.base : null;
  }

  // Groups shown later parse their markup with the newest render's token.
  function setToken(token) {
    page.token = token;
  }

  function shownGroups() {
    return page ? Array.from(page.shown) : [];
  }

  // After an update in place: the page's blocks from `head` up to `oldEnd` are now `added`, in
  // the `touched` groups, whose lists of blocks have been changed already.
  function replaceUnits(head, oldEnd, added, touched) {
    // The page holds a whole fragment from now on, however much of the last one had arrived.
    page.expected = 0;
    page.units = Update.spliced(page.units, head, oldEnd - head, added).list;
    const groups = [];
    for (const group of page.groups) {
      if (!group.units.length) {
        group.el.remove();
        page.shown.delete(group);
        continue;
      }
      if (touched.has(group) && !group.shown && group.units.length > 2 * GROUP_UNITS) {
        // A group that grew too long to show at once is cut again.
        const made = groupsOf(group.units);
        group.el.replaceWith(...made.map((piece) => piece.el));
        for (const piece of made) groups.push(piece);
        continue;
      }
      groups.push(group);
    }
    page.groups = groups;
    for (const group of touched) {
      if (!group.units.length) continue;
      group.length = 0;
      for (const unit of group.units) group.length += unit.source.length;
      group.summary = null;
      if (!group.shown) {
        group.measured = false;
        setBox(group);
      }
    }
    page.firstNote = Notes.firstNote(page.units);
    markShownNotes();
    page.rescale = true;
    rescale();
    Summary.renamed();
  }

  // For printing, which needs every element.
  function showEverything() {
    if (!page) return;
    keepingView(() => showGroups(page.groups));
  }

  // The roots of what is laid out, for whatever measures it (see Wide).
  function shownRoots() {
    return page ? Array.from(page.shown, (group) => group.el) : [];
  }

  return Object.freeze({
    isActive,
    wants,
    base,
    groups,
    units,
    shownGroups,
    groupOf,
    indexOf,
    start,
    stop,
    append,
    complete,
    unitsOf,
    setToken,
    replaceUnits,
    fillViewport,
    reveal,
    showEverything,
    shownRoots,
  });
})();
