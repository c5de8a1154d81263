# The WAM SDK in the web site: se_web_site_sdk(<target> <site dir>) copies
# the ES modules of @webaudiomodules/sdk, as se_sdk/web/package-lock.json
# installs them (`npm ci` in scripts/setup.sh), to <site dir>/sdk/src/,
# with the package's package.json and licence notes beside them. The page,
# the WAM wrapper (wam/SeWam.js) and the test pages import sdk/src/*.js.
set(SE_WEB_NODE_MODULES "${CMAKE_CURRENT_LIST_DIR}/node_modules" CACHE PATH
    "node_modules of se_sdk/web/package-lock.json (npm ci)")

function(se_web_site_sdk target site_dir)
  set(sdk "${SE_WEB_NODE_MODULES}/@webaudiomodules/sdk")
  if(NOT EXISTS "${sdk}/src/WamNode.js")
    message(FATAL_ERROR "No ${sdk}/src/WamNode.js: run scripts/setup.sh (npm ci in se_sdk/web)")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${sdk}/src/*.js")
  list(FILTER sources EXCLUDE REGEX "/prebuild\\.js$")
  set(notes "${sdk}/src/RingBuffer_LICENSE.txt")
  set(outputs "${site_dir}/sdk/package.json")
  foreach(file IN LISTS sources notes)
    get_filename_component(name "${file}" NAME)
    list(APPEND outputs "${site_dir}/sdk/src/${name}")
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${site_dir}/sdk/src"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${sources} ${notes} "${site_dir}/sdk/src/"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${sdk}/package.json" "${site_dir}/sdk/package.json"
    DEPENDS ${sources} ${notes} "${sdk}/package.json" "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/package-lock.json"
    COMMENT "WAM SDK into ${site_dir}/sdk"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
