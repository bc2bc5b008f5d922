// Same-document links, heading links, the copy buttons of code blocks, and copying formulas as
// their source.
const Links = (() => {
  const { article } = PAGE;

  function onLinkActivated(event) {
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link) return;
    const href = link.getAttribute("href");
    if (href === null || !href.startsWith("#")) return;
    // The native side must never see a same-document link: resolved against the document's
    // folder it would look like a link to the folder itself.
    event.preventDefault();
    if (event.type !== "click" || event.button !== 0) return;
    const target = Navigation.target(href.slice(1));
    if (target) Navigation.show(target);
    else Anchoring.release();
  }

  // Wraps each of `pres` with a copy button, in a fragment not shown yet.
  function addCopyButtons(pres) {
    for (const pre of pres) {
      const wrapper = document.createElement("div");
      wrapper.className = CLASS.codeBlock;
      pre.replaceWith(wrapper);
      wrapper.appendChild(pre);
      const button = document.createElement("button");
      button.type = "button";
      button.className = CLASS.copyButton;
      button.title = TEXT.copy;
      button.setAttribute("aria-label", TEXT.copyCode);
      wrapper.appendChild(button);
    }
  }

  // The native side puts the text on the clipboard.
  function postCopy(text) {
    Libraries.post({ type: "copy", text });
  }

  const FORMULA = `.${CLASS.typeset}, .${CLASS.mathError}`;

  function formulaOf(node) {
    const el = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
    return el ? el.closest(FORMULA) : null;
  }

  // A copy of a selection holding formulas gives their TeX source ($…$, $$…$$) in place of
  // what KaTeX drew; a selection that ends inside a formula takes all of it.
  function onCopy(event) {
    const selection = getSelection();
    if (!event.clipboardData || !selection.rangeCount || selection.isCollapsed) return;
    const range = selection.getRangeAt(0).cloneRange();
    if (!article.contains(range.commonAncestorContainer)) return;
    const first = formulaOf(range.startContainer);
    const last = formulaOf(range.endContainer);
    if (first) range.setStartBefore(first);
    if (last) range.setEndAfter(last);
    const fragment = range.cloneContents();
    const formulas = Array.from(fragment.querySelectorAll(FORMULA));
    if (!formulas.length) return;
    for (const el of formulas) {
      const source = Formulas.sourceOf(el);
      const fence = el.classList.contains(CLASS.mathDisplay) ? "$$" : "$";
      if (source !== null) el.replaceWith(fence + source + fence);
    }
    // Laid out out of sight, so that its text breaks into lines as the engine's copy would.
    const holder = document.createElement("div");
    holder.className = "markdown-body";
    holder.style.cssText = "position: fixed; left: -100000px; top: 0; width: 800px";
    holder.appendChild(fragment);
    document.body.appendChild(holder);
    event.clipboardData.setData("text/plain", holder.innerText);
    event.clipboardData.setData("text/html", holder.innerHTML);
    holder.remove();
    event.preventDefault();
  }

  // Tells the native side whether a context click is on a heading's link mark, before the
  // engine asks it for the menu.
  function onContextMenu(event) {
    const target = event.target instanceof Element ? event.target : null;
    const mark = target ? target.closest("a." + CLASS.headingLink) : null;
    const heading = mark && article.contains(mark) ? mark.parentElement.id : "";
    Libraries.post({ type: "context", heading });
  }

  document.addEventListener("click", onLinkActivated, true);
  document.addEventListener("copy", onCopy);
  document.addEventListener("contextmenu", onContextMenu, true);
  document.addEventListener("auxclick", onLinkActivated, true);

  document.addEventListener("click", (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const button = target ? target.closest("." + CLASS.copyButton) : null;
    if (!button || !article.contains(button)) return;
    event.preventDefault();
    const code = button.parentElement?.querySelector("pre");
    postCopy(code ? code.textContent : "");
    button.classList.add(CLASS.copied);
    button.title = TEXT.copied;
    button.setAttribute("aria-label", TEXT.copied);
    setTimeout(() => {
      button.classList.remove(CLASS.copied);
      button.title = TEXT.copy;
      button.setAttribute("aria-label", TEXT.copyCode);
    }, 1200);
  });

  return Object.freeze({ addCopyButtons });
})();
