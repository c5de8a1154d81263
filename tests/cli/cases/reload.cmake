# Run twice in one directory: the second run loads the queue that the first
# one saved, so its Output starts with the first run's last values, not 0.
include(${CMAKE_CURRENT_LIST_DIR}/../CliTest.cmake)

run_modhost(first run ${MODULE} -o ${OUT} --no-plot)
expect_status("${first_status}" 0)
run_modhost(second run ${MODULE} -o ${OUT} --no-plot)
expect_status("${second_status}" 0)
expect_output("${second_output}"
  "RukelData.txt\n +before: +1, -1.950903, -7.071068, -5.555702, -3.826834\n +after: +the same\n")
expect_output("${second_output}" "Output: 24 values in order:\n  -0.5555702, -0.3826834, -0.19509031, 0, 0.19509032,")
