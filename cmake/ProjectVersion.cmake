# project_version: the generated header ProjectVersion.h, ZR_RUKEL_VERSION,
# for the sources that state the project's version. A tree of its own that
# builds the project's sources (fuzz/) reads the version from the top-level
# project() instead, so that it is still defined there alone.
set(se_project_version "${zr_rukel_VERSION}")
if(NOT se_project_version)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt project_call
    REGEX "^project\\(zr_rukel VERSION [0-9.]+ ")
  if(NOT project_call MATCHES "VERSION ([0-9.]+) ")
    message(FATAL_ERROR "no project(zr_rukel VERSION ...) in the top-level CMakeLists.txt")
  endif()
  set(se_project_version ${CMAKE_MATCH_1})
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/ProjectVersion.h.in
  ${CMAKE_BINARY_DIR}/generated/ProjectVersion.h @ONLY)
add_library(project_version INTERFACE)
target_include_directories(project_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
