// Updating a long page (see Shelf) in place, and keeping the reader's place across a render of
// one. As on a page that holds all its elements (see Update), only the blocks between the
// longest unchanged start and end are replaced, where they were; in a group that is not shown
// that is its list of blocks alone. The place is kept by the block the reader looks at, found
// among the groups in the viewport: nothing above the reader is measured or read.
const ShelfUpdate = (() => {
  const { root, article } = PAGE;
  const { GROUP_SIZE } = Fragment;
  const BLOCKS =
    "h1, h2, h3, h4, h5, h6, p, li, pre, blockquote, table, tr, hr, img, dt, dd, details, summary";
  // More changed blocks than this build the page anew.
  const MAX_CHANGED = 4 * GROUP_SIZE;
  // How the last update moved the blocks it kept: those before `head` stay, those from
  // `oldEnd` on move by `shift`; null after a page built anew.
  let lastChange = null;
  // What the newest render found changed, by the indexes of the new blocks (see
  // Update.middleChanges) and their count; null for a render that compared nothing. A page
  // built anew of the same blocks has the same changes.
  let found = null;

  function remove(unit) {
    const group = unit.group;
    group.units.splice(group.units.indexOf(unit), 1);
    if (group.shown && unit.entries) for (const entry of unit.entries) entry.node.remove();
    unit.entries = null;
  }

  // Parses the blocks of `units` for a shown group; false where they do not come out as blocks.
  function parseInto(units, base, token) {
    if (!units.length) return true;
    const blocks = Fragment.parseBlocks(
      units.map((unit) => unit.source),
      base,
      token
    );
    if (!blocks) return false;
    units.forEach((unit, i) => {
      unit.entries = blocks[i].entries;
    });
    return true;
  }

  // Puts the parsed `units` in the shown `group`, before the elements of the block after them.
  function insert(group, units, next) {
    const elements = document.createDocumentFragment();
    for (const unit of units)
      for (const entry of unit.entries) {
        entry.group = group.el;
        elements.appendChild(entry.node);
      }
    group.el.insertBefore(elements, next?.entries?.[0]?.node || null);
  }

  // Kept blocks of shown groups that load a file, parsed again so the file is asked for again
  // (see Fragment.withRenderQuery); null where there are too many.
  function reloading(shown, removed, base, token) {
    const found = [];
    for (const group of shown)
      for (const unit of group.units)
        if (!removed.has(unit) && unit.entries && Fragment.loadsFile(unit.source)) found.push(unit);
    if (found.length > GROUP_SIZE) return null;
    const parsed = [];
    for (const unit of found) {
      const again = { source: unit.source, entries: null };
      if (!parseInto([again], base, token)) return null;
      parsed.push([unit, again.entries]);
    }
    return parsed;
  }

  // Moves the long page to the blocks of `sources`; false where it must be built anew: another
  // base, nothing in common, too much changed.
  function update(sources, base, token, known = null) {
    lastChange = null;
    found = null;
    if (!Shelf.isActive() || Shelf.base() !== base) return false;
    const old = Shelf.units();
    const same = (i, j) => old[i].source === sources[j];
    const { head, tail } = Update.commonEnds(old.length, sources.length, same, known);
    const end = sources.length - tail;
    const oldEnd = old.length - tail;
    const fresh = { same, sourceOf: (i) => old[i].source, newSourceOf: (j) => sources[j] };
    found = { count: sources.length, ...Update.middleChanges(head, oldEnd, end, fresh) };
    if (head === 0 && tail === 0) return false;
    if (end - head > MAX_CHANGED) return false;
    const before = head > 0 ? old[head - 1] : null;
    const after = tail > 0 ? old[oldEnd] : null;
    const target = (before || after).group;
    const removed = old.slice(head, oldEnd);
    const added = Shelf.unitsOf(sources.slice(head, end));
    const touched = new Set([target]);
    for (const unit of removed) touched.add(unit.group);
    for (const group of touched) if (group.shown && group.loose) return false;
    // Everything that can fail is parsed first, so that a failure leaves the page as it was.
    if (target.shown && !parseInto(added, base, token)) return false;
    const reloaded = reloading(Shelf.shownGroups(), new Set(removed), base, token);
    if (!reloaded) return false;

    Shelf.setToken(token);
    for (const unit of removed) remove(unit);
    const at = before ? target.units.indexOf(before) + 1 : target.units.indexOf(after);
    target.units.splice(at, 0, ...added);
    for (const unit of added) unit.group = target;
    if (target.shown) insert(target, added, target.units[at + added.length]);
    for (const [unit, entries] of reloaded) {
      const first = unit.entries[0].node;
      for (const entry of entries) {
        entry.group = unit.group.el;
        first.parentNode.insertBefore(entry.node, first);
      }
      for (const entry of unit.entries) entry.node.remove();
      unit.entries = entries;
    }
    lastChange = { head, oldEnd, shift: sources.length - old.length };
    Shelf.replaceUnits(head, oldEnd, added, touched);
    const shownTouched = Array.from(touched).filter((group) => group.shown);
    Wide.mark(shownTouched.map((group) => group.el));
    Highlighting.add(
      added.flatMap((unit) =>
        (unit.entries || []).flatMap((entry) =>
          entry.node.nodeType === Node.ELEMENT_NODE
            ? Array.from(entry.node.querySelectorAll("pre > code"))
            : []
        )
      )
    );
    return true;
  }

  // What the newest render changed, once its blocks are the page's: { units }, each { unit,
  // index, kind } in document order, kind one of the classes Changes marks with; null for a
  // render that compared nothing.
  function changes() {
    const diff = found;
    found = null;
    const units = Shelf.units();
    if (!diff || !Shelf.isActive() || diff.count !== units.length) return null;
    const list = diff.changed.map((index) => ({ unit: units[index], index, kind: CLASS.changed }));
    for (const index of diff.cuts) {
      if (index < units.length) list.push({ unit: units[index], index, kind: CLASS.cutAbove });
      else if (index > 0)
        list.push({ unit: units[index - 1], index: index - 1, kind: CLASS.cutBelow });
    }
    list.sort((a, b) => a.index - b.index);
    return { units: list };
  }

  // Where the reader is, before a render changes the page: the innermost block reaching into
  // the viewport in the first group that does, by its block's index and markup, its path from
  // the block's element, and where it stands.
  function capture() {
    const scrollable = root.scrollHeight - window.innerHeight;
    const saved = { ratio: scrollable > 0 ? window.scrollY / scrollable : 0 };
    if (window.scrollY <= 0) return saved;
    const groups = Shelf.groups();
    const group =
      groups[Viewport.firstNotAbove(groups, (g) => g.el.getBoundingClientRect().bottom <= 0)];
    if (!group) return saved;
    let index = Shelf.indexOf(group);
    const top = group.el.getBoundingClientRect().top;
    saved.place = { index, source: group.units[0].source, path: [], offset: top, node: group.el };
    if (!group.shown || group.loose) return saved;
    for (const unit of group.units) {
      for (const entry of unit.entries) {
        const outer = entry.node;
        if (outer.nodeType !== Node.ELEMENT_NODE) continue;
        const box = outer.getBoundingClientRect();
        if (box.bottom <= 0 || box.height <= 0) continue;
        let chosen = outer;
        for (const el of outer.querySelectorAll(BLOCKS)) {
          if (!chosen.contains(el)) continue;
          const r = el.getBoundingClientRect();
          if (r.bottom > 0 && r.height > 0) chosen = el;
        }
        const path = [unit.entries.indexOf(entry)];
        for (let node = chosen; node !== outer; node = node.parentElement)
          path.splice(1, 0, Array.prototype.indexOf.call(node.parentElement.children, node));
        const offset = chosen.getBoundingClientRect().top;
        saved.place = { index, source: unit.source, path, offset, node: chosen };
        return saved;
      }
      index++;
    }
    return saved;
  }

  // The index in the new page of the block at `index` in the old one: moved by the update, or,
  // on a page built anew, the nearest block with the same markup.
  function indexNow(index, source) {
    const units = Shelf.units();
    if (lastChange) {
      const { head, oldEnd, shift } = lastChange;
      if (index < head) return index;
      if (index >= oldEnd) return index + shift;
      return Math.min(head, units.length - 1);
    }
    for (let d = 0; d < units.length; d++) {
      if (index - d >= 0 && index - d < units.length && units[index - d].source === source)
        return index - d;
      if (index + d < units.length && units[index + d].source === source) return index + d;
      if (index - d < 0 && index + d >= units.length) break;
    }
    return -1;
  }

  function locate(place) {
    const units = Shelf.units();
    const index = indexNow(place.index, place.source);
    if (index < 0 || index >= units.length) return null;
    const unit = units[index];
    Shelf.reveal(unit.group.el);
    if (!unit.entries || !place.path.length) return unit.group.el;
    let node = unit.entries[place.path[0]]?.node || unit.entries[0].node;
    for (const step of place.path.slice(1)) {
      const child = node.children?.[step];
      if (!child) break;
      node = child;
    }
    return node;
  }

  // Brings the reader back to the place `saved` (see capture) in the new page.
  function restore(saved) {
    const place = saved?.place;
    const kept = place?.node;
    const element =
      kept && kept.isConnected && article.contains(kept) ? kept : place ? locate(place) : null;
    if (element) {
      Shelf.reveal(element);
      window.scrollTo(0, window.scrollY + element.getBoundingClientRect().top - place.offset);
      Anchoring.hold(element, place.offset);
    } else {
      const scrollable = root.scrollHeight - window.innerHeight;
      window.scrollTo(0, Math.round((saved?.ratio || 0) * Math.max(0, scrollable)));
    }
    Shelf.fillViewport();
  }

  return Object.freeze({ update, changes, capture, restore });
})();
