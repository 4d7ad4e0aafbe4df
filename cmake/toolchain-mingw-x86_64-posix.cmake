# Cross-builds Windows programs for x86_64 with mingw-w64 from Debian, with the compilers whose
# threads are POSIX threads: Qt and the program use std::thread and std::mutex, which the default
# (win32) compilers of Debian 12 lack.
set(VELKAR_MINGW_ARCH x86_64)
set(VELKAR_MINGW_COMPILER_SUFFIX -posix)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
