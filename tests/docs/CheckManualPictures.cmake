# Every picture docs/manual.md shows is committed, and is one that
# scripts/manual-figures.sh draws again: a plot drawn from the example
# scenario of the same name (its figures), or a picture of a host's window
# (its screenshots); every picture the script draws is shown.
cmake_minimum_required(VERSION 3.25)

file(READ ${SOURCE}/docs/manual.md manual)
# Image links, "![...](manual/NAME.png)"; only their names are kept, as
# brackets would split a CMake list.
string(REGEX MATCHALL "\\(manual/[A-Za-z0-9_-]+\\.png\\)" links "${manual}")
file(READ ${SOURCE}/scripts/manual-figures.sh script)
string(REGEX MATCH "figures=\\(([^)]*)\\)" drawn "${script}")
string(REGEX MATCHALL "[^ ]+" plots "${CMAKE_MATCH_1}")
string(REGEX MATCH "screenshots=\\(([^)]*)\\)" drawn "${script}")
string(REGEX MATCHALL "[^ ]+" screenshots "${CMAKE_MATCH_1}")
set(drawn ${plots} ${screenshots})

if(NOT links)
  message(FATAL_ERROR "docs/manual.md shows no picture of docs/manual/")
endif()
set(shown "")
foreach(link ${links})
  string(REGEX REPLACE "^\\(manual/(.+)\\.png\\)$" "\\1" name "${link}")
  list(APPEND shown ${name})
  if(NOT EXISTS ${SOURCE}/docs/manual/${name}.png)
    message(FATAL_ERROR "docs/manual.md shows manual/${name}.png, which is not committed")
  endif()
  if(NOT name IN_LIST screenshots AND NOT EXISTS ${SOURCE}/examples/${name}.toml)
    message(FATAL_ERROR "manual/${name}.png has no scenario examples/${name}.toml")
  endif()
  if(NOT name IN_LIST drawn)
    message(FATAL_ERROR "scripts/manual-figures.sh does not draw manual/${name}.png")
  endif()
endforeach()
foreach(name ${drawn})
  if(NOT name IN_LIST shown)
    message(FATAL_ERROR "scripts/manual-figures.sh draws ${name}.png, which the manual does not show")
  endif()
endforeach()
