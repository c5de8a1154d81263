# examples/sample-and-hold.toml: a queue of one holds each sampled noise
# value until the next edge; the File Name change at 1 s makes the module
# load Held.txt and, at the end, save its queue there, not in Sampled.txt.
include(${CMAKE_CURRENT_LIST_DIR}/../CliTest.cmake)

run_modhost(run run ${MODULE} ${SOURCE}/examples/sample-and-hold.toml -o ${OUT})
expect_status("${run_status}" 0)
expect_output("${run_output}"
  "Ran: +16000 frames \\(2 s at 8000 Hz\\) in 125 blocks of up to 128 frames")
expect_output("${run_output}" "Signal: +Input: noise, amplitude 1, seed 7\n")
expect_output("${run_output}" " +frame 8000 +1 s +File Name \"Held.txt\"\n")
# A text pin change: the kit passes it on, the module copies the new name.
expect_output("${run_output}" "HostTextPinUpdate +2 +File Name x2\n")
expect_output("${run_output}" "HostCopyPinText +2 +File Name x2\n")
# 20 edges at 10 Hz, 20 held values; the last is also the saved slot (x10).
expect_output("${run_output}" "Output: 20 values in order:\n  0.4430163, -0.04846239, -0.8929608,")
expect_output("${run_output}" ", 0.37406826\n")
expect_output("${run_output}" "Held.txt\n +before: \\(no file\\)\n +after: +0, 3.740683\n")
expect_files(${OUT} Held.txt)
expect_absent(${OUT}/Sampled.txt)
