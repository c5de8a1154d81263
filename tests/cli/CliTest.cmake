# Shared by the cases in cases/: runs modhost and checks what it did.
# Every case gets EMULATOR ("|"-separated, empty natively), MODHOST, MODULE,
# SOURCE (the sources, relative to the build tree's top, which is
# the working directory), OUT (a directory of the case's own), ON_WINDOWS
# and SOUND_FILES (whether this modhost has libsndfile).
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${OUT}")

# Runs modhost with the arguments after `prefix`; sets <prefix>_status and
# <prefix>_output (standard output, then standard error, without carriage
# returns).
macro(run_modhost prefix)
  execute_process(COMMAND ${emulator} ${MODHOST} ${ARGN}
    RESULT_VARIABLE ${prefix}_status
    OUTPUT_VARIABLE ${prefix}_stdout
    ERROR_VARIABLE ${prefix}_stderr)
  set(${prefix}_output "${${prefix}_stdout}${${prefix}_stderr}")
  string(REPLACE "\r" "" ${prefix}_output "${${prefix}_output}")
  message("---- modhost ${ARGN}\n${${prefix}_output}")
endmacro()

function(expect_status actual expected)
  if(NOT actual STREQUAL "${expected}")
    message(FATAL_ERROR "exit status ${actual}, expected ${expected}")
  endif()
endfunction()

# The pieces of the regular expression are joined.
function(expect_output output)
  string(JOIN "" regex ${ARGN})
  if(NOT output MATCHES "${regex}")
    message(FATAL_ERROR "the output does not match: ${regex}")
  endif()
endfunction()

function(expect_no_output output)
  string(JOIN "" regex ${ARGN})
  if(output MATCHES "${regex}")
    message(FATAL_ERROR "the output should not match: ${regex}")
  endif()
endfunction()

function(expect_files dir)
  foreach(name ${ARGN})
    if(NOT EXISTS "${dir}/${name}")
      file(GLOB present RELATIVE "${dir}" "${dir}/*")
      message(FATAL_ERROR "${dir}/${name} was not written; ${dir} holds: ${present}")
    endif()
  endforeach()
endfunction()

function(expect_absent)
  foreach(path ${ARGN})
    if(EXISTS "${path}")
      message(FATAL_ERROR "${path} should not exist")
    endif()
  endforeach()
endfunction()
