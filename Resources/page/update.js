// Updating the shown page in place. A render keeping the place usually follows a save that
// changed a few blocks. Only the units between the longest unchanged start and end of the page
// are replaced, in the group where they were, so the engine neither tears down nor lays out
// again the rest, and kept code blocks keep their highlighting.
//
// A render's units are either the blocks its fragment came cut into, compared by their markup
// and parsed only where they changed, or, without blocks, the entries of its parsed fragment
// (see Fragment.entriesOf). Both are updated by the one algorithm below; they differ only in
// how units compare, how the new ones are parsed and which kept ones are parsed again.
const Update = (() => {
  const { article } = PAGE;
  const { GROUP_SIZE } = Fragment;
  // Middles up to this many pairs of units are compared for their longest common run; longer
  // ones are matched in order, which only a block moved far can mislead.
  const COMMON_CELLS = 1 << 16;
  // How far apart, in units, two lists that part may come together again in an in-order match.
  const REACH = 48;
  // What the newest render left on the page, or null: its base, whether its units are blocks
  // compared by their markup, and the units in order.
  let shown = null;
  // What the newest update found changed, by the new units' indexes, until the page it made is
  // known (see changesIn); null once it is, or for a render that compared nothing.
  let found = null;
  // What the newest render changed on the page (see lastChange).
  let change = null;

  // The lengths of the longest equal start and end of an old and a new list, compared by
  // `same(oldIndex, newIndex)`; the end never reaches into the start. `known` may give a start
  // and an end known to be equal, from which the comparing begins.
  function commonEnds(oldCount, newCount, same, known = null) {
    const limit = Math.min(oldCount, newCount);
    let head = Math.min(known?.head ?? 0, limit);
    while (head < limit && same(head, head)) head++;
    let tail = Math.min(known?.tail ?? 0, limit - head);
    while (tail < limit - head && same(oldCount - 1 - tail, newCount - 1 - tail)) tail++;
    return { head, tail };
  }

  // At most this many items go into a list in one call (the engine bounds a call's arguments).
  const MAX_SPLICED = 4096;

  // `list` with the `dropped` items from `at` on giving way to `items`, and the items dropped:
  // a few items change the list itself, which copying a long one took 10 ms at 50 MB; more
  // than one call takes go into a copy.
  function spliced(list, at, dropped, items) {
    if (items.length <= MAX_SPLICED) return { list, removed: list.splice(at, dropped, ...items) };
    return {
      list: list.slice(0, at).concat(items, list.slice(at + dropped)),
      removed: list.slice(at, at + dropped),
    };
  }

  // Gives `pair` each pair (shown index, new index) of a longest run of equal units common to
  // the shown units [head, oldEnd) and the new ones [head, newEnd), in order.
  function longestCommon(head, oldEnd, newEnd, same, pair) {
    const n = oldEnd - head;
    const m = newEnd - head;
    const width = m + 1;
    const length = new Uint32Array((n + 1) * width);
    for (let i = n - 1; i >= 0; i--) {
      for (let j = m - 1; j >= 0; j--) {
        length[i * width + j] = same(head + i, head + j)
          ? length[(i + 1) * width + j + 1] + 1
          : Math.max(length[(i + 1) * width + j], length[i * width + j + 1]);
      }
    }
    for (let i = 0, j = 0; i < n && j < m; ) {
      if (same(head + i, head + j)) pair(head + i++, head + j++);
      else if (length[(i + 1) * width + j] >= length[i * width + j + 1]) i++;
      else j++;
    }
  }

  // The same by markup and in order, each new unit taking the first equal shown unit after the
  // one matched before it; each pair goes to `pair`.
  function byIndex(oldFrom, oldEnd, newFrom, newEnd, sourceOf, newSourceOf, pair) {
    const at = new Map();
    for (let i = oldEnd - 1; i >= oldFrom; i--) {
      const source = sourceOf(i);
      const list = at.get(source);
      if (list) list.push(i);
      else at.set(source, [i]);
    }
    let last = oldFrom - 1;
    for (let j = newFrom; j < newEnd; j++) {
      const candidates = at.get(newSourceOf(j));
      if (!candidates) continue;
      while (candidates.length && candidates.at(-1) <= last) candidates.pop();
      if (!candidates.length) continue;
      last = candidates.pop();
      pair(last, j);
    }
  }

  // The same walking both lists together: where they part, the nearest pair within REACH units
  // of either that is equal again joins them, and past that the rest goes by index (a long
  // stretch replaced). A save changes a few places of a long middle, so most of it is one
  // comparison a unit.
  function inOrder(head, oldEnd, newEnd, sourceOf, newSourceOf, pair) {
    let i = head;
    let j = head;
    while (i < oldEnd && j < newEnd) {
      if (sourceOf(i) === newSourceOf(j)) {
        pair(i++, j++);
        continue;
      }
      let joined = false;
      for (let d = 1; d <= REACH && !joined; d++) {
        for (let a = 0; a <= d; a++) {
          const b = d - a;
          if (i + a < oldEnd && j + b < newEnd && sourceOf(i + a) === newSourceOf(j + b)) {
            i += a;
            j += b;
            joined = true;
            break;
          }
        }
      }
      if (!joined) {
        byIndex(i, oldEnd, j, newEnd, sourceOf, newSourceOf, pair);
        break;
      }
    }
  }

  // Which new units between the kept start and end have no equal among the shown units they
  // replace (changed), and before which new unit shown ones went without any in their place
  // (cuts, where the count of new units stands for the end of the page).
  function middleChanges(head, oldEnd, newEnd, fresh) {
    const cells = (oldEnd - head) * (newEnd - head);
    // Entries without markup compare as whole subtrees, each far dearer than two strings.
    const limit = fresh.sourceOf ? COMMON_CELLS : COMMON_CELLS >> 4;
    const changed = [];
    const cuts = [];
    let oldFrom = head;
    let newFrom = head;
    // The units between two pairs changed; shown ones between them with no new one went.
    const pair = (i, j) => {
      for (let k = newFrom; k < j; k++) changed.push(k);
      if (j === newFrom && i > oldFrom) cuts.push(j);
      oldFrom = i + 1;
      newFrom = j + 1;
    };
    if (cells <= limit) longestCommon(head, oldEnd, newEnd, fresh.same, pair);
    else if (fresh.sourceOf) inOrder(head, oldEnd, newEnd, fresh.sourceOf, fresh.newSourceOf, pair);
    pair(oldEnd, newEnd);
    return { changed, cuts };
  }

  // The elements of the new units `found` names, once `units` are the new units on the page.
  function changesIn(units, bySource) {
    const diff = found;
    found = null;
    if (!diff || diff.bySource !== bySource || diff.count !== units.length) return null;
    const entriesOf = bySource ? entriesOfBlocks : entriesOfEntries;
    const elementsOf = (unit) =>
      entriesOf([unit])
        .map((entry) => entry.node)
        .filter((node) => node.nodeType === Node.ELEMENT_NODE);
    const changed = diff.changed.flatMap((j) => elementsOf(units[j]));
    const cutAbove = [];
    const cutBelow = [];
    for (const j of diff.cuts) {
      let after = null;
      for (let k = j; k < units.length && !after; k++) after = elementsOf(units[k])[0] || null;
      if (after) {
        cutAbove.push(after);
        continue;
      }
      let before = null;
      for (let k = j - 1; k >= 0 && !before; k--) before = elementsOf(units[k]).at(-1) || null;
      if (before) cutBelow.push(before);
    }
    return { changed, cutAbove, cutBelow };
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
    if (Fill.isFilling()) return;
    for (const g of groups) if (!g.firstChild) g.remove();
  }

  const entriesOfBlocks = (blocks) => blocks.flatMap((block) => block.entries);
  const entriesOfEntries = (entries) => entries;

  // Moves the page from the shown units to a render's. `describe(old)`, given the shown units,
  // tells of the new ones:
  //   count: how many there are;
  //   same(i, j): whether shown unit i and new unit j are equal;
  //   made(from, to): the new units from `from` up to `to`, parsed, or null where that fails;
  //   reloads(i, j): whether the kept unit i, equal to new unit j, is parsed again all the same;
  //   reloaded(i, j): that unit parsed again, or null where that fails;
  //   reloadLimit: the most kept units worth parsing again one by one.
  // Returns the groups it changed, or null where the page must be built anew: another base or
  // kind of units, nothing in common, more new units than a group holds, or a page that is no
  // longer as it was left.
  function update(base, bySource, describe) {
    found = null;
    change = null;
    if (!shown || shown.base !== base || shown.bySource !== bySource) return null;
    const old = shown.units;
    const entriesOf = bySource ? entriesOfBlocks : entriesOfEntries;
    const fresh = describe(old);
    const { head, tail } = commonEnds(old.length, fresh.count, fresh.same);
    const end = fresh.count - tail;
    // Found before the page may turn out to need building anew: a build of the same units
    // marks the same changes.
    found = { bySource, count: fresh.count, ...middleChanges(head, old.length - tail, end, fresh) };
    if (head === 0 && tail === 0) return null;
    if (end - head > GROUP_SIZE) return null;
    // Kept units parsed again, as [shown index, new index].
    const reloading = [];
    const shift = fresh.count - old.length;
    for (let i = 0; i < old.length; i++) {
      if (i >= head && i < old.length - tail) continue;
      const j = i < head ? i : i + shift;
      if (fresh.reloads(i, j)) reloading.push([i, j]);
    }
    if (reloading.length > fresh.reloadLimit) return null;
    const before = head > 0 ? entriesOf([old[head - 1]]).at(-1) : null;
    const after = tail > 0 ? entriesOf([old[old.length - tail]])[0] : null;
    if (!stillInPlace(before) || !stillInPlace(after)) return null;
    const added = fresh.made(head, end);
    if (!added) return null;
    const reloaded = new Map();
    for (const [i, j] of reloading) {
      const unit = fresh.reloaded(i, j);
      if (!unit) return null;
      reloaded.set(i, unit);
    }

    const changed = splice(
      entriesOf(old.slice(head, old.length - tail)),
      entriesOf(added),
      before,
      after
    );
    for (const [i, unit] of reloaded) {
      const gone = entriesOf([old[i]]);
      const first = gone[0];
      for (const entry of entriesOf([unit])) {
        first.group.insertBefore(entry.node, first.node);
        entry.group = first.group;
      }
      for (const entry of gone) entry.node.remove();
      changed.add(first.group);
    }
    const keptAt = (i) => reloaded.get(i) || old[i];
    const units = [];
    for (let i = 0; i < head; i++) units.push(keptAt(i));
    units.push(...added);
    for (let i = old.length - tail; i < old.length; i++) units.push(keptAt(i));
    dropEmptyGroups(changed);
    shown = { base, bySource, units };
    change = changesIn(units, bySource);
    return changed;
  }

  // For a fragment that came cut into blocks (see Fragment.blockSources): only the blocks that
  // changed are parsed at all, and the kept ones that load a file, each on its own, which past
  // a group's worth costs more than building the page anew.
  function bySources(sources, base, token) {
    return update(base, true, (old) => ({
      count: sources.length,
      same: (i, j) => old[i].source === sources[j],
      sourceOf: (i) => old[i].source,
      newSourceOf: (j) => sources[j],
      made: (from, to) =>
        from < to ? Fragment.parseBlocks(sources.slice(from, to), base, token) : [],
      reloads: (i) => Fragment.loadsFile(old[i].source),
      reloaded: (i) => Fragment.parseBlocks([old[i].source], base, token)?.[0] || null,
      reloadLimit: GROUP_SIZE,
    }));
  }

  // An entry is compared by the markup it arrived with where it has one (see
  // Fragment.entriesOf), otherwise with the shown element itself.
  function sameEntry(shownEntry, entry) {
    if (shownEntry.key !== null || entry.key !== null) return shownEntry.key === entry.key;
    return shownEntry.node.isEqualNode(entry.node);
  }

  // For a parsed fragment's entries: a kept entry that loads a file comes from the new
  // fragment, whose parse asked for the file again.
  function byEntries(entries, base) {
    return update(base, false, (old) => ({
      count: entries.length,
      same: (i, j) => sameEntry(old[i], entries[j]),
      made: (from, to) => entries.slice(from, to),
      reloads: (i, j) => entries[j].resources,
      reloaded: (i, j) => entries[j],
      reloadLimit: Infinity,
    }));
  }

  // A render that built the page anew: what it shows is what the next render compares with.
  // After an update that found what changed but could not be made in place, the same units are
  // what changed in the page built.
  function replaced(base, made) {
    shown = made.blocks
      ? { base, bySource: true, units: made.blocks }
      : { base, bySource: false, units: made.entries };
    change = changesIn(shown.units, shown.bySource);
  }

  // A page this module does not update (see Shelf): the next render builds the page anew.
  function forget() {
    shown = null;
    change = null;
  }

  // Joins the notes of a page built from blocks into one list (see Notes).
  function joinNotes() {
    if (shown && shown.bySource) Notes.join(shown.units);
  }

  // What the newest render left on the page (see `shown`), or null before the first; for
  // reading only.
  function current() {
    return shown;
  }

  // The elements of the blocks the newest render changed, in document order, and those next to
  // which blocks went without any in their place (above the one after, or below the last):
  // { changed, cutAbove, cutBelow }; null after a render that compared nothing.
  function lastChange() {
    return change;
  }

  return Object.freeze({
    commonEnds,
    spliced,
    middleChanges,
    bySources,
    byEntries,
    replaced,
    forget,
    joinNotes,
    current,
    lastChange,
  });
})();
