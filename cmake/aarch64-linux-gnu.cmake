# Cross build for arm64 Linux with Debian's cross toolchain (crossbuild-essential-arm64) and the
# :arm64 packages of the core's libraries, which install beside the machine's own in the
# multiarch folders (/usr/lib/aarch64-linux-gnu, /usr/include/aarch64-linux-gnu). Tests run
# through qemu-user with the arm64 loader those packages install (/lib/ld-linux-aarch64.so.1);
# ctest and gtest_discover_tests use the emulator below.
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DHOTSHELL_CORE_ONLY=ON
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The machine's pkg-config, reading the arm64 packages' .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Programs (the build's own tools) are the machine's; libraries and headers come from the arm64
# multiarch folders only, so an x86-64 library can never be picked up.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# No -L /usr/aarch64-linux-gnu: the tests' libraries are the :arm64 packages' (libc6:arm64 with
# them), and that folder's loader from the cross toolchain's own C library, a different build,
# corrupts the real one's state (new threads and fork hang in a loop over a broken list).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
