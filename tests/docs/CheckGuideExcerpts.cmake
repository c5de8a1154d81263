# The code of docs/kit.md is cut from sources that are built and tested:
# every ```cpp, ```cmake and ```toml block follows a line
#   <!-- excerpt: FILE#NAME -->
# and equals, character for character, the lines of FILE (relative to the
# sources) between the line marked [guide:NAME] and the next line marked
# [guide:end]. Every region marked in the example modules and the example
# scenarios is shown.
#   cmake -DSOURCE=<sources> -P CheckGuideExcerpts.cmake
cmake_minimum_required(VERSION 3.25)

set(guide_file docs/kit.md)
file(READ ${SOURCE}/${guide_file} guide)

# The region NAME of FILE, into `output_var`.
function(read_region file name output_var)
  if(NOT EXISTS ${SOURCE}/${file})
    message(FATAL_ERROR "${guide_file} shows ${file}#${name}: there is no ${file}")
  endif()
  file(READ ${SOURCE}/${file} text)
  string(FIND "${text}" "[guide:${name}]" begin)
  if(begin EQUAL -1)
    message(FATAL_ERROR "${guide_file} shows ${file}#${name}: ${file} marks no [guide:${name}]")
  endif()
  string(SUBSTRING "${text}" ${begin} -1 text)
  string(FIND "${text}" "\n" line_end)
  math(EXPR line_end "${line_end} + 1")
  string(SUBSTRING "${text}" ${line_end} -1 text)
  string(FIND "${text}" "[guide:end]" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${file}: [guide:${name}] has no [guide:end]")
  endif()
  string(SUBSTRING "${text}" 0 ${end} text)
  # Up to the end marker's line, without it.
  string(FIND "${text}" "\n" last_line_end REVERSE)
  math(EXPR last_line_end "${last_line_end} + 1")
  string(SUBSTRING "${text}" 0 ${last_line_end} text)
  set(${output_var} "${text}" PARENT_SCOPE)
endfunction()

# Every code block of the guide comes after its marker.
string(REGEX MATCHALL "(<!-- excerpt: [^ \n]+ -->\n)?```(cpp|cmake|toml)\n" fences "${guide}")
foreach(fence ${fences})
  if(NOT fence MATCHES "^<!-- excerpt: ")
    message(FATAL_ERROR "${guide_file}: a code block without an excerpt marker: ${fence}")
  endif()
endforeach()

# Each excerpt equals its region.
set(shown "")
set(rest "${guide}")
set(count 0)
while(TRUE)
  string(FIND "${rest}" "<!-- excerpt: " at)
  if(at EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${rest}" ${at} -1 rest)
  string(FIND "${rest}" " -->\n" marker_end)
  math(EXPR marker_length "${marker_end} - 14")
  string(SUBSTRING "${rest}" 14 ${marker_length} reference)
  if(NOT reference MATCHES "^([^#]+)#([a-z0-9-]+)$")
    message(FATAL_ERROR "${guide_file}: an excerpt marker must name FILE#NAME, not ${reference}")
  endif()
  set(file ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  # The block: from the line after the fence's opening to its closing line.
  math(EXPR after_marker "${marker_end} + 5")
  string(SUBSTRING "${rest}" ${after_marker} -1 rest)
  if(NOT rest MATCHES "^```(cpp|cmake|toml)\n")
    message(FATAL_ERROR "${guide_file}: the marker of ${reference} is not followed by a code block")
  endif()
  string(FIND "${rest}" "\n" open_end)
  math(EXPR open_end "${open_end} + 1")
  string(SUBSTRING "${rest}" ${open_end} -1 rest)
  string(FIND "${rest}" "\n```" close)
  if(close EQUAL -1)
    message(FATAL_ERROR "${guide_file}: the code block of ${reference} is not closed")
  endif()
  math(EXPR close "${close} + 1")
  string(SUBSTRING "${rest}" 0 ${close} excerpt)
  string(SUBSTRING "${rest}" ${close} -1 rest)

  read_region(${file} ${name} region)
  if(NOT "${excerpt}" STREQUAL "${region}")
    message(FATAL_ERROR "${guide_file}: the excerpt of ${reference} differs from the source.\n"
      "---- in the guide:\n${excerpt}---- in ${file}:\n${region}")
  endif()
  list(APPEND shown "${file}#${name}")
  math(EXPR count "${count} + 1")
endwhile()
if(count EQUAL 0)
  message(FATAL_ERROR "${guide_file} shows no excerpt")
endif()

# Every region of the example modules and scenarios is shown.
file(GLOB_RECURSE sources RELATIVE ${SOURCE}
  ${SOURCE}/examples/modules/*.cpp ${SOURCE}/examples/modules/*.h
  ${SOURCE}/examples/modules/*CMakeLists.txt)
file(GLOB scenarios RELATIVE ${SOURCE} ${SOURCE}/examples/*.toml)
list(APPEND sources ${scenarios})
foreach(file ${sources})
  file(READ ${SOURCE}/${file} text)
  string(REGEX MATCHALL "\\[guide:[a-z0-9-]+\\]" marks "${text}")
  foreach(mark ${marks})
    string(REGEX REPLACE "^\\[guide:(.+)\\]$" "\\1" name "${mark}")
    if(name STREQUAL "end")
      continue()
    endif()
    if(NOT "${file}#${name}" IN_LIST shown)
      message(FATAL_ERROR "${file} marks the region ${name}, which ${guide_file} does not show")
    endif()
  endforeach()
endforeach()
message("${count} excerpts of ${guide_file} match their sources")
