# Warnings for the project's own targets (link se_warnings); errors in CI.
option(SE_WERROR "Treat warnings as errors" OFF)
add_library(se_warnings INTERFACE)
target_compile_options(se_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  $<$<BOOL:${SE_WERROR}>:-Werror>)
# Source paths in check messages are relative to the project.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
