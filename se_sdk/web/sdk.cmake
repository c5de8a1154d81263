# The WAM SDK in the web site: se_web_site_sdk(<target> <site dir>) copies
# the ES modules of @webaudiomodules/sdk to <site dir>/sdk/src/, with the
# package's package.json and licence notes beside them. The page, the WAM
# wrapper (wam/SeWam.js) and the test pages import sdk/src/*.js. In a
# checkout they come as se_sdk/web/package-lock.json installs them (`npm
# ci` in scripts/setup.sh); the kit's zip carries them already, in
# se_sdk/web/sdk/ (release/KitPackage.cmake), so that a module author needs
# no npm.
set(SE_WEB_NODE_MODULES "${CMAKE_CURRENT_LIST_DIR}/node_modules" CACHE PATH
    "node_modules of se_sdk/web/package-lock.json (npm ci)")

# se_web_sdk_files(<folder var> <files var>): the folder of the SDK's
# files (the kit's copy, else the installed package) and those files,
# relative to it: package.json, the ES modules of src/ (without the
# prebuild script) and src/RingBuffer_LICENSE.txt.
function(se_web_sdk_files folder_var files_var)
  set(sdk "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sdk")
  if(NOT EXISTS "${sdk}/src/WamNode.js")
    set(sdk "${SE_WEB_NODE_MODULES}/@webaudiomodules/sdk")
  endif()
  if(NOT EXISTS "${sdk}/src/WamNode.js")
    message(FATAL_ERROR "No ${sdk}/src/WamNode.js: run scripts/setup.sh (npm ci in se_sdk/web)")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS RELATIVE "${sdk}" "${sdk}/src/*.js")
  list(FILTER sources EXCLUDE REGEX "/prebuild\\.js$")
  set(${folder_var} "${sdk}" PARENT_SCOPE)
  set(${files_var} package.json ${sources} src/RingBuffer_LICENSE.txt PARENT_SCOPE)
endfunction()

function(se_web_site_sdk target site_dir)
  se_web_sdk_files(sdk files)
  set(inputs)
  set(outputs)
  foreach(file IN LISTS files)
    list(APPEND inputs "${sdk}/${file}")
    list(APPEND outputs "${site_dir}/sdk/${file}")
  endforeach()
  list(FILTER inputs EXCLUDE REGEX "/package\\.json$")
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${site_dir}/sdk/src"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${inputs} "${site_dir}/sdk/src/"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${sdk}/package.json" "${site_dir}/sdk/package.json"
    DEPENDS ${inputs} "${sdk}/package.json"
    COMMENT "WAM SDK into ${site_dir}/sdk"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
