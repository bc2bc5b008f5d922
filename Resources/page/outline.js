// Moving by headings, and the section being read: the next or previous heading of any level,
// a heading picked by the native side's picker, and the contents entry of the section at the
// top of the view, marked and kept in view in the sidebar as the page scrolls.
//
// A heading is an element of the article, or, on a long page whose far groups hold no elements
// (see Shelf), what Summary read of it: { group, index, ... }, standing where its group does
// while the group is not shown, and shown with its group before the page goes to it.
const Outline = (() => {
  const { root, tocList } = PAGE;
  const HEADINGS = "h1, h2, h3, h4, h5, h6";
  const toc = tocList ? tocList.parentElement : null;
  // Separates a heading's level from its text, and one heading from the next, in the list the
  // picker asks for: characters no heading's text keeps (see titleOf).
  const FIELD = "\u001f";
  const RECORD = "\u001e";
  let current = null; // the contents link marked as the section being read
  let queued = false;
  // Where the last step went, while the reader has not moved since: { index, heading, scrollY }.
  let cursor = null;

  // The headings, those the contents list and the contents' links, in document order: on a
  // long page, those of the groups named so far (see Summary.headings).
  function known() {
    const { headings, listed, links } = Contents.current();
    if (!Shelf.isActive()) return { headings, listed, links };
    const { all, listed: named } = Summary.headings();
    return { headings: all, listed: named, links };
  }

  // The element of a long page's heading while its group is shown, else null.
  function shownElement(heading) {
    const { group, index } = heading;
    return group.shown ? group.el.querySelectorAll(HEADINGS)[index] || null : null;
  }

  // A heading of a group the page has not laid out or shown yet, or of one away from the view,
  // stands where its group does (see Viewport.boxOf).
  function topOf(heading) {
    if (heading instanceof Element) return Viewport.boxOf(heading).top;
    return (shownElement(heading) || heading.group.el).getBoundingClientRect().top;
  }

  // A heading is being read once its top is this far down the view, or above it.
  function readingLine() {
    return Math.max(16, Math.min(160, window.innerHeight / 4));
  }

  // The listed heading whose section holds the reading line; at the end of the page, the last
  // one that shows, which may never reach the line.
  function currentIndex(listed) {
    const line = readingLine();
    let index = Viewport.firstNotAbove(listed, (h) => topOf(h) <= line) - 1;
    const end = root.scrollHeight - window.innerHeight;
    if (end > 0 && window.scrollY >= end - 1) {
      const shown = Viewport.firstNotAbove(listed, (h) => topOf(h) < window.innerHeight) - 1;
      index = Math.max(index, shown);
    }
    return index;
  }

  // Scrolls the sidebar, where it scrolls at all, by as little as brings `link` into view with
  // an entry's room on either side.
  function keepInView(link) {
    if (!toc || !root.classList.contains(CLASS.tocVisible)) return;
    if (toc.scrollHeight <= toc.clientHeight) return;
    const box = toc.getBoundingClientRect();
    const entry = link.getBoundingClientRect();
    const room = entry.height;
    if (entry.top < box.top + room) toc.scrollTop -= box.top + room - entry.top;
    else if (entry.bottom > box.bottom - room) toc.scrollTop += entry.bottom - box.bottom + room;
  }

  // Marks the contents entry of the section being read.
  function refresh() {
    queued = false;
    const { listed, links } = known();
    const index = listed.length ? currentIndex(listed) : -1;
    const link = index >= 0 ? links[index] || null : null;
    if (link === current && (!link || link.isConnected)) return;
    if (current) {
      current.classList.remove(CLASS.tocCurrent);
      current.removeAttribute("aria-current");
    }
    current = link;
    if (!link) return;
    link.classList.add(CLASS.tocCurrent);
    link.setAttribute("aria-current", "location");
    keepInView(link);
  }

  function soon() {
    if (queued) return;
    queued = true;
    requestAnimationFrame(refresh);
  }

  // Scrolls `heading` to the top of the view, laying out its part of a big page, or showing its
  // group of a long one, first, and holds it there: the part above it, coming into view, is only
  // then laid out, with a height other than its estimate.
  function show(heading) {
    if (!(heading instanceof Element)) {
      Shelf.reveal(heading.group.el);
      const element = shownElement(heading);
      if (element) Navigation.show(element);
      return !!element;
    }
    Anchoring.release();
    Fill.revealAround(heading);
    heading.scrollIntoView({ block: "start" });
    Anchoring.hold(heading);
    return true;
  }

  // On a long page, names the groups down to the bottom of the view at once: every heading
  // above the reader and in view is known, however far ahead of the idle pass the reader is.
  function knownToView() {
    if (!Shelf.isActive()) return;
    const groups = Shelf.groups();
    const bottom = window.innerHeight;
    const startsAbove = (g) => g.el.getBoundingClientRect().top < bottom;
    Summary.through(Viewport.firstNotAbove(groups, startsAbove));
  }

  // How far below the top of the view a heading stands once shown (the sheet's scroll margin).
  function shownAt(heading) {
    return parseFloat(getComputedStyle(heading).scrollMarginTop) || 0;
  }

  // Goes to the next heading below where a shown heading stands, or the previous one above
  // it; false when there is none.
  function step(forward) {
    knownToView();
    const { headings } = known();
    // The groups of a long page below the view are named one by one until one holds a heading.
    while (!headings.length && Summary.readOn());
    if (!headings.length) return false;
    let index;
    const last = cursor;
    const line = headingLine(headings[0]);
    if (last && last.scrollY === window.scrollY && headings[last.index] === last.heading) {
      // The page could not bring the last one up to its place (it is near the end): move on.
      index = last.index + (forward ? 1 : -1);
    } else if (forward) {
      index = Viewport.firstNotAbove(headings, (h) => topOf(h) <= line + 1);
    } else {
      index = Viewport.firstNotAbove(headings, (h) => topOf(h) < line - 1) - 1;
    }
    if (forward) while (index >= headings.length && Summary.readOn());
    if (index < 0 || index >= headings.length) return false;
    if (!show(headings[index])) return false;
    cursor = { index, heading: headings[index], scrollY: window.scrollY };
    return true;
  }

  // Where a shown heading stands (see shownAt), from the first of `heading`'s kind that the page
  // holds: a long page's heading may be in a group not shown.
  function headingLine(heading) {
    if (heading instanceof Element) return shownAt(heading);
    const element = PAGE.article.querySelector(HEADINGS);
    return element ? shownAt(element) : 0;
  }

  // A heading's text on one line, without the characters that separate the picker's list.
  function titleOf(heading) {
    const text = heading instanceof Element ? heading.textContent : heading.text;
    return text.replace(/[\u0000-\u001f\u007f\s]+/gu, " ").trim();
  }

  function levelOf(heading) {
    return heading instanceof Element ? heading.tagName[1] : String(heading.level);
  }

  // Every heading, those of a long page's groups not named yet too.
  function allHeadings() {
    Summary.finish();
    return known().headings;
  }

  // Every heading as its level and text, for the picker: "2<FIELD>Text", joined by RECORD. On a
  // long page whose groups are not all named yet, a promise of it, once they are.
  function list() {
    const format = () =>
      allHeadings()
        .map((h) => levelOf(h) + FIELD + titleOf(h))
        .join(RECORD);
    if (!Shelf.isActive()) return format();
    return Summary.whenNamed().then(format);
  }

  // Goes to heading `index` of the list, or, where the page has changed since the list was
  // made, to the first heading with the text `title`; false when there is neither.
  function goTo(index, title) {
    const headings = allHeadings();
    let heading = headings[index];
    if (!heading || titleOf(heading) !== title)
      heading = headings.find((h) => titleOf(h) === title);
    if (!heading || !show(heading)) return false;
    cursor = null;
    return true;
  }

  window.addEventListener("scroll", soon, { passive: true });
  window.addEventListener("resize", soon);

  return Object.freeze({ soon, step, list, goTo, shownAt });
})();
