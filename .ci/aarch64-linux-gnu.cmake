# Builds for 64-bit ARM Linux on another machine, with Debian's cross
# compiler (g++-aarch64-linux-gnu), against the headers and libraries of the
# arm64 root folder named by TRELVANE_CROSS_SYSROOT (.ci/sid-root's). Read
# again by every try_compile, which sees the same environment.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_SYSROOT "$ENV{TRELVANE_CROSS_SYSROOT}")
# The build's own tools are this machine's; what is linked or included, the
# root folder's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# The root folder's programs (its Python, which FindPython asks for the
# extension suffix and the include directory) run through qemu, with the
# root folder as their library prefix; FindPython runs them so only under
# policy CMP0190's new behaviour (CMAKE_POLICY_DEFAULT_CMP0190=NEW).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L "${CMAKE_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
