# SE_REPRODUCIBLE: products whose bytes depend on the sources alone, wherever
# the tree is checked out and whenever it is built. Source and build paths
# are mapped to relative ones in everything the compiler writes (__FILE__ in
# the kit's check messages, debug information), the linker writes no time
# stamp into a Windows image, and symbols are stripped.
option(SE_REPRODUCIBLE "Build reproducible, stripped products" OFF)
if(SE_REPRODUCIBLE)
  # The build tree usually lies inside the source tree; either way each
  # path becomes relative.
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>"
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>")
  add_link_options(LINKER:-s)
  if(WIN32)
    add_link_options(LINKER:--no-insert-timestamp)
  endif()
endif()
