// Updating the shown page in place. A render keeping the place usually follows a save that
// changed a few blocks. Only the blocks between the longest unchanged start and end of the page
// are replaced, in the group where they were, so the engine neither tears down nor lays out
// again the rest, and kept code blocks keep their highlighting.
const Update = (() => {
  const { article } = PAGE;
  // The article's top-level blocks as the newest render left them, or null.
  let shown = null;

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
    if (Fill.isFilling()) return;
    for (const g of groups) if (!g.firstChild) g.remove();
  }

  // byEntries for a fragment that came with its blocks: only the blocks between the longest
  // unchanged start and end are parsed at all, and those that load a file.
  function bySources(sources, base, token) {
    if (!shown || shown.base !== base || !shown.blocks) return null;
    const old = shown.blocks;
    const same = (i, j) => old[i].source === sources[j];
    const { head, tail } = commonEnds(old.length, sources.length, same);
    if (head === 0 && tail === 0) return null;
    const middle = sources.slice(head, sources.length - tail);
    if (middle.length > Fragment.GROUP_SIZE) return null;
    // Kept blocks that load a file, by their index among the old blocks.
    const reloading = [];
    for (let i = 0; i < old.length; i++) {
      const kept = i < head || i >= old.length - tail;
      if (kept && Fragment.loadsFile(old[i].source)) reloading.push(i);
    }
    if (reloading.length > Fragment.GROUP_SIZE) return null;
    const before = head > 0 ? old[head - 1].entries.at(-1) : null;
    const after = tail > 0 ? old[old.length - tail].entries[0] : null;
    if (!stillInPlace(before) || !stillInPlace(after)) return null;
    const added = middle.length ? Fragment.parseBlocks(middle, base, token) : [];
    if (!added) return null;
    const reloaded = new Map();
    for (const i of reloading) {
      const parsed = Fragment.parseBlocks([old[i].source], base, token);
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

  // Returns the groups it changed, or null where the page must be built anew: another base,
  // nothing in common, or more new blocks than a group holds.
  function byEntries(entries, base) {
    if (!shown || shown.base !== base || !shown.entries) return null;
    const old = shown.entries;
    const { head, tail } = commonEnds(old.length, entries.length, (i, j) =>
      sameBlock(old[i], entries[j])
    );
    if (head === 0 && tail === 0) return null;
    const added = entries.slice(head, entries.length - tail);
    if (added.length > Fragment.GROUP_SIZE) return null;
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

  // A render that built the page anew: what it shows is what the next render compares with.
  function replaced(base, made) {
    shown = made.blocks ? { base, blocks: made.blocks } : { base, entries: made.entries };
  }

  return Object.freeze({ bySources, byEntries, replaced });
})();
