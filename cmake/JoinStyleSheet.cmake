# Joins the page's style sheet from its parts, in the order given. Run at build time by
# cmake/Resources.cmake:
#   cmake -DFOLDER=<parts> -DPARTS=<names, comma-separated> -DOUTPUT=<sheet> -P <this>
# A part named but missing, or a part in the folder left out of the order, fails the build: the
# page would otherwise be styled without it.
string(REPLACE "," ";" parts "${PARTS}")
file(GLOB unlisted RELATIVE ${FOLDER} ${FOLDER}/*.css)
set(text "")
foreach(part IN LISTS parts)
  set(path ${FOLDER}/${part}.css)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "The style sheet part ${path} is missing.")
  endif()
  file(READ ${path} body)
  if(NOT text STREQUAL "")
    string(APPEND text "\n")
  endif()
  string(APPEND text "${body}")
  list(REMOVE_ITEM unlisted ${part}.css)
endforeach()
if(unlisted)
  message(FATAL_ERROR "Style sheet parts in ${FOLDER} missing from the order in "
                      "cmake/Resources.cmake: ${unlisted}")
endif()
file(WRITE ${OUTPUT} "${text}")
