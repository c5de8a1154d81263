# lv2apply, the simplest LV2 host there is (no features, a null buffer for
# every port but audio and control ones, one frame per run), runs a WAV of
# Input and Next through the queue's plug-in with Queue Length 4. Its Output
# must equal, to the bit, the Output of `modhost run` on the same WAV with
# the same Queue Length, and both hosts must leave the same data file.
# The two hosts' rules leave no difference to account for: both give the
# pins their first values at frame 0 (Queue Length, then File Name, whose
# relative default goes to the working directory in both, then Clear),
# report the connected inputs streaming, and lv2apply's one frame per run
# reaches the module as the same frames.
#
# Given: MODHOST, MODULE (the module library), BUNDLE (its .lv2 folder),
# LV2APPLY, WAV_TOOL, SOURCE (the sources), OUT (a folder of its own) and
# PRELOAD, the sanitizer runtime of a sanitized plug-in, or empty.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/lv2 ${OUT}/lv2apply)
# lilv searches LV2_PATH's folders for bundles: one holding this bundle alone.
file(CREATE_LINK ${BUNDLE} ${OUT}/lv2/Module.lv2 SYMBOLIC)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}\nexit status ${status}:\n${output}")
  endif()
endfunction()

# The signals, made by a first run; Input and Next alone are lv2apply's input.
run(${MODHOST} run ${MODULE} ${SOURCE}/tests/lv2/signals.toml -o ${OUT}/made --no-plot)
run(${WAV_TOOL} pick ${OUT}/made/signals.wav ${OUT}/in.wav 1 2)

file(WRITE ${OUT}/replay.toml [=[
sample_rate = 8000
block_size = 64
frames = 12000

[pins]
"Queue Length" = 4

[signals]
Input = { type = "wav", file = "in.wav", channel = 1 }
Next = { type = "wav", file = "in.wav", channel = 2 }
]=])
run(${MODHOST} run ${MODULE} ${OUT}/replay.toml -o ${OUT}/replay --no-plot --raw-output ${OUT}/modhost.f32)

file(STRINGS ${BUNDLE}/manifest.ttl subject REGEX "^<")
string(REGEX REPLACE "^<(.*)>$" "\\1" uri "${subject}")
set(environment LV2_PATH=${OUT}/lv2)
if(PRELOAD)
  # lilv's own allocations are not the plug-in's to answer for.
  list(APPEND environment LD_PRELOAD=${PRELOAD} ASAN_OPTIONS=detect_leaks=0:halt_on_error=1)
endif()
run(${CMAKE_COMMAND} -E chdir ${OUT}/lv2apply ${CMAKE_COMMAND} -E env ${environment}
  ${LV2APPLY} -i ${OUT}/in.wav -o ${OUT}/lv2apply.wav -c queue_length 4 ${uri})
run(${WAV_TOOL} raw ${OUT}/lv2apply.wav 1 ${OUT}/lv2apply.f32)
# The WAV three times over through one instance: what the Ardour test's
# session gives when it is saved and opened again between its exports.
file(MAKE_DIRECTORY ${OUT}/lv2apply_thrice)
run(${WAV_TOOL} repeat ${OUT}/in.wav ${OUT}/in_thrice.wav 3)
run(${CMAKE_COMMAND} -E chdir ${OUT}/lv2apply_thrice ${CMAKE_COMMAND} -E env ${environment}
  ${LV2APPLY} -i ${OUT}/in_thrice.wav -o ${OUT}/lv2apply_thrice.wav -c queue_length 4 ${uri})

file(SIZE ${OUT}/modhost.f32 size)
if(NOT size EQUAL 48000)
  message(FATAL_ERROR "modhost wrote ${size} bytes of Output, not 12000 samples")
endif()
foreach(pair "modhost.f32;lv2apply.f32" "replay/RukelData.txt;lv2apply/RukelData.txt")
  list(GET pair 0 expected)
  list(GET pair 1 actual)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${expected} ${OUT}/${actual}
    RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "lv2apply's ${actual} differs from modhost's ${expected}")
  endif()
endforeach()
