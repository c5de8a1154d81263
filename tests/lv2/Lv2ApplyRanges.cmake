# lv2apply sets Queue Length to values outside its declared range (NaN,
# the infinities, +-1e30, the maximum plus one): each run must give, byte
# for byte, the Output and the data file of a run at the value the range
# holds it to (NaN: the port's default), and stay within a small memory
# limit, where a queue of the value as given would take gigabytes.
#
# Given: BUNDLE (the queue's .lv2 folder), LV2APPLY, WAV (lv2apply's input:
# Input and Next), WAV_TOOL, OUT (a folder of its own), MAXIMUM (Queue Length's
# declared maximum), DEFAULT (its default) and PRELOAD, the sanitizer
# runtime of a sanitized plug-in, or empty.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/lv2)
file(CREATE_LINK ${BUNDLE} ${OUT}/lv2/Module.lv2 SYMBOLIC)
file(STRINGS ${BUNDLE}/manifest.ttl subject REGEX "^<")
string(REGEX REPLACE "^<(.*)>$" "\\1" uri "${subject}")

# Kilobytes: the maximum resident size allowed (a queue of MAXIMUM slots
# and its text are some 16 MB), and the address space of an unsanitized run.
set(resident_limit 400000)
set(address_limit 2000000)
set(environment LV2_PATH=${OUT}/lv2)
set(limit "ulimit -v ${address_limit} &&")
if(PRELOAD)
  # A sanitizer reserves terabytes of address space: only the resident size
  # is measured.
  list(APPEND environment LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0:halt_on_error=1)
  set(limit "")
endif()

# Runs lv2apply in OUT/NAME with Queue Length VALUE.
function(apply name value)
  file(MAKE_DIRECTORY ${OUT}/${name})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${environment} bash -c
      "${limit} exec /usr/bin/time -f %M -o resident.txt \"$0\" -i \"$1\" -o out.wav -c queue_length \"$2\" \"$3\""
      ${LV2APPLY} ${WAV} ${value} ${uri}
    WORKING_DIRECTORY ${OUT}/${name}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lv2apply with Queue Length ${value}: exit status ${status}:\n${output}")
  endif()
  file(STRINGS ${OUT}/${name}/resident.txt resident)
  if(resident GREATER resident_limit)
    message(FATAL_ERROR "lv2apply with Queue Length ${value} took ${resident} kB, more than ${resident_limit} kB")
  endif()
  message(STATUS "Queue Length ${value}: ${resident} kB resident")
  # The samples alone: the WAV's PEAK chunk holds the time it was written.
  execute_process(COMMAND ${WAV_TOOL} raw ${OUT}/${name}/out.wav 1 ${OUT}/${name}/out.f32 RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lv2apply with Queue Length ${value} wrote no WAV")
  endif()
endfunction()

# Each case: the name of its folder, the value sent, the value it is held to.
math(EXPR above "${MAXIMUM} + 1")
set(cases "nan|nan|${DEFAULT}" "inf|inf|${MAXIMUM}" "minus_inf|-inf|1" "big|1e30|${MAXIMUM}"
  "minus_big|-1e30|1" "maximum_plus_one|${above}|${MAXIMUM}")
foreach(value ${DEFAULT} ${MAXIMUM} 1)
  apply(held_${value} ${value})
endforeach()

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 value)
  list(GET fields 2 expected)
  apply(${name} ${value})
  foreach(file out.f32 RukelData.txt)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/held_${expected}/${file} ${OUT}/${name}/${file}
      RESULT_VARIABLE different)
    if(different)
      message(FATAL_ERROR "Queue Length ${value}: ${file} differs from that of Queue Length ${expected}")
    endif()
  endforeach()
endforeach()
