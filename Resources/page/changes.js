// What the newest save changed: the blocks Update found changed get a mark in the margin that
// fades out, and so do the contents entries of their sections; Go to Change walks through them.
// Marks only add a class: the page never moves for them and nothing takes the focus.
//
// On a long page (see Shelf) a mark belongs to a block, which its group may not show: the mark
// is put on the block's element when the group is first shown, and Go to Change shows the group
// before it goes there.
const Changes = (() => {
  const { article, tocList } = PAGE;
  const KINDS = [CLASS.changed, CLASS.cutAbove, CLASS.cutBelow];
  // The newest render's marks in document order, each { node, kind } with kind one of KINDS,
  // kept after their marks have faded, for Go to Change. On a long page each is also { unit,
  // index }: the block and its index in the page, the node null until its group is shown.
  let marks = [];
  // While a long page is updated, its groups shown are not yet those the marks are made for.
  let paused = false;
  // The indexes of a long page's marks whose sections the contents do not list yet: a page
  // built anew lists them as it reads its groups again in idle time.
  let unsectioned = [];
  let sections = new Set();
  // Where Go to Change last went, while the reader has not moved since: { index, scrollY }.
  let cursor = null;

  // Puts `kind` on `node`, starting its fade again where it still runs.
  function mark(node, kind) {
    if (node.classList.contains(kind)) {
      node.classList.remove(kind);
      void node.offsetWidth;
    }
    node.classList.add(kind);
  }

  function unmark() {
    for (const { node, kind } of marks) node?.classList.remove(kind);
    for (const link of sections) link.classList.remove(CLASS.tocChanged);
  }

  // Forgets the marks (a render that compared nothing).
  function clear() {
    unmark();
    marks = [];
    sections = new Set();
    cursor = null;
    paused = false;
    unsectioned = [];
  }

  // Marks `change` (see Update.lastChange and ShelfUpdate.lastChange), or only clears the last
  // marks without one.
  function show(change) {
    const before = new Map(marks.map(({ node, kind }) => [node, kind]));
    clear();
    if (!change) return;
    if (change.units) {
      showBlocks(change.units, before);
      return;
    }
    const found = [
      ...change.changed.map((node) => ({ node, kind: CLASS.changed })),
      ...change.cutAbove.map((node) => ({ node, kind: CLASS.cutAbove })),
      ...change.cutBelow.map((node) => ({ node, kind: CLASS.cutBelow })),
    ];
    const following = (a, b) => a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING;
    found.sort((a, b) => (a.node === b.node ? 0 : following(a.node, b.node) ? -1 : 1));
    marks = found;
    for (const { node, kind } of marks) {
      if (before.get(node) === kind) mark(node, kind);
      else node.classList.add(kind);
    }
    sections = Contents.sectionLinks(marks.map(({ node }) => node));
    for (const link of sections) link.classList.add(CLASS.tocChanged);
  }

  // A long page's marks, each { unit, index, kind }, in document order.
  function showBlocks(found, before) {
    marks = found.map(({ unit, index, kind }) => ({ unit, index, kind, node: null }));
    for (const item of marks) {
      const node = nodeOf(item);
      if (!node) continue;
      item.node = node;
      if (before.get(node) === item.kind) mark(node, item.kind);
      else node.classList.add(item.kind);
    }
    unsectioned = marks.map(({ index }) => index);
    listed();
  }

  // The contents of a long page have grown: the sections of the marks they now list are marked.
  function listed() {
    if (paused || !unsectioned.length) return;
    const { listed: headings, units } = Summary.headings();
    const { links } = Contents.current();
    const rest = [];
    for (const index of unsectioned) {
      const at = Viewport.firstNotAbove(headings, (heading) => heading.unit <= index) - 1;
      // A section is known once the groups up to its block are named, and listed once flushed.
      if (index >= units || at >= links.length) {
        rest.push(index);
        continue;
      }
      const link = at >= 0 ? links[at] : null;
      if (!link || sections.has(link)) continue;
      sections.add(link);
      link.classList.add(CLASS.tocChanged);
    }
    unsectioned = rest;
  }

  // The element a long page's mark goes on while its block's group shows it, else null.
  function nodeOf({ unit, kind }) {
    if (!unit.group.shown || !unit.entries) return null;
    const elements = unit.entries
      .map((entry) => entry.node)
      .filter((node) => node.nodeType === Node.ELEMENT_NODE);
    return (kind === CLASS.cutBelow ? elements.at(-1) : elements[0]) || null;
  }

  // The contents links of the sections of a long page holding the blocks at `indexes`.
  function sectionLinksAt(indexes) {
    const { listed } = Summary.headings();
    const { links } = Contents.current();
    const found = new Set();
    for (const index of indexes) {
      const at = Viewport.firstNotAbove(listed, (heading) => heading.unit <= index) - 1;
      if (at >= 0 && links[at]) found.add(links[at]);
    }
    return found;
  }

  // A long page's `group` has just been shown: the marks of its blocks not shown before are put
  // on their elements.
  function shownGroup(group) {
    if (paused) return;
    for (const item of marks) {
      if (!item.unit || item.node || item.unit.group !== group) continue;
      item.node = nodeOf(item);
      if (item.node) item.node.classList.add(item.kind);
    }
  }

  // Until the next show or clear, groups shown add no marks: a long page is being updated.
  function pause() {
    paused = true;
  }

  // A mark is taken off once it has faded; the change stays known for Go to Change.
  function onFaded(event) {
    const node = event.target;
    if (!(node instanceof Element)) return;
    for (const kind of KINDS) if (node.classList.contains(kind)) node.classList.remove(kind);
    if (node.classList.contains(CLASS.tocChanged)) node.classList.remove(CLASS.tocChanged);
  }

  // How far below the top of the view a change is brought, so some of what precedes it shows.
  function margin() {
    return Math.round(Math.min(120, window.innerHeight / 5));
  }

  // A block of a group the page has not laid out yet, or of one away from the view, stands
  // where its group does (see Viewport.boxOf).
  function topOf(node) {
    return Viewport.boxOf(node).top;
  }

  // Brings the next change below the top of the view into view (the first after the last), and
  // marks it again; false when the newest render changed nothing that is still on the page.
  function goToNext() {
    if (marks.length && marks[0].unit) return goToNextBlock();
    const live = marks.filter(({ node }) => node.isConnected && article.contains(node));
    if (!live.length) return false;
    let index;
    if (cursor && cursor.scrollY === window.scrollY && cursor.count === live.length) {
      // The page could not bring the last one to its place (it is near the end): move on.
      index = (cursor.index + 1) % live.length;
    } else {
      const line = margin() + 1;
      index = Viewport.firstNotAbove(live, ({ node }) => topOf(node) <= line);
      if (index >= live.length) index = 0;
    }
    const { node, kind } = live[index];
    Anchoring.release();
    Fill.revealAround(node);
    window.scrollBy(0, node.getBoundingClientRect().top - margin());
    cursor = { index, scrollY: window.scrollY, count: live.length };
    mark(node, kind);
    for (const link of Contents.sectionLinks([node])) mark(link, CLASS.tocChanged);
    return true;
  }

  // A long page's mark stands where its element does, or its group while it shows none.
  function topOfBlock(item) {
    return (nodeOf(item) || item.unit.group.el).getBoundingClientRect().top;
  }

  // Go to Change on a long page: its group is shown first, and the page scrolls again once the
  // groups around it are, which may change the heights above it.
  function goToNextBlock() {
    let index;
    if (cursor && cursor.scrollY === window.scrollY && cursor.count === marks.length) {
      index = (cursor.index + 1) % marks.length;
    } else {
      const line = margin() + 1;
      index = Viewport.firstNotAbove(marks, (item) => topOfBlock(item) <= line);
      if (index >= marks.length) index = 0;
    }
    const item = marks[index];
    Anchoring.release();
    Shelf.reveal(item.unit.group.el);
    const node = nodeOf(item) || item.unit.group.el;
    window.scrollBy(0, node.getBoundingClientRect().top - margin());
    Shelf.fillViewport();
    window.scrollBy(0, node.getBoundingClientRect().top - margin());
    Anchoring.hold(node);
    cursor = { index, scrollY: window.scrollY, count: marks.length };
    if (node !== item.unit.group.el) {
      item.node = node;
      mark(node, item.kind);
    }
    for (const link of sectionLinksAt([item.index])) mark(link, CLASS.tocChanged);
    return true;
  }

  article.addEventListener("animationend", onFaded);
  tocList?.addEventListener("animationend", onFaded);

  return Object.freeze({ show, clear, goToNext, shownGroup, pause, listed });
})();
