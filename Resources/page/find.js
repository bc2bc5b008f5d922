// The find bar's side of the page. The engine's find does the searching; these keep the page's
// selection where the bar needs it. The selection belongs to the document, so what this world
// does to it is what the engine and the page's own world see.
const Find = (() => {
  const { article } = PAGE;
  // The last match found, as a range of its own, or null.
  let match = null;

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

  // Which match of `query` the selection is, counting from 1 in the article's text, or 0 when
  // the selection is not a match of it. The engine counts all matches; this is the one thing
  // it does not tell: how many of them come before the current one. Matches are counted as the
  // engine finds them, without regard to case and each after the end of the one before.
  function matchOrdinal(query) {
    const selection = getSelection();
    if (typeof query !== "string" || !query || !selection.rangeCount) return 0;
    const current = selection.getRangeAt(0);
    const needle = query.toLocaleLowerCase();
    if (!article.contains(current.startContainer)) return 0;
    if (current.toString().toLocaleLowerCase() !== needle) return 0;
    const before = document.createRange();
    before.setStart(article, 0);
    before.setEnd(current.startContainer, current.startOffset);
    const text = before.toString().toLocaleLowerCase();
    let count = 0;
    for (let at = text.indexOf(needle); at !== -1; at = text.indexOf(needle, at + needle.length))
      count++;
    return count + 1;
  }

  return Object.freeze({
    matchOrdinal,
    collapseSelectionToStart,
    clearSelection,
    selectedText,
    rememberMatch,
    restoreMatch,
  });
})();
