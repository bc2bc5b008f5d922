# The page's style sheet, page script and highlighting library are compiled into the program
# as a GResource, so an installed binary needs no files beside it.
set(ORZA_HLJS ${CMAKE_SOURCE_DIR}/node_modules/@highlightjs/cdn-assets/highlight.min.js)
if(NOT EXISTS ${ORZA_HLJS})
  message(FATAL_ERROR "highlight.js is missing (${ORZA_HLJS}): run scripts/setup.sh, which "
                      "installs it from package-lock.json with npm.")
endif()

set(ORZA_RES_DIR ${CMAKE_BINARY_DIR}/resources)
set(ORZA_RES_FILES
  ${CMAKE_SOURCE_DIR}/Resources/style.css
  ${CMAKE_SOURCE_DIR}/Resources/orza.js
  ${ORZA_HLJS})
set(ORZA_RES_XML ${ORZA_RES_DIR}/orza.gresource.xml)
file(WRITE ${ORZA_RES_XML}.in
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<gresources>
  <gresource prefix=\"/app/orza/Orza\">
    <file alias=\"style.css\">${CMAKE_SOURCE_DIR}/Resources/style.css</file>
    <file alias=\"orza.js\">${CMAKE_SOURCE_DIR}/Resources/orza.js</file>
    <file alias=\"highlight.min.js\">${ORZA_HLJS}</file>
  </gresource>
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
