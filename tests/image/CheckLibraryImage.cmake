# Inspects the module library named by LIBRARY for one property, CHECK:
#   export_name  (Windows) the export directory's name is "Module.dll"
#   exports      `main` is the library's one export
#   imports      (Windows) every imported DLL is a Windows system DLL
#   description  (Windows) the version resource's FileDescription is "SE_MODULE"
# OBJDUMP and NM are the binutils of the library's target.
#   cmake -DCHECK=exports -DLIBRARY=Module.dll -DOBJDUMP=... -DNM=... -P CheckLibraryImage.cmake
cmake_minimum_required(VERSION 3.25)

set(system_dlls kernel32.dll msvcrt.dll user32.dll)

function(fail)
  list(JOIN ARGN "" text)
  message(FATAL_ERROR "${LIBRARY}: ${text}")
endfunction()

function(run_tool output_var)
  execute_process(COMMAND ${ARGN}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    fail("`${ARGN}` failed (${result}): ${errors}")
  endif()
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

# The bytes of `text` as UTF-16LE, in hexadecimal as file(READ HEX) gives them.
function(utf16_hex text output_var)
  string(HEX "${text}" ascii)
  string(REGEX REPLACE "(..)" "\\100" wide "${ascii}")
  set(${output_var} "${wide}" PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${LIBRARY}")
  fail("no such file")
endif()
get_filename_component(format "${LIBRARY}" LAST_EXT)

if(format STREQUAL ".dll")
  run_tool(headers "${OBJDUMP}" -p "${LIBRARY}")

  if(CHECK STREQUAL "export_name")
    if(NOT headers MATCHES "\nName[ \t]+[0-9a-f]+ ([^\n]*)\n")
      fail("no export directory")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL "Module.dll")
      fail("export directory names \"${CMAKE_MATCH_1}\", not \"Module.dll\"")
    endif()

  elseif(CHECK STREQUAL "exports")
    if(NOT headers MATCHES "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[[ 0-9]+\\] [^\n]*\n)*)")
      fail("no export name table")
    endif()
    string(REGEX REPLACE "[ \t]+\\[[ 0-9]+\\] ([^\n]*)\n" "\\1;" names "${CMAKE_MATCH_1}")
    list(POP_BACK names)
    if(NOT names STREQUAL "main")
      fail("exports [${names}], expected exactly [main]")
    endif()
    if(NOT headers MATCHES "Export Address Table[ \t]+0*1\n")
      fail("the export address table does not hold exactly one entry")
    endif()

  elseif(CHECK STREQUAL "imports")
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
    list(TRANSFORM imports REPLACE "^DLL Name: " "")
    if(NOT imports)
      fail("imports nothing: the import table was not found")
    endif()
    foreach(dll IN LISTS imports)
      string(TOLOWER "${dll}" dll_lower)
      if(NOT dll_lower IN_LIST system_dlls)
        fail("imports ${dll}, which is not one of the system DLLs [${system_dlls}]")
      endif()
    endforeach()

  elseif(CHECK STREQUAL "description")
    file(READ "${LIBRARY}" image HEX)
    utf16_hex("FileDescription" key)
    utf16_hex("SE_MODULE" value)
    # Key, its terminator and padding to a 32-bit boundary, value, terminator.
    if(NOT image MATCHES "${key}0000(0000)?${value}0000")
      fail("no version resource with FileDescription \"SE_MODULE\"")
    endif()

  else()
    fail("unknown check \"${CHECK}\"")
  endif()

else()
  if(CHECK STREQUAL "exports")
    run_tool(symbols "${NM}" -D --defined-only "${LIBRARY}")
    string(STRIP "${symbols}" symbols)
    if(NOT symbols MATCHES "^[0-9a-f]+ T main$")
      fail("defines dynamic symbols other than `main` alone:\n${symbols}")
    endif()
  else()
    fail("unknown check \"${CHECK}\"")
  endif()
endif()
