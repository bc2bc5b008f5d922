# Joins the page script's modules into the one script the page runs, in the order given: one
# closure in strict mode, so the modules see one another and nothing else sees them. Run at
# build time by cmake/Resources.cmake:
#   cmake -DFOLDER=<modules> -DMODULES=<names, comma-separated> -DOUTPUT=<script> -P <this>
# A module named but missing, or a module in the folder left out of the order, fails the build:
# the page would otherwise run without it.
string(REPLACE "," ";" modules "${MODULES}")
file(GLOB unlisted RELATIVE ${FOLDER} ${FOLDER}/*.js)
string(CONCAT text
       "// Orza page script, joined at build time from the modules in Resources/page/.\n"
       "\"use strict\";\n\n(() => {\n")
foreach(module IN LISTS modules)
  set(path ${FOLDER}/${module}.js)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "The page script module ${path} is missing.")
  endif()
  file(READ ${path} body)
  string(APPEND text "\n// ---- ${module}.js ----\n\n" "${body}")
  list(REMOVE_ITEM unlisted ${module}.js)
endforeach()
if(unlisted)
  message(FATAL_ERROR "Page script modules in ${FOLDER} missing from the order in "
                      "cmake/Resources.cmake: ${unlisted}")
endif()
string(APPEND text "})();\n")
file(WRITE ${OUTPUT} "${text}")
