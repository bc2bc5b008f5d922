// The page's names: the shell's own elements, and the names this script shares with the style
// sheet (Resources/style/). Each shared name is written here only, with what it means; the
// other modules use it from here. A unit test fails when one of them no longer appears in the
// sheet, so the two cannot drift apart unseen.

// The shell's elements (see Render/HTMLShell.cpp), captured once: a document may carry elements
// with the same ids, but never replaces these.
const PAGE = Object.freeze({
  root: document.documentElement,
  article: document.getElementById("content"),
  tocList: document.querySelector("nav#toc > ol"),
  progress: document.getElementById("progress"),
  tocTitle: document.querySelector("nav#toc > .toc-title"),
});

// The page's own texts in the reader's language, and the direction of the interface ("ltr" or
// "rtl"). The program defines them ahead of this script (Render/PageTexts.cpp); a page without
// them shows no texts rather than texts in the wrong language.
const TEXT = Object.freeze({
  contents: "",
  noHeadings: "",
  copy: "",
  copyCode: "",
  copied: "",
  direction: "",
  ...(typeof ORZA_TEXTS === "object" && ORZA_TEXTS ? ORZA_TEXTS : {}),
});

// Classes, each in the sheet as a selector.
const CLASS = Object.freeze({
  // A plain wrapper around consecutive top-level blocks of the article: no box of its own, so
  // margins collapse through it and the page looks as it would without it.
  group: "orza-group",
  // A group a big page has not laid out yet: its blocks stay in the document but out of the
  // layout, and the group stands in with an estimated height (PROPERTY.estimate).
  pending: "orza-pending",
  // On the article while it holds a long page: each group is left out of style, layout and
  // paint while it is away from the viewport, and stands in with its estimate
  // (PROPERTY.estimate) until it has been laid out once.
  long: "orza-long",
  // On the article while it holds a long page kept as the markup of its blocks: each group is a
  // box of its own (its margins stay inside), and those away from the viewport are empty boxes
  // of their height.
  shelf: "orza-shelf",
  // A piece of a long list cut into pieces that another piece follows, and one that follows
  // another: the sheet joins them without a seam.
  continues: "orza-continues",
  continued: "orza-continued",
  // A code block or table wider than its box: only these scroll.
  wide: "orza-wide",
  // The renderer's footnotes section, whose list is cut into pieces like any long list.
  footnotes: "footnotes",
  // A code block with its copy button; the two share one grid cell.
  codeBlock: "code-block",
  copyButton: "copy-button",
  // A copy button for a moment after it copied.
  copied: "copied",
  // A piece of a long contents list, laid out only once it scrolls into the sidebar.
  tocPiece: "toc-piece",
  // On the root element: the contents sidebar is shown; the contents list no heading.
  tocVisible: "toc-visible",
  tocEmpty: "toc-empty",
  // On the root element: a document has been put in place; until then the shell is not painted.
  shown: "orza-shown",
  // A block the newest save changed, and one next to which the save took blocks away (above
  // it, or below the last block): a mark beside it in the margin while it fades out.
  changed: "orza-changed",
  cutAbove: "orza-cut-above",
  cutBelow: "orza-cut-below",
  // A contents entry whose section the newest save changed, fading out with the marks.
  tocChanged: "toc-changed",
  // The contents entry of the section being read.
  tocCurrent: "toc-current",
  // The renderer's inline and display formulas, holding their TeX source until typeset; one
  // typeset, and one KaTeX could not typeset, with its message.
  mathInline: "math-inline",
  mathDisplay: "math-display",
  typeset: "orza-typeset",
  mathError: "orza-math-error",
  mathMessage: "orza-math-message",
  // A top-level block holding formulas: laid out only while near the viewport, its last height
  // (or PROPERTY.figureEstimate until it has one) standing in while it is not.
  figureBlock: "orza-figure-block",
  // The box around a mermaid code block; once drawn, it shows the SVG instead of the code, and
  // one mermaid could not draw shows the code with the message.
  diagram: "orza-diagram",
  drawn: "orza-drawn",
  diagramError: "orza-diagram-error",
  diagramMessage: "orza-diagram-message",
  // Out of sight, and laid out on its own: where a first formula is laid out before any is shown.
  diagramStage: "orza-diagram-stage",
  // A heading's link mark: a same-document link to the heading, shown on hover and focus.
  headingLink: "orza-heading-link",
});

// Class prefixes, each in the sheet followed by what the script appends to it.
const CLASS_PREFIX = Object.freeze({
  // A contents entry, followed by its heading's level, 1 to 4.
  tocLevel: "toc-h",
});

// Custom properties the script sets for the sheet to read.
const PROPERTY = Object.freeze({
  // A pending group's estimated height, in pixels; on a long page kept once it is shown.
  estimate: "--orza-estimate",
  // A block of formulas' height before it was typeset, in pixels.
  figureEstimate: "--orza-figure-estimate",
  // How much of the page's code is highlighted, from 0 to 1, on the progress bar.
  progress: "--progress",
});

// Attributes the script sets for the sheet to show, each in the sheet as attr(…).
const ATTRIBUTE = Object.freeze({
  // The text of a contents entry or of the sidebar's title, shown as generated content so that
  // find-in-page never matches it.
  label: "data-label",
});
