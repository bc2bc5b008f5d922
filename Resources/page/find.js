// The find bar's side of the page. The engine's find does the searching; these keep the page's
// selection where the bar needs it. The selection belongs to the document, so what this world
// does to it is what the engine and the page's own world see.
const Find = (() => {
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

  return Object.freeze({
    collapseSelectionToStart,
    clearSelection,
    selectedText,
    rememberMatch,
    restoreMatch,
  });
})();
