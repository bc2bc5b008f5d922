# Writes BuildInfo.cpp with the marketing version, the build number and the short commit
# hash; the file is rewritten only when a value changed, so an unchanged tree relinks nothing.
find_package(Git QUIET)
set(commit "")
set(count "")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE r1 ERROR_QUIET)
  if(NOT r1 EQUAL 0)
    set(commit "")
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-list --count HEAD
                  OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE r2 ERROR_QUIET)
  if(NOT r2 EQUAL 0)
    set(count "")
  endif()
endif()
if(NOT "${BUILD_NUMBER}" STREQUAL "")
  set(count "${BUILD_NUMBER}")
endif()

macro(entry var key value)
  if("${value}" STREQUAL "")
    set(${var} "")
  else()
    set(${var} "    {\"${key}\", std::string(\"${value}\")},\n")
  endif()
endmacro()
entry(e1 Version "${MARKETING}")
entry(e2 BuildNumber "${count}")
entry(e3 CommitHash "${commit}")

set(content "// Generated at build time; do not edit.
#include \"Support/AppVersion.h\"

namespace orza {
const BuildInfo& AppVersion::buildInfo()
{
  static const BuildInfo info{
${e1}${e2}${e3}  };
  return info;
}
}
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT "${old}" STREQUAL "${content}")
  file(WRITE ${OUTPUT} "${content}")
endif()
