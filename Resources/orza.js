// Orza page script. Injected at document end into the "orza" script world, after highlight.js.
// It shares the page's DOM but not its globals, so nothing the document contains can reach
// ORZA or hljs. The native side calls ORZA.render and ORZA.setTOCVisible; the only message
// going the other way is the copy request.
"use strict";

(() => {
  const root = document.documentElement;
  // Captured once: a document may carry elements with the same ids, but never replaces these.
  const article = document.getElementById("content");
  const tocList = document.querySelector("nav#toc > ol");
  const progress = document.getElementById("progress");
  if (progress) progress.hidden = true;

  // Engine cache busting: every render gives "orza:" resource URLs a fresh query, which the
  // scheme ignores, so an image edited on disk since the last render is fetched again. Only
  // the counter is kept; old URLs die with the content that used them.
  let renderCount = 0;
  let job = null; // the highlighting of the newest render, or null once it has finished
  let anchor = null; // the element that keep=true holds in place while late content settles
  let idleWaiters = [];
  let fill = null; // the groups of the newest render still waiting to be laid out, or null
  // The article's top-level blocks as the newest render left them (see updateInPlace), or null.
  let shown = null;
  // The id each heading came with from the document (null for none): the ids the page gives
  // headings are worked out afresh on every render, whichever headings it keeps.
  const authorIds = new WeakMap();
  // Code blocks whose highlighting is done (or failed): kept blocks are not highlighted again.
  const settledCodes = new WeakSet();
  // The contents list's links, one for each listed heading in order, and the levels they list.
  let tocLinks = [];
  let tocShape = null;

  const BLOCK_SELECTOR =
    "h1, h2, h3, h4, h5, h6, p, li, pre, blockquote, table, tr, hr, img, dt, dd, details, summary";
  const HUGE_BLOCK = 8 * 1024; // larger code blocks are highlighted in pieces
  const PIECE = 4 * 1024;
  const TASK_BUDGET_MS = 8;
  const GROUP_SIZE = 64;
  // On a page of moderate length the first groups are smaller: a page opens at its top, and
  // showing a first group of about two screens costs the engine a few milliseconds where one of
  // ten screens costs tens. A long page keeps them large: there every further round of showing
  // groups until the viewport is full costs a pass over the whole page, tens of milliseconds.
  const FIRST_GROUP_SIZE = 16;
  const FIRST_GROUPS = 4;
  const MODERATE_PAGE_BLOCKS = 1024;
  const LIST_PIECE = 64;
  const TOC_PIECE = 128;
  // A slice of the fill never runs longer than this, however slow the engine's passes get.
  const SLICE_LIMIT_MS = 250;
  const MAX_BATCH = 256;
  // Pages of more blocks than this show the groups around the viewport at once and fill in
  // the others in idle time: styling and laying out a whole megabyte of HTML takes the engine
  // seconds, a screenful a few milliseconds.
  const EAGER_BLOCKS = 128;
  const PX_PER_WEIGHT = 0.3; // a first guess at a group's height before any group is measured

  // ---- Inserting the fragment ----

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

  function parseFragment(html, base, token) {
    // Template content is inert: nothing loads or runs until it is adopted into the page, so
    // resource URLs are rewritten before the engine ever sees them.
    const template = document.createElement("template");
    template.innerHTML = typeof html === "string" ? html : "";
    const content = template.content;
    // Elements that act on the whole page have no place in a document's body.
    for (const el of content.querySelectorAll("script, meta, base, link")) el.remove();
    const rewritten = [];
    for (const [tag, attribute] of RESOURCE_ATTRIBUTES) {
      for (const el of content.querySelectorAll(`${tag}[${attribute}]`)) {
        const value = el.getAttribute(attribute);
        const changed =
          attribute === "srcset"
            ? rewriteSrcset(value, base, token)
            : withRenderQuery(value, base, token);
        if (changed === value) continue;
        el.setAttribute(attribute, changed);
        rewritten.push(el);
      }
    }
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
    if (node.localName === "section" && node.classList.contains("footnotes")) {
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
        piece.classList.add("orza-continued");
        pieceList.append(...slice);
      }
      if (from !== last) piece.classList.add("orza-continues");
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
        group.className = "orza-group";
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
  function entriesOf(content, rewritten, token, sources) {
    for (const h of content.querySelectorAll("h1, h2, h3, h4, h5, h6"))
      authorIds.set(h, h.getAttribute("id"));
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

  // The parsed blocks of the markup `sources`, or null where they do not come out as blocks.
  function parseBlocks(sources, base, token) {
    const { content, rewritten } = parseFragment(sources.join(""), base || "orza://app/", token);
    addCopyButtons(Array.from(content.querySelectorAll("pre")));
    return entriesOf(content, rewritten, token, sources).blocks;
  }

  // The lengths of the longest equal start and end of an old and a new list, compared by
  // `same(oldIndex, newIndex)`; the end never reaches into the start.
  function commonEnds(oldCount, newCount, same) {
    const limit = Math.min(oldCount, newCount);
    let head = 0;
    while (head < limit && same(head, head)) head++;
    let tail = 0;
    while (tail < limit - head && same(oldCount - 1 - tail, newCount - 1 - tail)) tail++;
    return { head, tail };
  }

  // Whether a shown entry (or none) is still where the page put it.
  function stillInPlace(entry) {
    return !entry || (entry.node.parentNode === entry.group && entry.group.parentNode === article);
  }

  // Takes the `removed` entries out of the article and puts the `added` ones in their place:
  // after the kept entry `before`, or, without one, before the kept entry `after`. Returns the
  // groups it changed.
  function splice(removed, added, before, after) {
    const changed = new Set();
    for (const entry of removed) {
      entry.node.remove();
      changed.add(entry.group);
    }
    const group = before ? before.group : after.group;
    const next = before ? before.node.nextSibling : after.node;
    const inserted = document.createDocumentFragment();
    for (const entry of added) {
      inserted.appendChild(entry.node);
      entry.group = group;
    }
    group.insertBefore(inserted, next);
    changed.add(group);
    return changed;
  }

  // A group a big page is still filling in stays, empty, where the fill expects it.
  function dropEmptyGroups(groups) {
    if (fill) return;
    for (const g of groups) if (!g.firstChild) g.remove();
  }

  // updateInPlace for a fragment that came with its blocks: only the blocks between the
  // longest unchanged start and end are parsed at all, and those that load a file.
  function updateBlocks(sources, base, token) {
    if (!shown || shown.base !== base || !shown.blocks) return null;
    const old = shown.blocks;
    const same = (i, j) => old[i].source === sources[j];
    const { head, tail } = commonEnds(old.length, sources.length, same);
    if (head === 0 && tail === 0) return null;
    const middle = sources.slice(head, sources.length - tail);
    if (middle.length > GROUP_SIZE) return null;
    // Kept blocks that load a file, by their index among the old blocks.
    const reloading = [];
    for (let i = 0; i < old.length; i++) {
      const kept = i < head || i >= old.length - tail;
      if (kept && LOADING_TAG.test(old[i].source)) reloading.push(i);
    }
    if (reloading.length > GROUP_SIZE) return null;
    const before = head > 0 ? old[head - 1].entries.at(-1) : null;
    const after = tail > 0 ? old[old.length - tail].entries[0] : null;
    if (!stillInPlace(before) || !stillInPlace(after)) return null;
    const added = middle.length ? parseBlocks(middle, base, token) : [];
    if (!added) return null;
    const reloaded = new Map();
    for (const i of reloading) {
      const parsed = parseBlocks([old[i].source], base, token);
      if (!parsed) return null;
      reloaded.set(i, parsed[0]);
    }

    const entriesOfBlocks = (list) => list.flatMap((block) => block.entries);
    const changed = splice(
      entriesOfBlocks(old.slice(head, old.length - tail)),
      entriesOfBlocks(added),
      before,
      after
    );
    for (const [i, block] of reloaded) {
      const first = old[i].entries[0];
      for (const entry of block.entries) {
        first.group.insertBefore(entry.node, first.node);
        entry.group = first.group;
      }
      for (const entry of old[i].entries) entry.node.remove();
      changed.add(first.group);
    }
    const keptAt = (i) => reloaded.get(i) || old[i];
    const blocks = [];
    for (let i = 0; i < head; i++) blocks.push(keptAt(i));
    blocks.push(...added);
    for (let i = old.length - tail; i < old.length; i++) blocks.push(keptAt(i));
    dropEmptyGroups(changed);
    shown = { base, blocks };
    return changed;
  }

  function sameBlock(shownEntry, entry) {
    if (shownEntry.key !== null || entry.key !== null) return shownEntry.key === entry.key;
    return shownEntry.node.isEqualNode(entry.node);
  }

  // A render keeping the place usually follows a save that changed a few blocks. Only the
  // blocks between the longest unchanged start and end of the page are replaced, in the group
  // where they were, so the engine neither tears down nor lays out again the rest, and kept code
  // blocks keep their highlighting. Returns the groups it changed, or null where the page must
  // be built anew: another base, nothing in common, or more new blocks than a group holds.
  function updateInPlace(entries, base) {
    if (!shown || shown.base !== base || !shown.entries) return null;
    const old = shown.entries;
    const { head, tail } = commonEnds(old.length, entries.length, (i, j) =>
      sameBlock(old[i], entries[j])
    );
    if (head === 0 && tail === 0) return null;
    const added = entries.slice(head, entries.length - tail);
    if (added.length > GROUP_SIZE) return null;
    const before = head > 0 ? old[head - 1] : null;
    const after = tail > 0 ? old[old.length - tail] : null;
    if (!stillInPlace(before) || !stillInPlace(after)) return null;

    const changed = splice(old.slice(head, old.length - tail), added, before, after);
    const keep = (from, to) => {
      if (to.resources) {
        from.node.replaceWith(to.node);
        changed.add(from.group);
      } else {
        to.node = from.node;
      }
      to.group = from.group;
    };
    for (let i = 0; i < head; i++) keep(old[i], entries[i]);
    for (let i = 1; i <= tail; i++) keep(old[old.length - i], entries[entries.length - i]);
    dropEmptyGroups(changed);
    shown = { base, entries };
    return changed;
  }

  function setBase(base) {
    let baseElement = document.head.querySelector("base");
    if (!baseElement) {
      baseElement = document.createElement("base");
      document.head.prepend(baseElement);
    }
    baseElement.setAttribute("href", typeof base === "string" && base ? base : "orza://app/");
  }

  // ---- Heading ids and the table of contents ----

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
      piece.className = "toc-piece";
      const list = document.createElement("ol");
      list.append(...entries.slice(i, i + TOC_PIECE));
      piece.appendChild(list);
      piece.style.setProperty("--toc-entries", String(list.getElementsByTagName("a").length));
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
      link.textContent = h.textContent.trim();
      link.className = `toc-h${level}`;
      item.appendChild(link);
      current.list.appendChild(item);
    }
    tocList.replaceChildren(...tocPieces(Array.from(top.children)));
    root.classList.toggle("toc-empty", !tocList.firstElementChild);
  }

  // ---- Copy buttons ----

  function addCopyButtons(pres) {
    for (const pre of pres) {
      const wrapper = document.createElement("div");
      wrapper.className = "code-block";
      pre.replaceWith(wrapper);
      wrapper.appendChild(pre);
      const button = document.createElement("button");
      button.type = "button";
      button.className = "copy-button";
      button.title = "Copy";
      button.setAttribute("aria-label", "Copy code");
      wrapper.appendChild(button);
    }
  }

  function postCopy(text) {
    const handler = window.webkit?.messageHandlers?.orza;
    if (handler) handler.postMessage({ type: "copy", text });
  }

  // ---- Highlighting in idle time ----

  function languageOf(code) {
    for (const name of code.classList) {
      if (name.startsWith("language-")) return name.slice(9);
    }
    return "";
  }

  function splitPieces(text) {
    // Pieces end at blank lines where possible, so constructs rarely straddle a boundary.
    const pieces = [];
    let start = 0;
    while (start < text.length) {
      let end = Math.min(text.length, start + PIECE);
      if (end < text.length) {
        const blank = text.lastIndexOf("\n\n", end);
        const line = text.lastIndexOf("\n", end);
        if (blank > start) end = blank + 2;
        else if (line > start) end = line + 1;
      }
      pieces.push(text.slice(start, end));
      start = end;
    }
    return pieces;
  }

  function highlightable(code) {
    const language = languageOf(code);
    return !!(language && typeof hljs !== "undefined" && hljs.getLanguage(language));
  }

  // One unit of work: a whole block, or one piece of a huge one. Returns true when the block
  // is complete. A huge block keeps its plain text until all its pieces are done: each change
  // to it would relayout all of its text, so it changes only once.
  function highlightStep(item) {
    const language = languageOf(item.code);
    if (!item.pieces) {
      const text = item.code.textContent;
      if (text.length <= HUGE_BLOCK) {
        item.code.innerHTML = hljs.highlight(text, { language, ignoreIllegals: true }).value;
        item.code.classList.add("hljs");
        return true;
      }
      item.pieces = splitPieces(text);
      item.html = [];
    }
    const piece = item.pieces.shift();
    item.html.push(hljs.highlight(piece, { language, ignoreIllegals: true }).value);
    if (item.pieces.length) return false;
    item.code.innerHTML = item.html.join("");
    item.code.classList.add("hljs");
    item.html = null;
    return true;
  }

  // A block in a group that is not shown yet has no box of its own; its group's estimated box
  // stands in, which keeps the boxes in document order.
  function boxOf(item) {
    const group = item.group;
    return group && group.classList.contains("orza-pending")
      ? group.getBoundingClientRect()
      : item.code.getBoundingClientRect();
  }

  function visibleRange(items) {
    // Blocks are in document order, so the first one reaching into the viewport is found by
    // bisection; the visible ones follow it.
    let lo = 0;
    let hi = items.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (boxOf(items[mid]).bottom < 0) lo = mid + 1;
      else hi = mid;
    }
    let end = lo;
    const height = window.innerHeight;
    while (end < items.length && boxOf(items[end]).top < height) end++;
    return [lo, end];
  }

  function nextItem(state) {
    if (state.viewportChanged) {
      state.viewportChanged = false;
      const [from, to] = visibleRange(state.items);
      state.urgent = [];
      for (let i = from; i < to; i++) if (!state.items[i].done) state.urgent.push(state.items[i]);
      if (state.firstPass) {
        state.firstPass = false;
        state.cursor = from;
      }
    }
    while (state.urgent.length) {
      const item = state.urgent[0];
      if (!item.done) return item;
      state.urgent.shift();
    }
    const count = state.items.length;
    for (let n = 0; n < count; n++) {
      const item = state.items[state.cursor];
      if (!item.done) return item;
      state.cursor = (state.cursor + 1) % count;
    }
    return null;
  }

  function schedule(state) {
    if (typeof requestIdleCallback === "function") {
      state.handle = requestIdleCallback(() => runChunk(state), { timeout: 50 });
      state.cancel = () => cancelIdleCallback(state.handle);
    } else {
      state.handle = setTimeout(() => runChunk(state), 0);
      state.cancel = () => clearTimeout(state.handle);
    }
  }

  function runChunk(state) {
    if (job !== state) return;
    const started = performance.now();
    let item;
    while ((item = nextItem(state))) {
      try {
        if (highlightStep(item)) {
          item.done = true;
          state.finished++;
          settledCodes.add(item.code);
        }
      } catch (_) {
        // A block the highlighter cannot handle stays plain.
        item.done = true;
        state.finished++;
        settledCodes.add(item.code);
      }
      if (performance.now() - started > TASK_BUDGET_MS) break;
    }
    if (state.finished >= state.items.length) {
      finishJob(state);
      return;
    }
    if (progress) {
      progress.hidden = false;
      progress.style.setProperty("--progress", String(state.finished / state.items.length));
    }
    schedule(state);
  }

  function finishJob(state) {
    if (job !== state) return;
    job = null;
    state.items = null;
    state.urgent = null;
    window.removeEventListener("scroll", state.onScroll);
    if (progress) progress.hidden = true;
    settleWaiters();
  }

  function cancelJob() {
    if (!job) return;
    const state = job;
    state.cancel?.();
    window.removeEventListener("scroll", state.onScroll);
    job = null;
    state.items = null;
    state.urgent = null;
  }

  function startHighlighting(codes) {
    const items = codes
      .filter(highlightable)
      .map((code) => ({ code, group: code.closest(".orza-group"), done: false }));
    const state = {
      items,
      urgent: [],
      cursor: 0,
      finished: 0,
      viewportChanged: true,
      firstPass: true,
      handle: 0,
      cancel: null,
      onScroll: () => {
        state.viewportChanged = true;
      },
    };
    job = state;
    if (!items.length) {
      finishJob(state);
      return;
    }
    window.addEventListener("scroll", state.onScroll, { passive: true });
    schedule(state);
  }

  // ---- Wide code blocks and tables ----
  //
  // Only a block wider than its box scrolls: a scrolling box gets a compositing layer of its
  // own, and the engine walks all of them on every layout, which on a long page of code and
  // tables made each change cost tens of milliseconds. Blocks are read first and marked after,
  // so the marking costs one layout, not one per block.

  function markWide(roots) {
    const blocks = [];
    for (const root of roots) for (const el of root.querySelectorAll("pre, table")) blocks.push(el);
    const wide = blocks.map((el) => el.scrollWidth > el.clientWidth + 1);
    blocks.forEach((el, i) => {
      if (el.classList.contains("orza-wide") !== wide[i]) el.classList.toggle("orza-wide", wide[i]);
    });
  }

  // What is laid out now: the whole article, or the groups a big page has shown so far.
  function shownRoots() {
    if (!fill) return [article];
    return fill.groups.filter((_, i) => !fill.pending[i]);
  }

  // Widths change with the window, the zoom, the contents sidebar and late images.
  let remarkQueued = false;
  function remarkSoon() {
    if (remarkQueued) return;
    remarkQueued = true;
    requestAnimationFrame(() => {
      remarkQueued = false;
      markWide(shownRoots());
    });
  }
  window.addEventListener("resize", remarkSoon);
  article.addEventListener("load", remarkSoon, true);

  // ---- Filling in the groups away from the viewport ----
  //
  // A pending group keeps its children in the DOM (ids, links, the contents, code blocks and
  // their highlighting all see the whole document) but hides them on screen, so the engine
  // neither styles nor lays out their subtrees; its own height is an estimate from its text.
  // Groups are revealed one at a time, those in the viewport first. Whatever is on screen is
  // pinned while a group above it changes height, so the reader never sees the page move.

  function weightOf(group) {
    return group.textContent.length + 40 * group.childElementCount;
  }

  function setEstimates(state) {
    for (let i = 0; i < state.groups.length; i++) {
      if (state.pending[i])
        state.groups[i].style.setProperty(
          "--orza-estimate",
          Math.max(16, Math.round(state.weights[i] * state.pxPerWeight)) + "px"
        );
    }
  }

  // The index of the first group whose bottom is below the viewport's top (groups are in
  // document order, so their bottoms only grow).
  function firstNotAboveViewport(groups) {
    let lo = 0;
    let hi = groups.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (groups[mid].getBoundingClientRect().bottom <= 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // The element whose top stays where it is while groups change height: the anchor of a
  // keep=true render, otherwise the first shown group reaching into the viewport.
  function pinFor(state) {
    if (anchor && anchor.element.isConnected) return anchor.element;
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
    const before = pin ? pin.getBoundingClientRect().top : null;
    state.pending[index] = false;
    state.remaining--;
    state.unmarked.push(group);
    group.classList.remove("orza-pending");
    group.style.removeProperty("--orza-estimate");
    if (before === null) return;
    const delta = pin.getBoundingClientRect().top - before;
    if (Math.abs(delta) >= 0.5) window.scrollBy(0, delta);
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

  function markShown(state) {
    if (!state.unmarked.length) return;
    markWide(state.unmarked);
    state.unmarked = [];
  }

  // The group holding `element`, revealed so that it can be measured and scrolled to.
  function revealAround(element) {
    if (!fill) return;
    const group = element.closest?.(".orza-group");
    const index = group ? fill.groups.indexOf(group) : -1;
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

  function scheduleFill(state) {
    const run = () => fillChunk(state);
    if (typeof requestIdleCallback === "function") {
      const handle = requestIdleCallback(run, { timeout: 50 });
      state.cancel = () => cancelIdleCallback(handle);
    } else {
      const handle = setTimeout(run, 0);
      state.cancel = () => clearTimeout(handle);
    }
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
    const pin = pinFor(state);
    const before = pin ? pin.getBoundingClientRect().top : null;
    const from = performance.now();
    let count = 0;
    while (state.remaining > 0 && count < state.batch) {
      const index = nextPending(state);
      if (index < 0) break;
      reveal(state, index, null);
      count++;
    }
    // One layout for the whole slice, and one correction of the reader's place.
    if (pin) {
      const delta = pin.getBoundingClientRect().top - before;
      if (Math.abs(delta) >= 0.5) window.scrollBy(0, delta);
    } else {
      void article.offsetHeight;
    }
    markShown(state);
    if (count > 0) {
      const perGroup = Math.max(0.1, (performance.now() - from) / count);
      state.batch = Math.max(1, Math.min(MAX_BATCH, Math.floor(budget / perGroup)));
    }
    state.lastEnd = performance.now();
    if (state.remaining > 0) {
      scheduleFill(state);
      return;
    }
    finishFill(state);
  }

  function finishFill(state) {
    if (fill !== state) return;
    fill = null;
    window.removeEventListener("scroll", state.onScroll);
    window.removeEventListener("beforeprint", state.onPrint);
    settleWaiters();
  }

  function cancelFill() {
    if (!fill) return;
    fill.cancel?.();
    window.removeEventListener("scroll", fill.onScroll);
    window.removeEventListener("beforeprint", fill.onPrint);
    fill = null;
  }

  // Called with the article holding its groups, before the scroll position is set.
  function startFill(blocks) {
    if (blocks <= EAGER_BLOCKS) return null;
    const groups = Array.from(article.children);
    if (groups.length < 2) return null;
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
      cancel: null,
      onScroll: () => {
        state.viewportChanged = true;
      },
      onPrint: () => revealAll(state),
    };
    for (const group of groups) group.classList.add("orza-pending");
    setEstimates(state);
    fill = state;
    return state;
  }

  // Once the first groups are shown, their real heights make the estimates of the rest better
  // and tell the fill where to continue.
  function continueFill(state) {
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
      const pin = pinFor(state);
      const before = pin ? pin.getBoundingClientRect().top : null;
      state.pxPerWeight = measuredHeight / measuredWeight;
      setEstimates(state);
      if (before !== null) {
        const delta = pin.getBoundingClientRect().top - before;
        if (Math.abs(delta) >= 0.5) window.scrollBy(0, delta);
      }
    }
    state.down = last + 1;
    state.up = first - 1;
    if (state.remaining === 0) {
      finishFill(state);
      return;
    }
    window.addEventListener("scroll", state.onScroll, { passive: true });
    window.addEventListener("beforeprint", state.onPrint);
    scheduleFill(state);
  }

  function settleWaiters() {
    if (job || fill) return;
    const waiters = idleWaiters;
    idleWaiters = [];
    for (const resolve of waiters) resolve();
  }

  // ---- Keeping the reader's place ----

  function signature(el) {
    return el.tagName + "\u0000" + el.textContent.trim().slice(0, 400);
  }

  function captureAnchor() {
    const scrollable = root.scrollHeight - window.innerHeight;
    const saved = { ratio: scrollable > 0 ? window.scrollY / scrollable : 0 };
    if (window.scrollY <= 0) return saved;
    const blocks = article.querySelectorAll(BLOCK_SELECTOR);
    for (let i = 0; i < blocks.length; i++) {
      const rect = blocks[i].getBoundingClientRect();
      if (rect.bottom <= 0 || rect.height <= 0) continue;
      // The first block reaching into the viewport may be a long list or table that began far
      // above; its innermost visible descendant pins the place much more precisely.
      const outer = blocks[i];
      let chosen = outer;
      let index = i;
      for (let j = i + 1; j < blocks.length && outer.contains(blocks[j]); j++) {
        if (!chosen.contains(blocks[j])) continue;
        const r = blocks[j].getBoundingClientRect();
        if (r.bottom > 0 && r.height > 0) {
          chosen = blocks[j];
          index = j;
        }
      }
      const sig = signature(chosen);
      let occurrence = 0;
      for (let j = 0; j < index; j++) {
        if (blocks[j].tagName === chosen.tagName && signature(blocks[j]) === sig) occurrence++;
      }
      const offset = chosen.getBoundingClientRect().top;
      saved.element = { sig, occurrence, index, count: blocks.length, offset, node: chosen };
      return saved;
    }
    return saved;
  }

  function findAnchor(saved) {
    if (!saved.element) return null;
    const blocks = Array.from(article.querySelectorAll(BLOCK_SELECTOR));
    const tag = saved.element.sig.slice(0, saved.element.sig.indexOf("\u0000"));
    const matches = blocks.filter((b) => b.tagName === tag && signature(b) === saved.element.sig);
    if (!matches.length) return null;
    if (matches.length === 1) return matches[0];
    // Several identical blocks: the same occurrence if that still exists, else the nearest in
    // relative position.
    if (saved.element.occurrence < matches.length) return matches[saved.element.occurrence];
    const want = saved.element.index / Math.max(1, saved.element.count);
    let best = matches[0];
    let bestDistance = Infinity;
    for (const m of matches) {
      const d = Math.abs(blocks.indexOf(m) / blocks.length - want);
      if (d < bestDistance) {
        best = m;
        bestDistance = d;
      }
    }
    return best;
  }

  function holdAnchor() {
    if (!anchor) return;
    if (!anchor.element.isConnected) {
      releaseAnchor();
      return;
    }
    const delta = anchor.element.getBoundingClientRect().top - anchor.offset;
    if (Math.abs(delta) >= 0.5) window.scrollBy(0, delta);
  }

  function releaseAnchor() {
    if (!anchor) return;
    anchor.observer?.disconnect();
    clearTimeout(anchor.timer);
    for (const type of USER_SCROLL_EVENTS) window.removeEventListener(type, releaseAnchor, true);
    article.removeEventListener("load", holdAnchor, true);
    article.removeEventListener("error", holdAnchor, true);
    anchor = null;
  }

  const USER_SCROLL_EVENTS = ["wheel", "keydown", "mousedown", "touchstart"];

  // Images and late layout can move the anchored element after the render; keep pulling it
  // back until the reader scrolls or things have had time to settle.
  function keepAnchorWhileSettling(element, offset) {
    releaseAnchor();
    anchor = { element, offset, observer: null, timer: 0 };
    if (typeof ResizeObserver === "function") {
      anchor.observer = new ResizeObserver(holdAnchor);
      anchor.observer.observe(article);
    }
    article.addEventListener("load", holdAnchor, true);
    article.addEventListener("error", holdAnchor, true);
    for (const type of USER_SCROLL_EVENTS)
      window.addEventListener(type, releaseAnchor, { capture: true, passive: true });
    anchor.timer = setTimeout(releaseAnchor, 3000);
  }

  function restore(saved) {
    // After an update in place the element itself is usually still there.
    const kept = saved.element?.node;
    const element = kept && kept.isConnected && article.contains(kept) ? kept : findAnchor(saved);
    if (element) {
      revealAround(element);
      const delta = element.getBoundingClientRect().top - saved.element.offset;
      window.scrollTo(0, window.scrollY + delta);
      keepAnchorWhileSettling(element, saved.element.offset);
      return;
    }
    const scrollable = root.scrollHeight - window.innerHeight;
    window.scrollTo(0, Math.round(saved.ratio * Math.max(0, scrollable)));
  }

  // ---- Same-document links ----

  function fragmentTarget(link) {
    const href = link.getAttribute("href");
    if (href === null || !href.startsWith("#")) return undefined;
    let name = href.slice(1);
    try {
      name = decodeURIComponent(name);
    } catch (_) {
      // Keep the raw text: a malformed escape can still be a literal id.
    }
    if (name === "" || name.toLowerCase() === "top") return root;
    return (
      document.getElementById(name) ||
      document.getElementsByName(name)[0] ||
      null
    );
  }

  function onLinkActivated(event) {
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link) return;
    const target = fragmentTarget(link);
    if (target === undefined) return;
    // The native side must never see a same-document link: resolved against the document's
    // folder it would look like a link to the folder itself.
    event.preventDefault();
    if (event.type !== "click" || event.button !== 0) return;
    releaseAnchor();
    if (target === root) {
      window.scrollTo(0, 0);
    } else if (target) {
      revealAround(target);
      target.scrollIntoView({ block: "start" });
    }
  }

  document.addEventListener("click", onLinkActivated, true);
  document.addEventListener("auxclick", onLinkActivated, true);

  document.addEventListener("click", (event) => {
    const button = event.target instanceof Element ? event.target.closest(".copy-button") : null;
    if (!button || !article.contains(button)) return;
    event.preventDefault();
    const code = button.parentElement?.querySelector("pre");
    postCopy(code ? code.textContent : "");
    button.classList.add("copied");
    setTimeout(() => button.classList.remove("copied"), 1200);
  });

  // ---- The interface ----

  function describe(headings, blocks) {
    const h = headings === 1 ? "1 heading" : `${headings} headings`;
    const c = blocks === 1 ? "1 code block" : `${blocks} code blocks`;
    return `${h}, ${c}`;
  }

  // The contents list is built again only when the levels of the headings it lists changed;
  // otherwise the entries whose heading changed are updated where they are.
  function updateTOC(headings) {
    const listed = headings.filter((h) => Number(h.tagName[1]) <= 4);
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
      if (link.textContent !== text) link.textContent = text;
    });
  }

  function render(html, base, keep, blocks) {
    cancelJob();
    releaseAnchor();
    const token = ++renderCount;
    const saved = keep ? captureAnchor() : null;

    setBase(base);
    const sources = blockSources(html, blocks);
    let changed = keep && sources ? updateBlocks(sources, base, token) : null;
    let filling = null;
    if (!changed) {
      const { content, rewritten } = parseFragment(html, base || "orza://app/", token);
      addCopyButtons(Array.from(content.querySelectorAll("pre")));
      const made = entriesOf(content, rewritten, token, sources);
      if (keep && !made.blocks) changed = updateInPlace(made.entries, base);
      if (!changed) {
        cancelFill();
        const { fragment: groups, blocks: count } = grouped(made.entries);
        article.replaceChildren(groups);
        shown = made.blocks ? { base, blocks: made.blocks } : { base, entries: made.entries };
        filling = startFill(count);
      }
    }

    const headings = Array.from(article.querySelectorAll("h1, h2, h3, h4, h5, h6"));
    assignHeadingIds(headings);
    updateTOC(headings);

    if (saved) restore(saved);
    else window.scrollTo(0, 0);
    if (filling) {
      revealViewport(filling, null);
      markShown(filling);
      continueFill(filling);
    } else if (changed) {
      const roots = Array.from(changed).filter(
        (g) => g.isConnected && !g.classList.contains("orza-pending")
      );
      markWide(roots);
    } else {
      markWide([article]);
    }

    const codes = Array.from(article.querySelectorAll("pre"))
      .map((pre) => pre.querySelector("code"))
      .filter(Boolean);
    startHighlighting(codes.filter((code) => !settledCodes.has(code)));
    return Promise.resolve(describe(headings.length, codes.length));
  }

  // A fragment too large for one call arrives in pieces (first true on the first), then
  // renderStaged shows it. A first piece drops whatever an older fragment left; a later piece
  // of a fragment that is not the one being gathered is dropped.
  let staged = null;
  function stage(id, first, piece) {
    if (first) staged = { id, pieces: [] };
    else if (!staged || staged.id !== id) return false;
    staged.pieces.push(typeof piece === "string" ? piece : "");
    return true;
  }

  function renderStaged(id, base, keep, blocks) {
    const html = staged && staged.id === id ? staged.pieces.join("") : "";
    staged = null;
    return render(html, base, keep, blocks);
  }

  function setTOCVisible(visible) {
    root.classList.toggle("toc-visible", !!visible);
    remarkSoon();
  }

  // Resolves once the newest render is fully laid out and highlighted; for tests and
  // measurements.
  function whenHighlighted() {
    if (!job && !fill) return Promise.resolve(true);
    return new Promise((resolve) => idleWaiters.push(() => resolve(true)));
  }

  // Lays out whatever of a big page is still waiting, at once: the engine's find only sees
  // text that is laid out.
  function revealEverything() {
    if (!fill) return;
    const state = fill;
    revealAll(state);
    finishFill(state);
  }

  Object.defineProperty(window, "ORZA", {
    value: Object.freeze({
      render,
      stage,
      renderStaged,
      setTOCVisible,
      whenHighlighted,
      revealEverything,
    }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
