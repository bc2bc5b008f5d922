// What the page knows of a long page's groups (see Shelf) whether or not they are shown: each
// group's text as find searches it, its headings and the ids of its other elements. A group is
// read from its elements when it is shown, otherwise from its markup parsed inert and let go.
//
// The groups are read in idle time, in document order, and named in that order: each heading
// gets its id (the ids before it decide its suffix), and the contents grow by the headings of
// each group named. Find and links may have a group read out of turn; it is named when the
// pass reaches it.
const Summary = (() => {
  const { TASK_BUDGET_MS } = Scheduler;
  const HEADINGS = "h1, h2, h3, h4, h5, h6";
  const CONTENTS_EVERY_MS = 250;
  const SLICE_MAX_MS = 40;
  // The pass over the newest long page, or null: the index of the first group not named yet,
  // the ids given out so far, and the idle work while it runs.
  let pass = null;

  function restart() {
    stop();
    const used = new Set();
    pass = { next: 0, used, makeId: Contents.idMaker(used), work: null, entries: [], listedAt: 0 };
    Contents.restart();
  }

  function stop() {
    if (pass?.work) pass.work.stop();
    pass = null;
  }

  // Reads `group` now unless it has been read since it last changed; answers its summary.
  function read(group) {
    if (group.summary) return group.summary;
    let root = group.el;
    if (!group.shown) {
      const template = document.createElement("template");
      template.innerHTML = group.units.map((unit) => unit.source).join("");
      root = template.content;
    }
    const headings = [];
    const ids = [];
    for (const el of root.querySelectorAll("[id], " + HEADINGS)) {
      if (/^H[1-6]$/.test(el.tagName)) {
        headings.push({ level: Number(el.tagName[1]), text: el.textContent, id: null });
      } else {
        ids.push(el.id);
      }
    }
    group.summary = { text: Find.fold(root.textContent), headings, ids };
    return group.summary;
  }

  // Gives the headings of the read `group` their ids, and its shown headings too; adds the
  // contents entries of its headings to `entries`.
  function name(group, entries) {
    const summary = group.summary;
    for (const id of summary.ids) pass.used.add(id);
    for (const heading of summary.headings) {
      heading.id = pass.makeId(heading.text, null);
      entries.push({ level: heading.level, id: heading.id, text: heading.text.trim() });
    }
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
  }

  // A slice takes what is left of an idle period, as long as a task may take, and at least
  // the scheduler's budget: slices of the budget alone left most of an idle page unused.
  function slice(deadline) {
    if (!pass) return;
    const idle = typeof deadline?.timeRemaining === "function" ? deadline.timeRemaining() : 0;
    advance(Math.min(SLICE_MAX_MS, Math.max(TASK_BUDGET_MS, idle)));
    if (pass.next < Shelf.groups().length) {
      pass.work.next();
      return;
    }
    const work = pass.work;
    pass.work = null;
    work.finish();
  }

  // Has the pass go on over groups added since it stopped.
  function resume() {
    if (!pass || pass.work || pass.next >= Shelf.groups().length) return;
    pass.work = Scheduler.start(slice);
    pass.work.next();
  }

  // After an update in place, in which the changed groups lost their summaries: reads those
  // that had been named, names everything up to there again and brings the contents up to date.
  function renamed() {
    if (!pass) return;
    const list = Shelf.groups();
    let last = list.length - 1;
    while (last >= 0 && !list[last].summary) last--;
    const next = Math.max(last + 1, Math.min(pass.next, list.length));
    pass.used.clear();
    pass.makeId = Contents.idMaker(pass.used);
    pass.entries = [];
    const entries = [];
    for (let i = 0; i < next; i++) {
      read(list[i]);
      name(list[i], entries);
    }
    pass.next = next;
    Contents.replace(entries);
    resume();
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

  return Object.freeze({ restart, stop, resume, read, applyIds, renamed, elementById, textOf });
})();
