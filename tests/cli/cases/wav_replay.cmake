# The WAV file of a run, fed back as the inputs of a second run of the same
# queue, gives the same Output to the bit: what was written is what the
# module saw, and a sound file reads back as it was written.
include(${CMAKE_CURRENT_LIST_DIR}/../CliTest.cmake)

run_modhost(first run ${MODULE} -o ${OUT}/first --no-plot --raw-output ${OUT}/first.f32)
expect_status("${first_status}" 0)

file(READ ${SOURCE}/examples/default.toml scenario)
string(REGEX REPLACE "\nInput = [^\n]*\nNext = [^\n]*\n"
  "\nInput = { type = \"wav\", file = \"first/signals.wav\", channel = 1 }\nNext = { type = \"wav\", file = \"first/signals.wav\", channel = 2 }\n"
  scenario "${scenario}")
file(WRITE ${OUT}/replay.toml "${scenario}")

run_modhost(replay run ${MODULE} ${OUT}/replay.toml -o ${OUT}/replay --no-plot --raw-output ${OUT}/replay.f32)
expect_status("${replay_status}" 0)
expect_output("${replay_output}" "Signal: +Input: sound file [^\n]*first/signals.wav, channel 1\n")
file(SIZE ${OUT}/first.f32 size)
if(NOT size EQUAL 32000)
  message(FATAL_ERROR "first.f32 holds ${size} bytes, not the 8000 samples of Output")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/first.f32 ${OUT}/replay.f32
  RESULT_VARIABLE different)
if(different)
  message(FATAL_ERROR "the replayed run's Output differs from the first run's")
endif()
