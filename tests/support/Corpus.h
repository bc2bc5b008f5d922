#pragma once
// Hostile and odd documents, made on demand: encodings, broken bytes, huge and deeply nested
// structures, and raw HTML that must never run. Each case says what the viewer must show.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace orza::test {

struct CorpusCase {
  const char* name;
  // The file's bytes.
  std::function<std::string()> bytes;
  // A check of the decoded text and the fragment; returns "" when they are right, otherwise
  // what is wrong.
  std::function<std::string(const std::string& text, const std::string& fragment)> check;
  // Cases over a few megabytes, which the sanitizer builds skip.
  bool large = false;
};

const std::vector<CorpusCase>& corpus();

// Markdown far denser in blocks than prose, at least `targetBytes` long: one section (a
// heading, a paragraph with a link, a list, a table and a code block) over and over.
std::string denseDocument(std::size_t targetBytes);

// Repeats `unit` `count` times.
std::string repeat(const std::string& unit, std::size_t count);

} // namespace orza::test
