# Cross-builds Windows programs for i686 with mingw-w64 from Debian (g++-mingw-w64-*).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VELKAR_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VELKAR_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${VELKAR_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${VELKAR_MINGW_PREFIX}-windres)

# Libraries and headers come from the cross sysroot only; programs (widl) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VELKAR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
