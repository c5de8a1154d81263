# The summary's counts agree with their number when each is 1.
include(${CMAKE_CURRENT_LIST_DIR}/../CliTest.cmake)

run_modhost(run run ${MODULE} ${SOURCE}/tests/cli/scenarios/one_frame.toml -o ${OUT})
expect_status("${run_status}" 0)
expect_output("${run_output}" "\nRan: +1 frame \\(0\\.001 s at 1000 Hz\\) in 1 block of up to 1 frame,")
expect_output("${run_output}" "\nOutput: 1 value in order:\n  0\n")
