# add_modhost_run_test(NAME STATUS OUTPUT ARGUMENTS...): a test that runs the
# built modhost (through the emulator, if any) from the top of the build tree
# with ARGUMENTS and expects exit status STATUS and output matching the
# regular expression OUTPUT. The script gets its lists joined by "|".
function(add_modhost_run_test name expected_status expected_output)
  string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  string(REPLACE ";" "|" arguments "${ARGN}")
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND}
      "-DEMULATOR=${emulator}"
      -DPROGRAM=$<TARGET_FILE:modhost>
      "-DARGUMENTS=${arguments}"
      -DEXPECTED_STATUS=${expected_status}
      "-DEXPECTED_OUTPUT=${expected_output}"
      -P ${PROJECT_SOURCE_DIR}/tests/support/ExpectRun.cmake
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
