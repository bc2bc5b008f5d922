// Writes the C++ table of GitHub's emoji shortcodes from the gemoji package that
// package-lock.json pins. Run at build time by cmake/Emoji.cmake:
//   node EmojiTable.mjs <node_modules folder> <package-lock.json> <output .cpp>
// The output depends on the package alone: names in byte order, each emoji as escaped UTF-8
// bytes, no dates or paths. An installed package other than the pinned one fails the build, so
// a stale node_modules cannot slip another table in.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, lockPath, output] = process.argv.slice(2);
const folder = join(modules, 'gemoji');
const installed = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8')).version;
const lock = JSON.parse(readFileSync(lockPath, 'utf8'));
const pinned = lock.packages?.['node_modules/gemoji']?.version;
if (!pinned || installed !== pinned) {
  console.error(`EmojiTable: gemoji ${installed} is installed but package-lock.json pins ` +
                `${pinned ?? 'none'}: run scripts/setup.sh`);
  process.exit(1);
}

const { gemoji } = await import(pathToFileURL(join(folder, 'index.js')).href);
const entries = [];
for (const { emoji, names } of gemoji) {
  for (const name of names) {
    if (!/^[a-z0-9_+-]+$/.test(name)) {
      console.error(`EmojiTable: the shortcode "${name}" has a character the parser does not read`);
      process.exit(1);
    }
    entries.push([name, emoji]);
  }
}
const bytes = (text) => Buffer.from(text, 'utf8');
entries.sort(([a], [b]) => Buffer.compare(bytes(a), bytes(b)));
for (let i = 1; i < entries.length; ++i) {
  if (entries[i][0] === entries[i - 1][0]) {
    console.error(`EmojiTable: the shortcode "${entries[i][0]}" names two emoji`);
    process.exit(1);
  }
}

const escaped = (text) => [...bytes(text)].map((b) => '\\x' + b.toString(16).padStart(2, '0')).join('');
const lines = entries.map(([name, emoji]) => `    {"${name}", "${escaped(emoji)}"},`);
writeFileSync(output, `// Generated from gemoji ${pinned} by cmake/EmojiTable.mjs; do not edit.

#include "Render/EmojiTable.h"

namespace orza::EmojiTable {

// Constant-initialised: as a plain initialiser the optimiser spends half a minute on the table.
constinit const Shortcode kShortcodes[] = {
${lines.join('\n')}
};

const std::size_t kShortcodeCount = sizeof kShortcodes / sizeof kShortcodes[0];

} // namespace orza::EmojiTable
`);
