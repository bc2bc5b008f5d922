#pragma once
// Which files the viewer treats as Markdown when they arrive from outside a document (a drop
// onto a window, the recent-files list). Pure.

#include <string_view>

namespace orza::MarkdownFiles {

// True for the extensions md, markdown, mdown, mkd and mkdn, in any letter case.
bool hasMarkdownExtension(std::string_view path);
// True for the MIME types shared-mime-info gives Markdown ("text/markdown", "text/x-markdown").
bool isMarkdownMimeType(std::string_view mimeType);

} // namespace orza::MarkdownFiles
