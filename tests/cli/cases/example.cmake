# An example scenario of examples/ runs, and Output takes exactly the
# values VALUES ("a, b, c"), in order. The manual's pictures are drawn from
# these runs, and its text quotes these values.
include(${CMAKE_CURRENT_LIST_DIR}/../CliTest.cmake)

run_modhost(run run ${MODULE} ${SOURCE}/examples/${SCENARIO}.toml -o ${OUT})
expect_status("${run_status}" 0)
# The summary wraps long lists.
string(REPLACE ", " ",[ \n]+" values "${VALUES}")
expect_output("${run_output}" "\nOutput: [0-9]+ values in order:\n  ${values}\n")
