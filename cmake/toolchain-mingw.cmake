# Cross-builds Windows programs with mingw-w64 from Debian (g++-mingw-w64-*) for the processor
# VELKAR_MINGW_ARCH (i686 or x86_64), which the toolchain file of each processor sets, with the
# compilers named by VELKAR_MINGW_COMPILER_SUFFIX (-posix, or empty for Debian's default).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VELKAR_MINGW_ARCH})

set(VELKAR_MINGW_PREFIX ${VELKAR_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${VELKAR_MINGW_PREFIX}-gcc${VELKAR_MINGW_COMPILER_SUFFIX})
set(CMAKE_CXX_COMPILER ${VELKAR_MINGW_PREFIX}-g++${VELKAR_MINGW_COMPILER_SUFFIX})
set(CMAKE_RC_COMPILER ${VELKAR_MINGW_PREFIX}-windres)

# Libraries and headers come from the cross sysroot only; programs (widl) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VELKAR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
