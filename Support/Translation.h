#pragma once
// Orza's texts in the user's language, through gettext and the "orza" catalogue.
//
// Every text a person reads goes through _() where it is used, N_() where it is only marked in a
// table and translated when shown, C_("context", …) where a short text needs its context to be
// translated right, and ngettext for counts. A translator's note goes in a comment starting
// "TRANSLATORS:" on the line before.

#ifndef GETTEXT_PACKAGE
#error "GETTEXT_PACKAGE names Orza's catalogue; the build defines it"
#endif
#include <glib/gi18n-lib.h>

#include <string>

namespace orza::Translation {

// Takes the user's locale from the environment and finds the catalogue: in `folder` when given,
// else in a build tree (<program's folder>/locale, or the folder above's for the tools and the
// tests), else in the installed
// tree (<program's folder>/../share/locale). Call once, first thing in main().
void init(const char* folder = nullptr);

// Where the catalogue is looked for (after init()).
const std::string& catalogueFolder();

} // namespace orza::Translation
