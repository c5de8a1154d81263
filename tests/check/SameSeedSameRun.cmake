# Runs `modhost check MODULE --only processing --seed 11 --json FILE` twice
# and expects the same output and the same JSON both times, with the
# split-invariance check failing in it. EMULATOR is a list joined by "|".
#   cmake -DEMULATOR=... -DPROGRAM=modhost -DMODULE=library -P SameSeedSameRun.cmake
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
foreach(run 1 2)
  set(json "check-same-seed-${run}.json")
  execute_process(
    COMMAND ${EMULATOR} ${PROGRAM} check ${MODULE} --only processing --seed 11 --json ${json}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output_${run}
    ERROR_VARIABLE output_${run})
  string(REPLACE "\r" "" output_${run} "${output_${run}}")
  if(NOT status STREQUAL "1")
    message(FATAL_ERROR "run ${run}: exit status ${status}, expected 1\n${output_${run}}")
  endif()
  file(READ ${json} json_${run})
  file(REMOVE ${json})
endforeach()
message("${output_1}")
if(NOT output_1 STREQUAL output_2)
  message(FATAL_ERROR "the second run with seed 11 printed:\n${output_2}")
endif()
if(NOT json_1 STREQUAL json_2)
  message(FATAL_ERROR "the JSON files of the two runs differ:\n${json_1}\n${json_2}")
endif()
if(NOT json_1 MATCHES "\"name\" *: *\"processing-split-invariance\"" OR NOT json_1 MATCHES "\"result\" *: *\"fail\"")
  message(FATAL_ERROR "the JSON file does not show the failed check:\n${json_1}")
endif()
