# se_add_module where module libraries have a compiler of their own (as on
# Windows, SE_MODULE_CXX_COMPILER): a library made with add_library, which
# only the toolchain's compiler builds, stops the configure with advice; the
# same library made with se_add_code_library configures, and so do a
# header-only library and a plain library name.
#   cmake -DSOURCE=<kit sources> -DWORK=<scratch directory> -DCC=<gcc> -DCXX=<g++>
#         -P ModuleLinksCodeLibrary.cmake
cmake_minimum_required(VERSION 3.25)

# A module project that links `shared_code`, made by `how`, into its module.
function(configure how result_var output_var)
  set(project "${WORK}/${how}")
  file(REMOVE_RECURSE "${project}")
  file(MAKE_DIRECTORY "${project}")
  file(WRITE "${project}/shared_code.cpp" "int SharedCode() { return 1; }\n")
  file(WRITE "${project}/module.cpp" "int SharedCode();\nint Use() { return SharedCode(); }\n")
  if(how STREQUAL "add_library")
    set(linked "add_library(shared_code STATIC shared_code.cpp)")
  else()
    set(linked "se_add_code_library(shared_code SOURCES shared_code.cpp)")
  endif()
  file(WRITE "${project}/CMakeLists.txt"
    "cmake_minimum_required(VERSION 3.25)\n"
    "project(links LANGUAGES C CXX)\n"
    "include(${SOURCE}/cmake/SeKit.cmake)\n"
    "${linked}\n"
    "add_library(headers INTERFACE)\n"
    "se_add_module(Linking SOURCES module.cpp LINK shared_code headers m)\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${project}" -B "${project}/build"
      -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DSE_MODULE_CXX_COMPILER=${CXX}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

configure(add_library result output)
if(result EQUAL 0)
  message(FATAL_ERROR "a library without a module build was linked into the module:\n${output}")
endif()
string(REGEX REPLACE "[ \n]+" " " said "${output}")
if(NOT said MATCHES "shared_code is linked into a module library but has no build by the module libraries' compiler .* se_add_code_library\\(shared_code SOURCES")
  message(FATAL_ERROR "the configure failed without naming the library and the advice:\n${output}")
endif()

configure(se_add_code_library result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a code library with its module build did not configure:\n${output}")
endif()
message("a plain library stops the configure; a code library configures")
