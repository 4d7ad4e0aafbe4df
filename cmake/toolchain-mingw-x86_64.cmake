# Cross-builds Windows programs for x86_64 with mingw-w64 from Debian.
set(VELKAR_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
