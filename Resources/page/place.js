// The reader's place, for the next window of the same file: the block at the top of the view,
// how far into it the view's top is, and the heading before it, each block and heading with a
// fingerprint a page built from a changed file can find it by. The page tells the native side
// its place whenever it settles after a move; a window that opens at a stored place hands it
// over before its first render, which opens there instead of at the top.
//
// On a long page (see Shelf) the blocks are the page's units, by their index among all of them
// as on a page of the same blocks that holds all its elements, found by their markup; a heading
// not shown is read from its markup. Built from its first blocks, such a page opens at the place
// once its block has come, or, where it is not at its index, once every block has.
const Place = (() => {
  // A move reported this long after the scrolling started: a place a window closing at once
  // would miss is no place anyone read at.
  const REPORT_DELAY_MS = 100;
  const HEADING = /^H[1-6]$/;
  const HEADING_SOURCE = /^<h[1-6][\s>]/;
  let opening = null; // the place the next first render opens at (see expect)
  let timer = 0;
  let reported = "";
  // The units of a render that hold an element, as { unit, index }, for the newest render's
  // units; and each unit's key once worked out.
  let elementUnits = { of: null, list: [] };
  const keys = new WeakMap();
  const headingKeys = new WeakMap();

  // A short fingerprint of `text`: 32 bits of FNV-1a and the length, in the store's alphabet.
  function fingerprint(kind, text) {
    let hash = 0x811c9dc5;
    for (let i = 0; i < text.length; i++) {
      hash ^= text.charCodeAt(i);
      hash = Math.imul(hash, 0x01000193);
    }
    return kind + (hash >>> 0).toString(36) + ":" + text.length.toString(36);
  }

  function elementsOf(unit, bySource) {
    const entries = bySource ? unit.entries : [unit];
    return entries.map((e) => e.node).filter((node) => node.nodeType === Node.ELEMENT_NODE);
  }

  function unitsOf(shown) {
    if (elementUnits.of !== shown) {
      const list = [];
      shown.units.forEach((unit, index) => {
        if (elementsOf(unit, shown.bySource).length) list.push({ unit, index });
      });
      elementUnits = { of: shown, list };
    }
    return elementUnits.list;
  }

  // A block by its markup as the converter wrote it where there is one (the page changes
  // neither), otherwise by its element's text; a heading by its level and text.
  function blockKey(unit, bySource) {
    let key = keys.get(unit);
    if (key === undefined) {
      if (bySource) {
        key = fingerprint("s", unit.source);
      } else {
        const first = elementsOf(unit, bySource)[0];
        key = fingerprint("t", first.tagName + " " + first.textContent);
      }
      keys.set(unit, key);
    }
    return key;
  }

  function headingKey(element) {
    return fingerprint("h", element.tagName + " " + element.textContent.replace(/\s+/g, " "));
  }

  // The key of a long page's block that is a heading, from its markup; "" for any other block.
  function headingKeyOf(unit) {
    let key = headingKeys.get(unit);
    if (key === undefined) {
      key = "";
      if (HEADING_SOURCE.test(unit.source)) {
        const template = document.createElement("template");
        template.innerHTML = unit.source;
        const element = template.content.firstElementChild;
        if (element) key = headingKey(element);
      }
      headingKeys.set(unit, key);
    }
    return key;
  }

  // Where the reader is now, or null before anything is shown.
  function capture() {
    if (Shelf.isActive()) return captureLong();
    const shown = Update.current();
    if (!shown) return null;
    const list = unitsOf(shown);
    if (!list.length) return null;
    const bottomOf = ({ unit }) =>
      Viewport.boxOf(elementsOf(unit, shown.bySource).at(-1)).bottom;
    const at = Math.min(
      list.length - 1,
      Viewport.firstNotAbove(list, (item) => bottomOf(item) <= 0)
    );
    const { unit, index } = list[at];
    const first = elementsOf(unit, shown.bySource)[0];
    const place = {
      block: index,
      blockKey: blockKey(unit, shown.bySource),
      offset: Math.round(-Viewport.boxOf(first).top * 100) / 100,
      heading: -1,
      headingKey: "",
    };
    for (let k = at - 1; k >= 0; k--) {
      const element = elementsOf(list[k].unit, shown.bySource)[0];
      if (!HEADING.test(element.tagName)) continue;
      place.heading = list[k].index;
      place.headingKey = headingKey(element);
      break;
    }
    return place;
  }

  // The same on a long page: the group at the top of the view is shown, and only its blocks are
  // measured.
  function captureLong() {
    const groups = Shelf.groups();
    if (!groups.length) return null;
    const above = (group) => group.el.getBoundingClientRect().bottom <= 0;
    const group = groups[Math.min(groups.length - 1, Viewport.firstNotAbove(groups, above))];
    let block = Shelf.indexOf(group);
    let top = group.el.getBoundingClientRect().top;
    if (group.shown && !group.loose) {
      const bottomOf = (unit) => {
        const elements = elementsOf(unit, true);
        return elements.length ? elements.at(-1).getBoundingClientRect().bottom : -Infinity;
      };
      const at = Math.min(
        group.units.length - 1,
        Viewport.firstNotAbove(group.units, (unit) => bottomOf(unit) <= 0)
      );
      block += at;
      const first = elementsOf(group.units[at], true)[0];
      if (first) top = first.getBoundingClientRect().top;
    }
    const units = Shelf.units();
    const place = {
      block,
      blockKey: blockKey(units[block], true),
      offset: Math.round(-top * 100) / 100,
      heading: -1,
      headingKey: "",
    };
    for (let k = block - 1; k >= 0; k--) {
      if (!HEADING_SOURCE.test(units[k].source)) continue;
      place.heading = k;
      place.headingKey = headingKeyOf(units[k]);
      break;
    }
    return place;
  }

  function post() {
    timer = 0;
    const place = capture();
    if (!place) return;
    const text = JSON.stringify(place);
    if (text === reported) return;
    reported = text;
    const handler = window.webkit?.messageHandlers?.orza;
    if (handler) handler.postMessage({ type: "place", ...place });
  }

  // Tells the native side the place once the page has kept still a moment.
  function soon() {
    if (!timer) timer = setTimeout(post, REPORT_DELAY_MS);
  }

  // The element of the unit nearest unit `index` for which `matches` holds, searching outwards.
  function nearest(list, index, matches) {
    const from = Viewport.firstNotAbove(list, (item) => item.index < index);
    for (let d = 0; from - d >= 0 || from + d < list.length; d++) {
      for (const k of d ? [from - d, from + d] : [from]) {
        if (k >= 0 && k < list.length && matches(list[k].unit)) return list[k].unit;
      }
    }
    return null;
  }

  // The index of the unit of a long page nearest `index` for which `matches` holds, searching
  // outwards; -1 for none.
  function nearestIndex(units, index, matches) {
    const from = Math.max(0, Math.min(index, units.length - 1));
    for (let d = 0; from - d >= 0 || from + d < units.length; d++) {
      if (from - d >= 0 && matches(units[from - d])) return from - d;
      if (d && from + d < units.length && matches(units[from + d])) return from + d;
    }
    return -1;
  }

  // Scrolls so that `element`'s top stands as near `top` as the page can bring it. A zoomed
  // page scrolls by whole pixels of the screen and lands up to two of its own off a place sent
  // between them, so the nearest of the whole places around it is taken.
  function scrollNear(element, top) {
    const target = Math.round(window.scrollY + element.getBoundingClientRect().top - top);
    let best = null;
    for (const y of [target, target + 1, target - 1]) {
      window.scrollTo(0, y);
      const miss = Math.abs(element.getBoundingClientRect().top - top);
      if (miss < 0.5) return;
      if (!best || miss < best.miss) best = { y, miss };
    }
    window.scrollTo(0, best.y);
  }

  // Puts the reader at `place` in the page just built: at its block if that is still there
  // (anywhere, the nearest to where it was first), else at the heading before it, shown as a
  // link to it shows it, else at the top.
  function restore(place) {
    if (Shelf.isActive()) {
      restoreLong(place);
      return;
    }
    const shown = Update.current();
    const list = shown ? unitsOf(shown) : [];
    const bySource = shown?.bySource;
    let offset = place.offset;
    let unit = place.blockKey
      ? nearest(list, place.block, (u) => blockKey(u, bySource) === place.blockKey)
      : null;
    if (!unit && place.heading >= 0 && place.headingKey) {
      unit = nearest(list, place.heading, (u) => {
        const element = elementsOf(u, bySource)[0];
        return HEADING.test(element.tagName) && headingKey(element) === place.headingKey;
      });
      if (unit) offset = -Outline.shownAt(elementsOf(unit, bySource)[0]);
    }
    if (!unit) {
      window.scrollTo(0, 0);
      return;
    }
    const element = elementsOf(unit, bySource)[0];
    Fill.revealAround(element);
    land(element, offset);
  }

  // Puts the view's top `offset` into `element`, and holds it there.
  function land(element, offset) {
    scrollNear(element, -offset);
    if (Shelf.isActive()) {
      // The groups around it are only shown now, with heights other than their estimates.
      Shelf.fillViewport();
      scrollNear(element, -offset);
    }
    // Held where it landed: pulled towards where it was meant to be, a zoomed page would only
    // land further off. Unless it landed far off because the page, its images not in yet, is
    // too short to scroll there: then it is held where it was meant to be, as they come.
    const landed = element.getBoundingClientRect().top;
    Anchoring.hold(element, Math.abs(landed + offset) > 2 ? -offset : landed);
  }

  // The same on a long page.
  function restoreLong(place) {
    const units = Shelf.units();
    let offset = place.offset;
    let at = place.blockKey
      ? nearestIndex(units, place.block, (u) => blockKey(u, true) === place.blockKey)
      : -1;
    const atHeading = at < 0 && place.heading >= 0 && !!place.headingKey;
    if (atHeading)
      at = nearestIndex(units, place.heading, (u) => headingKeyOf(u) === place.headingKey);
    if (at < 0) {
      window.scrollTo(0, 0);
      return;
    }
    const unit = units[at];
    Shelf.reveal(unit.group.el);
    const element = (unit.entries && elementsOf(unit, true)[0]) || unit.group.el;
    if (atHeading) offset = -Outline.shownAt(element);
    land(element, offset);
  }

  // A long page being built from its first blocks: opens at the place it was handed as soon as
  // that place's block has come and is the block it was.
  function arrived() {
    const place = opening;
    if (!place || !Shelf.isActive()) return;
    const units = Shelf.units();
    if (!(place.block < units.length)) return;
    if (blockKey(units[place.block], true) !== place.blockKey) return;
    open();
  }

  // The next first render opens at `place` (as capture gives it) instead of at the top.
  function expect(place) {
    opening = place && typeof place === "object" ? place : null;
  }

  // For a render that builds the page anew without keeping a place: opens at the place it
  // was handed, if any, and says whether it did.
  function open() {
    const place = opening;
    opening = null;
    if (!place) return false;
    restore(place);
    return true;
  }

  window.addEventListener("scroll", soon, { passive: true });
  window.addEventListener("resize", soon);

  return Object.freeze({ expect, open, arrived, soon, capture });
})();
