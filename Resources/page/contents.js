// Heading ids and the table of contents. An entry's text is its label attribute, which the
// style sheet shows as generated content: the engine's find-in-page then never stops in the
// sidebar, and its matches are those of the document alone.
const Contents = (() => {
  const { root, article, tocList } = PAGE;
  const TOC_PIECE = 128;
  // The id each heading came with from the document (null for none): the ids the page gives
  // headings are worked out afresh on every render, whichever headings it keeps.
  const authorIds = new WeakMap();
  // The contents list's links, one for each listed heading in order, and the levels they list.
  let tocLinks = [];
  let tocShape = null;
  // The article's headings in order, and those the contents list (one for each of tocLinks).
  let headings = [];
  let listedHeadings = [];

  // Called with every fragment a render parses, before the page changes any of its ids.
  function noteAuthorIds(content) {
    for (const h of content.querySelectorAll("h1, h2, h3, h4, h5, h6"))
      authorIds.set(h, h.getAttribute("id"));
  }

  function slug(text) {
    return text
      .trim()
      .toLowerCase()
      .replace(/[^\p{L}\p{M}\p{N}\p{Pc}\- ]/gu, "")
      .replace(/ /g, "-");
  }

  function assignHeadingIds(headings) {
    const used = new Set();
    for (const el of article.querySelectorAll("[id]")) {
      if (!/^H[1-6]$/.test(el.tagName)) used.add(el.id);
    }
    // Where the search for a free suffix of each base goes on. Ids are only ever added, so
    // every suffix below it is still taken; starting from 1 each time made a page of
    // thousands of equal headings quadratic.
    const nextSuffix = new Map();
    for (const h of headings) {
      const own = authorIds.has(h) ? authorIds.get(h) : h.getAttribute("id");
      if (own && !used.has(own)) {
        used.add(own);
        if (h.id !== own) h.id = own;
        continue;
      }
      const base = slug(h.textContent) || "section";
      let n = nextSuffix.get(base) || 0;
      let id = n === 0 ? base : `${base}-${n}`;
      while (used.has(id)) id = `${base}-${++n}`;
      nextSuffix.set(base, n + 1);
      used.add(id);
      if (h.id !== id) h.id = id;
    }
  }

  // A long contents list is cut into pieces that the engine lays out only when they scroll
  // into the sidebar; until then each stands in with the height of its entries.
  function tocPieces(entries) {
    if (entries.length <= TOC_PIECE) return entries;
    const pieces = [];
    for (let i = 0; i < entries.length; i += TOC_PIECE) {
      const piece = document.createElement("li");
      piece.className = CLASS.tocPiece;
      const list = document.createElement("ol");
      list.append(...entries.slice(i, i + TOC_PIECE));
      piece.appendChild(list);
      const count = list.getElementsByTagName("a").length;
      piece.style.setProperty(PROPERTY.tocEntries, String(count));
      pieces.push(piece);
    }
    return pieces;
  }

  function buildTOC(headings) {
    tocLinks = [];
    if (!tocList) return;
    const top = document.createElement("ol");
    const stack = [{ level: 0, list: top }];
    for (const h of headings) {
      const level = Number(h.tagName[1]);
      if (level > 4) continue;
      while (stack.length > 1 && level < stack[stack.length - 1].level) stack.pop();
      let current = stack[stack.length - 1];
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
        stack.push(current);
      }
      const item = document.createElement("li");
      const link = document.createElement("a");
      tocLinks.push(link);
      link.href = "#" + encodeURIComponent(h.id);
      link.setAttribute(ATTRIBUTE.label, h.textContent.trim());
      link.className = CLASS_PREFIX.tocLevel + level;
      item.appendChild(link);
      current.list.appendChild(item);
    }
    tocList.replaceChildren(...tocPieces(Array.from(top.children)));
    root.classList.toggle(CLASS.tocEmpty, !tocList.firstElementChild);
  }

  // The contents list is built again only when the levels of the headings it lists changed;
  // otherwise the entries whose heading changed are updated where they are.
  function updateTOC(headings) {
    const listed = headings.filter((h) => Number(h.tagName[1]) <= 4);
    listedHeadings = listed;
    const shape = listed.map((h) => h.tagName[1]).join("");
    if (shape !== tocShape || tocLinks.length !== listed.length) {
      tocShape = shape;
      buildTOC(headings);
      return;
    }
    listed.forEach((h, i) => {
      const link = tocLinks[i];
      const href = "#" + encodeURIComponent(h.id);
      if (link.getAttribute("href") !== href) link.setAttribute("href", href);
      const text = h.textContent.trim();
      if (link.getAttribute(ATTRIBUTE.label) !== text) link.setAttribute(ATTRIBUTE.label, text);
    });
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
    assignHeadingIds(headings);
    markHeadings(headings);
    updateTOC(headings);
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
      if (index >= 0 && tocLinks[index]) links.add(tocLinks[index]);
    }
    return links;
  }

  // The headings of the newest render, all of them and the listed ones with their links, in
  // order; for reading only.
  function current() {
    return { headings, listed: listedHeadings, links: tocLinks };
  }

  return Object.freeze({ noteAuthorIds, refresh, sectionLinks, current });
})();
