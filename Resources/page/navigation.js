// Moving the reader through the page on the native side's behalf: to a heading named by a
// fragment (a link from another document, a heading given on the command line) and to the top
// or the end (Ctrl+Home, Ctrl+End). Same-document links in the page come here too (see Links).
const Navigation = (() => {
  const { root, article } = PAGE;

  // The element `name` (a fragment, percent-decoded or not) names: the root for "" and "top",
  // as browsers do, or null when nothing has that id or name.
  function target(name) {
    let decoded = name;
    try {
      decoded = decodeURIComponent(name);
    } catch (_) {
      // Keep the raw text: a malformed escape can still be a literal id.
    }
    if (decoded === "" || decoded.toLowerCase() === "top") return root;
    return document.getElementById(decoded) || document.getElementsByName(decoded)[0] || null;
  }

  // Scrolls `element` to the top of the view, laying out its part of a big page first.
  function show(element) {
    Anchoring.release();
    if (element === root) {
      window.scrollTo(0, 0);
      return;
    }
    Fill.revealAround(element);
    element.scrollIntoView({ block: "start" });
  }

  // Shows what `name` names; true when it named something. A name that names nothing leaves
  // the reader where they are.
  function reveal(name) {
    const element = target(typeof name === "string" ? name : "");
    if (!element) return false;
    show(element);
    return true;
  }

  function scrollToEdge(end) {
    Anchoring.release();
    if (!end) {
      window.scrollTo(0, 0);
      return;
    }
    // The last part of a big page may still stand in with an estimated height.
    const last = article.lastElementChild;
    if (last) Fill.revealAround(last);
    window.scrollTo(0, root.scrollHeight);
  }

  return Object.freeze({ target, show, reveal, scrollToEdge });
})();
