# examples/data-file.toml, run twice in one directory: the first run saves
# these exact bytes; the second loads them, and its first twelve Output
# values are the saved ones at the precision of the file.
include(${CMAKE_CURRENT_LIST_DIR}/../CliTest.cmake)

run_modhost(first run ${MODULE} ${SOURCE}/examples/data-file.toml -o ${OUT})
expect_status("${first_status}" 0)
expect_output("${first_output}" "\nOutput: 2 values in order:\n  0, 0.25\n")
file(READ ${OUT}/Kept.txt saved HEX)
set(expected "0, 2.500000, -15.000000, 30.000000, 1.000000, 1.234568, 0.000000, 0.000001, -0.000000, 12345.678711, 1000000.000000\r\n420.000000, 70.000000\r\n")
string(HEX "${expected}" expected_hex)
if(NOT saved STREQUAL expected_hex)
  message(FATAL_ERROR "Kept.txt holds the bytes\n${saved}\nexpected\n${expected_hex}")
endif()

run_modhost(second run ${MODULE} ${SOURCE}/examples/data-file.toml -o ${OUT})
expect_status("${second_status}" 0)
expect_output("${second_output}" "\nOutput: 13 values in order:\n  "
  "0.25, -1.5, 3, 0.1, 0.1234568, 0, 1e-07, -0, 1234.5679, 1e\\+05, 42, 7, 0.25\n")
