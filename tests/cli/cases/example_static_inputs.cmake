# examples/static-inputs.toml: audio inputs set in [pins] and [[changes]]
# are static; each change goes to the module as a static pin change at its
# frame, with the new level in the samples, and the module, never streamed
# to, reports Output static and sleeps.
include(${CMAKE_CURRENT_LIST_DIR}/../CliTest.cmake)

run_modhost(run run ${MODULE} ${SOURCE}/examples/static-inputs.toml -o ${OUT})
expect_status("${run_status}" 0)
expect_output("${run_output}"
  "Signal: +Input: static 1, then 2 static changes\n"
  "Signal: +Next: static 0, then 5 static changes\n")
expect_output("${run_output}"
  "Pin changes sent: 12\n"
  " +frame 0 +0 s +Input static, Next static, Queue Length 1, File Name \"RukelData.txt\", Clear No\n"
  " +frame 300 +0.3 s +Next static 1\n"
  " +frame 600 +0.6 s +Next static 0, Input static 2\n")
expect_output("${run_output}" "HostSetPinStatus +12 +Output static x12\n")
expect_output("${run_output}" "HostSleep +[1-9][0-9]* ")
# Each rise of Next, at 0.3, 0.9 and 1.5 s, puts Input's level then on Output.
expect_output("${run_output}" "Output: 4 values in order:\n  0, 1, 2, -3.5\n")
