# The page's style sheet, page script and highlighting library are compiled into the program
# as a GResource, so an installed binary needs no files beside it.
set(ORZA_HLJS_DIR ${CMAKE_SOURCE_DIR}/node_modules/@highlightjs/cdn-assets)
if(NOT EXISTS ${ORZA_HLJS_DIR}/es/core.min.js)
  message(FATAL_ERROR "highlight.js is missing (${ORZA_HLJS_DIR}): run scripts/setup.sh, which "
                      "installs it from package-lock.json with npm.")
endif()

# KaTeX and mermaid are used only for pages with math or a diagram. Mermaid's script, followed by
# Resources/drawing/drawer.js, runs in the diagram drawer's own view (Render/DiagramDrawer.cpp). KaTeX runs in a worker of the page, whose one
# script is KaTeX's followed by Resources/worker/typesetter.js, served from
# "orza://app/workers/katex.js"; its style sheet and fonts are served from "orza://app/katex/"
# (see AppResourceURL).
set(ORZA_KATEX_DIR ${CMAKE_SOURCE_DIR}/node_modules/katex/dist)
set(ORZA_MERMAID ${CMAKE_SOURCE_DIR}/node_modules/mermaid/dist/mermaid.min.js)
foreach(library ${ORZA_KATEX_DIR}/katex.min.js ${ORZA_MERMAID})
  if(NOT EXISTS ${library})
    message(FATAL_ERROR "${library} is missing: run scripts/setup.sh, which installs the page "
                        "libraries from package-lock.json with npm.")
  endif()
endforeach()
file(GLOB ORZA_KATEX_FONTS CONFIGURE_DEPENDS ${ORZA_KATEX_DIR}/fonts/*.woff2)

set(ORZA_RES_DIR ${CMAKE_BINARY_DIR}/resources)

# Joins the parts of a page resource, in Resources/<folder>/, into `output` in the order given;
# a part named by its full path is a file the build makes.
# A part in the order that is missing fails the build as a missing dependency. The folder is
# globbed too, so that a part added to it runs the join again, which fails while the part is
# left out of the order.
function(orza_join_parts output folder extension script)
  set(parts ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/Resources/${folder})
  set(files "")
  foreach(part IN LISTS parts)
    if(IS_ABSOLUTE ${part})
      list(APPEND files ${part})
    else()
      list(APPEND files ${dir}/${part}.${extension})
    endif()
  endforeach()
  list(JOIN parts "," names)
  file(GLOB present CONFIGURE_DEPENDS ${dir}/*.${extension})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${dir} -DEXTENSION=${extension} -DPARTS=${names}
            -DOUTPUT=${output} -DSCRIPT=${script} -P ${CMAKE_SOURCE_DIR}/cmake/JoinParts.cmake
    DEPENDS ${files} ${present} ${CMAKE_SOURCE_DIR}/cmake/JoinParts.cmake
    COMMENT "Joining ${output}"
    VERBATIM)
endfunction()

# KaTeX's sheet as the page loads it, without its font faces, which the page makes itself from
# the table beside it (see Resources/page/libraries.js).
set(ORZA_KATEX_SHEET ${ORZA_RES_DIR}/katex.min.css)
set(ORZA_KATEX_FACES ${ORZA_RES_DIR}/katex-faces.js)
add_custom_command(
  OUTPUT ${ORZA_KATEX_SHEET} ${ORZA_KATEX_FACES}
  COMMAND ${CMAKE_COMMAND} -DSHEET=${ORZA_KATEX_DIR}/katex.min.css -DSHEET_OUT=${ORZA_KATEX_SHEET}
          -DFACES_OUT=${ORZA_KATEX_FACES} -P ${CMAKE_SOURCE_DIR}/cmake/KaTeXFaces.cmake
  DEPENDS ${ORZA_KATEX_DIR}/katex.min.css ${CMAKE_SOURCE_DIR}/cmake/KaTeXFaces.cmake
  COMMENT "Taking KaTeX's font faces out of its style sheet"
  VERBATIM)

# The page's highlighter: highlight.js's core, and each grammar of its common set registered the
# first time a page asks for its language (see cmake/HighlighterParts.mjs).
set(ORZA_HLJS ${ORZA_RES_DIR}/highlighter.js)
file(GLOB ORZA_HLJS_GRAMMARS CONFIGURE_DEPENDS ${ORZA_HLJS_DIR}/languages/*.min.js)
add_custom_command(
  OUTPUT ${ORZA_HLJS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORZA_RES_DIR}
  COMMAND ${ORZA_NODE} ${CMAKE_SOURCE_DIR}/cmake/HighlighterParts.mjs ${CMAKE_SOURCE_DIR}/node_modules
          ${CMAKE_SOURCE_DIR}/package-lock.json ${ORZA_HLJS}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/HighlighterParts.mjs ${ORZA_HLJS_DIR}/highlight.min.js
          ${ORZA_HLJS_DIR}/es/core.min.js ${ORZA_HLJS_DIR}/package.json ${ORZA_HLJS_GRAMMARS}
          ${CMAKE_SOURCE_DIR}/package-lock.json
  COMMENT "Making the page's highlighter"
  VERBATIM)

# The page script's modules. A module may call any other once the page runs, but what a module
# does while the script loads may use only the modules before it.
set(ORZA_PAGE_SCRIPT ${ORZA_RES_DIR}/orza.js)
orza_join_parts(${ORZA_PAGE_SCRIPT} page js ON
  ${ORZA_KATEX_FACES}
  names scheduler viewport libraries fragment notes update contents highlighting formulas
  diagrams wide fill shelf summary shelfupdate anchoring navigation links find changes outline
  place interface)

# The style sheet's parts: the colours and fonts first, the print rules last so that they win.
set(ORZA_STYLE_SHEET ${ORZA_RES_DIR}/style.css)
orza_join_parts(${ORZA_STYLE_SHEET} style css OFF
  colours layout text tables code notes alerts figures reading tokens print)

# The typesetting worker's script: KaTeX, then what answers the page.
set(ORZA_KATEX_WORKER ${ORZA_RES_DIR}/katex-worker.js)
set(ORZA_KATEX_WORKER_PARTS ${ORZA_KATEX_DIR}/katex.min.js
                            ${CMAKE_SOURCE_DIR}/Resources/worker/typesetter.js)
add_custom_command(
  OUTPUT ${ORZA_KATEX_WORKER}
  COMMAND ${CMAKE_COMMAND} "-DPARTS=${ORZA_KATEX_WORKER_PARTS}" -DOUTPUT=${ORZA_KATEX_WORKER}
          -P ${CMAKE_SOURCE_DIR}/cmake/ConcatFiles.cmake
  DEPENDS ${ORZA_KATEX_WORKER_PARTS} ${CMAKE_SOURCE_DIR}/cmake/ConcatFiles.cmake
  COMMENT "Joining ${ORZA_KATEX_WORKER}"
  VERBATIM)

set(ORZA_RES_FILES
  ${ORZA_STYLE_SHEET}
  ${ORZA_PAGE_SCRIPT}
  ${ORZA_HLJS}
  ${ORZA_KATEX_WORKER}
  ${ORZA_KATEX_SHEET}
  ${ORZA_KATEX_FONTS}
  ${ORZA_MERMAID}
  ${CMAKE_SOURCE_DIR}/Resources/drawing/drawer.js)
# Nothing is compressed: an uncompressed resource is looked up without a copy, and the library
# scripts are handed to the engine straight from the program's data.
set(ORZA_KATEX_FONT_ENTRIES "")
foreach(font ${ORZA_KATEX_FONTS})
  get_filename_component(name ${font} NAME)
  string(APPEND ORZA_KATEX_FONT_ENTRIES
         "    <file alias=\"katex/fonts/${name}\">${font}</file>\n")
endforeach()
set(ORZA_RES_XML ${ORZA_RES_DIR}/orza.gresource.xml)
file(WRITE ${ORZA_RES_XML}.in
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<gresources>
  <gresource prefix=\"/app/orza/Orza\">
    <file alias=\"style.css\">${ORZA_STYLE_SHEET}</file>
    <file alias=\"orza.js\">${ORZA_PAGE_SCRIPT}</file>
    <file alias=\"highlighter.js\">${ORZA_HLJS}</file>
    <file alias=\"workers/katex.js\">${ORZA_KATEX_WORKER}</file>
    <file alias=\"libraries/mermaid.min.js\">${ORZA_MERMAID}</file>
    <file alias=\"drawing/drawer.js\">${CMAKE_SOURCE_DIR}/Resources/drawing/drawer.js</file>
    <file alias=\"katex/katex.min.css\">${ORZA_KATEX_SHEET}</file>
${ORZA_KATEX_FONT_ENTRIES}  </gresource>
</gresources>
")
configure_file(${ORZA_RES_XML}.in ${ORZA_RES_XML} COPYONLY)

set(ORZA_RESOURCE_SOURCE ${ORZA_RES_DIR}/orza-resources.c)
add_custom_command(
  OUTPUT ${ORZA_RESOURCE_SOURCE}
  COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --c-name orza
          --target=${ORZA_RESOURCE_SOURCE} ${ORZA_RES_XML}
  DEPENDS ${ORZA_RES_XML} ${ORZA_RES_FILES}
  COMMENT "Compiling the page resources")
