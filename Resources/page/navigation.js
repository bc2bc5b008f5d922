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
    // A long page's group that holds no elements may hold it (see Summary).
    return (
      document.getElementById(decoded) ||
      document.getElementsByName(decoded)[0] ||
      Summary.elementById(decoded) ||
      null
    );
  }

  // Scrolls `element` to the top of the view, laying out or showing its part of a long page
  // first. What is above and below it may only then be laid out or shown, with heights other
  // than their estimates: it stays where it is put all the same.
  function show(element) {
    Anchoring.release();
    if (element === root) {
      window.scrollTo(0, 0);
      return;
    }
    Fill.revealAround(element);
    Shelf.reveal(element);
    element.scrollIntoView({ block: "start" });
    // Showing the parts around it may change the page's height (see Shelf): it goes to the top
    // again, and is held there from then on.
    if (Shelf.isActive()) {
      Shelf.fillViewport();
      element.scrollIntoView({ block: "start" });
    }
    Anchoring.hold(element);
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
    // The last part of a long page may still stand in with an estimated height, or hold no
    // elements: it is laid out or shown first, and the view goes to the end again once the
    // parts it comes to are shown.
    const last = article.lastElementChild;
    if (last) {
      Fill.revealAround(last);
      Shelf.reveal(last);
    }
    window.scrollTo(0, root.scrollHeight);
    if (!Shelf.isActive()) return;
    Shelf.fillViewport();
    window.scrollTo(0, root.scrollHeight);
  }

  return Object.freeze({ target, show, reveal, scrollToEdge });
})();
