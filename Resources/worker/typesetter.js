// The page's typesetting worker: KaTeX's script comes first in the same file (see
// cmake/Resources.cmake), and this answers the page. The page sends
// { id, formulas: [[tex, display], …] } and gets { id, results: [[true, markup] or
// [false, message], …] } in the same order. The settings are fixed here, where no message can
// change them, and the worker's own policy (the response header the scheme gives its script)
// lets it load and start nothing.
(() => {
  "use strict";

  // Nothing a formula says reaches outside it: no \href, \url, \includegraphics or \html…
  // commands (trust off), every departure from LaTeX reported to the console, macro expansion
  // and sizes bounded, and errors thrown so that the page can show them in place. Only the
  // drawing, without KaTeX's hidden MathML, which doubled the engine's layout of every formula;
  // the page labels each formula with its TeX instead.
  const SETTINGS = Object.freeze({
    trust: false,
    strict: "warn",
    throwOnError: true,
    maxExpand: 1000,
    maxSize: 50,
    output: "html",
  });

  const katex = self.katex;

  function typeset(tex, display) {
    try {
      return [true, katex.renderToString(String(tex), { ...SETTINGS, displayMode: !!display })];
    } catch (error) {
      return [false, String(error && error.message ? error.message : error)];
    }
  }

  self.onmessage = (event) => {
    const { id, formulas } = event.data ?? {};
    if (!Array.isArray(formulas)) return;
    const results = formulas.map((formula) =>
      katex ? typeset(formula?.[0], formula?.[1]) : [false, "KaTeX did not load"]
    );
    self.postMessage({ id, results });
  };
})();
