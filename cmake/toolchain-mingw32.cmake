# 32-bit Windows with Debian's i686 mingw-w64 cross compiler (GCC 12);
# programs run under wine. This is the one place that explains the two
# thread models of the same GCC; the docs and the other build files point
# here:
# - the posix model's compilers (i686-w64-mingw32-g++-posix) build the tests,
#   modhost and the benchmarks, and the builds of the kit and the module core
#   they link: GoogleTest and modhost need std::mutex and std::thread, which
#   the win32 model's libstdc++ lacks; their runtime, winpthread included, is
#   linked statically;
# - the win32 model's compiler (i686-w64-mingw32-g++-win32,
#   SE_MODULE_CXX_COMPILER) compiles and links every module library (all that
#   se_add_module builds: Module.dll, the example modules and the test
#   fixtures) and the builds of the kit and module code linked into them
#   (se_sdk_for_modules, module_core_for_modules; cmake/SeModule.cmake).
#   No winpthread goes into a module library: the statically linked
#   winpthread takes a TLS slot, an event and a thread handle at every load
#   and never gives them back, so a host that loads and unloads the library
#   runs out of TLS slots after about a thousand loads.
# Both use the same code generation flags and link libgcc and libstdc++
# statically, so that the products import only Windows system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(SE_MODULE_CXX_COMPILER i686-w64-mingw32-g++-win32 CACHE STRING "The compiler of module libraries")
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# The mingw-w64 libraries, and the kit itself, the folder above this file:
# find_package(SeKit) looks for the kit's package only under these roots.
get_filename_component(se_kit_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 ${se_kit_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every program of the build tree runs in the same private wine prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wine")
