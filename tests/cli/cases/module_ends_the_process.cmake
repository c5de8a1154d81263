# A module that fails a kit check ends the process that hosts it; modhost
# survives it, says so with the check's message and exit status 3, and
# leaves no half-written WAV file behind.
include(${CMAKE_CURRENT_LIST_DIR}/../CliTest.cmake)

run_modhost(run run ${FAILING_MODULE} ${SOURCE}/tests/cli/scenarios/level_only.toml -o ${OUT})
expect_status("${run_status}" 3)
expect_output("${run_output}"
  "modhost: the module ended the process \\(exit code 3\\):\n"
  "  Assertion failed: m_pins != 0, file se_sdk/SEModule_base.cpp, line [1-9][0-9]*\n"
  "  Abnormal program termination\n")
expect_no_output("${run_output}" "Files written")
expect_absent(${OUT}/signals.wav ${OUT}/signals.wav.partial)
