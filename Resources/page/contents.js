// Heading ids and the table of contents. An entry's text is its label attribute, which the
// style sheet shows as generated content, so the entries hold no text of their own.
//
// The contents list is built from headings described as { level, id, text }: from the
// article's headings on a page that holds all of them, or, on a page whose far parts hold no
// elements (see Shelf), from what Summary finds in each part, in document order and a part at a
// time, so that a long document's contents grow while the page reads it.
const Contents = (() => {
  const { root, article, tocList, tocTitle } = PAGE;
  const TOC_PIECE = 128;
  // An entry's height in the sidebar: a piece not laid out yet stands in with its entries'.
  const ENTRY_HEIGHT_PX = 26.3;
  // The sidebar and the shell follow the interface's direction; the document's own blocks each
  // read in the direction of their own text (the converter gives each its dir).
  // Only a right-to-left interface sets it: dir="ltr" on the root moved where a step through the
  // headings of a page still filling in left its heading.
  if (TEXT.direction === "rtl") root.dir = TEXT.direction;
  if (tocTitle) tocTitle.setAttribute(ATTRIBUTE.label, TEXT.contents);
  if (tocList) tocList.setAttribute("data-empty", TEXT.noHeadings);
  const LISTED_LEVELS = 4;
  // The id each heading came with from the document (null for none): the ids the page gives
  // headings are worked out afresh on every render, whichever headings it keeps.
  const authorIds = new WeakMap();
  // The list as built: a link for each listed heading in order, the levels they list, and what
  // the next entry is added to.
  let toc = null;
  // The article's headings in order, and those the contents list (one for each of the list's
  // links); empty on a long page whose far parts hold no elements (see Shelf).
  let headings = [];
  let listedHeadings = [];

  // Called with every fragment a render parses, before the page changes any of its ids.
  function noteAuthorIds(content) {
    for (const h of content.querySelectorAll("h1, h2, h3, h4, h5, h6"))
      authorIds.set(h, h.getAttribute("id"));
  }

  // A long page names its headings again after each save; their slugs are kept by text, up to
  // this many, since the pattern over every character costs most of the naming.
  const SLUGS_KEPT = 1 << 16;
  const slugs = new Map();

  function slug(text) {
    const kept = slugs.get(text);
    if (kept !== undefined) return kept;
    const made = text
      .trim()
      .toLowerCase()
      .replace(/[^\p{L}\p{M}\p{N}\p{Pc}\- ]/gu, "")
      .replace(/ /g, "-");
    if (slugs.size >= SLUGS_KEPT) slugs.clear();
    slugs.set(text, made);
    return made;
  }

  // Gives out heading ids in document order: a heading's own id while no element before it has
  // taken it, otherwise the slug of its text, numbered on past every id taken. `used` holds the
  // ids of the elements that are not headings (or has them added with `use`). With a
  // `journal`, every id given out or used is written to it, so that `undo` can take the maker
  // back to where it stood when the journal was shorter.
  function idMaker(used, journal = null) {
    // Where the search for a free suffix of each base goes on. Ids are only ever added, so
    // every suffix below it is still taken; starting from 1 each time made a page of
    // thousands of equal headings quadratic.
    const nextSuffix = new Map();
    const take = (id) => {
      used.add(id);
      journal?.push(id);
    };
    const make = (text, own) => {
      if (own && !used.has(own)) {
        take(own);
        return own;
      }
      const base = slug(text) || "section";
      let n = nextSuffix.get(base) || 0;
      let id = n === 0 ? base : `${base}-${n}`;
      while (used.has(id)) id = `${base}-${++n}`;
      journal?.push([base, nextSuffix.get(base)]);
      nextSuffix.set(base, n + 1);
      take(id);
      return id;
    };
    make.use = (id) => {
      if (!used.has(id)) take(id);
    };
    make.undo = (length) => {
      while (journal && journal.length > length) {
        const entry = journal.pop();
        if (typeof entry === "string") used.delete(entry);
        else if (entry[1] === undefined) nextSuffix.delete(entry[0]);
        else nextSuffix.set(entry[0], entry[1]);
      }
    };
    return make;
  }

  function assignHeadingIds(headings) {
    const used = new Set();
    for (const el of article.querySelectorAll("[id]")) {
      if (!/^H[1-6]$/.test(el.tagName)) used.add(el.id);
    }
    const next = idMaker(used);
    for (const h of headings) {
      const own = authorIds.has(h) ? authorIds.get(h) : h.getAttribute("id");
      const id = next(h.textContent, own);
      if (h.id !== id) h.id = id;
    }
  }

  function describe(h) {
    return { level: Number(h.tagName[1]), id: h.id, text: h.textContent.trim() };
  }

  // An empty list, with the long form's pieces when `pieced`: each piece of TOC_PIECE top-level
  // entries is laid out only once it scrolls into the sidebar, standing in with the height of its
  // entries until then.
  function emptyTOC(pieced) {
    const top = document.createElement("ol");
    return { links: [], levels: "", pieced, top, piece: null, topCount: 0, stack: [] };
  }

  function newPiece(state) {
    const piece = document.createElement("li");
    piece.className = CLASS.tocPiece;
    const list = document.createElement("ol");
    piece.appendChild(list);
    state.top.appendChild(piece);
    state.piece = { piece, list, links: 0 };
    state.topCount = 0;
    state.stack = [{ level: state.stack[0]?.level || 0, list }];
  }

  function addEntry(state, entry) {
    const level = entry.level;
    if (!state.stack.length) state.stack = [{ level: 0, list: state.top }];
    while (state.stack.length > 1 && level < state.stack[state.stack.length - 1].level)
      state.stack.pop();
    let current = state.stack[state.stack.length - 1];
    const topLevel = state.stack.length === 1 && (current.level === 0 || level <= current.level);
    if (state.pieced && topLevel && (!state.piece || state.topCount >= TOC_PIECE)) {
      newPiece(state);
      current = state.stack[0];
    }
    if (current.level === 0) {
      current.level = level;
    } else if (level > current.level && current.list.lastElementChild) {
      // A level that was skipped earlier under the same entry already made its list.
      const last = current.list.lastElementChild;
      let nested = last.querySelector(":scope > ol");
      if (!nested) {
        nested = document.createElement("ol");
        last.appendChild(nested);
      }
      current = { level, list: nested };
      state.stack.push(current);
    }
    if (state.stack.length === 1) state.topCount++;
    const item = document.createElement("li");
    const link = document.createElement("a");
    link.href = "#" + encodeURIComponent(entry.id);
    link.setAttribute(ATTRIBUTE.label, entry.text);
    link.className = CLASS_PREFIX.tocLevel + level;
    item.appendChild(link);
    current.list.appendChild(item);
    state.links.push(link);
    state.levels += String(level);
    if (state.piece) state.piece.links++;
  }

  // The list of `entries` alone, cut into pieces when `pieced` or when it has more top-level
  // entries than a piece holds.
  function buildTOC(entries, pieced) {
    const listed = entries.filter((entry) => entry.level <= LISTED_LEVELS);
    toc = emptyTOC(pieced);
    for (const entry of listed) addEntry(toc, entry);
    if (!pieced && toc.topCount > TOC_PIECE) {
      toc = emptyTOC(true);
      for (const entry of listed) addEntry(toc, entry);
    }
    countPieces(toc);
    if (!tocList) return;
    tocList.replaceChildren(...toc.top.children);
    toc.top = tocList;
    root.classList.toggle(CLASS.tocEmpty, !toc.links.length);
  }

  // A piece's size is a property of its own, not one its entries inherit: a custom property
  // holding the count had the engine restyle every entry of the piece at each new count, some
  // 25 ms for a full piece on every addition to a long document's contents.
  function sizePiece(piece) {
    const count = piece.getElementsByTagName("a").length;
    piece.style.containIntrinsicBlockSize = `auto ${(count * ENTRY_HEIGHT_PX).toFixed(1)}px`;
  }

  function countPieces(state) {
    for (const piece of state.top.children) {
      if (piece.classList.contains(CLASS.tocPiece)) sizePiece(piece);
    }
  }

  // The contents list is built again only when the levels of the headings it lists changed;
  // otherwise the entries whose heading changed are updated where they are, from the listed
  // entry `from` on: those before it are known to be as they were.
  function updateTOC(entries, pieced, from = 0) {
    const listed = entries.filter((entry) => entry.level <= LISTED_LEVELS);
    const levels = listed.map((entry) => entry.level).join("");
    if (!toc || levels !== toc.levels || (pieced && !toc.pieced)) {
      buildTOC(entries, pieced);
      return;
    }
    for (let i = from; i < listed.length; i++) {
      const entry = listed[i];
      const link = toc.links[i];
      const href = "#" + encodeURIComponent(entry.id);
      if (link.getAttribute("href") !== href) link.setAttribute("href", href);
      if (link.getAttribute(ATTRIBUTE.label) !== entry.text)
        link.setAttribute(ATTRIBUTE.label, entry.text);
    }
  }

  // Each heading ends with its link mark, a same-document link to its id. The mark holds no
  // text, so neither the contents, find nor copied text see it; the sheet draws its icon.
  function markHeadings(headings) {
    for (const h of headings) {
      let mark = h.lastElementChild;
      if (!mark || !mark.classList.contains(CLASS.headingLink)) {
        mark = document.createElement("a");
        mark.className = CLASS.headingLink;
        h.appendChild(mark);
      }
      const href = "#" + encodeURIComponent(h.id);
      if (mark.getAttribute("href") !== href) mark.setAttribute("href", href);
      if (mark.getAttribute("aria-labelledby") !== h.id) mark.setAttribute("aria-labelledby", h.id);
    }
  }

  // Gives the article's headings their ids and link marks and brings the contents list up to
  // date with them; returns the headings, in order.
  function refresh() {
    headings = Array.from(article.querySelectorAll("h1, h2, h3, h4, h5, h6"));
    listedHeadings = headings.filter((h) => Number(h.tagName[1]) <= LISTED_LEVELS);
    assignHeadingIds(headings);
    markHeadings(headings);
    updateTOC(headings.map(describe), false);
    return headings;
  }

  // The index of the last listed heading at or before `node` in the document, or -1.
  function sectionOf(node) {
    const after = Viewport.firstNotAbove(
      listedHeadings,
      (h) => h === node || !!(h.compareDocumentPosition(node) & Node.DOCUMENT_POSITION_FOLLOWING)
    );
    return after - 1;
  }

  // The contents links of the sections holding `nodes`, each once.
  function sectionLinks(nodes) {
    const links = new Set();
    for (const node of nodes) {
      const index = sectionOf(node);
      if (index >= 0 && tocLinks()[index]) links.add(tocLinks()[index]);
    }
    return links;
  }

  // The headings of the newest render, all of them and the listed ones with their links, in
  // order; for reading only.
  function current() {
    return { headings, listed: listedHeadings, links: tocLinks() };
  }

  function tocLinks() {
    return toc ? toc.links : [];
  }

  // A long document's contents, which grow as `append` brings the entries of each further part
  // of the document; `replace` brings the whole list up to date with `entries` at once.
  function restart() {
    headings = [];
    listedHeadings = [];
    buildTOC([], true);
  }

  function append(entries) {
    if (!toc || !toc.pieced) restart();
    const touched = new Set();
    for (const entry of entries) {
      if (entry.level > LISTED_LEVELS) continue;
      addEntry(toc, entry);
      touched.add(toc.piece.piece);
    }
    for (const piece of touched) sizePiece(piece);
    root.classList.toggle(CLASS.tocEmpty, !toc.links.length);
  }

  // `from` listed entries at the start are known to be the same as the list's.
  function replace(entries, from = 0) {
    updateTOC(entries, true, from);
  }

  // Whether the contents list a heading of `level`.
  function lists(level) {
    return level <= LISTED_LEVELS;
  }

  return Object.freeze({
    noteAuthorIds,
    idMaker,
    markHeadings,
    refresh,
    restart,
    append,
    replace,
    sectionLinks,
    current,
    lists,
  });
})();
