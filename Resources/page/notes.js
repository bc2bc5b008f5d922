// Footnotes that arrive one block each. A fragment cut into blocks brings each note in a
// footnotes section of its own, in order, after the document's other blocks (see
// MarkdownRenderer::appendHtml); the page joins the sections into one list: each is marked as
// continuing the one before and continued by the next, as a long list cut into pieces is, and
// its list numbers on from the notes before it.
const Notes = (() => {
  const PREFIX = `<section class="${CLASS.footnotes}"`;

  // Whether a block's markup is one of those sections.
  function isNote(source) {
    return source.startsWith(PREFIX);
  }

  // Marks the section `node`, note number `ordinal` of `count`.
  function mark(node, ordinal, count) {
    if (!node || node.localName !== "section") return;
    node.classList.toggle(CLASS.continued, ordinal > 1);
    node.classList.toggle(CLASS.continues, ordinal < count);
    const list = node.firstElementChild;
    if (!list || list.localName !== "ol") return;
    const start = String(ordinal);
    if (ordinal > 1 && list.getAttribute("start") !== start) list.setAttribute("start", start);
    else if (ordinal === 1 && list.hasAttribute("start")) list.removeAttribute("start");
  }

  // The index of the first note among `units` (each with its `source`, and `note` where that
  // is known already), or units.length: the notes are the last blocks.
  function firstNote(units) {
    let at = units.length;
    while (at > 0 && (units[at - 1].note ?? isNote(units[at - 1].source))) at--;
    return at;
  }

  // Marks the notes among `units` whose elements are in the page (`entries` set).
  function join(units) {
    const first = firstNote(units);
    const count = units.length - first;
    for (let i = first; i < units.length; i++) {
      const entries = units[i].entries;
      if (entries && entries.length) mark(entries[0].node, i - first + 1, count);
    }
  }

  return Object.freeze({ isNote, mark, firstNote, join });
})();
