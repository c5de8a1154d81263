# se_add_module: one loadable module library of the kit, built the same way
# on every target.
#
#   se_add_module(<target>
#     SOURCES <file>...          the module's own sources
#     [LINK <library>...]        code libraries (se_add_code_library) linked in
#     [OUTPUT_NAME <name>]       file name without suffix (default: <target>)
#     [ENTRY <symbol>]           the C function exported as `main`
#                                (default: ModuleMain, as SE_MODULE_MAIN defines it)
#     [PRODUCT <text>]           ProductName of the version resource
#     [OUTPUT_DIRECTORY <dir>]   where the library is put (default: the build tree's top)
#     [LV2_PINS <n>]             the pin count of the LV2 plug-in (default: the
#                                descriptions'; a repeating last pin repeats up to it)
#     [LV2_RANGES <pin=min:max[:integer]>...]  the ranges of float pins' LV2 controls
#     [LV2_CLASS <class>]        the plug-in's class among LV2's (lv2core.ttl):
#                                DelayPlugin, AmplifierPlugin, UtilityPlugin ...
#     [LV2_DESCRIPTION <text>]   the plug-in's description for LV2 users (default:
#                                the about text without its tabs and double spaces)
#     [LV2_MAINTAINER <name>]    its maintainer (default: the holder that the about
#                                text's "Copyright (c) <year> <holder>" line names)
#     [LV2_LICENSE <uri>]        its licence, eg: https://spdx.org/licenses/MIT
#     [LV2_COMMENTS <pin=text>...]  a port's or parameter's comment (default: the
#                                about text's note "<pin>[ parameter]: <text>")
#     [LV2_PROPERTIES <pin=property[,property]>...]  port properties of LV2's
#                                port-props for a control: logarithmic, expensive ...
#     [LV2_GROUPS <label=pin,pin...>...]  ports that belong together (pg:Group)
#     [LV2_PRESETS <label|pin=value[|pin=value]...>...]  factory presets of controls
#     [NO_LV2])                  no LV2 bundle (for test fixtures)
#
# What it does:
# - links the kit (se_sdk) and the project's warnings;
# - exports `main` alone: on Windows through a generated .def file, which
#   also names the library "<name>.dll" in its export directory, and on
#   Linux through a version script, with every symbol resolved at link time;
# - on Windows, a version resource whose FileDescription is "SE_MODULE", the
#   text by which the host recognises a module library, with the project's
#   version; the runtime is linked statically (the toolchain's -static), so
#   the library imports only Windows system DLLs, and se_sdk/static_runtime.cpp,
#   compiled into each, frees what that runtime keeps at each load (its
#   emergency pool, and its semaphores through --wrap of CreateSemaphoreW's
#   and CloseHandle's import pointers);
# - where the toolchain names a compiler of its own for module libraries
#   (SE_MODULE_CXX_COMPILER: on Windows, the win32 thread model's, so that no
#   winpthread goes in; cmake/toolchain-mingw32.cmake says why), compiles and
#   links the library with it, and links the builds of the kit and of LINK's
#   code libraries made by that compiler;
# - where the LV2 adapter is built (SE_LV2: native Linux x86-64, see
#   se_sdk/lv2/), the LV2 bundle <name>.lv2/ beside the library: the
#   plug-in's library, the module's sources with the adapter, and its
#   manifest.ttl and <name>.ttl (and presets.ttl with LV2_PRESETS), written
#   from the built module library's own descriptions by se_lv2_bundle
#   (tools/lv2_bundle/), with the LV2_ options and the project's version as
#   lv2:minorVersion and lv2:microVersion (its minor and patch: LV2 counts
#   a version with an even minor as a release, an odd one as development).
#   A repeated pin ("Step 2") takes the comment, properties and group of the
#   pin it repeats ("Step"). No option's text may hold a ";".
#
# se_add_code_library: a static library of kit or module code, linked into
# module libraries and into the unit tests.
#
#   se_add_code_library(<target>
#     SOURCES <file>...          its sources
#     [LINK <library>...]        code libraries it builds on (public)
#     [USES <library>...]        other libraries its sources use, the same
#                                for both builds (private; eg: header-only)
#     [OPTIONS <option>...])     compile options of its own sources
#
# With SE_MODULE_CXX_COMPILER set, a second build, <target>_for_modules, is
# compiled by that compiler for the module libraries; <target> itself is
# compiled by the toolchain's compiler, as the tests are.
set(SE_MODULE_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/module)
get_filename_component(SE_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(SE_MODULE_COMPILER_LAUNCHER sh ${CMAKE_CURRENT_LIST_DIR}/with-compiler.sh ${SE_MODULE_CXX_COMPILER})

# The build of a code library that module libraries link. With a compiler of
# their own, a library compiled in this project that has no build by that
# compiler stops the configure: linking the toolchain compiler's build
# would bring its runtime (winpthread on Windows) into the module library.
# Header-only and imported libraries, and plain library names, are linked
# as they are.
function(se_module_build_of library output_var)
  set(build ${library})
  if(SE_MODULE_CXX_COMPILER AND TARGET ${library})
    get_target_property(type ${library} TYPE)
    get_target_property(imported ${library} IMPORTED)
    if(TARGET ${library}_for_modules)
      set(build ${library}_for_modules)
    elseif(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      message(FATAL_ERROR "${library} is linked into a module library but has no build by the "
        "module libraries' compiler (${SE_MODULE_CXX_COMPILER}): make it with "
        "se_add_code_library(${library} SOURCES ...)")
    endif()
  endif()
  set(${output_var} ${build} PARENT_SCOPE)
endfunction()

# Compiles and links `target` with the module libraries' compiler, if any.
function(se_use_module_compiler target)
  if(SE_MODULE_CXX_COMPILER)
    set_target_properties(${target} PROPERTIES
      CXX_COMPILER_LAUNCHER "${SE_MODULE_COMPILER_LAUNCHER}"
      CXX_LINKER_LAUNCHER "${SE_MODULE_COMPILER_LAUNCHER}")
  endif()
endfunction()

function(se_add_code_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK;USES;OPTIONS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
    message(FATAL_ERROR "se_add_code_library(${target}): needs SOURCES, and takes LINK, USES and OPTIONS")
  endif()
  set(builds ${target})
  if(SE_MODULE_CXX_COMPILER)
    list(APPEND builds ${target}_for_modules)
  endif()
  foreach(build IN LISTS builds)
    add_library(${build} STATIC ${arg_SOURCES})
    target_include_directories(${build} PUBLIC ${SE_SOURCE_ROOT})
    target_compile_options(${build} PRIVATE ${arg_OPTIONS})
    target_link_libraries(${build} PRIVATE ${arg_USES} se_warnings)
  endforeach()
  target_link_libraries(${target} PUBLIC ${arg_LINK})
  if(SE_MODULE_CXX_COMPILER)
    set(links)
    foreach(library IN LISTS arg_LINK)
      se_module_build_of(${library} build)
      list(APPEND links ${build})
    endforeach()
    target_link_libraries(${target}_for_modules PUBLIC ${links})
    se_use_module_compiler(${target}_for_modules)
  endif()
endfunction()

function(se_add_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_LV2"
    "OUTPUT_NAME;ENTRY;PRODUCT;OUTPUT_DIRECTORY;LV2_PINS;LV2_CLASS;LV2_DESCRIPTION;LV2_MAINTAINER;LV2_LICENSE"
    "SOURCES;LINK;LV2_RANGES;LV2_COMMENTS;LV2_PROPERTIES;LV2_GROUPS;LV2_PRESETS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "se_add_module(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "se_add_module(${target}): no SOURCES")
  endif()
  if(NOT arg_OUTPUT_NAME)
    set(arg_OUTPUT_NAME ${target})
  endif()
  if(NOT arg_ENTRY)
    set(arg_ENTRY ModuleMain)
  endif()
  if(NOT arg_PRODUCT)
    set(arg_PRODUCT ${arg_OUTPUT_NAME})
  endif()
  if(SE_WASM)
    se_add_web_module(${target} ${arg_OUTPUT_NAME} "${arg_LV2_PINS}"
      SOURCES ${arg_SOURCES} LINK ${arg_LINK} RANGES ${arg_LV2_RANGES}
      DESCRIPTION "${arg_LV2_DESCRIPTION}" MAINTAINER "${arg_LV2_MAINTAINER}")
    return()
  endif()

  set(links)
  foreach(library IN LISTS arg_LINK ITEMS se_sdk)
    se_module_build_of(${library} build)
    list(APPEND links ${build})
  endforeach()
  add_library(${target} SHARED ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${links} se_warnings)
  se_use_module_compiler(${target})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${arg_OUTPUT_NAME})
  if(arg_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY}
      RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  endif()

  set(generated ${CMAKE_CURRENT_BINARY_DIR}/se_module_${target})
  if(WIN32)
    enable_language(RC)
    # Values for the templates.
    set(SE_MODULE_FILE_NAME ${arg_OUTPUT_NAME}.dll)
    set(SE_MODULE_INTERNAL_NAME ${arg_OUTPUT_NAME})
    set(SE_MODULE_ENTRY ${arg_ENTRY})
    set(SE_MODULE_PRODUCT ${arg_PRODUCT})
    set(SE_MODULE_VERSION ${PROJECT_VERSION})
    set(words ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK} 0 0 0 0)
    list(SUBLIST words 0 4 words)
    list(JOIN words ", " SE_MODULE_VERSION_WORDS)
    configure_file(${SE_MODULE_TEMPLATES}/exports.def.in ${generated}/exports.def @ONLY)
    configure_file(${SE_MODULE_TEMPLATES}/version.rc.in ${generated}/version.rc @ONLY)
    target_sources(${target} PRIVATE ${generated}/exports.def ${generated}/version.rc
      ${SE_SOURCE_ROOT}/se_sdk/static_runtime.cpp)
    # Every call through these import pointers, the runtime's included, goes
    # to static_runtime.cpp, which closes the runtime's semaphores at unload.
    # ld takes the names without the leading underscore of i386 PE symbols.
    target_link_options(${target} PRIVATE
      "LINKER:--wrap=_imp__CreateSemaphoreW@16"
      "LINKER:--wrap=_imp__CloseHandle@4")
  else()
    target_link_options(${target} PRIVATE
      "LINKER:--version-script=${SE_MODULE_TEMPLATES}/exports.map"
      "LINKER:--no-undefined")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${SE_MODULE_TEMPLATES}/exports.map)
  endif()
  if(SE_LV2 AND NOT arg_NO_LV2)
    # The bundle tool's options, each with its value.
    set(turtle)
    if(PROJECT_VERSION)
      list(APPEND turtle --version ${PROJECT_VERSION})
    endif()
    foreach(option CLASS DESCRIPTION MAINTAINER LICENSE)
      if(DEFINED arg_LV2_${option})
        string(TOLOWER ${option} name)
        list(APPEND turtle --${name} ${arg_LV2_${option}})
      endif()
    endforeach()
    foreach(option RANGES:range COMMENTS:comment PROPERTIES:properties GROUPS:group PRESETS:preset)
      string(REPLACE ":" ";" pair ${option})
      list(GET pair 0 list)
      list(GET pair 1 name)
      foreach(value IN LISTS arg_LV2_${list})
        list(APPEND turtle --${name} ${value})
      endforeach()
    endforeach()
    se_add_lv2_bundle(${target} ${arg_OUTPUT_NAME} "${arg_OUTPUT_DIRECTORY}" "${arg_LV2_PINS}"
      SOURCES ${arg_SOURCES} LINK ${links} RANGES ${arg_LV2_RANGES} TURTLE ${turtle})
  endif()
endfunction()

# The LV2 bundle of the module library `module`: <directory>/<name>.lv2/.
function(se_add_lv2_bundle module name directory pins)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "" "SOURCES;LINK;RANGES;TURTLE")
  if(NOT directory)
    set(directory ${CMAKE_BINARY_DIR})
  endif()
  if(NOT pins)
    set(pins 0)
  endif()
  set(bundle ${directory}/${name}.lv2)
  set(plugin ${module}_lv2)
  add_library(${plugin} SHARED ${arg_SOURCES} ${SE_LV2_ADAPTER_SOURCES})
  target_link_libraries(${plugin} PRIVATE ${arg_LINK} se_lv2_layout se_warnings)
  # The ranges reach the plug-in as C strings, each followed by a comma,
  # and the bundle's generator as --range options: both make the layout
  # with them.
  set(range_strings)
  foreach(range IN LISTS arg_RANGES)
    string(APPEND range_strings "\"${range}\",")
  endforeach()
  target_compile_definitions(${plugin} PRIVATE SE_LV2_PIN_COUNT=${pins} "SE_LV2_RANGES=${range_strings}")
  set_target_properties(${plugin} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${bundle})
  target_link_options(${plugin} PRIVATE
    "LINKER:--version-script=${SE_LV2_DIR}/exports.map"
    "LINKER:--no-undefined")
  set_property(TARGET ${plugin} APPEND PROPERTY LINK_DEPENDS ${SE_LV2_DIR}/exports.map)

  set(files ${bundle}/manifest.ttl ${bundle}/${name}.ttl)
  if("--preset" IN_LIST arg_TURTLE)
    list(APPEND files ${bundle}/presets.ttl)
  endif()
  add_custom_command(
    OUTPUT ${files}
    COMMAND se_lv2_bundle $<TARGET_FILE:${module}> ${bundle} ${name}.so --pins ${pins} ${arg_TURTLE}
    # The options are in the module's CMakeLists.txt.
    DEPENDS ${module} se_lv2_bundle ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "LV2 bundle ${name}.lv2 from ${name}'s descriptions"
    VERBATIM)
  add_custom_target(${module}_lv2_bundle ALL DEPENDS ${files} ${plugin})
endfunction()

# se_add_modhost_check: `modhost check` on a module library, as a CTest test
# of a module project of its own (cmake/SeKit.cmake).
#
#   se_add_modhost_check(<target> [NAME <test>] [ARGUMENTS <argument>...])
#
# The test, named <target>.modhost_check unless NAME says otherwise, runs
# the modhost named by the cache variable SE_MODHOST on the library: by
# default the one prebuilt for the project's target in the kit's download
# (bin/<target>/), else given by hand, a modhost built by the kit for the
# same target (modhost.exe for Windows). It runs with ARGUMENTS after the
# library (eg: --pin-count 9), from the library's directory, and passes
# when every check passes or skips. A Windows modhost runs under the
# toolchain's emulator: the kit's wine runner, with a prefix private to the
# project's build tree (<build>/wine). In the kit's own tree it adds
# nothing: tests/check checks the kit's modules; nor in the wasm build.
function(se_add_modhost_check target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME" "ARGUMENTS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "se_add_modhost_check(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT DEFINED SE_KIT_ROOT OR SE_WASM)
    return()
  endif()
  set(prebuilt ${SE_KIT_TOOLS}/modhost${CMAKE_EXECUTABLE_SUFFIX})
  if(NOT EXISTS ${prebuilt})
    set(prebuilt "")
  endif()
  set(SE_MODHOST "${prebuilt}" CACHE FILEPATH "The modhost that se_add_modhost_check's tests run")
  if(NOT SE_MODHOST)
    message(FATAL_ERROR "se_add_modhost_check(${target}): the kit at ${SE_KIT_ROOT} has no modhost "
      "prebuilt for ${SE_KIT_TARGET}; give the modhost built by the kit for this target: "
      "-DSE_MODHOST=<kit build>/modhost (modhost.exe for Windows)")
  endif()
  if(NOT arg_NAME)
    set(arg_NAME ${target}.modhost_check)
  endif()
  # The library by its bare name: a Windows program reads an argument that
  # starts with "/" as an option.
  add_test(NAME ${arg_NAME}
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${SE_MODHOST} check $<TARGET_FILE_NAME:${target}>
      ${arg_ARGUMENTS}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>)
endfunction()

# se_add_web_executable(<target> <name> <pins> SOURCES ... [LINK ...] [RANGES ...]):
# the wasm alone, <name>.wasm, of a module's sources with the kit and the
# web adapter; for se_add_web_module, and for tests that build a module
# with a source of their own.
function(se_add_web_executable target name pins)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "SOURCES;LINK;RANGES")
  add_executable(${target} ${arg_SOURCES} ${SE_WEB_ADAPTER_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LINK} se_sdk se_warnings)
  set(range_strings)
  foreach(range IN LISTS arg_RANGES)
    string(APPEND range_strings "\"${range}\",")
  endforeach()
  target_compile_definitions(${target} PRIVATE SE_WEB_PIN_COUNT=${pins} "SE_WEB_RANGES=${range_strings}"
    "SE_WEB_VERSION=\"${PROJECT_VERSION}\"")
  # A standalone module: room for the kit's buffers on the stack, the heap
  # grows as the module asks.
  target_link_options(${target} PRIVATE "LINKER:-z,stack-size=1048576")
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} SUFFIX .wasm)
endfunction()

# The web build of the module `target` (with the wasm toolchain,
# cmake/toolchain-wasm32.cmake): <name>.wasm at the top of the build tree,
# made of the module's sources, the kit and the web adapter (se_sdk/web/),
# with the host's pin count `pins` (LV2_PINS) and the ranges of LV2_RANGES;
# then copied to site/modules/<name>/module.wasm beside its description.json
# (se_web_describe's JSON), descriptor.json (its Web Audio Module
# descriptor) and index.js (the Web Audio Module's entry), which
# se_sdk/web/bundle/describe.mjs writes from the built wasm. The module's
# folder joins site/modules/modules.json (se_web_site, se_sdk/web/).
function(se_add_web_module target name pins)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "DESCRIPTION;MAINTAINER" "SOURCES;LINK;RANGES")
  if(NOT pins)
    set(pins 0)
  endif()
  se_add_web_executable(${target} ${name} ${pins} SOURCES ${arg_SOURCES} LINK ${arg_LINK} RANGES ${arg_RANGES})

  set(folder ${SE_WEB_SITE}/modules/${name})
  set(files ${folder}/module.wasm ${folder}/description.json ${folder}/descriptor.json ${folder}/index.js)
  set(options --version "${PROJECT_VERSION}")
  if(arg_DESCRIPTION)
    list(APPEND options --description "${arg_DESCRIPTION}")
  endif()
  if(arg_MAINTAINER)
    list(APPEND options --maintainer "${arg_MAINTAINER}")
  endif()
  add_custom_command(
    OUTPUT ${files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${folder}/module.wasm
    COMMAND ${SE_NODE} ${SE_SOURCE_ROOT}/se_sdk/web/bundle/describe.mjs ${folder}/module.wasm ${folder} ${options}
    COMMAND ${CMAKE_COMMAND} -E copy ${SE_SOURCE_ROOT}/se_sdk/web/wam/entry.js ${folder}/index.js
    DEPENDS ${target} ${SE_SOURCE_ROOT}/se_sdk/web/bundle/describe.mjs ${SE_SOURCE_ROOT}/se_sdk/web/wam/entry.js
      ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Web module ${name}: module.wasm and its descriptions"
    VERBATIM)
  add_custom_target(${target}_web ALL DEPENDS ${files})
  set_property(GLOBAL APPEND PROPERTY SE_WEB_MODULES ${name})
  set_property(GLOBAL APPEND PROPERTY SE_WEB_MODULE_FILES ${folder}/description.json)
  set_property(GLOBAL APPEND PROPERTY SE_WEB_MODULE_TARGETS ${target}_web)
endfunction()
