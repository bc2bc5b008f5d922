// What draws the windows' diagrams. This runs, after mermaid's own script, in a view that is
// never shown and that has a web process of its own (see Render/DiagramDrawer.cpp): a drawing
// takes a tenth of a second or more of its thread, and mermaid's start-up several, which the
// pages' thread never gives. The pages get the drawings as SVG text and check them before they
// show them.
const DRAWER = (() => {
  // Settings a diagram's own directives may not change, besides mermaid's own list.
  const SECURE = [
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

  // Strict security (no click callbacks, links sanitised, labels purified), labels as SVG text
  // rather than HTML, nothing drawn by the library on its own, no error pictures.
  function settings(dark, fontFamily) {
    return {
      startOnLoad: false,
      securityLevel: "strict",
      secure: SECURE,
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

  const stage = document.getElementById("stage");

  // Animations and transitions stay behind: no diagram on a page moves.
  const STILL = /^(?:animation|transition)/;

  // The drawing with the rules of its style sheets put on the elements they match, each
  // property at the value it takes here, and no sheet left in it. A page that gets a style
  // sheet has the engine restyle all of itself, some twenty milliseconds on a page of a thousand
  // formulas; styles on the elements restyle only those elements.
  function withOwnStyles(svgText) {
    stage.innerHTML = svgText;
    const svg = stage.querySelector("svg");
    if (!svg) return svgText;
    const named = new Map(); // element -> the properties a rule sets on it
    const visit = (rules) => {
      for (const rule of rules) {
        if (rule instanceof CSSMediaRule || rule instanceof CSSSupportsRule) {
          if (rule instanceof CSSSupportsRule || matchMedia(rule.conditionText).matches)
            visit(rule.cssRules);
          continue;
        }
        if (!(rule instanceof CSSStyleRule) || !rule.style.length) continue;
        let matched;
        try {
          matched = Array.from(svg.querySelectorAll(rule.selectorText));
          if (svg.matches(rule.selectorText)) matched.push(svg);
        } catch {
          continue; // a pseudo-element or a selector this engine does not know
        }
        for (const el of matched) {
          let properties = named.get(el);
          if (!properties) named.set(el, (properties = new Set()));
          for (let i = 0; i < rule.style.length; i++) {
            if (!STILL.test(rule.style[i])) properties.add(rule.style[i]);
          }
        }
      }
    };
    for (const style of svg.querySelectorAll("style")) visit(style.sheet?.cssRules ?? []);
    // Every value read before any is written, so that the engine styles the drawing once.
    const values = [];
    for (const [el, properties] of named) {
      const computed = getComputedStyle(el);
      for (const property of properties)
        values.push([el, property, computed.getPropertyValue(property)]);
    }
    for (const [el, property, value] of values) {
      if (value !== "") el.style.setProperty(property, value);
    }
    for (const style of svg.querySelectorAll("style")) style.remove();
    return svg.outerHTML;
  }
  let configured = null; // the appearance and font mermaid was set up for
  let last = Promise.resolve();

  async function drawNow(id, source, dark, font) {
    const mermaid = globalThis.mermaid;
    if (!mermaid || typeof mermaid.render !== "function" || !stage)
      return { error: "The diagram library is missing." };
    const wanted = (dark ? "dark\n" : "light\n") + font;
    if (configured !== wanted) {
      mermaid.initialize(settings(dark, font));
      configured = wanted;
    }
    try {
      const { svg } = await mermaid.render(id, source, stage);
      return typeof svg === "string"
        ? { svg: withOwnStyles(svg) }
        : { error: "The diagram was not drawn." };
    } catch (error) {
      return { error: String(error && error.message ? error.message : error) };
    } finally {
      // What mermaid leaves when a drawing fails half-way.
      stage.replaceChildren();
      document.getElementById("d" + id)?.remove();
    }
  }

  // Resolves to { svg } or { error }. Mermaid draws one diagram at a time: a drawing asked for
  // while another is on its way waits for it.
  function draw(id, source, dark, font) {
    const drawing = last.then(() => drawNow(String(id), String(source), !!dark, String(font)));
    last = drawing;
    return drawing;
  }

  return Object.freeze({ draw });
})();
