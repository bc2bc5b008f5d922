#pragma once
// The syntax Orza adds to cmark-gfm's GitHub extensions, so that documents written for GitHub
// show as they do there: alerts, math and emoji shortcodes.

namespace orza::SyntaxExtensions {

// The names under which cmark_find_syntax_extension finds them once registered, in the order a
// parser attaches them, after the library's own.
inline constexpr const char* kNames[] = {"alert", "math", "emoji"};

// Registers the library's core extensions and these with cmark-gfm's process-wide registry.
// Runs once, whichever thread calls first.
void ensureRegistered();

} // namespace orza::SyntaxExtensions
