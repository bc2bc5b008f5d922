/*
 * Hands the three extensions to cmark-gfm through its plugin mechanism, once per process. Threads
 * that arrive during the first call wait in call_once, so registration is complete whenever
 * ensureRegistered returns.
 */
#include "Render/SyntaxExtensions.h"

#include "Render/AlertExtension.h"
#include "Render/CmarkExtensionAPI.h"
#include "Render/EmojiExtension.h"
#include "Render/MathExtension.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm/registry.h>

#include <mutex>

namespace orza::SyntaxExtensions {
namespace {

int registerPlugin(cmark_plugin* plugin)
{
  cmark_plugin_register_syntax_extension(plugin, AlertExtension::create());
  cmark_plugin_register_syntax_extension(plugin, MathExtension::create());
  cmark_plugin_register_syntax_extension(plugin, EmojiExtension::create());
  // Nonzero means success; on 0 cmark-gfm would discard the plugin instead of keeping its
  // extensions.
  return 1;
}

} // namespace

void ensureRegistered()
{
  static std::once_flag once;
  std::call_once(once, [] {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_register_plugin(registerPlugin);
  });
}

} // namespace orza::SyntaxExtensions
