# Each layer of the program is a static library that can include only its own headers and those
# of the layers it names as USES: its include path holds a folder of links to exactly those
# headers, and no library has the source tree itself on its include path. So an include that
# points up or sideways does not build. A pure core library names no toolkit in DEPS, so a
# toolkit header does not build in it either.
#
#   orza_layer(<target> FOLDER <folder> SOURCES <file.cpp>… [HEADERS <header-only.h>…]
#              [USES <layer targets>…] [DEPS <imported targets>…]
#              [PRECOMPILE [<system header>…]])
#
# Every header named Foo.h beside a source Foo.cpp belongs to the layer, as do the HEADERS.
# PRECOMPILE precompiles the C++ and GLib headers most sources include, and the given system
# headers of the layer's DEPS, once for the layer's C++ sources: most of a source's compile
# time is spent parsing them. Only system headers: the layer's own and those it USES are
# parsed in each source, so they stay bound by the include path above.
set(ORZA_LAYER_PRECOMPILED <algorithm> <cstdint> <functional> <memory> <optional> <string>
                           <string_view> <utility> <vector> <glib.h> <gio/gio.h>)
function(orza_layer target)
  cmake_parse_arguments(LAYER "" "FOLDER" "SOURCES;HEADERS;USES;DEPS;GENERATED;PRECOMPILE"
                        ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${LAYER_FOLDER})

  set(sources)
  set(headers ${LAYER_HEADERS})
  foreach(source ${LAYER_SOURCES})
    list(APPEND sources ${CMAKE_SOURCE_DIR}/${LAYER_FOLDER}/${source})
    get_filename_component(stem ${source} NAME_WE)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${LAYER_FOLDER}/${stem}.h)
      list(APPEND headers ${stem}.h)
    endif()
  endforeach()
  foreach(header ${headers})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${LAYER_FOLDER}/${header})
      message(FATAL_ERROR "${target}: ${LAYER_FOLDER}/${header} does not exist")
    endif()
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${LAYER_FOLDER}/${header}
         ${root}/${LAYER_FOLDER}/${header} SYMBOLIC)
  endforeach()

  add_library(${target} STATIC ${sources} ${LAYER_GENERATED})
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${LAYER_USES} ${LAYER_DEPS})
  if("PRECOMPILE" IN_LIST ARGN)
    set(precompiled)
    foreach(header ${ORZA_LAYER_PRECOMPILED} ${LAYER_PRECOMPILE})
      # The generated resource bundle is C, which has none of the C++ headers.
      string(REPLACE ">" "$<ANGLE-R>" header "${header}")
      list(APPEND precompiled "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
    target_precompile_headers(${target} PRIVATE ${precompiled})
  endif()
  set_property(GLOBAL APPEND PROPERTY ORZA_LAYERS ${target})
endfunction()

# Tests, benchmarks and tools include their own helpers as "tests/support/…" or "bench/…"; this
# root offers those folders alone, so they too reach the program only through the layers they
# link.
set(ORZA_TESTS_INCLUDE ${CMAKE_BINARY_DIR}/layers/tests)
file(REMOVE_RECURSE ${ORZA_TESTS_INCLUDE})
file(MAKE_DIRECTORY ${ORZA_TESTS_INCLUDE})
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/tests ${ORZA_TESTS_INCLUDE}/tests SYMBOLIC)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/bench ${ORZA_TESTS_INCLUDE}/bench SYMBOLIC)
