# A run whose File Names give no file: the summary lists each of the
# module's reports with its words, the run itself succeeds, and no data
# file is written.
include(${CMAKE_CURRENT_LIST_DIR}/../CliTest.cmake)

run_modhost(run run ${MODULE} ${SOURCE}/tests/cli/scenarios/unusable_file_names.toml -o ${OUT})
expect_status("${run_status}" 0)
expect_output("${run_output}" "\nReports from the module: 4\n"
  "  error: could not read [^\n]*no-such-folder[/\\\\]queue\\.txt: [^\n]+\n"
  "  warning: the File Name is empty: the queue is neither loaded nor saved\n"
  "  error: could not read [^\n]*: [^\n]+\n"
  "  error: could not save the queue to [^\n]*: [^\n]+; the file is as it was\n")
expect_output("${run_output}" "\n  HostReport +4\n")
expect_output("${run_output}" "\nData files in [^\n]* \\(the module's, before and after the run\\): none\n")
