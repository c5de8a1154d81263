# Inspects the module library named by LIBRARY for one property, CHECK:
#   export_name  (Windows) the export directory's name is EXPORT_NAME, by
#                default the library's file name, eg: "Module.dll"
#   exports      `main` is the library's one export
#   imports      (Windows) every imported DLL is a Windows system DLL
#   description  (Windows) the version resource's FileDescription is "SE_MODULE"
#   version      (Windows) the version resource states VERSION, in its fixed
#                part and as FileVersion and ProductVersion
#   timestamp    (Windows) the PE header's time stamp is one of TIMESTAMPS
#   stripped     no debug sections and no symbol table
#   no_paths     no absolute path of any kind in its bytes, 8-bit or UTF-16:
#                none of FORBIDDEN (the build's own directories), no Unix
#                path, no Windows path with a drive or a server
#   no_pthreads  (Windows) no winpthread inside: no symbol or text naming pthread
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

# The 16-bit number `value` as little-endian hexadecimal bytes.
function(le16_hex value output_var)
  math(EXPR low "${value} % 256" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR high "${value} / 256" OUTPUT_FORMAT HEXADECIMAL)
  set(bytes "")
  foreach(byte IN ITEMS ${low} ${high})
    string(SUBSTRING "${byte}" 2 -1 byte)
    string(LENGTH "${byte}" length)
    if(length EQUAL 1)
      set(byte "0${byte}")
    endif()
    string(APPEND bytes "${byte}")
  endforeach()
  set(${output_var} "${bytes}" PARENT_SCOPE)
endfunction()

# The little-endian 32-bit number at `offset` of the library.
function(read_le32 offset output_var)
  file(READ "${LIBRARY}" bytes OFFSET ${offset} LIMIT 4 HEX)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" big_endian "${bytes}")
  math(EXPR value "0x${big_endian}")
  set(${output_var} ${value} PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${LIBRARY}")
  fail("no such file")
endif()
get_filename_component(format "${LIBRARY}" LAST_EXT)
if(NOT EXPORT_NAME)
  get_filename_component(EXPORT_NAME "${LIBRARY}" NAME)
endif()

if(CHECK STREQUAL "stripped")
  run_tool(sections "${OBJDUMP}" -h "${LIBRARY}")
  string(REGEX MATCHALL "\n +[0-9]+ (\\.(z?debug|stab)[^ ]*)" debug "${sections}")
  if(debug)
    string(REGEX REPLACE "\n +[0-9]+ " "" debug "${debug}")
    fail("has debug sections [${debug}]")
  endif()
  run_tool(symbols "${OBJDUMP}" -t "${LIBRARY}")
  if(NOT symbols MATCHES "SYMBOL TABLE:\nno symbols")
    fail("is not stripped: it has a symbol table")
  endif()
  return()
endif()

if(CHECK STREQUAL "no_paths")
  # A Unix path: a slash after no name character, colon or slash (that is
  # no URL), a name and another slash. A Windows path: a drive letter, or a
  # server's double backslash, then a name and a separator.
  set(name "[A-Za-z0-9_.+~-]+")
  set(unix_path "(^|[^A-Za-z0-9_.:/-])/${name}/")
  set(windows_path "(^|[^A-Za-z0-9])([A-Za-z]:|\\\\\\\\${name})[\\\\/][A-Za-z0-9_. -]+[\\\\/]")
  foreach(encoding IN ITEMS 8-bit UTF-16LE)
    if(encoding STREQUAL "8-bit")
      file(STRINGS "${LIBRARY}" texts LENGTH_MINIMUM 4)
    else()
      file(STRINGS "${LIBRARY}" texts ENCODING UTF-16LE LENGTH_MINIMUM 4)
    endif()
    foreach(text IN LISTS texts)
      foreach(directory IN LISTS FORBIDDEN)
        string(FIND "${text}" "${directory}" at)
        if(NOT at EQUAL -1)
          fail("holds the build's directory ${directory} (${encoding})")
        endif()
      endforeach()
      if(text MATCHES "(${unix_path}|${windows_path})[^ \"']*")
        string(STRIP "${CMAKE_MATCH_0}" path)
        string(SUBSTRING "${path}" 0 160 path)
        fail("holds an absolute path (${encoding}): ${path}")
      endif()
    endforeach()
  endforeach()
  return()
endif()

if(format STREQUAL ".dll")
  run_tool(headers "${OBJDUMP}" -p "${LIBRARY}")

  if(CHECK STREQUAL "export_name")
    if(NOT headers MATCHES "\nName[ \t]+[0-9a-f]+ ([^\n]*)\n")
      fail("no export directory")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL EXPORT_NAME)
      fail("export directory names \"${CMAKE_MATCH_1}\", not \"${EXPORT_NAME}\"")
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

  elseif(CHECK STREQUAL "version")
    if(NOT VERSION MATCHES "^[0-9]+(\\.[0-9]+)*$")
      fail("VERSION \"${VERSION}\" is no version")
    endif()
    string(REPLACE "." ";" words "${VERSION}")
    list(APPEND words 0 0 0 0)
    list(SUBLIST words 0 4 words)
    list(TRANSFORM words REPLACE "^0+([0-9])" "\\1")
    set(fixed "")
    foreach(index IN ITEMS 1 0 3 2)
      list(GET words ${index} word)
      le16_hex(${word} word_hex)
      string(APPEND fixed "${word_hex}")
    endforeach()
    file(READ "${LIBRARY}" image HEX)
    # VS_FIXEDFILEINFO: the signature, the structure's version, then the
    # file version and the product version, each as two 32-bit words.
    if(NOT image MATCHES "bd04effe00000100${fixed}${fixed}")
      fail("the version resource's fixed part does not state ${VERSION}")
    endif()
    utf16_hex("${VERSION}" value)
    foreach(field IN ITEMS FileVersion ProductVersion)
      utf16_hex("${field}" key)
      if(NOT image MATCHES "${key}0000(0000)?${value}0000")
        fail("the version resource's ${field} is not \"${VERSION}\"")
      endif()
    endforeach()

  elseif(CHECK STREQUAL "timestamp")
    # The COFF header follows the "PE\0\0" signature, whose offset stands
    # at 0x3c; its time stamp is the header's third field.
    read_le32(60 header)
    math(EXPR stamp_offset "${header} + 8")
    read_le32(${stamp_offset} stamp)
    if(NOT stamp IN_LIST TIMESTAMPS)
      fail("the PE time stamp is ${stamp}, not one of [${TIMESTAMPS}]")
    endif()

  elseif(CHECK STREQUAL "no_pthreads")
    # winpthread's functions, and the paths of its sources in the debug
    # information, all carry the word.
    file(STRINGS "${LIBRARY}" found REGEX "pthread" LIMIT_COUNT 3)
    if(found)
      list(JOIN found "\", \"" found)
      fail("holds winpthread: \"${found}\"")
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
