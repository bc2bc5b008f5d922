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
  // The render whose fragment is arriving (see begin), or null.
  let receiving = null;
  // The fragment shown, when it came cut into blocks: its version (see change), its blocks'
  // markup and their length in all; null otherwise.
  let held = null;

  function describe(headings, blocks) {
    const h = headings === 1 ? "1 heading" : `${headings} headings`;
    const c = blocks === 1 ? "1 code block" : `${blocks} code blocks`;
    return `${h}, ${c}`;
  }

  // Builds or updates the page from the whole fragment `html`, cut into `sources` when it came
  // in blocks (see Fragment.blockSources), otherwise null.
  function show(html, sources, base, keep, token) {
    Anchoring.release();
    const saved = keep ? Anchoring.capture() : null;
    Shelf.stop();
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
    Update.joinNotes();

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
    return describe(headings.length, codes.length);
  }

  // A long fragment kept as the markup of its blocks (see Shelf): built from its first blocks
  // while the rest arrives, or updated in place once all of it is there.
  function startShelf(base, token, total = 0) {
    Fill.cancel();
    Update.forget();
    Changes.clear();
    Shelf.start(base, token, total);
    window.scrollTo(0, 0);
    // Its first blocks are put in place before the engine next paints.
    root.classList.add(CLASS.shown);
  }

  // Always a render that keeps the place: any other builds the page from its first blocks.
  // `known` may give how many blocks at the start and at the end are the page's own (see
  // Update.commonEnds).
  function showShelved(sources, base, token, known = null) {
    Anchoring.release();
    const saved = Anchoring.capture();
    Changes.pause();
    if (!ShelfUpdate.update(sources, base, token, known)) {
      startShelf(base, token);
      Shelf.append(sources);
    }
    Anchoring.restore(saved);
    Changes.show(ShelfUpdate.changes());
    Outline.soon();
    Place.soon();
  }

  // The top-level headings and code blocks among `sources`, for the status of a long page.
  function tally(r, sources) {
    for (const source of sources) {
      if (/^<h[1-6][\s>]/.test(source)) r.headings++;
      else if (source.startsWith("<pre")) r.codes++;
    }
  }

  // Takes the next piece of the fragment arriving, with the lengths of the blocks it completes
  // ("12,40,7", in UTF-16 units, counted over the whole fragment); answers the status once a
  // long page shows its start, otherwise "".
  function take(r, piece, lengths) {
    const text = r.carry + (typeof piece === "string" ? piece : "");
    if (!r.shelved) r.pieces.push(typeof piece === "string" ? piece : "");
    let at = 0;
    const sources = [];
    if (r.cut && typeof lengths === "string" && lengths) {
      for (const part of lengths.split(",")) {
        const length = Number(part);
        if (!Number.isInteger(length) || length <= 0 || at + length > text.length) {
          r.cut = false;
          break;
        }
        sources.push(text.slice(at, at + length));
        at += length;
      }
    }
    r.carry = text.slice(at);
    for (const source of sources) r.all.push(source);
    tally(r, sources);
    if (!r.shelved) {
      for (const source of sources) r.sources.push(source);
      return "";
    }
    Shelf.append(sources);
    Place.arrived();
    if (r.answered || !Shelf.units().length) return "";
    r.answered = true;
    return describe(r.headings, r.codes);
  }

  // A fragment arriving in pieces: begin with the first, more with each further one, end
  // once all have come. A long page (see Shelf) that is not kept in place is built from its
  // first blocks on; every other page once the whole fragment is there. A begin drops whatever
  // an older fragment still arriving had brought.
  function begin(id, base, keep, total, piece, blocks, version) {
    if (receiving) receiving.work.stop();
    held = null;
    Highlighting.cancel();
    Fragment.setBase(base);
    const token = ++renderCount;
    const long = Number(total) > 0 && Shelf.wants(Number(total));
    receiving = {
      id,
      base,
      keep: !!keep,
      token,
      long,
      shelved: long && !keep,
      cut: true,
      carry: "",
      pieces: [],
      sources: [],
      all: [],
      version,
      headings: 0,
      codes: 0,
      answered: false,
      // Whoever waits for the page to settle waits for the rest of the fragment too.
      work: Scheduler.start(() => {}),
    };
    if (receiving.shelved) {
      Anchoring.release();
      startShelf(base, token, Number(total));
    }
    return take(receiving, piece, blocks);
  }

  function more(id, piece, blocks) {
    if (!receiving || receiving.id !== id) return "";
    return take(receiving, piece, blocks);
  }

  function end(id, version) {
    const r = receiving;
    if (!r || r.id !== id) return Promise.resolve("");
    receiving = null;
    if (version !== undefined) r.version = version;
    let status;
    if (r.shelved) {
      // Markup the lengths left over is a block of its own.
      if (r.carry) Shelf.append([r.carry]);
      Shelf.complete();
      Place.open();
      Outline.soon();
      Place.soon();
      status = describe(r.headings, r.codes);
    } else {
      const whole = r.cut && !r.carry && r.sources.length > 0;
      const sources = whole ? r.sources : null;
      if (sources && r.long) {
        showShelved(sources, r.base, r.token);
        status = describe(r.headings, r.codes);
      } else {
        status = show(r.pieces.join(""), sources, r.base, r.keep, r.token);
      }
    }
    if (typeof r.reveal === "string") Navigation.reveal(r.reveal);
    r.work.finish();
    const cut = r.cut && !r.carry && r.all.length > 0;
    let total = 0;
    if (cut) for (const source of r.all) total += source.length;
    held = cut
      ? { version: r.version, sources: r.all, total, headings: r.headings, codes: r.codes }
      : null;
    return Promise.resolve(status);
  }

  // A whole fragment in one call.
  function render(html, base, keep, blocks, version) {
    const text = typeof html === "string" ? html : "";
    let total = 0;
    if (typeof blocks === "string" && blocks)
      for (const part of blocks.split(",")) total += Number(part) || 0;
    begin(0, base, keep, total === text.length ? total : 0, text, blocks, version);
    return end(0);
  }

  // A fragment that differs from the one shown, version `basis`, by its blocks from `head` on:
  // `drop` of them give way to the blocks of `html` (cut by the lengths `blocks`), the rest
  // stay. Kept in place like any render that keeps it; "stale" where the page shows another
  // fragment (the whole one follows then).
  function change(version, basis, base, head, drop, html, blocks) {
    const was = held;
    const first = Number(head);
    const dropped = Number(drop);
    if (!was || receiving || was.version !== basis) return "stale";
    if (!(first >= 0 && dropped >= 0 && first + dropped <= was.sources.length)) return "stale";
    const text = typeof html === "string" ? html : "";
    const added = [];
    let at = 0;
    if (typeof blocks === "string" && blocks)
      for (const part of blocks.split(",")) {
        const length = Number(part);
        if (!Number.isInteger(length) || length <= 0 || at + length > text.length) return "stale";
        added.push(text.slice(at, at + length));
        at += length;
      }
    if (at !== text.length) return "stale";
    let total = was.total + text.length;
    for (let i = first; i < first + dropped; i++) total -= was.sources[i].length;
    // The list of the blocks of the fragment shown is not needed again.
    const count = was.sources.length;
    const tail = count - first - dropped;
    const { list: sources, removed } = Update.spliced(was.sources, first, dropped, added);
    held = null;
    Highlighting.cancel();
    Fragment.setBase(base);
    const token = ++renderCount;
    // The tally of the blocks kept, and of the new ones.
    const gone = { headings: 0, codes: 0 };
    tally(gone, removed);
    const counts = { headings: was.headings - gone.headings, codes: was.codes - gone.codes };
    tally(counts, added);
    let status;
    if (Shelf.wants(total)) {
      // The blocks kept at either end are the page's own where it shows that fragment.
      const kept = Shelf.units().length === count;
      showShelved(sources, base, token, kept ? { head: first, tail } : null);
      status = describe(counts.headings, counts.codes);
    } else {
      status = show(sources.join(""), sources, base, true, token);
    }
    held = { version, sources, total, ...counts };
    return status;
  }

  // A heading asked for while a long fragment still arrives may be in a part not there yet:
  // the page goes there once the whole fragment is in.
  function reveal(name) {
    if (!receiving) return Navigation.reveal(name);
    receiving.reveal = name;
    return true;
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
    return Promise.all([Formulas.ready(), Diagrams.drawAll()]).then(() => true);
  }

  // Before printing: everything laid out, typeset and drawn for paper; resolves once it is.
  async function preparePrint() {
    Fill.revealEverything();
    Shelf.showEverything();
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
      change,
      begin,
      more,
      end,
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
      diagramDrawn: Libraries.drawn,
      find: Find.find,
      countMatches: Find.countMatches,
      reveal,
      scrollToEdge: Navigation.scrollToEdge,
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
