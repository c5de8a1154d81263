# The built-in scenario on the module: the summary tells what was sent, what
# the module asked, its Output staircase and its new data file; the WAV file
# and the plot are written where this build can (libsndfile, gnuplot), and
# a note says what was left out where it cannot.
include(${CMAKE_CURRENT_LIST_DIR}/../CliTest.cmake)

run_modhost(run run ${MODULE} -o ${OUT})
expect_status("${run_status}" 0)
expect_output("${run_output}"
  "Scenario: +A slow sine through a queue of four \\[default scenario\\]\n"
  "Ran: +8000 frames \\(8 s at 1000 Hz\\) in 250 blocks of up to 32 frames")
expect_output("${run_output}"
  "Pin changes sent: 8\n"
  " +frame 0 +0 s +Input streaming, Next streaming, Queue Length 4, File Name \"RukelData.txt\", Clear No\n"
  " +frame 3000 +3 s +Queue Length 8\n"
  " +frame 5000 +5 s +Clear Yes\n"
  " +frame 6500 +6.5 s +Queue Length 4\n")
# Inputs stream throughout, so the module reports Output streaming at every
# change and never asks to sleep.
expect_output("${run_output}" "HostSetPinStatus +8 +Output streaming x8\n")
expect_output("${run_output}" "HostSleep +0\n")
expect_output("${run_output}" "HostCopyPinText +1 +File Name x1\n")
# A data file not there yet is no problem to report.
expect_output("${run_output}" "\nReports from the module: none\n")
# Three steps late: a step every 0.25 s, sin(2 pi 0.125 t) at t = 0.25, 0.5, ...
expect_output("${run_output}" "Output: 21 values in order:\n  0, 0.19509032, 0.38268343, 0.55557024,")
expect_output("${run_output}"
  "RukelData.txt\n +before: \\(no file\\)\n +after: +1, -1.950903, -7.071068, -5.555702, -3.826834\n")
expect_files(${OUT} RukelData.txt)

if(SOUND_FILES)
  expect_output("${run_output}" "${OUT}/signals.wav +the audio pins \\(Input, Next, Output\\), 32-bit float WAV, 1000 Hz")
  expect_files(${OUT} signals.wav)
  # Three channels of float: the fmt chunk is WAVE_FORMAT_EXTENSIBLE
  # (0xfffe) with 3 channels, 32 bits a sample and the IEEE float GUID.
  file(READ ${OUT}/signals.wav header LIMIT 128 HEX)
  set(fmt "666d7420(........)feff0300(........)(........)(....)2000(....)2000(........)"
          "0300000000001000800000aa00389b71")
  string(JOIN "" fmt ${fmt})
  if(NOT header MATCHES "^52494646........57415645(........)*${fmt}")
    message(FATAL_ERROR "signals.wav is no 3-channel float WAVE_FORMAT_EXTENSIBLE file: ${header}")
  endif()
else()
  expect_output("${run_output}" "Note: no WAV file: this build of modhost has no libsndfile")
  expect_absent(${OUT}/signals.wav)
endif()
# wine's programs find no gnuplot.
if(ON_WINDOWS)
  expect_output("${run_output}" "Note: no plot: gnuplot was not found on PATH")
  expect_absent(${OUT}/plot.png)
else()
  expect_output("${run_output}" "${OUT}/plot.png +the signals over time, pin changes marked")
  expect_files(${OUT} plot.png plot.gp)
endif()
