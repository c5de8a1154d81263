# Runs PROGRAM (through EMULATOR, if any) with ARGUMENTS and checks its exit
# status against EXPECTED_STATUS and its output (stdout and stderr) against
# the regular expression EXPECTED_OUTPUT. EMULATOR and ARGUMENTS are lists
# joined by "|".
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
string(REPLACE "|" ";" ARGUMENTS "${ARGUMENTS}")
execute_process(
  COMMAND ${EMULATOR} ${PROGRAM} ${ARGUMENTS}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
string(REPLACE "\r" "" output "${output}")
message("${output}")
if(NOT status STREQUAL "${EXPECTED_STATUS}")
  message(FATAL_ERROR "exit status ${status}, expected ${EXPECTED_STATUS}")
endif()
if(NOT output MATCHES "${EXPECTED_OUTPUT}")
  message(FATAL_ERROR "output does not match: ${EXPECTED_OUTPUT}")
endif()
