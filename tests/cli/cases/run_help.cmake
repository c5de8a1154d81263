# `modhost run --help` lists what the command takes, and not the flag that
# modhost keeps for the process it starts itself.
include(${CMAKE_CURRENT_LIST_DIR}/../CliTest.cmake)

run_modhost(help run --help)
expect_status("${help_status}" 0)
expect_output("${help_output}" "Run a scenario through a module")
foreach(option "MODULE" "SCENARIO" "-o,--output" "--svg" "--no-plot" "--raw-output FILE")
  expect_output("${help_output}" "\n +${option}")
endforeach()
expect_no_output("${help_output}" "--in-child")

# A command line without the module is a mistake like any other.
run_modhost(bare run)
expect_status("${bare_status}" 2)
expect_output("${bare_output}" "MODULE is required")
