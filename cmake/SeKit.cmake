# The kit for a module project of its own, outside the kit's tree:
#
#   cmake_minimum_required(VERSION 3.25)
#   project(my_module VERSION 1.0 LANGUAGES C CXX)
#   include(<kit>/cmake/SeKit.cmake)
#   se_add_module(MyModule SOURCES MyModule.cpp)
#
# Builds the kit's library (se_sdk) in the project's build tree with the
# kit's language settings and warnings, and defines se_add_module. Configure
# with one of the kit's toolchain files (cmake/toolchain-*.cmake) for the
# target; the module library lands at the top of the build tree.
get_filename_component(SE_KIT_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# Optimised, with debug information, as the kit's presets build, unless the
# project chooses another build type.
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "The build type" FORCE)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/OptimisedBuild.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/Language.cmake)
if(NOT CMAKE_LIBRARY_OUTPUT_DIRECTORY)
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Warnings.cmake)
# The kit's files are named in check messages relative to the kit.
add_compile_options(-fmacro-prefix-map=${SE_KIT_ROOT}/=)
include(${CMAKE_CURRENT_LIST_DIR}/SeModule.cmake)
add_subdirectory(${SE_KIT_ROOT}/se_sdk ${CMAKE_BINARY_DIR}/se_sdk)
