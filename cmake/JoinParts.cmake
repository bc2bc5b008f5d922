# Joins the parts of a page resource into the one file the program carries, in the order given.
# Run at build time by cmake/Resources.cmake:
#   cmake -DFOLDER=<parts> -DEXTENSION=<js|css> -DPARTS=<names, comma-separated> -DOUTPUT=<file>
#         [-DSCRIPT=ON] -P <this>
# A part may also be a file the build made, named by its full path.
# A script becomes one closure in strict mode, so its modules see one another and nothing else
# sees them; a style sheet is the parts one after the other. A part named but missing, or a part
# in the folder left out of the order, fails the build: the page would otherwise run without it.
string(REPLACE "," ";" parts "${PARTS}")
file(GLOB unlisted RELATIVE ${FOLDER} ${FOLDER}/*.${EXTENSION})
if(SCRIPT)
  string(CONCAT text
         "// Orza page script, joined at build time from the modules in Resources/page/.\n"
         "\"use strict\";\n\n(() => {\n")
else()
  set(text "")
endif()
foreach(part IN LISTS parts)
  # A part given by its full path is made by the build, not kept in the folder.
  if(IS_ABSOLUTE ${part})
    set(path ${part})
    get_filename_component(label ${part} NAME)
  else()
    set(path ${FOLDER}/${part}.${EXTENSION})
    set(label ${part}.${EXTENSION})
  endif()
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "The page resource part ${path} is missing.")
  endif()
  file(READ ${path} body)
  if(SCRIPT)
    string(APPEND text "\n// ---- ${label} ----\n\n" "${body}")
  else()
    if(NOT text STREQUAL "")
      string(APPEND text "\n")
    endif()
    string(APPEND text "${body}")
  endif()
  list(REMOVE_ITEM unlisted ${part}.${EXTENSION})
endforeach()
if(unlisted)
  message(FATAL_ERROR "Parts in ${FOLDER} missing from the order in cmake/Resources.cmake: "
                      "${unlisted}")
endif()
if(SCRIPT)
  string(APPEND text "})();\n")
endif()
file(WRITE ${OUTPUT} "${text}")
