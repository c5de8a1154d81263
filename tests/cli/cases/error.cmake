# A mistake of the user's: exit status 2, the message MESSAGE (a regular
# expression), and nothing written: not even the output directory is made.
#   ARGUMENTS: the arguments after "run", "|"-separated
include(${CMAKE_CURRENT_LIST_DIR}/../CliTest.cmake)
string(REPLACE "|" ";" arguments "${ARGUMENTS}")

run_modhost(run run ${arguments} -o ${OUT})
expect_status("${run_status}" 2)
expect_output("${run_output}" "^modhost: ${MESSAGE}")
expect_absent("${OUT}")
