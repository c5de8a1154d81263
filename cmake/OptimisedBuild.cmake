# An optimised build type gets optimised code, or no build at all. A
# configure that failed before its compilers were found (a cross compiler
# not yet installed, say) leaves the per-configuration flags in the cache
# empty, and the next configure keeps them: the build would go without -O,
# silently. Such a cache is refused, with what to do about it.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  file(RELATIVE_PATH build_dir "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")
  if(build_dir MATCHES "^\\.\\./" OR IS_ABSOLUTE "${build_dir}")
    set(build_dir "${CMAKE_BINARY_DIR}")
  endif()
  foreach(language IN ITEMS C CXX)
    set(flags "${CMAKE_${language}_FLAGS_${config}}")
    if(NOT " ${flags} " MATCHES " -O([1-3sz]|fast)? ")
      message(FATAL_ERROR
        "CMAKE_${language}_FLAGS_${config} is \"${flags}\": a ${CMAKE_BUILD_TYPE} build "
        "would not be optimised. The cache was most likely left by a configure that "
        "failed before the compilers were found. Delete ${build_dir}/ and configure again.")
    endif()
  endforeach()
endif()
