// The libraries that come only to pages that need them, KaTeX for math and mermaid for diagrams,
// and how the page uses them. Neither runs on the page. KaTeX typesets in a worker of the page's
// own, from the program's files, with the settings that worker fixes
// (Resources/worker/typesetter.js: trust off, bounded macros); mermaid draws in a view of the
// program's that is never shown, in a web process of its own (Render/DiagramDrawer.cpp), and
// the page is sent the SVG text. The page only puts what it gets in place. A page that asks for
// neither costs nothing more.
const Libraries = (() => {
  // name -> { promise, resolve }; a library is asked for once per page.
  const asked = new Map();

  // The style sheets a library's output needs, from the program's own files.
  const SHEETS = Object.freeze({ katex: "orza://app/katex/katex.min.css" });
  // The one worker script the page's policy lets it start.
  const TYPESETTER = "orza://app/workers/katex.js";

  function post(message) {
    const handler = window.webkit?.messageHandlers?.orza;
    if (handler) handler.postMessage(message);
  }

  // Resolves to the library (for "katex", the typesetter), or to null where it cannot run.
  function load(name) {
    let entry = asked.get(name);
    if (!entry) {
      entry = {};
      entry.promise = new Promise((resolve) => (entry.resolve = resolve));
      asked.set(name, entry);
      entry.sheet = Object.hasOwn(SHEETS, name) ? sheetLoaded(SHEETS[name]) : null;
      if (name === "katex") startTypesetter(entry);
      else if (name === "mermaid") {
        // The drawer is made now: mermaid starts in its own process while the page goes on.
        post({ type: "drawer" });
        entry.resolve((entry.library = makeDrawer()));
      }
      else entry.resolve(null);
    }
    return entry.promise;
  }

  // The worker evaluates KaTeX while the sheet and the faces load here; messages sent before it
  // is ready wait in its queue. Its answers come in the order asked.
  async function startTypesetter(entry) {
    let typesetter = null;
    try {
      typesetter = makeTypesetter(new Worker(TYPESETTER, { name: "katex" }));
    } catch (_) {
      // Refused by the page's policy or the engine: the formulas stay as their TeX.
    }
    const faces = loadFaces();
    await entry.sheet;
    await faces;
    if (typesetter) await warmUp(typesetter);
    entry.library = typesetter;
    entry.resolve(typesetter);
  }

  // The engine's first formula costs several times any later one (KaTeX's rules matched and
  // each face and size laid out for the first time): a few small ones, each with a part of
  // that, are styled and laid out out of sight, each in a task of its own, on a stage.
  const SAMPLES = [
    ["x^2 + \\alpha_1", false],
    ["\\frac{a_k}{b} = \\mathbf{c}", false],
    ["\\sqrt{x^2 + 1}", false],
    ["\\sum_{k=1}^{n} \\int_0^1", true],
    ["\\begin{pmatrix} a \\end{pmatrix}", true],
  ];

  async function warmUp(typesetter) {
    const made = (await typesetter.typeset(SAMPLES)) ?? [];
    const stage = document.createElement("div");
    stage.className = CLASS.diagramStage;
    document.body.appendChild(stage);
    for (const [typeset, markup] of made) {
      if (!typeset) continue;
      stage.innerHTML = markup;
      void stage.offsetWidth;
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    stage.remove();
  }

  function makeTypesetter(worker) {
    const waiting = new Map(); // message id -> resolve
    let sent = 0;
    let broken = false;
    // A worker that did not load or threw answers nothing more.
    worker.onerror = (event) => {
      event.preventDefault?.();
      broken = true;
      worker.terminate();
      for (const resolve of waiting.values()) resolve(null);
      waiting.clear();
    };
    worker.onmessage = (event) => {
      const { id, results } = event.data ?? {};
      const resolve = waiting.get(id);
      if (!resolve) return;
      waiting.delete(id);
      resolve(Array.isArray(results) ? results : null);
    };
    // Resolves to one [true, markup] or [false, message] for each [tex, display] of `formulas`,
    // in order, or to null once the worker has failed.
    function typeset(formulas) {
      if (broken) return Promise.resolve(null);
      const id = ++sent;
      worker.postMessage({ id, formulas });
      return new Promise((resolve) => waiting.set(id, resolve));
    }
    return Object.freeze({ typeset });
  }

  // Resolves once the style sheet at `href` has loaded or failed to.
  function sheetLoaded(href) {
    const link = document.createElement("link");
    link.rel = "stylesheet";
    link.href = href;
    const loaded = new Promise((done) => {
      link.onload = done;
      link.onerror = done;
    });
    document.head.appendChild(link);
    return loaded;
  }

  // KaTeX's faces are made here, not by its style sheet (the build takes them out of it, see
  // KATEX_FONT_FACES). Each face the engine loads for a sheet has it style and lay out the whole
  // page again as it arrives, tens of milliseconds on a long page, and a face that first arrives
  // once formulas are in place has everything set in its family laid out again. Faces made here
  // load and decode out of the page's sight, one at a time so that each decoding is a task of
  // its own, and join the page together, in one idle period after the last has loaded: one
  // restyle for all of them. The faces most formulas use are loaded first; the others load when
  // a formula first needs them, as the sheet's would.
  const FONTS = "orza://app/katex/fonts/";
  const COMMON_FACES = new Set([
    "KaTeX_Main-Regular.woff2",
    "KaTeX_Math-Italic.woff2",
    "KaTeX_Main-Italic.woff2",
    "KaTeX_Main-Bold.woff2",
    "KaTeX_AMS-Regular.woff2",
    "KaTeX_Size1-Regular.woff2",
    "KaTeX_Size2-Regular.woff2",
    "KaTeX_Size3-Regular.woff2",
    "KaTeX_Size4-Regular.woff2",
  ]);

  async function loadFaces() {
    if (typeof FontFace !== "function") return;
    const faces = KATEX_FONT_FACES.map(([family, style, weight, file]) => {
      const face = new FontFace(family, `url("${FONTS}${file}") format("woff2")`, {
        style,
        weight,
        display: "block",
      });
      return { face, common: COMMON_FACES.has(file) };
    });
    for (const { face, common } of faces) {
      if (!common) continue;
      try {
        await face.load();
      } catch (_) {
        // A face that does not load falls back as the style sheet says.
      }
    }
    // The restyle once the page is idle, not straight after the last decoding and the frame
    // that may follow it.
    await new Promise((resolve) => Scheduler.later(resolve));
    for (const { face } of faces) document.fonts.add(face);
  }

  // The drawings the drawer was asked for, by their tickets. A ticket names the page too: an
  // answer meant for the page before a reload of the shell finds no one waiting here.
  const drawingsAsked = new Map(); // ticket -> { resolve, reject }
  const session = Math.random().toString(36).slice(2, 10);
  let tickets = 0;

  // Null where the page has no one to ask (not in a window of the program).
  function makeDrawer() {
    if (!window.webkit?.messageHandlers?.orza) return null;
    // Resolves to the SVG text of `source` drawn as the element `id`, or fails with mermaid's
    // message.
    function render(id, source, dark, font) {
      const ticket = session + ":" + ++tickets;
      const drawn = new Promise((resolve, reject) => drawingsAsked.set(ticket, { resolve, reject }));
      post({ type: "diagram", ticket, id, source, dark, font });
      return drawn;
    }
    return Object.freeze({ render });
  }

  function drawn(ticket, ok, text) {
    const waiting = drawingsAsked.get(ticket);
    if (!waiting) return;
    drawingsAsked.delete(ticket);
    if (ok) waiting.resolve(String(text));
    else waiting.reject(new Error(String(text)));
  }

  // The library once it is here and ready, else null.
  function loaded(name) {
    return asked.get(name)?.library ?? null;
  }

  return Object.freeze({ post, load, drawn, loaded });
})();
