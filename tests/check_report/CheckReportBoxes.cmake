# Runs PROBE (a program that fails one check) under the wine emulator
# EMULATOR ("|"-separated) with a relay trace of MessageBoxA, and checks the
# two message boxes of the report and the exit code.
#   cmake -DEMULATOR="wine-run.sh|PREFIX" -DPROBE=check_report_probe.exe -P CheckReportBoxes.cmake
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" emulator "${EMULATOR}")
get_filename_component(title "${PROBE}" NAME)

# Trace MessageBoxA alone: a full relay trace runs to tens of megabytes.
# The setting lives in the prefix and has no effect unless relay is on.
execute_process(
  COMMAND ${emulator} reg add "HKCU\\Software\\Wine\\Debug" /v RelayInclude /d user32.MessageBoxA /f
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "could not limit wine's relay trace to MessageBoxA (${result})")
endif()

set(ENV{WINEDEBUG} "-all,+relay")
execute_process(COMMAND ${emulator} "${PROBE}"
  RESULT_VARIABLE exit_code OUTPUT_VARIABLE output ERROR_VARIABLE trace)

# Relay lines read: Call user32.MessageBoxA(OWNER,ADDRESS "TEXT",ADDRESS "TITLE",STYLE) ret=...
string(REGEX MATCHALL "Call user32\\.MessageBoxA\\([^\n]*\\)" calls "${trace}")
list(TRANSFORM calls REPLACE ",[0-9a-f]+ \"" ",\"")
list(TRANSFORM calls REPLACE "^Call user32\\." "")

# 0x10010: MB_ICONSTOP | MB_SETFOREGROUND; owner 0: no owner window.
set(expected
  "MessageBoxA(00000000,\"Assertion failed: probe condition, file se_sdk/probe.cpp, line 42\",\"${title}\",00010010)"
  "MessageBoxA(00000000,\"Abnormal program termination\",\"${title}\",00010010)")

set(problems "")
if(NOT exit_code EQUAL 3)
  string(APPEND problems "exit code ${exit_code}, expected 3\n")
endif()
if(NOT calls STREQUAL expected)
  list(JOIN calls "\n  " seen)
  list(JOIN expected "\n  " wanted)
  string(APPEND problems "message boxes:\n  ${seen}\nexpected:\n  ${wanted}\n")
endif()
if(problems)
  message(FATAL_ERROR "${PROBE}:\n${problems}")
endif()
