# The language settings of the kit and of every module built on it: C++20
# without extensions, position-independent code, and nothing visible outside
# a library but what it exports on purpose.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
# WebAssembly takes no position-independent code: its -fPIC is the code of
# dynamic linking, which a standalone module does not do.
if(NOT SE_WASM)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
