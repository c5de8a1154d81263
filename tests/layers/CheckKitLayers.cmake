# The kit stands on nothing of the host side: no file under se_sdk/
# includes a header of host/ or tools/, and no target of the kit links a
# target of host/. A quoted include is resolved as the compiler finds it
# (beside the file, else from the top, the kit's include directory), an
# angled one from the top.
#   cmake -DSOURCE=<the project's top> [-DLINKS=<target>=<library>|...,...]
#         [-DHOST_TARGETS=<target>,...] -P CheckKitLayers.cmake
cmake_minimum_required(VERSION 3.25)

set(faults "")
file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/se_sdk/*.h ${SOURCE}/se_sdk/*.cpp)
if(NOT files)
  message(FATAL_ERROR "no sources under ${SOURCE}/se_sdk")
endif()
foreach(file ${files})
  get_filename_component(directory ${file} DIRECTORY)
  file(STRINGS ${SOURCE}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">].*" "\\1\\2" quoted "${line}")
    string(SUBSTRING "${quoted}" 0 1 mark)
    string(SUBSTRING "${quoted}" 1 -1 header)
    set(found ${header})
    if(mark STREQUAL "\"" AND EXISTS ${SOURCE}/${directory}/${header})
      get_filename_component(absolute ${SOURCE}/${directory}/${header} ABSOLUTE)
      file(RELATIVE_PATH found ${SOURCE} ${absolute})
    endif()
    if(found MATCHES "^(host|tools)/")
      list(APPEND faults "${file} includes ${found}")
    endif()
  endforeach()
endforeach()

string(REPLACE "," ";" links "${LINKS}")
string(REPLACE "," ";" host_targets "${HOST_TARGETS}")
set(targets "")
foreach(entry IN LISTS links)
  string(FIND "${entry}" "=" equals)
  string(SUBSTRING "${entry}" 0 ${equals} target)
  math(EXPR after "${equals} + 1")
  string(SUBSTRING "${entry}" ${after} -1 libraries)
  string(REPLACE "|" ";" libraries "${libraries}")
  list(APPEND targets ${target})
  foreach(library IN LISTS libraries)
    if(library IN_LIST host_targets)
      list(APPEND faults "${target} links ${library} (host/)")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " shown)
  message(FATAL_ERROR "the kit stands on the host side:\n  ${shown}")
endif()
list(LENGTH files file_count)
list(LENGTH targets target_count)
message("${file_count} files of se_sdk/ include nothing of host/ or tools/; "
  "${target_count} targets of the kit link nothing of host/")
