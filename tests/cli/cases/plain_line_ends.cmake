# Every command's report ends its lines with "\n" alone, on Windows too, so
# that a report in a pipe or a file compares with the native one. The
# report goes to a file: execute_process would drop the "\r" of "\r\n" from
# an OUTPUT_VARIABLE.
include(${CMAKE_CURRENT_LIST_DIR}/../CliTest.cmake)

file(MAKE_DIRECTORY ${OUT})
foreach(command "run|${MODULE}|${SOURCE}/tests/cli/scenarios/one_frame.toml|-o|${OUT}"
                "info|${MODULE}" "check|${MODULE}|--only|library-entry" "run|--help")
  string(REPLACE "|" ";" arguments "${command}")
  execute_process(COMMAND ${emulator} ${MODHOST} ${arguments}
    RESULT_VARIABLE status
    OUTPUT_FILE ${OUT}/report.txt
    ERROR_FILE ${OUT}/errors.txt)
  expect_status("${status}" 0)
  foreach(stream report errors)
    file(READ ${OUT}/${stream}.txt bytes HEX)
    string(REGEX MATCH "^(..)*0d" carriage_return "${bytes}")
    if(carriage_return)
      file(READ ${OUT}/${stream}.txt text)
      message(FATAL_ERROR "modhost ${command} wrote a carriage return to its ${stream}:\n${text}")
    endif()
  endforeach()
endforeach()
