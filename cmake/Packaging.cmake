# The Debian package, built by `make deb` (cpack in the build folder).
#
# The dependencies are the run-time library packages of Debian 12 that own the libraries the
# binaries link; tests/install-check.sh compares them with what the installed binaries really
# need, so a new library cannot slip in without its package.

set(ORZA_MAINTAINER "The Orza developers <${ORZA_MAINTAINER_EMAIL}>" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orza)
set(CPACK_PACKAGE_VENDOR "The Orza developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${ORZA_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# Install the staged tree with DESTDIR under the final prefix, so files written at install
# time (the desktop entry's and the D-Bus service's Exec lines) name /usr/bin, not the
# staging folder, and the source-install cache refresh stays out of the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORZA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ORZA_HOMEPAGE_URL}")
# CPack puts the summary in front as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orza shows Markdown files as styled, readable pages, one window per file.
The window follows its file: when another program saves it, the page
updates in place and keeps its scroll position. Orza reads GitHub-flavoured
Markdown (tables, strikethrough, autolinks, task lists, footnotes),
highlights code blocks, and offers a table of contents, find in page, zoom
and printing. It never writes to a document.")
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6 (>= 2.36)"
  "libstdc++6 (>= 12)"
  "libgcc-s1 (>= 3.0)"
  "libglib2.0-0 (>= 2.74)"
  "libgtk-4-1 (>= 4.8)"
  "libadwaita-1-0 (>= 1.2)"
  "libwebkitgtk-6.0-4 (>= 2.50)"
  "libjavascriptcoregtk-6.0-1 (>= 2.50)"
  "libsoup-3.0-0 (>= 3.0)"
  "libpango-1.0-0 (>= 1.50)"
  "libfontconfig1 (>= 2.14)"
  "libcmark-gfm0.29.0.gfm.6"
  "libcmark-gfm-extensions0.29.0.gfm.6"
  "libuchardet0 (>= 0.0.7)"
  "libicu72 (>= 72.1)")
# File-type lookups and the icon theme need these at run time; dpkg's own
# triggers in shared-mime-info, desktop-file-utils and the icon cache refresh the caches.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, hicolor-icon-theme")

include(CPack)
