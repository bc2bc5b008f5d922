# Splits KaTeX's style sheet into the sheet the page loads and the table of its font faces, which
# the page makes itself (see Resources/page/libraries.js). Run at build time by
# cmake/Resources.cmake:
#   cmake -DSHEET=<katex.min.css> -DSHEET_OUT=<css> -DFACES_OUT=<js> -P <this>
# The sheet keeps every rule but its @font-face ones. The table lists each face as
# [family, style, weight, woff2 file]; a face without a WOFF2 source, or a sheet with no faces
# at all, fails the build rather than leave the formulas in fallback fonts.
file(READ ${SHEET} css)
# CMake lists are split at semicolons: the rules are read with theirs as commas.
string(REPLACE ";" "," plain "${css}")
string(REGEX MATCHALL "@font-face{[^}]*}" rules "${plain}")
list(LENGTH rules count)
if(count EQUAL 0)
  message(FATAL_ERROR "${SHEET} defines no font faces.")
endif()

# What each descriptor of a rule looks like; the first group is its value.
set(family_pattern "font-family:\"?([A-Za-z0-9_]+)\"?[,}]")
set(style_pattern "font-style:([a-z]+)[,}]")
set(weight_pattern "font-weight:([0-9a-z]+)[,}]")
set(file_pattern "url\\(fonts/([A-Za-z0-9_-]+\\.woff2)\\)")

set(table "")
foreach(rule IN LISTS rules)
  foreach(descriptor family style weight file)
    set(${descriptor} "")
    if(rule MATCHES "${${descriptor}_pattern}")
      set(${descriptor} ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(family STREQUAL "" OR file STREQUAL "")
    message(FATAL_ERROR "A font face of ${SHEET} has no family or no WOFF2 source: ${rule}")
  endif()
  if(style STREQUAL "")
    set(style normal)
  endif()
  if(weight STREQUAL "")
    set(weight 400)
  endif()
  string(APPEND table "  [\"${family}\", \"${style}\", \"${weight}\", \"${file}\"],\n")
endforeach()

string(REGEX REPLACE "@font-face{[^}]*}" "" sheet "${css}")
file(WRITE ${SHEET_OUT} "${sheet}")
file(WRITE ${FACES_OUT}
     "// KaTeX's font faces, taken from its style sheet at build time by cmake/KaTeXFaces.cmake:\n"
     "// [family, style, weight, file in orza://app/katex/fonts/].\n"
     "const KATEX_FONT_FACES = Object.freeze([\n${table}]);\n")
