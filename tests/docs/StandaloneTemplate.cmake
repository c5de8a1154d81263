# The path of a module author outside the kit's tree, as docs/kit.md gives
# it: the template copied into a directory of its own and renamed is a
# project of its own, which finds the kit's checkout as a CMake package
# (CMAKE_PREFIX_PATH), configured with one of the kit's toolchain files and
# SE_MODHOST, built, and its own test, `modhost check` on its
# library through se_add_modhost_check (under the toolchain's emulator),
# passes under ctest. With the wasm toolchain it builds the project's web
# site instead.
#   cmake -DSOURCE=<kit sources> -DWORK=<empty directory> -DTOOLCHAIN=<file>
#         -DGENERATOR=<generator> -DEMULATOR=<a|b> -DMODHOST=<modhost> [-DNODE_MODULES=<dir>]
#         -P StandaloneTemplate.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" emulator "${EMULATOR}")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${SOURCE}/examples/modules/template/ DESTINATION ${WORK}/my-module)
# Renamed, as the guide does it with mv and sed.
file(RENAME ${WORK}/my-module/Gain.cpp ${WORK}/my-module/Echo.cpp)
foreach(file Echo.cpp CMakeLists.txt)
  file(READ ${WORK}/my-module/${file} text)
  string(REPLACE "Gain" "Echo" text "${text}")
  file(WRITE ${WORK}/my-module/${file} "${text}")
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK}/my-module
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REPLACE "\r" "" output "${output}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# The web packages where the kit's build has them (-DNODE_MODULES=<dir>);
# the wasm build runs no modhost.
set(options)
if(MODHOST)
  list(APPEND options -DSE_MODHOST=${MODHOST})
endif()
if(NODE_MODULES)
  list(APPEND options -DSE_WEB_NODE_MODULES=${NODE_MODULES})
endif()
run("configuring" ${CMAKE_COMMAND} -S . -B build -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${SOURCE}
  -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DSE_WERROR=ON ${options})
if(output MATCHES "CMake Warning")
  message(FATAL_ERROR "configuring warned:\n${output}")
endif()
file(STRINGS ${WORK}/my-module/build/CMakeCache.txt build_type REGEX "^CMAKE_BUILD_TYPE:")
if(NOT build_type MATCHES "=RelWithDebInfo$")
  message(FATAL_ERROR "the project is not built optimised by default: ${build_type}")
endif()
run("building" ${CMAKE_COMMAND} --build build)
# For the browser the build makes the site: the kit's page with the
# project's module alone, named as renamed.
if(TOOLCHAIN MATCHES "wasm32")
  set(site ${WORK}/my-module/build/site)
  foreach(file index.html page.js engine/processor.js wam/SeWam.js sdk/src/WamNode.js
      modules/Echo/module.wasm modules/Echo/descriptor.json modules/Echo/index.js)
    if(NOT EXISTS ${site}/${file})
      message(FATAL_ERROR "the site has no ${file}")
    endif()
  endforeach()
  file(READ ${site}/modules/modules.json list)
  string(JSON count LENGTH "${list}")
  string(JSON folder GET "${list}" 0 dir)
  file(READ ${site}/modules/Echo/description.json description)
  string(JSON name GET "${description}" name)
  string(JSON id GET "${description}" id)
  if(NOT count EQUAL 1 OR NOT folder STREQUAL "Echo" OR NOT name STREQUAL "Echo"
     OR NOT id STREQUAL "se-kit template Echo")
    message(FATAL_ERROR "the site's modules are not the project's Echo alone:\n${list}\n${description}")
  endif()
  return()
endif()
# Relative to the module's directory, where modhost runs: a Windows program
# reads an argument that starts with "/" as an option.
file(GLOB library RELATIVE ${WORK}/my-module
  ${WORK}/my-module/build/Echo.dll ${WORK}/my-module/build/Echo.so)
if(NOT library)
  message(FATAL_ERROR "the build made no Echo library at the top of its tree")
endif()
# Natively the module is an LV2 plug-in too.
if(TOOLCHAIN MATCHES "linux64" AND NOT EXISTS ${WORK}/my-module/build/Echo.lv2/Echo.so OR
   TOOLCHAIN MATCHES "linux64" AND NOT EXISTS ${WORK}/my-module/build/Echo.lv2/manifest.ttl)
  message(FATAL_ERROR "the native build made no LV2 bundle build/Echo.lv2/")
endif()
run("the project's tests" ${CMAKE_CTEST_COMMAND} --test-dir build --no-tests=error -V)
message("${output}")
if(NOT output MATCHES "Test +#[0-9]+: Echo\\.modhost_check [.]+ +Passed"
   OR NOT output MATCHES "checks: [1-9][0-9]* passed, 0 failed")
  message(FATAL_ERROR "the project's modhost check did not pass the copied template")
endif()
# The rename changes the module's name and identifier, and nothing the host
# shows of its pins and its about text.
run("modhost info" ${emulator} ${MODHOST} info ${library})
if(NOT output MATCHES "\nName: +Echo\n" OR NOT output MATCHES "\nIdentifier: +se-kit template Echo\n")
  message(FATAL_ERROR "the rename did not rename the module:\n${output}")
endif()
string(REGEX REPLACE "(^|\n)(Module|Name|Identifier):[^\n]*" "" shown "${output}")
if(shown MATCHES "Echo" OR NOT shown MATCHES "\n +2 +Level +parameter")
  message(FATAL_ERROR "the rename changed the pins or the about text:\n${output}")
endif()
