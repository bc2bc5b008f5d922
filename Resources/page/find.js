// The find bar's side of the page: the search itself, and keeping the page's selection where
// the bar needs it. The selection belongs to the document, so what this world does to it is
// what the engine and the page's own world see.
//
// The page searches its own text rather than leaving it to the engine's find: on a long page the
// engine skips the groups away from the viewport (see Fill), or they hold no elements at all
// (see Shelf), and the engine's find lays out each one it passes, which on ten megabytes took
// seconds. The text of each group is read once, folded, and kept until the group changes; the
// matches of a query in it are counted once, so each answer can say which match of how many it
// selected. Only the article is searched, never the contents sidebar.
const Find = (() => {
  const { article } = PAGE;
  // The last match found, as a range of its own, or null.
  let match = null;
  // Each group's record of the page that holds all its elements: its text as searched (see
  // fold). A long page's records are its groups' summaries (see Summary).
  let texts = new WeakMap();
  // The count of the last query searched in each record.
  const counts = new WeakMap();
  const changes = new MutationObserver((records) => {
    for (const record of records) {
      const group = groupOf(record.target);
      if (group) texts.delete(group);
      else texts = new WeakMap();
    }
  });
  changes.observe(article, { childList: true, characterData: true, subtree: true });

  // The article's child holding `node`, or null for the article itself and what is outside it.
  function groupOf(node) {
    while (node && node.parentNode !== article) node = node.parentNode;
    return node;
  }

  // Text as searched: lower-cased where that keeps its length, every white space character a
  // space (a line break in a paragraph reads as one).
  function fold(text) {
    const lower = text.toLowerCase();
    return (lower.length === text.length ? lower : text).replace(/\s/g, " ");
  }

  function recordOf(group) {
    const shelved = Shelf.groupOf(group);
    if (shelved) return Summary.read(shelved);
    let record = texts.get(group);
    if (record === undefined) {
      record = { text: fold(group.textContent) };
      texts.set(group, record);
    }
    return record;
  }

  // How many matches of `needle` the record's text holds, each after the one before.
  function countIn(record, needle) {
    const cached = counts.get(record);
    if (cached && cached.needle === needle) return cached.count;
    const count = matchesBefore(record.text, needle, Infinity);
    counts.set(record, { needle, count });
    return count;
  }

  // The matches of `needle` in `text` that start before `end`, each after the one before.
  function matchesBefore(text, needle, end) {
    let count = 0;
    let at = text.indexOf(needle);
    while (at >= 0 && at < end) {
      count++;
      at = text.indexOf(needle, at + needle.length);
    }
    return count;
  }

  // The offset in its group's text of the point (`node`, `offset`), which lies in `group`.
  function offsetIn(group, node, offset) {
    const before = document.createRange();
    before.setStart(group, 0);
    before.setEnd(node, offset);
    return before.toString().length;
  }

  // The text node and offset at `offset` in `group`'s text; at the end of a node rather than
  // the start of the next when `end`.
  function pointAt(group, offset, end) {
    const walker = document.createTreeWalker(group, NodeFilter.SHOW_TEXT);
    let seen = 0;
    let last = null;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const length = node.data.length;
      if (offset < seen + length || (end && offset === seen + length)) return [node, offset - seen];
      seen += length;
      last = node;
    }
    return last ? [last, last.data.length] : [group, 0];
  }

  // Where a search starts: the group index and offset of the selection's start (a restart, or
  // backwards) or end, or the start (the end, backwards) of the page without one in it.
  function startOf(groups, backwards, restart) {
    const selection = getSelection();
    if (selection.rangeCount) {
      const range = selection.getRangeAt(0);
      const atStart = backwards || restart;
      const node = atStart ? range.startContainer : range.endContainer;
      const group = groupOf(node);
      if (group) {
        const offset = offsetIn(group, node, atStart ? range.startOffset : range.endOffset);
        return { index: groups.indexOf(group), offset };
      }
    }
    return backwards
      ? { index: groups.length - 1, offset: Infinity }
      : { index: 0, offset: 0 };
  }

  // Selects the text from `from`, `length` long, in `group`, and brings it to the middle of the
  // view, where it stays while the page around it settles.
  function select(group, from, length) {
    Shelf.reveal(group);
    const [startNode, startOffset] = pointAt(group, from, false);
    const [endNode, endOffset] = pointAt(group, from + length, true);
    const range = document.createRange();
    range.setStart(startNode, startOffset);
    range.setEnd(endNode, endOffset);
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    const element = startNode.nodeType === Node.ELEMENT_NODE ? startNode : startNode.parentElement;
    Fill.revealAround(element);
    element.scrollIntoView({ block: "center", inline: "nearest" });
    Anchoring.hold(element);
    Shelf.fillViewport();
    match = range.cloneRange();
  }

  // Selects the next match of `query` (case-insensitive, wrapping around) from the selection,
  // or the previous one, and scrolls it into view; a restart looks from the selection's start,
  // so a match that still matches stays. Answers { found, ordinal, count }: whether there was a
  // match, which of the page's matches it is (from 1) and how many the page has.
  function find(query, backwards, restart) {
    const needle = fold(String(query));
    const groups = Array.from(article.children);
    if (!needle || !groups.length) return { found: false, ordinal: 0, count: 0 };
    const start = startOf(groups, backwards, restart);
    const count = groups.length;
    // Every group once, the starting one at both ends: from the start point on, and, wrapped
    // around, up to it.
    for (let step = 0; step <= count; step++) {
      const index = backwards
        ? (((start.index - step) % count) + count) % count
        : (start.index + step) % count;
      const text = recordOf(groups[index]).text;
      let at;
      if (backwards) {
        const from = step === 0 ? Math.min(text.length, start.offset) - 1 : text.length;
        at = from < 0 ? -1 : text.lastIndexOf(needle, from);
        if (step === count && at < start.offset) at = -1;
      } else {
        at = text.indexOf(needle, step === 0 ? start.offset : 0);
        if (step === count && at >= start.offset) at = -1;
      }
      if (at >= 0) {
        select(groups[index], at, needle.length);
        return answer(groups, index, at, needle);
      }
    }
    return { found: false, ordinal: 0, count: 0 };
  }

  function answer(groups, index, at, needle) {
    let before = 0;
    let total = 0;
    groups.forEach((group, i) => {
      const matches = countIn(recordOf(group), needle);
      total += matches;
      if (i < index) before += matches;
    });
    before += matchesBefore(recordOf(groups[index]).text, needle, at);
    return { found: true, ordinal: Math.min(total, before + 1), count: total };
  }

  // A search restarted from the start of the current match keeps it while the query still
  // matches there.
  function collapseSelectionToStart() {
    const selection = getSelection();
    if (selection.rangeCount) selection.collapseToStart();
  }

  function clearSelection() {
    getSelection().removeAllRanges();
  }

  function selectedText() {
    return getSelection().toString();
  }

  // When another program takes the primary selection, the engine collapses the page's selection
  // to a caret at the end of the match instead of clearing it. A backward search from there
  // finds the same match again, and a restart moves on to the next one. So the bar has the page
  // remember each match found, and before each search a caret lying within the last one
  // becomes that match again.
  function rememberMatch() {
    const selection = getSelection();
    match =
      selection.rangeCount && !selection.isCollapsed ? selection.getRangeAt(0).cloneRange() : null;
  }

  function restoreMatch() {
    const selection = getSelection();
    if (!match || match.collapsed || selection.rangeCount !== 1 || !selection.isCollapsed) return;
    try {
      if (match.comparePoint(selection.anchorNode, selection.anchorOffset) !== 0) return;
    } catch (_) {
      // The caret is in another document or a node the range cannot compare with.
      return;
    }
    selection.removeAllRanges();
    selection.addRange(match.cloneRange());
  }

  // How many matches of `query` the page holds, and which of them the selection is (0 when it
  // is none of them), leaving the selection where it is: after the page changed under it.
  function countMatches(query) {
    const needle = fold(String(query));
    const groups = Array.from(article.children);
    if (!needle || !groups.length) return { found: false, ordinal: 0, count: 0 };
    const selection = getSelection();
    const range = selection.rangeCount ? selection.getRangeAt(0) : null;
    const group = range ? groupOf(range.startContainer) : null;
    if (group && fold(range.toString()) === needle) {
      const at = offsetIn(group, range.startContainer, range.startOffset);
      return answer(groups, groups.indexOf(group), at, needle);
    }
    let count = 0;
    for (const each of groups) count += countIn(recordOf(each), needle);
    return { found: count > 0, ordinal: 0, count };
  }

  return Object.freeze({
    fold,
    find,
    countMatches,
    collapseSelectionToStart,
    clearSelection,
    selectedText,
    rememberMatch,
    restoreMatch,
  });
})();
