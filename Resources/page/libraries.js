// The libraries that come only to pages that need them, KaTeX for math and mermaid for diagrams,
// and how the page uses them. Mermaid's script is run in this world by the native side when the
// page asks for it (see Render/PageLibraries.cpp), which then calls arrived(). KaTeX never runs
// on the page: it typesets in a worker of the page's own, from the program's files, with the
// settings that worker fixes (Resources/worker/typesetter.js: trust off, bounded macros), and the
// page only puts its markup in place. A page that asks for neither costs nothing more.
const Libraries = (() => {
  // name -> { promise, resolve }; a library is asked for once per page.
  const asked = new Map();

  const GLOBALS = Object.freeze({ mermaid: "mermaid" });
  // The style sheets a library's output needs, from the program's own files.
  const SHEETS = Object.freeze({ katex: "orza://app/katex/katex.min.css" });
  // The one worker script the page's policy lets it start.
  const TYPESETTER = "orza://app/workers/katex.js";

  // Settings a diagram's own directives may not change, besides mermaid's own list.
  const MERMAID_SECURE = [
    "secure",
    "securityLevel",
    "startOnLoad",
    "maxTextSize",
    "maxEdges",
    "suppressErrorRendering",
    "htmlLabels",
    "flowchart",
    "dompurifyConfig",
    "themeCSS",
    "fontFamily",
    "deterministicIds",
  ];

  // Mermaid: strict security (no click callbacks, links sanitised, labels purified), labels as
  // SVG text rather than HTML, nothing drawn by the library on its own, no error pictures.
  function mermaidSettings(dark, fontFamily) {
    return {
      startOnLoad: false,
      securityLevel: "strict",
      secure: MERMAID_SECURE,
      htmlLabels: false,
      flowchart: { htmlLabels: false },
      suppressErrorRendering: true,
      theme: dark ? "dark" : "default",
      darkMode: dark,
      fontFamily,
      maxTextSize: 100000,
      maxEdges: 1000,
    };
  }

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
      else post({ type: "library", name });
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
    await entry.sheet;
    await fontsLoaded();
    if (typesetter) await warmUp(typesetter);
    entry.library = typesetter;
    entry.resolve(typesetter);
  }

  // The engine's first formula costs several times any later one (KaTeX's rules matched and
  // laid out for the first time): one is styled and laid out out of sight, in a task of its own,
  // on a stage like the one diagrams are drawn on.
  const SAMPLE = "\\sum_{k=1}^{n} \\frac{a_k}{\\sqrt{x^2 + 1}} \\begin{pmatrix} a \\end{pmatrix}";

  async function warmUp(typesetter) {
    const [made] = (await typesetter.typeset([[SAMPLE, true]])) ?? [];
    if (!made?.[0]) return;
    const stage = document.createElement("div");
    stage.className = CLASS.diagramStage;
    stage.innerHTML = made[1];
    document.body.appendChild(stage);
    void stage.offsetWidth;
    await new Promise((resolve) => setTimeout(resolve, 0));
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

  // The faces most formulas use, loaded before the first is typeset: a face arriving later has
  // the engine lay out again everything set in its family, by then maybe a thousand formulas.
  // Each face that arrives has the engine style the whole page again, a few tens of
  // milliseconds on a long one, and decoding it takes as long: a few at a time, each group in
  // a task of its own.
  const KATEX_FACES = [
    ["16px KaTeX_Main", "italic 16px KaTeX_Math", "italic 16px KaTeX_Main"],
    ["bold 16px KaTeX_Main", "16px KaTeX_AMS", "16px KaTeX_Size1"],
    ["16px KaTeX_Size2", "16px KaTeX_Size3", "16px KaTeX_Size4"],
  ];

  async function fontsLoaded() {
    for (const faces of KATEX_FACES) {
      try {
        await Promise.all(faces.map((face) => document.fonts.load(face)));
      } catch (_) {
        // A face that does not load falls back as the style sheet says.
      }
    }
  }

  // The library's script has run, or failed to.
  function arrived(name) {
    const entry = asked.get(name);
    if (!entry || !Object.hasOwn(GLOBALS, name) || entry.arrived) return;
    entry.arrived = true;
    const library = globalThis[GLOBALS[name]];
    const usable = library && typeof library === "object";
    if (usable && name === "mermaid") keepDrawingStyles();
    entry.library = usable ? library : null;
    entry.resolve(entry.library);
  }

  // Mermaid gives each drawing a style sheet of its own, its rules scoped to the drawing's id,
  // and takes it out of the document again with the draft it measures. Taking a style sheet out
  // has the engine restyle the whole document (seconds on a page of a thousand formulas, for
  // each diagram), while putting one in costs little. So the text of a style element of this
  // world goes to a sheet of its own in the head, which stays, and the element stays empty.
  // Mermaid's keyframes rules are dropped: no diagram here animates.
  const KEYFRAMES = /@keyframes\s+[\w-]+\s*\{(?:[^{}]*\{[^{}]*\})*[^{}]*\}/g;

  function keepDrawingStyles() {
    const inner = Object.getOwnPropertyDescriptor(Element.prototype, "innerHTML");
    const text = Object.getOwnPropertyDescriptor(Node.prototype, "textContent");
    const keep = (value) => {
      const kept = document.createElement("style");
      text.set.call(kept, String(value).replace(KEYFRAMES, ""));
      document.head.appendChild(kept);
    };
    for (const [name, descriptor] of [
      ["innerHTML", inner],
      ["textContent", text],
    ]) {
      Object.defineProperty(HTMLStyleElement.prototype, name, {
        configurable: true,
        get() {
          return descriptor.get.call(this);
        },
        set(value) {
          keep(value);
        },
      });
    }
  }

  // The library once it is here and ready, else null.
  function loaded(name) {
    return asked.get(name)?.library ?? null;
  }

  return Object.freeze({ mermaidSettings, post, load, arrived, loaded });
})();
