# Cross-builds Windows programs for i686 with mingw-w64 from Debian.
set(VELKAR_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
