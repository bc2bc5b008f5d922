// The fragment a render brings: parsed inert with its resource URLs rewritten, its long lists
// cut into pieces, its top-level blocks made into entries and the entries into groups.
const Fragment = (() => {
  // The base of a fragment that names none: the shell's own.
  const SHELL_BASE = "orza://app/";
  const GROUP_SIZE = 64;
  // On a page of moderate length the first groups are smaller: a page opens at its top, and
  // showing a first group of about two screens costs the engine a few milliseconds where one of
  // ten screens costs tens. A long page keeps them large: there every further round of showing
  // groups until the viewport is full costs a pass over the whole page, tens of milliseconds.
  const FIRST_GROUP_SIZE = 16;
  const FIRST_GROUPS = 4;
  const MODERATE_PAGE_BLOCKS = 1024;
  const LIST_PIECE = 64;

  const RESOURCE_ATTRIBUTES = [
    ["img", "src"],
    ["img", "srcset"],
    ["source", "src"],
    ["source", "srcset"],
    ["video", "src"],
    ["video", "poster"],
    ["audio", "src"],
    ["track", "src"],
    ["input", "src"],
  ];

  function setBase(base) {
    let baseElement = document.head.querySelector("base");
    if (!baseElement) {
      baseElement = document.createElement("base");
      document.head.prepend(baseElement);
    }
    baseElement.setAttribute("href", typeof base === "string" && base ? base : SHELL_BASE);
  }

  // Engine cache busting: every render gives "orza:" resource URLs a fresh query, which the
  // scheme ignores, so an image edited on disk since the last render is fetched again.
  function withRenderQuery(value, base, token) {
    let url;
    try {
      url = new URL(value, base);
    } catch (_) {
      return value;
    }
    if (url.protocol !== "orza:") return value;
    url.search = (url.search ? url.search + "&" : "?") + "orza-r=" + token;
    return url.href;
  }

  function rewriteSrcset(value, base, token) {
    return value
      .split(",")
      .map((candidate) => {
        const parts = candidate.trim().split(/\s+/);
        if (!parts[0]) return candidate;
        parts[0] = withRenderQuery(parts[0], base, token);
        return parts.join(" ");
      })
      .join(", ");
  }

  // The fragment `html` parsed, with its code blocks given copy buttons, and the elements whose
  // resource URLs were rewritten.
  function parse(html, base, token) {
    // Template content is inert: nothing loads or runs until it is adopted into the page, so
    // resource URLs are rewritten before the engine ever sees them.
    const template = document.createElement("template");
    template.innerHTML = typeof html === "string" ? html : "";
    const content = template.content;
    // Elements that act on the whole page have no place in a document's body.
    for (const el of content.querySelectorAll("script, meta, base, link")) el.remove();
    const rewritten = [];
    const resolved = base || SHELL_BASE;
    for (const [tag, attribute] of RESOURCE_ATTRIBUTES) {
      for (const el of content.querySelectorAll(`${tag}[${attribute}]`)) {
        const value = el.getAttribute(attribute);
        const changed =
          attribute === "srcset"
            ? rewriteSrcset(value, resolved, token)
            : withRenderQuery(value, resolved, token);
        if (changed === value) continue;
        el.setAttribute(attribute, changed);
        rewritten.push(el);
      }
    }
    Diagrams.prepare(content);
    const pres = Array.from(content.querySelectorAll("pre"));
    Links.addCopyButtons(pres.filter((pre) => !Diagrams.isDiagramCode(pre)));
    return { content, rewritten };
  }

  // The engine's cost of laying out one list grows with the square of its items, so a
  // hundred thousand footnotes or list items would hold the page for minutes. A long list at
  // the top level is cut into consecutive lists of LIST_PIECE items, which the style sheet
  // joins without a seam and which number on from each other. Returns the pieces, each with
  // its item count.
  function listPieces(node) {
    if (node.nodeType !== Node.ELEMENT_NODE) return null;
    let outer = node;
    let list = node;
    if (node.localName === "section" && node.classList.contains(CLASS.footnotes)) {
      list = node.querySelector(":scope > ol");
      if (!list || list.nextElementSibling) return null;
    } else if (node.localName !== "ul" && node.localName !== "ol") {
      return null;
    }
    if (list.hasAttribute("reversed") || list.childElementCount <= LIST_PIECE) return null;
    const items = Array.from(list.children);
    if (items.some((item) => item.localName !== "li")) return null;
    const ordered = list.localName === "ol";
    const first = ordered ? Number.parseInt(list.getAttribute("start") || "1", 10) || 1 : 1;
    // Pieces are taken off the end: the engine's work for each moved item grows with the
    // items that follow it in its list.
    const pieces = [];
    const last = Math.floor((items.length - 1) / LIST_PIECE) * LIST_PIECE;
    for (let from = last; from >= 0; from -= LIST_PIECE) {
      const slice = items.slice(from, from + LIST_PIECE);
      let piece = outer;
      if (from > 0) {
        piece = outer.cloneNode(false);
        piece.removeAttribute("id");
        let pieceList = piece;
        if (outer !== list) {
          pieceList = list.cloneNode(false);
          pieceList.removeAttribute("id");
          piece.appendChild(pieceList);
        }
        if (ordered) pieceList.setAttribute("start", String(first + from));
        piece.classList.add(CLASS.continued);
        pieceList.append(...slice);
      }
      if (from !== last) piece.classList.add(CLASS.continues);
      pieces.push({ node: piece, weight: slice.length });
    }
    return pieces.reverse();
  }

  // The engine lays out a block's children one by one whenever any of them changes, so one
  // highlighted block in a flat list of thousands costs a relayout of all of them. Grouping the
  // top-level blocks keeps each change local. The groups have no box styling of their own, so
  // margins collapse through them and the page looks the same.
  // Returns the fragment of groups and the number of blocks in them.
  function grouped(entries) {
    let total = 0;
    for (const entry of entries) total += entry.weight;
    const firstSize = total <= MODERATE_PAGE_BLOCKS ? FIRST_GROUP_SIZE : GROUP_SIZE;
    const out = document.createDocumentFragment();
    let group = null;
    let groups = 0;
    let count = 0;
    for (const entry of entries) {
      const size = groups <= FIRST_GROUPS ? firstSize : GROUP_SIZE;
      if (!group || (entry.weight > 0 && count + entry.weight > size && count > 0)) {
        group = document.createElement("div");
        group.className = CLASS.group;
        out.appendChild(group);
        groups++;
        count = 0;
      }
      group.appendChild(entry.node);
      entry.group = group;
      count += entry.weight;
    }
    return { fragment: out, blocks: total };
  }

  // Blocks that change once they are shown: heading ids, highlighting and wide marks are the
  // page's; the reader opens and closes details.
  const CHANGING_BLOCKS = "h1, h2, h3, h4, h5, h6, pre, table, details";

  // The fragment's top-level blocks (long lists cut into pieces), in order. A later render
  // compares its blocks with these: a block the page never changes is compared with the shown
  // element itself; any other keeps the markup it arrived with. The query every render adds
  // to resource URLs is left out of that markup, but a block holding such a URL is never kept,
  // so that an image edited on disk shows its new version.
  //
  // With `sources` (the markup of each of the fragment's blocks, see blockSources), each block
  // is one element and the line break after it; the result then lists the entries of each block
  // too, and those are compared by their sources alone. Returns { entries, blocks }, blocks
  // null without sources or where the fragment does not have that shape.
  function entriesOf({ content, rewritten }, token, sources) {
    Contents.noteAuthorIds(content);
    const entries = [];
    let blocks = sources ? sources.map((source) => ({ source, entries: [] })) : null;
    let block = -1;
    for (const node of Array.from(content.childNodes)) {
      const pieces = listPieces(node) || [
        { node, weight: node.nodeType === Node.ELEMENT_NODE ? 1 : 0 },
      ];
      entries.push(...pieces);
      if (!blocks) continue;
      if (node.nodeType === Node.ELEMENT_NODE) block++;
      if (block < 0 || block >= blocks.length) blocks = null;
      else blocks[block].entries.push(...pieces);
    }
    if (blocks && block !== blocks.length - 1) blocks = null;
    if (blocks) {
      for (const entry of entries) entry.group = null;
      return { entries, blocks };
    }
    // The entries holding each kind, found from the elements up: far fewer than the entries.
    // Every element passed on the way remembers its entry, so nested matches cost one walk.
    const tops = new Map();
    const topOf = (el) => {
      const passed = [];
      let node = el;
      while (!tops.has(node) && node.parentNode && node.parentNode !== content) {
        passed.push(node);
        node = node.parentNode;
      }
      const top = tops.get(node) || node;
      for (const n of passed) tops.set(n, top);
      return top;
    };
    const holdingResources = new Set(rewritten.map(topOf));
    const changing = new Set();
    for (const entry of entries) {
      const node = entry.node;
      // A piece cut from a long list is outside the fragment until it is grouped.
      const detached = node.nodeType === Node.ELEMENT_NODE && !node.parentNode;
      if (detached && node.querySelector(CHANGING_BLOCKS)) changing.add(node);
    }
    for (const el of content.querySelectorAll(CHANGING_BLOCKS)) changing.add(topOf(el));
    const query = "orza-r=" + token;
    for (const entry of entries) {
      const node = entry.node;
      entry.resources = holdingResources.has(node);
      entry.key = null;
      if (entry.resources || changing.has(node)) {
        const markup = node.outerHTML;
        entry.key = entry.resources ? markup.split(query).join("orza-r=") : markup;
      }
      entry.group = null;
    }
    return { entries, blocks: null };
  }

  // The markup of each top-level block of `html`, cut by the lengths the native side sends
  // ("12,40,7", in UTF-16 units), or null without them or where they do not fit the fragment.
  function blockSources(html, lengths) {
    if (typeof lengths !== "string" || !lengths || typeof html !== "string") return null;
    const sources = [];
    let at = 0;
    for (const text of lengths.split(",")) {
      const length = Number(text);
      if (!Number.isInteger(length) || length <= 0 || at + length > html.length) return null;
      sources.push(html.slice(at, at + length));
      at += length;
    }
    return at === html.length ? sources : null;
  }

  // Blocks whose elements load a file: parsed again on every render, so the file is asked for
  // again (see withRenderQuery). A fragment cut into blocks has no raw HTML, so its only such
  // elements are images (a task list's inputs are check boxes).
  const LOADING_TAG = /<(img|video|audio|source|track)[\s>/]/i;

  function loadsFile(source) {
    return LOADING_TAG.test(source);
  }

  // The parsed blocks of the markup `sources`, or null where they do not come out as blocks.
  function parseBlocks(sources, base, token) {
    return entriesOf(parse(sources.join(""), base, token), token, sources).blocks;
  }

  // The child of `container` holding `node`, or null for the container itself and what is
  // outside it.
  function topOf(node, container) {
    while (node && node.parentNode !== container) node = node.parentNode;
    return node || null;
  }

  return Object.freeze({
    GROUP_SIZE,
    topOf,
    setBase,
    parse,
    entriesOf,
    grouped,
    blockSources,
    loadsFile,
    parseBlocks,
  });
})();
