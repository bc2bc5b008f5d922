# The page's style sheet, page script and highlighting library are compiled into the program
# as a GResource, so an installed binary needs no files beside it.
set(ORZA_HLJS ${CMAKE_SOURCE_DIR}/node_modules/@highlightjs/cdn-assets/highlight.min.js)
if(NOT EXISTS ${ORZA_HLJS})
  message(FATAL_ERROR "highlight.js is missing (${ORZA_HLJS}): run scripts/setup.sh, which "
                      "installs it from package-lock.json with npm.")
endif()

# KaTeX and mermaid enter a page only when it has math or a diagram. The library scripts are
# injected into the page script's world from the native side; KaTeX's style sheet and fonts are
# served to the page from "orza://app/katex/" (see AppResourceURL).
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

# The page script is written as modules in Resources/page/ and joined into one script in this
# order. A module may call any other once the page runs, but what a module does while the script
# loads may use only the modules before it.
set(ORZA_PAGE_MODULES
  names scheduler viewport libraries fragment update contents highlighting formulas diagrams wide
  fill anchoring links find interface)
set(ORZA_PAGE_FOLDER ${CMAKE_SOURCE_DIR}/Resources/page)
set(ORZA_PAGE_SCRIPT ${ORZA_RES_DIR}/orza.js)
list(TRANSFORM ORZA_PAGE_MODULES PREPEND ${ORZA_PAGE_FOLDER}/
     OUTPUT_VARIABLE ORZA_PAGE_MODULE_FILES)
list(TRANSFORM ORZA_PAGE_MODULE_FILES APPEND .js)
list(JOIN ORZA_PAGE_MODULES "," ORZA_PAGE_MODULE_NAMES)
# A module in the order that is missing fails the build as a missing dependency. The folder is
# globbed too, so that a module added to it runs the join again, which fails while the module
# is left out of the order.
file(GLOB ORZA_PAGE_PRESENT CONFIGURE_DEPENDS ${ORZA_PAGE_FOLDER}/*.js)
add_custom_command(
  OUTPUT ${ORZA_PAGE_SCRIPT}
  COMMAND ${CMAKE_COMMAND} -DFOLDER=${ORZA_PAGE_FOLDER} -DMODULES=${ORZA_PAGE_MODULE_NAMES}
          -DOUTPUT=${ORZA_PAGE_SCRIPT} -P ${CMAKE_SOURCE_DIR}/cmake/JoinPageScript.cmake
  DEPENDS ${ORZA_PAGE_MODULE_FILES} ${ORZA_PAGE_PRESENT}
          ${CMAKE_SOURCE_DIR}/cmake/JoinPageScript.cmake
  COMMENT "Joining the page script"
  VERBATIM)

# The style sheet is written in parts in Resources/style/, joined in this order: the colours and
# fonts first, the print rules last so that they win.
set(ORZA_STYLE_PARTS colours layout text tables code notes alerts figures tokens print)
set(ORZA_STYLE_FOLDER ${CMAKE_SOURCE_DIR}/Resources/style)
set(ORZA_STYLE_SHEET ${ORZA_RES_DIR}/style.css)
list(TRANSFORM ORZA_STYLE_PARTS PREPEND ${ORZA_STYLE_FOLDER}/ OUTPUT_VARIABLE ORZA_STYLE_FILES)
list(TRANSFORM ORZA_STYLE_FILES APPEND .css)
list(JOIN ORZA_STYLE_PARTS "," ORZA_STYLE_PART_NAMES)
file(GLOB ORZA_STYLE_PRESENT CONFIGURE_DEPENDS ${ORZA_STYLE_FOLDER}/*.css)
add_custom_command(
  OUTPUT ${ORZA_STYLE_SHEET}
  COMMAND ${CMAKE_COMMAND} -DFOLDER=${ORZA_STYLE_FOLDER} -DPARTS=${ORZA_STYLE_PART_NAMES}
          -DOUTPUT=${ORZA_STYLE_SHEET} -P ${CMAKE_SOURCE_DIR}/cmake/JoinStyleSheet.cmake
  DEPENDS ${ORZA_STYLE_FILES} ${ORZA_STYLE_PRESENT} ${CMAKE_SOURCE_DIR}/cmake/JoinStyleSheet.cmake
  COMMENT "Joining the page style sheet"
  VERBATIM)

set(ORZA_RES_FILES
  ${ORZA_STYLE_SHEET}
  ${ORZA_PAGE_SCRIPT}
  ${ORZA_HLJS}
  ${ORZA_KATEX_DIR}/katex.min.js
  ${ORZA_KATEX_DIR}/katex.min.css
  ${ORZA_KATEX_FONTS}
  ${ORZA_MERMAID})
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
    <file alias=\"highlight.min.js\">${ORZA_HLJS}</file>
    <file alias=\"libraries/katex.min.js\">${ORZA_KATEX_DIR}/katex.min.js</file>
    <file alias=\"libraries/mermaid.min.js\">${ORZA_MERMAID}</file>
    <file alias=\"katex/katex.min.css\">${ORZA_KATEX_DIR}/katex.min.css</file>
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
