// What the newest save changed: the blocks Update found changed get a mark in the margin that
// fades out, and so do the contents entries of their sections; Go to Change walks through them.
// Marks only add a class: the page never moves for them and nothing takes the focus.
const Changes = (() => {
  const { article, tocList } = PAGE;
  const KINDS = [CLASS.changed, CLASS.cutAbove, CLASS.cutBelow];
  // The newest render's marks in document order, each { node, kind } with kind one of KINDS,
  // kept after their marks have faded, for Go to Change.
  let marks = [];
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
    for (const { node, kind } of marks) node.classList.remove(kind);
    for (const link of sections) link.classList.remove(CLASS.tocChanged);
  }

  // Forgets the marks (a render that compared nothing).
  function clear() {
    unmark();
    marks = [];
    sections = new Set();
    cursor = null;
  }

  // Marks `change` (see Update.lastChange), or only clears the last marks without one.
  function show(change) {
    const before = new Map(marks.map(({ node, kind }) => [node, kind]));
    clear();
    if (!change) return;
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

  // A block of a group the page has not laid out yet stands where its group does.
  function topOf(node) {
    const group = node.closest("." + CLASS.group);
    const box = group && group.classList.contains(CLASS.pending) ? group : node;
    return box.getBoundingClientRect().top;
  }

  // Brings the next change below the top of the view into view (the first after the last), and
  // marks it again; false when the newest render changed nothing that is still on the page.
  function goToNext() {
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

  article.addEventListener("animationend", onFaded);
  tocList?.addEventListener("animationend", onFaded);

  return Object.freeze({ show, clear, goToNext });
})();
