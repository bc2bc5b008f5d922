// The page's names: the shell's own elements, which every module reaches through here.

// The shell's elements (see Render/HTMLShell.cpp), captured once: a document may carry elements
// with the same ids, but never replaces these.
const PAGE = Object.freeze({
  root: document.documentElement,
  article: document.getElementById("content"),
  tocList: document.querySelector("nav#toc > ol"),
  progress: document.getElementById("progress"),
});
