# The kit as a CMake package, for a module project of its own:
#
#   find_package(SeKit CONFIG REQUIRED)
#
# with the kit's folder in CMAKE_PREFIX_PATH: the unpacked download
# (se-kit-<version>.zip, which also holds SeKitConfigVersion.cmake and
# modhost prebuilt for each target) or a checkout of the kit. It is
# cmake/SeKit.cmake, included.
include(${CMAKE_CURRENT_LIST_DIR}/SeKit.cmake)
