// The libraries that come only to pages that need them, KaTeX for math and mermaid for diagrams,
// and how the page uses them: every setting of theirs is here. The native side runs a library's
// script in this world when the page asks for it (see Render/PageLibraries.cpp) and then calls
// arrived(); a page that asks for none costs nothing more.
const Libraries = (() => {
  // name -> { promise, resolve }; a library is asked for once per page.
  const asked = new Map();

  const GLOBALS = Object.freeze({ katex: "katex", mermaid: "mermaid" });
  // The style sheets a library's output needs, from the program's own files.
  const SHEETS = Object.freeze({ katex: "orza://app/katex/katex.min.css" });

  // KaTeX: nothing a formula says reaches outside it. No \href, \url, \includegraphics or
  // \html… commands (trust off), every departure from LaTeX reported to the console, macro
  // expansion and sizes bounded, and errors thrown so that the page can show them in place.
  // Only the drawing, without KaTeX's hidden MathML, which doubled the engine's layout of every
  // formula; the page labels each formula with its TeX instead (see Formulas).
  const KATEX = Object.freeze({
    trust: false,
    strict: "warn",
    throwOnError: true,
    maxExpand: 1000,
    maxSize: 50,
    output: "html",
  });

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

  // Resolves to the library, or to null where its script did not define it.
  function load(name) {
    let entry = asked.get(name);
    if (!entry) {
      entry = {};
      entry.promise = new Promise((resolve) => (entry.resolve = resolve));
      asked.set(name, entry);
      entry.sheet = Object.hasOwn(SHEETS, name) ? sheetLoaded(SHEETS[name]) : null;
      post({ type: "library", name });
    }
    return entry.promise;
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
  const KATEX_FACES = [
    "16px KaTeX_Main",
    "italic 16px KaTeX_Main",
    "bold 16px KaTeX_Main",
    "italic 16px KaTeX_Math",
    "16px KaTeX_AMS",
    "16px KaTeX_Size1",
    "16px KaTeX_Size2",
    "16px KaTeX_Size3",
    "16px KaTeX_Size4",
  ];

  async function fontsLoaded() {
    try {
      await Promise.all(KATEX_FACES.map((face) => document.fonts.load(face)));
    } catch (_) {
      // A face that does not load falls back as the style sheet says.
    }
  }

  // The library's script has run, or failed to.
  async function arrived(name) {
    const entry = asked.get(name);
    if (!entry || !Object.hasOwn(GLOBALS, name) || entry.arrived) return;
    entry.arrived = true;
    const library = globalThis[GLOBALS[name]];
    const usable = library && typeof library === "object";
    if (usable && name === "mermaid") keepDrawingStyles();
    if (usable && name === "katex") {
      await entry.sheet;
      await fontsLoaded();
    }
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

  return Object.freeze({ KATEX, mermaidSettings, post, load, arrived, loaded });
})();
