# se_add_module: one loadable module library of the kit, built the same way
# on every target.
#
#   se_add_module(<target>
#     SOURCES <file>...          the module's own sources
#     [LINK <library>...]        further static libraries linked in
#     [OUTPUT_NAME <name>]       file name without suffix (default: <target>)
#     [ENTRY <symbol>]           the C function exported as `main`
#                                (default: ModuleMain, as SE_MODULE_MAIN defines it)
#     [PRODUCT <text>]           ProductName of the version resource
#     [OUTPUT_DIRECTORY <dir>])  where the library is put (default: the build tree's top)
#
# What it does:
# - links the kit (se_sdk) and the project's warnings;
# - exports `main` alone: on Windows through a generated .def file, which
#   also names the library "<name>.dll" in its export directory, and on
#   Linux through a version script, with every symbol resolved at link time;
# - on Windows, a version resource whose FileDescription is "SE_MODULE", the
#   text by which the host recognises a module library, with the project's
#   version; the runtime is linked statically (the toolchain's -static), so
#   the library imports only Windows system DLLs.
set(SE_MODULE_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/module)

function(se_add_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME;ENTRY;PRODUCT;OUTPUT_DIRECTORY" "SOURCES;LINK")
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

  add_library(${target} SHARED ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LINK} se_sdk se_warnings)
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
    target_sources(${target} PRIVATE ${generated}/exports.def ${generated}/version.rc)
  else()
    target_link_options(${target} PRIVATE
      "LINKER:--version-script=${SE_MODULE_TEMPLATES}/exports.map"
      "LINKER:--no-undefined")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${SE_MODULE_TEMPLATES}/exports.map)
  endif()
endfunction()
