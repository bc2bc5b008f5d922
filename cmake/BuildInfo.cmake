# The version values are written at build time, not configure time, so the commit hash is the
# one of the checkout actually being built.
set(ORZA_BUILDINFO_SOURCE ${CMAKE_BINARY_DIR}/generated/BuildInfo.cpp)
add_custom_target(orza-buildinfo
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DOUTPUT=${ORZA_BUILDINFO_SOURCE}
          -DMARKETING=${PROJECT_VERSION}
          -DBUILD_NUMBER=${ORZA_BUILD_NUMBER}
          -P ${CMAKE_SOURCE_DIR}/cmake/WriteBuildInfo.cmake
  BYPRODUCTS ${ORZA_BUILDINFO_SOURCE}
  COMMENT "Writing version information")
