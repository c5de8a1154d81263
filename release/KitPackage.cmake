# The kit's download, se-kit-<version>.zip, made by the target kit_package
# in the native release build: unpacked, it is an install prefix from which
# a module project finds the kit with find_package(SeKit CONFIG). It holds
#   bin/native/modhost, bin/linux32/modhost, bin/win32/modhost.exe
#                          modhost prebuilt for each target, which
#                          se_add_modhost_check runs
#   bin/native/se_lv2_bundle   the generator of the LV2 bundles' Turtle,
#                          which se_add_module runs natively
#   cmake/                 SeKitConfig.cmake, SeKitConfigVersion.cmake and
#                          what they include, the toolchains (the wasm one
#                          too), the wine runner
#   se_sdk/                the kit's headers and sources, the LV2 adapter's
#                          and the web adapter's too, with the web page, its
#                          engine, the WAM wrapper and the node scripts of
#                          the web build (se_sdk/web/bundle/)
#   se_sdk/web/sdk/        the WAM SDK's files that the site serves, as
#                          se_sdk/web/package-lock.json installs them: the
#                          author's web build needs no npm
#   examples/modules/template/   the module to copy
#   kit.html               the guide, docs/kit.md
#   modhost.html           modhost's manual, docs/modhost.md
#   LICENSE, CHANGELOG.md, contents.sha256
# The other targets' modhost come from their release builds, which
# scripts/release.sh makes first: release-linux32 and release-win32.
include(CMakePackageConfigHelpers)

set(kit_name se-kit-${PROJECT_VERSION})
set(kit_staging ${CMAKE_BINARY_DIR}/${kit_name})
set(kit_zip ${CMAKE_BINARY_DIR}/${kit_name}.zip)

set(SE_KIT_MODHOST_LINUX32 ${PROJECT_SOURCE_DIR}/build/release-linux32/modhost
  CACHE FILEPATH "The kit's modhost for Linux i386, from the release-linux32 build")
set(SE_KIT_MODHOST_WIN32 ${PROJECT_SOURCE_DIR}/build/release-win32/modhost.exe
  CACHE FILEPATH "The kit's modhost for Windows, from the release-win32 build")
foreach(program IN ITEMS ${SE_KIT_MODHOST_LINUX32} ${SE_KIT_MODHOST_WIN32})
  if(NOT EXISTS ${program})
    message(FATAL_ERROR "The kit's zip needs ${program}: build the release-linux32 and "
      "release-win32 presets first (scripts/release.sh does)")
  endif()
endforeach()

# The kit's own files, as they lie in the tree.
set(kit_cmake_files
  cmake/SeKitConfig.cmake
  cmake/SeKit.cmake
  cmake/SeModule.cmake
  cmake/Language.cmake
  cmake/OptimisedBuild.cmake
  cmake/Warnings.cmake
  cmake/module/exports.def.in
  cmake/module/exports.map
  cmake/module/version.rc.in
  cmake/toolchain-linux64.cmake
  cmake/toolchain-linux32.cmake
  cmake/toolchain-mingw32.cmake
  cmake/toolchain-wasm32.cmake
  cmake/wine-run.sh
  cmake/with-compiler.sh)
file(GLOB_RECURSE kit_sdk_files RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/se_sdk/*)
# Not the web packages as npm installs them, nor a copy of the SDK lying in
# the tree: the SDK's files come from the installed package below.
list(FILTER kit_sdk_files EXCLUDE REGEX "^se_sdk/web/(node_modules|sdk)/")
file(GLOB_RECURSE kit_template_files RELATIVE ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/examples/modules/template/*)
set(kit_source_files ${kit_cmake_files} ${kit_sdk_files} ${kit_template_files} LICENSE CHANGELOG.md)

set(kit_copies)
set(kit_inputs)
foreach(file IN LISTS kit_source_files)
  get_filename_component(directory ${kit_staging}/${file} DIRECTORY)
  file(MAKE_DIRECTORY ${directory})
  list(APPEND kit_copies COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${file} ${kit_staging}/${file})
  list(APPEND kit_inputs ${PROJECT_SOURCE_DIR}/${file})
endforeach()
# The WAM SDK's files that the web site serves (se_sdk/web/sdk.cmake).
include(${PROJECT_SOURCE_DIR}/se_sdk/web/sdk.cmake)
se_web_sdk_files(web_sdk web_sdk_files)
set(kit_web_sdk_files)
foreach(file IN LISTS web_sdk_files)
  get_filename_component(directory ${kit_staging}/se_sdk/web/sdk/${file} DIRECTORY)
  file(MAKE_DIRECTORY ${directory})
  list(APPEND kit_copies COMMAND ${CMAKE_COMMAND} -E copy ${web_sdk}/${file} ${kit_staging}/se_sdk/web/sdk/${file})
  list(APPEND kit_inputs ${web_sdk}/${file})
  list(APPEND kit_web_sdk_files se_sdk/web/sdk/${file})
endforeach()
file(MAKE_DIRECTORY ${kit_staging}/bin/native ${kit_staging}/bin/linux32 ${kit_staging}/bin/win32)

# The package's version, the project's; any target's project may take it,
# whatever its pointer size.
write_basic_package_version_file(${kit_staging}/cmake/SeKitConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)

# The two documents link each other; a link to a document the zip does not
# carry keeps its words alone (kit-links.lua).
foreach(document kit modhost)
  se_release_html(${kit_staging}/${document}.html ${PROJECT_SOURCE_DIR}/docs/${document}.md
    FILTER ${CMAKE_CURRENT_SOURCE_DIR}/kit-links.lua)
endforeach()

set(kit_programs bin/native/modhost bin/native/se_lv2_bundle bin/linux32/modhost bin/win32/modhost.exe)
set(kit_executables)
foreach(program IN LISTS kit_programs ITEMS cmake/wine-run.sh cmake/with-compiler.sh)
  list(APPEND kit_executables --executable ${program})
endforeach()
add_custom_command(
  OUTPUT ${kit_zip}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:modhost> ${kit_staging}/bin/native/modhost
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:se_lv2_bundle> ${kit_staging}/bin/native/se_lv2_bundle
  COMMAND ${CMAKE_COMMAND} -E copy ${SE_KIT_MODHOST_LINUX32} ${kit_staging}/bin/linux32/modhost
  COMMAND ${CMAKE_COMMAND} -E copy ${SE_KIT_MODHOST_WIN32} ${kit_staging}/bin/win32/modhost.exe
  ${kit_copies}
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/make-zip.sh ${kit_executables} ${kit_zip} ${kit_staging}
    ${kit_programs} ${kit_cmake_files} cmake/SeKitConfigVersion.cmake ${kit_sdk_files} ${kit_web_sdk_files}
    ${kit_template_files}
    kit.html modhost.html LICENSE CHANGELOG.md
  DEPENDS modhost se_lv2_bundle ${SE_KIT_MODHOST_LINUX32} ${SE_KIT_MODHOST_WIN32} ${kit_inputs}
    ${kit_staging}/kit.html ${kit_staging}/modhost.html ${kit_staging}/cmake/SeKitConfigVersion.cmake
    ${CMAKE_CURRENT_SOURCE_DIR}/make-zip.sh
  COMMENT "Making ${kit_name}.zip")
add_custom_target(kit_package DEPENDS ${kit_zip})
