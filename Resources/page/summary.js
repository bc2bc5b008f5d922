// What the page knows of a long page's groups (see Shelf) whether or not they are shown: each
// group's text as find searches it, its headings and the ids of its other elements. A group is
// read from its elements when it is shown, otherwise from its markup parsed inert and let go.
//
// The groups are read in idle time, in document order, and named in that order: each heading
// gets its id (the ids before it decide its suffix), and the contents grow by the headings of
// each group named. Find and links may have a group read out of turn; it is named when the
// pass reaches it. The headings named so far are also kept as one list in document order, for
// moving by headings, the section being read and the marks of a save (see Outline, Changes).
const Summary = (() => {
  const HEADINGS = "h1, h2, h3, h4, h5, h6";
  // A heading's start tag in a block's markup. A fragment cut into blocks has no raw HTML, and
  // the converter escapes "<" in text and attributes, so each match is a heading element.
  const HEADING_TAG = /<h[1-6][\s>]/g;
  const CONTENTS_EVERY_MS = 250;
  const SLICE_MAX_MS = 20;
  // A slice outside an idle period stops after this long, less than the scheduler's budget: it
  // ends only after the group it is reading, and the pieces of a long fragment still arriving
  // run between slices. With 8 ms, slices took 9-17 ms, and one of them with the next piece and
  // the engine's drawing after it held the page for 60-80 ms.
  const SLICE_MIN_MS = 5;
  // The pass over the newest long page, or null: the index of the first group not named yet,
  // the ids given out so far, the idle work while it runs, and the headings named so far, each
  // as { group, index, unit, level, text, id }: its group, its place among the group's
  // headings, the index in the page of the block holding it, and what the contents list of it.
  // `listed` holds those of them the contents list, one for each of its links; `units` counts
  // the blocks of the groups named.
  let pass = null;
  // Whoever waits for every group to be named (see whenNamed), told once the pass ends or is
  // dropped for a newer page.
  let waiting = [];

  function restart() {
    stop();
    pass = { next: 0, work: null, entries: [], listedAt: 0 };
    forgetNames();
    Contents.restart();
  }

  // The names given out are journalled, and each group named keeps where the journal and the
  // lists stood before it (`naming`), so that a change names again only from its first group.
  function forgetNames() {
    pass.used = new Set();
    pass.journal = [];
    pass.makeId = Contents.idMaker(pass.used, pass.journal);
    pass.order = []; // the groups named, in the order named
    pass.headings = [];
    pass.listed = [];
    pass.contents = []; // the contents entries of every heading named
    pass.units = 0;
  }

  function stop() {
    if (pass?.work) pass.work.stop();
    pass = null;
    tell();
  }

  function tell() {
    const told = waiting;
    waiting = [];
    for (const resolve of told) resolve();
  }

  // Resolves once every group has been named, in idle time as the pass goes, so that a list of
  // every heading asked for early does not hold the page for the whole document at once.
  function whenNamed() {
    if (!pass || pass.next >= Shelf.groups().length) return Promise.resolve();
    resume();
    return new Promise((resolve) => waiting.push(resolve));
  }

  // Reads `group` now unless it has been read since it last changed; answers its summary.
  function read(group) {
    if (group.summary) return group.summary;
    let inert = null;
    if (!group.shown) {
      const template = document.createElement("template");
      template.innerHTML = group.units.map((unit) => unit.source).join("");
      inert = template.content;
    }
    const root = inert ?? group.el;
    const headings = [];
    const ids = [];
    for (const el of root.querySelectorAll("[id], " + HEADINGS)) {
      if (/^H[1-6]$/.test(el.tagName)) {
        headings.push({ level: Number(el.tagName[1]), text: el.textContent, id: null, unit: 0 });
      } else {
        ids.push(el.id);
      }
    }
    placeHeadings(group, headings);
    group.summary = { text: Find.fold(root.textContent), headings, ids };
    // The parsed copy goes now, one group's nodes at a time. Left to the collector, the nodes
    // of a hundred groups and more were freed together, in a read that then took 30-60 ms.
    inert?.replaceChildren();
    return group.summary;
  }

  // Notes in each of `headings` the index in `group` of the block holding it, from the heading
  // tags of each block's markup; where they do not tally, every heading counts as the first's.
  function placeHeadings(group, headings) {
    const at = [];
    group.units.forEach((unit, i) => {
      const count = unit.source.match(HEADING_TAG)?.length || 0;
      for (let k = 0; k < count; k++) at.push(i);
    });
    if (at.length !== headings.length) return;
    headings.forEach((heading, i) => {
      heading.unit = at[i];
    });
  }

  // Gives the headings of the read `group` their ids, and its shown headings too; adds the
  // contents entries of its headings to `entries`.
  function name(group, entries) {
    const summary = group.summary;
    group.naming = {
      journal: pass.journal.length,
      headings: pass.headings.length,
      listed: pass.listed.length,
      contents: pass.contents.length,
      units: pass.units,
    };
    group.naming.summary = summary;
    pass.order.push(group);
    for (const id of summary.ids) pass.makeId.use(id);
    summary.headings.forEach((heading, index) => {
      heading.id = pass.makeId(heading.text, null);
      const { level, id } = heading;
      const entry = { level, id, text: heading.text.trim() };
      entries.push(entry);
      pass.contents.push(entry);
      const unit = pass.units + heading.unit;
      const named = { group, index, unit, level, text: heading.text, id };
      pass.headings.push(named);
      if (Contents.lists(level)) pass.listed.push(named);
    });
    pass.units += group.units.length;
    applyIds(group);
  }

  // Puts the ids given to the headings of a shown `group` on its elements.
  function applyIds(group) {
    const summary = group.summary;
    if (!group.shown || !summary || !summary.headings.length || summary.headings[0].id === null)
      return;
    const elements = group.el.querySelectorAll(HEADINGS);
    summary.headings.forEach((heading, i) => {
      const el = elements[i];
      if (el && heading.id !== null && el.id !== heading.id) el.id = heading.id;
    });
    Contents.markHeadings(Array.from(elements));
  }

  // Reads and names groups from where the pass stands, for `budget` milliseconds, or to the end
  // without one. The contents entries gathered go to the sidebar every CONTENTS_EVERY_MS and at
  // the end of the pass: each addition has the engine lay the sidebar out again.
  function advance(budget) {
    const started = performance.now();
    const list = Shelf.groups();
    while (pass.next < list.length) {
      const group = list[pass.next++];
      read(group);
      name(group, pass.entries);
      if (budget && performance.now() - started > budget) break;
    }
    const now = performance.now();
    if (pass.next >= list.length || now - pass.listedAt >= CONTENTS_EVERY_MS) flush(now);
  }

  function flush(now) {
    pass.listedAt = now;
    if (!pass.entries.length) return;
    Contents.append(pass.entries);
    pass.entries = [];
    Outline.soon();
    Changes.listed();
  }

  // Names the groups up to the one at `index` at once, where the pass has not yet.
  function through(index) {
    if (!pass || pass.next > index) return;
    const list = Shelf.groups();
    const end = Math.min(index + 1, list.length);
    while (pass.next < end) {
      const group = list[pass.next++];
      read(group);
      name(group, pass.entries);
    }
    flush(performance.now());
  }

  // Names the next group at once; false when every group has been.
  function readOn() {
    if (!pass || pass.next >= Shelf.groups().length) return false;
    through(pass.next);
    return true;
  }

  // Names every group not named yet, at once.
  function finish() {
    if (pass) through(Shelf.groups().length - 1);
  }

  // The headings named so far, all and those the contents list, in document order, and the
  // count of the blocks of the groups named (see `pass`); for reading only.
  function headings() {
    if (!pass) return { all: [], listed: [], units: 0 };
    return { all: pass.headings, listed: pass.listed, units: pass.units };
  }

  // A slice takes what is left of an idle period, as long as a task may take, and at least
  // SLICE_MIN_MS: slices of that alone left most of an idle page unused.
  function slice(deadline) {
    if (!pass) return;
    const idle = typeof deadline?.timeRemaining === "function" ? deadline.timeRemaining() : 0;
    advance(Math.min(SLICE_MAX_MS, Math.max(SLICE_MIN_MS, idle)));
    if (pass.next < Shelf.groups().length) {
      pass.work.next();
      return;
    }
    const work = pass.work;
    pass.work = null;
    work.finish();
    tell();
  }

  // Has the pass go on over groups added since it stopped.
  function resume() {
    if (!pass || pass.work || pass.next >= Shelf.groups().length) return;
    pass.work = Scheduler.start(slice);
    pass.work.next();
  }

  // After an update in place, in which the changed groups lost their summaries: reads those
  // that had been named, names everything up to there again and brings the contents up to date.
  // The groups before the first that changed, moved or went keep their names: the journal takes
  // the names back to where they stood before it, and only the rest is named again (on a 50 MB
  // document, naming all of them after every save took a fifth of a second).
  function renamed() {
    if (!pass) return;
    const list = Shelf.groups();
    let last = list.length - 1;
    while (last >= 0 && !list[last].summary) last--;
    const next = Math.max(last + 1, Math.min(pass.next, list.length));
    const order = pass.order;
    const limit = Math.min(next, order.length);
    let kept = 0;
    while (kept < limit && order[kept] === list[kept] && list[kept].summary) kept++;
    if (kept < order.length && renamedAlike(list, kept)) {
      resume();
      return;
    }
    if (kept < order.length) {
      const before = order[kept].naming;
      pass.makeId.undo(before.journal);
      pass.headings.length = before.headings;
      pass.listed.length = before.listed;
      pass.contents.length = before.contents;
      pass.units = before.units;
      order.length = kept;
    }
    const unchanged = pass.listed.length;
    // The contents are brought up to date from pass.contents below, not by the pending entries.
    pass.entries = [];
    const named = [];
    for (let i = kept; i < next; i++) {
      read(list[i]);
      name(list[i], named);
    }
    pass.next = next;
    Contents.replace(pass.contents, unchanged);
    resume();
  }

  // The common case of renamed(), a save that changed the text of a few groups but none of the
  // ids they give out: the groups from `kept` on that lost their summaries are read again, and
  // where each has the same ids and headings as the group named in its place before, every
  // name stays as it was, so only the blocks the headings are in are counted again. Answers
  // false, having changed nothing but the summaries read, where that is not so.
  function renamedAlike(list, kept) {
    const order = pass.order;
    let end = kept;
    while (end < list.length && !list[end].summary) end++;
    // The same number of groups in place of those named before, and the same named ones after,
    // none of them changed.
    if (end > order.length) return false;
    for (let i = end; i < order.length; i++)
      if (list[i] !== order[i] || !list[i].summary) return false;
    const fresh = [];
    for (let i = kept; i < end; i++) {
      const summary = read(list[i]);
      const before = order[i].naming.summary;
      if (!sameNames(summary, before)) return false;
      fresh.push(summary);
    }
    let units = order[kept].naming.units;
    let at = order[kept].naming.headings;
    for (let i = kept; i < end; i++) {
      const group = list[i];
      group.naming = { ...order[i].naming, units, summary: fresh[i - kept] };
      fresh[i - kept].headings.forEach((heading, index) => {
        const named = pass.headings[at++];
        heading.id = named.id;
        named.group = group;
        named.index = index;
        named.unit = units + heading.unit;
      });
      units += group.units.length;
      order[i] = group;
      applyIds(group);
    }
    const shift = units - (end < order.length ? order[end].naming.units : pass.units);
    if (shift) {
      for (let i = at; i < pass.headings.length; i++) pass.headings[i].unit += shift;
      for (let i = end; i < order.length; i++) order[i].naming.units += shift;
      pass.units += shift;
    }
    return true;
  }

  // Whether naming `a` gives out the names naming `b` did: the same ids, then the same
  // headings.
  function sameNames(a, b) {
    if (!b || a.ids.length !== b.ids.length || a.headings.length !== b.headings.length)
      return false;
    for (let i = 0; i < a.ids.length; i++) if (a.ids[i] !== b.ids[i]) return false;
    for (let i = 0; i < a.headings.length; i++) {
      const x = a.headings[i];
      const y = b.headings[i];
      if (x.text !== y.text || x.level !== y.level) return false;
    }
    return true;
  }

  // The element with the id `id`, its group shown, or null. A group not named yet may hold it,
  // so without a match among the named ones the pass runs to the end first.
  function elementById(id) {
    if (!pass) return null;
    const find = () => {
      for (const group of Shelf.groups()) {
        const summary = group.summary;
        if (!summary) continue;
        if (summary.ids.includes(id) || summary.headings.some((h) => h.id === id)) {
          Shelf.reveal(group.el);
          return document.getElementById(id);
        }
      }
      return null;
    };
    const found = find();
    if (found || pass.next >= Shelf.groups().length) return found;
    advance(0);
    return find();
  }

  // The text of `group` as find searches it (see Find.fold).
  function textOf(group) {
    return read(group).text;
  }

  return Object.freeze({
    restart,
    stop,
    resume,
    read,
    applyIds,
    renamed,
    elementById,
    textOf,
    through,
    readOn,
    finish,
    whenNamed,
    headings,
  });
})();
