# GitHub's emoji shortcodes, compiled into the program: cmake/EmojiTable.mjs turns the gemoji
# package that package-lock.json pins into a C++ table in the build tree.
find_program(ORZA_NODE NAMES node nodejs)
if(NOT ORZA_NODE)
  message(FATAL_ERROR "Orza needs Node.js to build its emoji table: install the Debian package "
                      "nodejs (or run scripts/setup.sh).")
endif()
set(ORZA_GEMOJI ${CMAKE_SOURCE_DIR}/node_modules/gemoji)
if(NOT EXISTS ${ORZA_GEMOJI}/index.js)
  message(FATAL_ERROR "gemoji is missing (${ORZA_GEMOJI}): run scripts/setup.sh, which installs "
                      "it from package-lock.json with npm.")
endif()
set(ORZA_EMOJI_SOURCE ${CMAKE_BINARY_DIR}/generated/EmojiTable.cpp)
add_custom_command(
  OUTPUT ${ORZA_EMOJI_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${ORZA_NODE} ${CMAKE_SOURCE_DIR}/cmake/EmojiTable.mjs ${CMAKE_SOURCE_DIR}/node_modules
          ${CMAKE_SOURCE_DIR}/package-lock.json ${ORZA_EMOJI_SOURCE}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/EmojiTable.mjs ${ORZA_GEMOJI}/index.js
          ${ORZA_GEMOJI}/package.json ${CMAKE_SOURCE_DIR}/package-lock.json
  COMMENT "Generating the emoji shortcode table"
  VERBATIM)
