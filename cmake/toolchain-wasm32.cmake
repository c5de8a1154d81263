# WebAssembly (wasm32-wasi) with clang 14 and Debian's WASI sysroot: wasi-libc
# and libc++ 14 (libc++-14-dev-wasm32), headers in /usr/include/wasm32-wasi,
# libraries in /usr/lib/wasm32-wasi. Each module becomes one standalone
# <name>.wasm with no JavaScript runtime: the page's AudioWorklet
# instantiates it synchronously and calls the C interface of
# se_sdk/web/se_web.h. No exceptions (libc++ for wasm32 is built without
# them), SIMD128 on (every current browser runs it).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(SE_WASM ON)
set(SE_WASM_TRIPLE wasm32-wasi)
set(SE_WASM_SYSROOT /usr CACHE PATH "The root under which include/wasm32-wasi and lib/wasm32-wasi lie")

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${SE_WASM_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${SE_WASM_TRIPLE})
set(CMAKE_SYSROOT ${SE_WASM_SYSROOT})
set(CMAKE_C_FLAGS_INIT "-msimd128")
set(CMAKE_CXX_FLAGS_INIT "-msimd128 -fno-exceptions")
# A reactor without the C library's start files: no _start and no
# _initialize export; the web adapter runs the static constructors itself on
# the first call (se_sdk/web/Exports.cpp).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostartfiles -Wl,--no-entry")
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
# The compiler checks build a static library: nothing is linked before the
# project says how.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
