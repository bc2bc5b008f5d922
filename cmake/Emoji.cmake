# GitHub's emoji shortcodes, compiled into the program: cmake/EmojiTable.mjs turns the gemoji
# package that package-lock.json pins into a C++ table in the build tree (ORZA_NODE: see
# cmake/Dependencies.cmake).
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
