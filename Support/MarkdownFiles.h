#pragma once
// Which files the viewer treats as Markdown documents: a link to one opens it in a window, a
// drop or a recent-files entry of one is taken, and the Open dialog's filter shows them. Pure.

#include <array>
#include <string_view>

namespace orza::MarkdownFiles {

// "md", "markdown", "mdown", "mkd" and "mkdn".
const std::array<std::string_view, 5>& extensions();

// Whether `extension` (without its dot) is one of extensions(), in any letter case.
bool isMarkdownExtension(std::string_view extension);

// Whether the last component of `path` ends in one of the extensions. A name that is only an
// extension (".md") is a hidden file, not a Markdown document.
bool hasMarkdownExtension(std::string_view path);

// True for the MIME types shared-mime-info gives Markdown ("text/markdown", "text/x-markdown").
bool isMarkdownMimeType(std::string_view mimeType);

} // namespace orza::MarkdownFiles
