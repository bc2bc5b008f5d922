// Same-document links, and the copy buttons of code blocks.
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

  // The only message the page sends the native side, which puts the text on the clipboard.
  function postCopy(text) {
    const handler = window.webkit?.messageHandlers?.orza;
    if (handler) handler.postMessage({ type: "copy", text });
  }

  document.addEventListener("click", onLinkActivated, true);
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
