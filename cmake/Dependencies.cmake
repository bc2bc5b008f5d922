# Every library is found through pkg-config (or, where the distribution ships no .pc file,
# by name); a missing one stops the configure step and names the Debian package to install.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

function(orza_require_module var module package)
  pkg_check_modules(${var} QUIET IMPORTED_TARGET ${module})
  if(NOT ${var}_FOUND)
    message(FATAL_ERROR "Orza needs ${module}: install the Debian package ${package} "
                        "(or run scripts/setup.sh).")
  endif()
endfunction()

orza_require_module(GTK4 gtk4 libgtk-4-dev)
orza_require_module(ADW libadwaita-1 libadwaita-1-dev)
orza_require_module(WEBKIT webkitgtk-6.0 libwebkitgtk-6.0-dev)
orza_require_module(GLIB "glib-2.0;gio-2.0;gio-unix-2.0;gobject-2.0" libglib2.0-dev)
orza_require_module(CMARK libcmark-gfm libcmark-gfm-dev)
orza_require_module(UCHARDET uchardet libuchardet-dev)
orza_require_module(ICU "icu-uc;icu-i18n" libicu-dev)
orza_require_module(FONTCONFIG fontconfig libfontconfig-dev)

find_library(CMARK_EXTENSIONS_LIBRARY NAMES cmark-gfm-extensions)
find_path(CMARK_EXTENSIONS_INCLUDE cmark-gfm-core-extensions.h)
if(NOT CMARK_EXTENSIONS_LIBRARY OR NOT CMARK_EXTENSIONS_INCLUDE)
  message(FATAL_ERROR "Orza needs the cmark-gfm extensions library: install the Debian package "
                      "libcmark-gfm-extensions-dev (or run scripts/setup.sh).")
endif()

find_program(GLIB_COMPILE_RESOURCES glib-compile-resources)
if(NOT GLIB_COMPILE_RESOURCES)
  message(FATAL_ERROR "Orza needs glib-compile-resources: install the Debian package "
                      "libglib2.0-dev-bin (or run scripts/setup.sh).")
endif()

# Node.js runs at build time only, to make the emoji table and the page's highlighter from the
# packages package-lock.json pins.
find_program(ORZA_NODE NAMES node nodejs)
if(NOT ORZA_NODE)
  message(FATAL_ERROR "Orza needs Node.js to build: install the Debian package nodejs (or run "
                      "scripts/setup.sh).")
endif()

add_library(orza_cmark INTERFACE)
target_link_libraries(orza_cmark INTERFACE PkgConfig::CMARK ${CMARK_EXTENSIONS_LIBRARY})
target_include_directories(orza_cmark INTERFACE ${CMARK_EXTENSIONS_INCLUDE})
add_library(orza::cmark ALIAS orza_cmark)

add_library(orza_deps INTERFACE)
target_link_libraries(orza_deps INTERFACE
  PkgConfig::GTK4 PkgConfig::ADW PkgConfig::WEBKIT PkgConfig::GLIB
  PkgConfig::CMARK ${CMARK_EXTENSIONS_LIBRARY} PkgConfig::UCHARDET PkgConfig::ICU
  PkgConfig::FONTCONFIG Threads::Threads)
target_include_directories(orza_deps INTERFACE ${CMARK_EXTENSIONS_INCLUDE})

add_library(orza::deps ALIAS orza_deps)

# Only what the pure code needs: for the fuzzers, built with clang, without any toolkit.
add_library(orza_pure_deps INTERFACE)
target_link_libraries(orza_pure_deps INTERFACE PkgConfig::GLIB PkgConfig::CMARK
  ${CMARK_EXTENSIONS_LIBRARY} PkgConfig::UCHARDET PkgConfig::ICU Threads::Threads)
target_include_directories(orza_pure_deps INTERFACE ${CMARK_EXTENSIONS_INCLUDE})
add_library(orza::pure_deps ALIAS orza_pure_deps)
