# Writes the files PARTS (a list) one after the other, each ending in a line break, to OUTPUT.
# Run at build time by cmake/Resources.cmake:
#   cmake "-DPARTS=<a;b>" -DOUTPUT=<file> -P <this>
set(text "")
foreach(part IN LISTS PARTS)
  file(READ ${part} body)
  string(APPEND text "${body}\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
