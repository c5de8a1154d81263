# A configure into a build directory whose cache a failed configure left:
# the first run names compilers that are not installed yet (as a toolchain
# file does before its cross compiler is), the second the same names, now
# installed. The second must fail and say to delete the directory, or
# configure afresh with optimisation; after the deletion a configure gives
# an optimised build. Both optimised build types are tried.
#   cmake -DSOURCE=<project> -DWORK=<scratch directory> -DCC=<gcc> -DCXX=<g++> -P StaleCache.cmake
cmake_minimum_required(VERSION 3.25)

set(bin "${WORK}/bin")
set(build "${WORK}/build")
set(toolchain "${WORK}/toolchain.cmake")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${bin}")
file(WRITE "${toolchain}"
  "set(CMAKE_C_COMPILER stale-cache-test-cc)\n"
  "set(CMAKE_CXX_COMPILER stale-cache-test-c++)\n")

function(configure build_type result_var output_var)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "PATH=${bin}:$ENV{PATH}"
      ${CMAKE_COMMAND} -S "${SOURCE}" -B "${build}"
        -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=${build_type}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

function(expect_optimised build_type when)
  string(TOUPPER "${build_type}" config)
  foreach(language IN ITEMS C CXX)
    file(STRINGS "${build}/CMakeCache.txt" flags REGEX "^CMAKE_${language}_FLAGS_${config}:")
    if(NOT flags MATCHES "=(.* )?-O[1-3s]?( |$)")
      message(FATAL_ERROR "${build_type}, ${when}: configured without optimisation: ${flags}")
    endif()
  endforeach()
endfunction()

foreach(build_type IN ITEMS RelWithDebInfo Release)
  file(REMOVE_RECURSE "${build}")
  file(REMOVE "${bin}/stale-cache-test-cc" "${bin}/stale-cache-test-c++")

  configure(${build_type} result output)
  if(result EQUAL 0)
    message(FATAL_ERROR "${build_type}: configured with compilers that are not installed:\n${output}")
  endif()

  file(CREATE_LINK "${CC}" "${bin}/stale-cache-test-cc" SYMBOLIC)
  file(CREATE_LINK "${CXX}" "${bin}/stale-cache-test-c++" SYMBOLIC)
  configure(${build_type} result output)
  if(result EQUAL 0)
    expect_optimised(${build_type} "over the failed configure's cache")
    message(STATUS "${build_type}: configured afresh over the failed configure's cache")
  else()
    # CMake wraps the message; the directory may be named from the project.
    string(REGEX REPLACE "[ \t\r\n]+" " " message "${output}")
    file(RELATIVE_PATH relative_build "${SOURCE}" "${build}")
    string(FIND "${message}" "Delete ${build}/ " advice)
    string(FIND "${message}" "Delete ${relative_build}/ " relative_advice)
    if(advice EQUAL -1 AND relative_advice EQUAL -1)
      message(FATAL_ERROR "${build_type}: the configure over the failed one's cache failed "
        "without saying to delete ${build}/:\n${output}")
    endif()
    message(STATUS "${build_type}: refused the failed configure's cache, saying to delete it")
  endif()

  file(REMOVE_RECURSE "${build}")
  configure(${build_type} result output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${build_type}: the configure after the deletion failed:\n${output}")
  endif()
  expect_optimised(${build_type} "after the deletion")
endforeach()
file(REMOVE_RECURSE "${WORK}")
