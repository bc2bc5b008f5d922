// The ORZA object, all that the native side calls: rendering, the contents sidebar, moving to
// a heading or an edge of the page, printing, the find bar's page code, the reader's place and
// moving through changes and headings. The script runs in the "orza" world: it shares the
// page's DOM but not its globals, so nothing the document contains can reach ORZA or hljs. The
// messages going the other way ask for text to be copied, for a library, tell of a context
// click (see Links and Libraries), or give the reader's place (see Place).
(() => {
  const { root, article } = PAGE;
  // Each render's token, which the "orza:" resource URLs of its fragment carry (see
  // Fragment.parse). Only the counter is kept; old URLs die with the content that used them.
  let renderCount = 0;
  // A fragment too large for one call, while it arrives in pieces (see stage).
  let staged = null;

  function describe(headings, blocks) {
    const h = headings === 1 ? "1 heading" : `${headings} headings`;
    const c = blocks === 1 ? "1 code block" : `${blocks} code blocks`;
    return `${h}, ${c}`;
  }

  function render(html, base, keep, blocks) {
    Highlighting.cancel();
    Anchoring.release();
    const token = ++renderCount;
    const saved = keep ? Anchoring.capture() : null;

    Fragment.setBase(base);
    const sources = Fragment.blockSources(html, blocks);
    let changed = keep && sources ? Update.bySources(sources, base, token) : null;
    let filling = false;
    if (!changed) {
      const made = Fragment.entriesOf(Fragment.parse(html, base, token), token, sources);
      if (keep && !made.blocks) changed = Update.byEntries(made.entries, base);
      if (!changed) {
        Fill.cancel();
        const { fragment: groups, blocks: count } = Fragment.grouped(made.entries);
        article.replaceChildren(groups);
        Update.replaced(base, made);
        filling = Fill.start(count);
      }
    }

    const headings = Contents.refresh();

    if (saved) Anchoring.restore(saved);
    else if (!Place.open()) window.scrollTo(0, 0);
    if (filling) {
      Fill.proceed();
    } else if (changed) {
      const roots = Array.from(changed).filter(
        (g) => g.isConnected && !g.classList.contains(CLASS.pending)
      );
      Wide.mark(roots);
    } else {
      Wide.mark([article]);
    }

    if (keep) Changes.show(Update.lastChange());
    else Changes.clear();
    Outline.soon();
    Place.soon();

    const codes = Array.from(article.querySelectorAll("pre"))
      .map((pre) => pre.querySelector("code"))
      .filter(Boolean);
    Highlighting.start(codes);
    Formulas.start();
    Diagrams.start();
    root.classList.add(CLASS.shown);
    return Promise.resolve(describe(headings.length, codes.length));
  }

  // A fragment too large for one call arrives in pieces (first true on the first), then
  // renderStaged shows it. A first piece drops whatever an older fragment left; a later piece
  // of a fragment that is not the one being gathered is dropped.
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
    root.classList.toggle(CLASS.tocVisible, !!visible);
    Wide.soon();
    Outline.soon();
  }

  // The next render that does not keep the place opens at `block` (see Place.capture) instead
  // of at the top; without a block, at the top after all.
  function openAt(block, blockKey, offset, heading, headingKey) {
    Place.expect(
      typeof block === "number" ? { block, blockKey, offset, heading, headingKey } : null
    );
  }

  // Each answers whether it went anywhere.
  function goToChange() {
    return Changes.goToNext();
  }

  function stepHeading(forward) {
    return Outline.step(!!forward);
  }

  function goToHeading(index, title) {
    return Outline.goTo(index, typeof title === "string" ? title : "");
  }

  // Resolves once the newest render is fully laid out and highlighted; for tests and
  // measurements.
  function whenHighlighted() {
    return Scheduler.settled();
  }

  // Lays out whatever of a big page is still waiting, at once, and typesets its formulas: the
  // engine's find only sees text that is laid out. Diagrams are drawn too, which takes longer;
  // the promise resolves once they are.
  function revealEverything() {
    Fill.revealEverything();
    Formulas.finishNow();
    return Diagrams.drawAll().then(() => true);
  }

  // Before printing: everything laid out, typeset and drawn for paper; resolves once it is.
  async function preparePrint() {
    Fill.revealEverything();
    await Formulas.ready();
    await Diagrams.beginPrinting();
    return true;
  }

  function printEnded() {
    Diagrams.endPrinting();
  }

  Object.defineProperty(window, "ORZA", {
    value: Object.freeze({
      render,
      stage,
      renderStaged,
      setTOCVisible,
      whenHighlighted,
      revealEverything,
      openAt,
      goToChange,
      stepHeading,
      headings: Outline.list,
      goToHeading,
      preparePrint,
      printEnded,
      libraryArrived: Libraries.arrived,
      reveal: Navigation.reveal,
      scrollToEdge: Navigation.scrollToEdge,
      matchOrdinal: Find.matchOrdinal,
      collapseSelectionToStart: Find.collapseSelectionToStart,
      clearSelection: Find.clearSelection,
      selectedText: Find.selectedText,
      rememberMatch: Find.rememberMatch,
      restoreMatch: Find.restoreMatch,
    }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
