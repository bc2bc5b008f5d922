// Where things stand against the viewport, and keeping the reader's view still while the page
// changes above it.
const Viewport = (() => {
  // Scrolls by as far as `element`'s top has moved from `top`, where it stood in the viewport,
  // so that it shows where it did. Moves under half a pixel are left alone. The engine cuts a
  // scroll position to a whole pixel, always downwards, so a move by a fraction is rounded
  // first: cut, every correction would fall short the same way and the page would creep.
  function pullBack(element, top) {
    const delta = element.getBoundingClientRect().top - top;
    if (Math.abs(delta) >= 0.5) window.scrollTo(0, Math.round(window.scrollY + delta));
  }

  // Runs `change` with `element` pinned: afterwards the page scrolls by however far the change
  // moved it. Without an element, `change` runs alone.
  function pinned(element, change) {
    if (!element) {
      change();
      return;
    }
    const top = element.getBoundingClientRect().top;
    change();
    pullBack(element, top);
  }

  // The box of an element of the article as the reader sees it. One in a group the page has not
  // laid out yet stands where its group does, and so does one in a group away from the view:
  // the engine skips laying such a group out, and paints nothing of it, while the boxes of its
  // blocks, once measured, may reach out of the group's estimated height and behind the groups
  // that follow.
  function boxOf(element) {
    const group = element.closest("." + CLASS.group);
    if (!group) return element.getBoundingClientRect();
    const box = group.getBoundingClientRect();
    if (group.classList.contains(CLASS.pending) || box.bottom <= 0 || box.top >= innerHeight)
      return box;
    return element.getBoundingClientRect();
  }

  // The index of the first of `items` that `isAbove` (the viewport) does not hold for, by
  // bisection: the items are in document order, so it holds for a run at their start and for
  // none after it.
  function firstNotAbove(items, isAbove) {
    let lo = 0;
    let hi = items.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (isAbove(items[mid])) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // The element the reader sees at the top of the viewport: what to pin while something above
  // it changes. The anchor of a render that keeps the place comes first.
  function elementAtTop() {
    const held = Anchoring.held();
    if (held) return held;
    const box = PAGE.article.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, 1);
    return hit && PAGE.article.contains(hit) && hit !== PAGE.article ? hit : null;
  }

  // What to pin while `changing` changes height: nothing when it starts in or below the
  // viewport, itself when it reaches into it from above, else the element at the top.
  function pinAtTop(changing) {
    const box = changing.getBoundingClientRect();
    if (box.top >= 0) return Anchoring.held();
    if (box.bottom > 0) return changing;
    return elementAtTop();
  }

  return Object.freeze({ pullBack, pinned, boxOf, firstNotAbove, elementAtTop, pinAtTop });
})();
