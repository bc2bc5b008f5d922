// The reader's place, for the next window of the same file: the block at the top of the view,
// how far into it the view's top is, and the heading before it, each block and heading with a
// fingerprint a page built from a changed file can find it by. The page tells the native side
// its place whenever it settles after a move; a window that opens at a stored place hands it
// over before its first render, which opens there instead of at the top.
const Place = (() => {
  // A move reported this long after the scrolling started: a place a window closing at once
  // would miss is no place anyone read at.
  const REPORT_DELAY_MS = 100;
  const HEADING = /^H[1-6]$/;
  let opening = null; // the place the next first render opens at (see expect)
  let timer = 0;
  let reported = "";
  // The units of a render that hold an element, as { unit, index }, for the newest render's
  // units; and each unit's key once worked out.
  let elementUnits = { of: null, list: [] };
  const keys = new WeakMap();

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
      const first = elementsOf(unit, bySource)[0];
      key = bySource
        ? fingerprint("s", unit.source)
        : fingerprint("t", first.tagName + " " + first.textContent);
      keys.set(unit, key);
    }
    return key;
  }

  function headingKey(element) {
    return fingerprint("h", element.tagName + " " + element.textContent.replace(/\s+/g, " "));
  }

  // An element of a group the page has not laid out yet stands where its group does.
  function boxOf(element) {
    const group = element.closest("." + CLASS.group);
    const box = group && group.classList.contains(CLASS.pending) ? group : element;
    return box.getBoundingClientRect();
  }

  // Where the reader is now, or null before anything is shown.
  function capture() {
    const shown = Update.current();
    if (!shown) return null;
    const list = unitsOf(shown);
    if (!list.length) return null;
    const bottomOf = ({ unit }) => boxOf(elementsOf(unit, shown.bySource).at(-1)).bottom;
    const at = Math.min(
      list.length - 1,
      Viewport.firstNotAbove(list, (item) => bottomOf(item) <= 0)
    );
    const { unit, index } = list[at];
    const first = elementsOf(unit, shown.bySource)[0];
    const place = {
      block: index,
      blockKey: blockKey(unit, shown.bySource),
      offset: Math.round(-boxOf(first).top * 100) / 100,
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
    scrollNear(element, -offset);
    // Held where it landed: pulled towards where it was meant to be, a zoomed page would only
    // land further off. Unless it landed far off because the page, its images not in yet, is
    // too short to scroll there: then it is held where it was meant to be, as they come.
    const landed = element.getBoundingClientRect().top;
    Anchoring.hold(element, Math.abs(landed + offset) > 2 ? -offset : landed);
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

  return Object.freeze({ expect, open, soon, capture });
})();
