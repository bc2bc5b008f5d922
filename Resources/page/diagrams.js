// Drawing the page's mermaid diagrams as SVG, each as it comes near the viewport, one at a time.
// Mermaid draws them out of the page, in a process of its own (see Libraries); each is asked for
// once it comes near. A diagram keeps what it was drawn as in each appearance, so switching back
// costs nothing; a kept block keeps its drawing. A diagram mermaid cannot draw shows its source
// and the message in place.
const Diagrams = (() => {
  const { article } = PAGE;
  const SVG_NS = "http://www.w3.org/2000/svg";
  const XLINK_NS = "http://www.w3.org/1999/xlink";
  const SAFE_LINK = /^(?:https?:|mailto:|#|\.{0,2}\/|[^:/?#]*(?:[/?#]|$))/i;
  const darkScheme = matchMedia("(prefers-color-scheme: dark)");
  // box -> { source, drawings: { light, dark }, near, reported }
  const states = new WeakMap();
  const observed = new Set();
  let observer = null;
  let queue = []; // { box, appearance, done }
  let drawing = false;
  let work = null; // the scheduler's piece of work while diagrams wait to be drawn
  let unreported = 0; // boxes observed whose first report has not come yet
  let drawings = 0;
  let printing = false;

  function appearance() {
    return !printing && darkScheme.matches ? "dark" : "light";
  }

  // In a fragment not shown yet: each mermaid code block goes into a box of its own.
  function prepare(content) {
    for (const code of content.querySelectorAll("pre > code.language-mermaid")) {
      const pre = code.parentElement;
      const box = document.createElement("div");
      box.className = CLASS.diagram;
      pre.replaceWith(box);
      box.appendChild(pre);
    }
  }

  function isDiagramCode(pre) {
    return pre.parentElement?.classList.contains(CLASS.diagram) ?? false;
  }

  // Drawing as SVG leaves what a diagram may carry of its own: no scripts, no event handlers,
  // links only to the places the page's own links may go, none asking for a new window, and no
  // style sheet (the drawer puts a drawing's styles on its elements: a sheet put in the page
  // has the engine restyle all of the page).
  function cleaned(svgText) {
    const template = document.createElement("template");
    template.innerHTML = svgText;
    const svg = template.content.querySelector("svg");
    if (!svg || svg.namespaceURI !== SVG_NS) return null;
    for (const el of svg.querySelectorAll("script, iframe, object, embed, style")) el.remove();
    for (const el of [svg, ...svg.querySelectorAll("*")]) {
      for (const attribute of Array.from(el.attributes)) {
        const name = attribute.name.toLowerCase();
        if (name.startsWith("on") || name === "target") el.removeAttributeNode(attribute);
      }
      if (el.localName !== "a") continue;
      const href = el.getAttribute("href") ?? el.getAttributeNS(XLINK_NS, "href");
      el.removeAttributeNS(XLINK_NS, "href");
      if (href && SAFE_LINK.test(href.trim())) el.setAttribute("href", href.trim());
      else el.removeAttribute("href");
    }
    svg.removeAttribute("height");
    return svg;
  }

  // What to pin while `box` changes. A box in a part of the page the engine is not laying out
  // (far from the viewport) changes nothing on screen: that part keeps its size until it is
  // laid out again. Asking where the box stands would lay all of that part out, a tenth of a
  // second or more for a part full of formulas.
  function pinFor(box) {
    if (box.checkVisibility?.({ contentVisibilityAuto: true }) === false) return null;
    return Viewport.pinAtTop(box);
  }

  function show(box, element) {
    Viewport.pinned(pinFor(box), () => {
      box.querySelector(`:scope > svg, :scope > .${CLASS.diagramMessage}`)?.remove();
      box.appendChild(element);
      box.classList.add(CLASS.drawn);
      box.classList.remove(CLASS.diagramError);
    });
  }

  function showError(box, error) {
    const message = document.createElement("p");
    message.className = CLASS.diagramMessage;
    message.textContent = String(error && error.message ? error.message : error);
    Viewport.pinned(pinFor(box), () => {
      box.querySelector(`:scope > svg, :scope > .${CLASS.diagramMessage}`)?.remove();
      box.appendChild(message);
      box.classList.remove(CLASS.drawn);
      box.classList.add(CLASS.diagramError);
    });
  }

  async function draw(box, wanted) {
    const state = states.get(box);
    if (!state || !box.isConnected) return;
    if (state.drawings[wanted]) {
      show(box, state.drawings[wanted]);
      return;
    }
    if (state.failed) return;
    const drawer = await Libraries.load("mermaid");
    if (!drawer || !box.isConnected) return;
    const font = getComputedStyle(article).fontFamily;
    const id = "orza-diagram-" + ++drawings;
    try {
      const svg = await drawer.render(id, state.source, wanted === "dark", font);
      const element = cleaned(svg);
      if (!element) throw new Error(String(svg).slice(0, 200));
      state.drawings[wanted] = element;
      if (box.isConnected) show(box, element);
    } catch (error) {
      state.failed = true;
      if (box.isConnected) showError(box, error);
    }
  }

  function ensureWork() {
    if (!work) work = Scheduler.start(() => drawNext());
  }

  function pump() {
    if (drawing) return;
    queue = queue.filter((item) => item.box.isConnected || (item.done?.(), false));
    if (queue.length) {
      ensureWork();
      drawing = true;
      work.next();
      return;
    }
    if (work && unreported === 0) {
      const finished = work;
      work = null;
      finished.finish();
    }
  }

  async function drawNext() {
    // The formulas near the viewport go in place first: they are most of what a reader sees
    // missing, and each drawing put in place has the engine lay out the page again.
    await Formulas.idle();
    const item = queue.shift();
    try {
      if (item) await draw(item.box, item.appearance);
    } finally {
      drawing = false;
      item?.done?.();
      pump();
    }
  }

  function enqueue(box, wanted, done) {
    const state = states.get(box);
    const showing = box.querySelector(":scope > svg");
    if (!done && state.drawings[wanted] === showing && showing) return;
    if (!done && queue.some((item) => item.box === box && item.appearance === wanted)) return;
    queue.push({ box, appearance: wanted, done });
  }

  function onIntersection(entries) {
    for (const entry of entries) {
      const state = states.get(entry.target);
      if (!state) continue;
      if (!state.reported) {
        state.reported = true;
        unreported--;
      }
      state.near = entry.isIntersecting;
      if (state.near) enqueue(entry.target, appearance());
    }
    pump();
  }

  // Watches the article's diagrams not watched yet; those near the viewport are drawn.
  function start() {
    for (const box of observed) {
      if (box.isConnected) continue;
      observer.unobserve(box);
      observed.delete(box);
      if (!states.get(box).reported) unreported--;
    }
    const fresh = Array.from(article.querySelectorAll("." + CLASS.diagram)).filter(
      (box) => !states.has(box)
    );
    if (!fresh.length) return;
    // Asked for as soon as the page has a diagram, before any is near: by then mermaid has
    // started in the drawer's own process, at no cost to the page.
    void Libraries.load("mermaid");
    // A margin of a viewport's height above and below: drawn before the reader gets there.
    observer ??= new IntersectionObserver(onIntersection, { rootMargin: "100% 0px" });
    for (const box of fresh) {
      const pre = box.querySelector(":scope > pre");
      states.set(box, { source: pre ? pre.textContent : "", drawings: {}, near: false });
      observed.add(box);
      unreported++;
      observer.observe(box);
    }
    ensureWork();
  }

  // Draws every diagram of the page in `wanted` (the current appearance without), for find
  // and printing; resolves once they are drawn.
  function drawAll(wanted) {
    const boxes = Array.from(article.querySelectorAll("." + CLASS.diagram));
    const waits = boxes
      .filter((box) => states.has(box))
      .map((box) => new Promise((done) => enqueue(box, wanted || appearance(), done)));
    pump();
    return Promise.all(waits);
  }

  function redrawNear() {
    for (const box of article.querySelectorAll("." + CLASS.diagram)) {
      const state = states.get(box);
      if (state?.near) enqueue(box, appearance());
    }
    pump();
  }

  // Paper is light: printing shows each diagram as drawn for the light appearance.
  function beginPrinting() {
    printing = true;
    return drawAll("light");
  }

  function endPrinting() {
    if (!printing) return;
    printing = false;
    redrawNear();
  }

  darkScheme.addEventListener("change", redrawNear);

  return Object.freeze({ prepare, isDiagramCode, start, drawAll, beginPrinting, endPrinting });
})();
