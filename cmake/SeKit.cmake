# The kit for a module project of its own, outside the kit's tree:
#
#   cmake_minimum_required(VERSION 3.25)
#   project(my_module VERSION 1.0 LANGUAGES C CXX)
#   find_package(SeKit CONFIG REQUIRED)     # cmake/SeKitConfig.cmake
#   se_add_module(MyModule SOURCES MyModule.cpp)
#   se_add_modhost_check(MyModule)
#
# Builds the kit's library (se_sdk) in the project's build tree with the
# kit's language settings and warnings (se_warnings, which the project's
# own targets may link too), defines se_add_module and
# se_add_modhost_check, and enables CTest; on native Linux x86-64 also the
# LV2 adapter and the bundle tool that writes each module's LV2 bundle
# (from a checkout, with the host library, `host`, that it links).
# Configure with one of the kit's toolchain files (cmake/toolchain-*.cmake)
# for the target; the module libraries and the project's programs land at
# the top of the build tree. The kit's download holds modhost prebuilt for
# each target and the bundle tool for native Linux (bin/<target>/):
# se_add_modhost_check runs the modhost of the project's target by
# default, and se_add_module that bundle tool.
#
# With the wasm toolchain (cmake/toolchain-wasm32.cmake) each module becomes
# its wasm with the web adapter (se_sdk/web/), and at the end of the
# project's top directory, once every module is added, the site is made:
# build/<dir>/site/ with the kit's page and the project's modules, ready to
# serve (se_web_site). modhost checks are native, and the wasm build has
# none.
get_filename_component(SE_KIT_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(SE_WASM)
  set(SE_KIT_TARGET wasm)
elseif(WIN32)
  set(SE_KIT_TARGET win32)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(SE_KIT_TARGET linux32)
else()
  set(SE_KIT_TARGET native)
endif()
set(SE_KIT_TOOLS ${SE_KIT_ROOT}/bin/${SE_KIT_TARGET})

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
enable_testing()
add_subdirectory(${SE_KIT_ROOT}/se_sdk ${CMAKE_BINARY_DIR}/se_sdk)
if(SE_WASM)
  add_subdirectory(${SE_KIT_ROOT}/se_sdk/web ${CMAKE_BINARY_DIR}/se_web)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL se_web_site)
  return()
endif()
# The LV2 adapter, and the generator of the bundles' Turtle: on native
# Linux x86-64 with the LV2 headers, se_add_module also makes <name>.lv2/.
# The kit's download holds the generator prebuilt; a checkout builds it
# with the host side that it loads the built module library with.
add_subdirectory(${SE_KIT_ROOT}/se_sdk/lv2 ${CMAKE_BINARY_DIR}/se_lv2)
if(SE_LV2 AND EXISTS ${SE_KIT_TOOLS}/se_lv2_bundle)
  add_executable(se_lv2_bundle IMPORTED)
  set_target_properties(se_lv2_bundle PROPERTIES IMPORTED_LOCATION ${SE_KIT_TOOLS}/se_lv2_bundle)
elseif(SE_LV2)
  add_subdirectory(${SE_KIT_ROOT}/host ${CMAKE_BINARY_DIR}/se_host)
  add_subdirectory(${SE_KIT_ROOT}/tools/lv2_bundle ${CMAKE_BINARY_DIR}/se_tools/lv2_bundle)
endif()
