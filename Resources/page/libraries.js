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
  const KATEX = Object.freeze({
    trust: false,
    strict: "warn",
    throwOnError: true,
    maxExpand: 1000,
    maxSize: 50,
    output: "htmlAndMathml",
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
      if (Object.hasOwn(SHEETS, name)) {
        const link = document.createElement("link");
        link.rel = "stylesheet";
        link.href = SHEETS[name];
        document.head.appendChild(link);
      }
      post({ type: "library", name });
    }
    return entry.promise;
  }

  // The library's script has run, or failed to.
  function arrived(name) {
    const entry = asked.get(name);
    if (!entry || !Object.hasOwn(GLOBALS, name)) return;
    const library = globalThis[GLOBALS[name]];
    entry.resolve(library && typeof library === "object" ? library : null);
  }

  // The library if it is here already, else null.
  function loaded(name) {
    const library = Object.hasOwn(GLOBALS, name) ? globalThis[GLOBALS[name]] : null;
    return library && typeof library === "object" ? library : null;
  }

  return Object.freeze({ KATEX, mermaidSettings, post, load, arrived, loaded });
})();
