# velkar-dock.exe (dockhost/), the Win32 host of the pen's automation controls, cross-built with
# mingw-w64 through a toolchain file per architecture:
#   build/dockhost/i686/velkar-dock.exe    the one shipped (the pen's controls are 32-bit)
#   build/dockhost/x86_64/velkar-dock.exe  the one the tests run under wine64
# Each folder also holds velkar-fake-controls.dll, the test controls. An architecture whose
# compiler or widl is missing is left out with a message; the rest of the build does not need it.
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/VersionInfo.cmake)

option(VELKAR_DOCKHOST "Cross-build velkar-dock.exe when mingw-w64 is installed" ON)
if(NOT VELKAR_DOCKHOST)
    return()
endif()

# The host's version resource carries the program's version and copyright.
velkar_legal_copyright(velkar_dock_copyright)

# The x86_64 host serves the tests and benchmarks only: a build folder without them (the
# package's) builds the i686 one alone.
set(velkar_dock_archs i686)
if(BUILD_TESTING OR VELKAR_BENCHMARKS)
    list(APPEND velkar_dock_archs x86_64)
endif()
foreach(arch IN LISTS velkar_dock_archs)
    find_program(VELKAR_MINGW_CXX_${arch} ${arch}-w64-mingw32-g++)
    find_program(VELKAR_MINGW_WIDL_${arch} ${arch}-w64-mingw32-widl)
    if(NOT VELKAR_MINGW_CXX_${arch} OR NOT VELKAR_MINGW_WIDL_${arch})
        message(STATUS "velkar-dock for ${arch} is not built: ${arch}-w64-mingw32-g++ or "
                       "${arch}-w64-mingw32-widl is missing (Debian: g++-mingw-w64-* and "
                       "mingw-w64-tools)")
        continue()
    endif()
    set(dir ${PROJECT_BINARY_DIR}/dockhost/${arch})
    ExternalProject_Add(velkar-dock-${arch}
        SOURCE_DIR ${PROJECT_SOURCE_DIR}/dockhost
        BINARY_DIR ${dir}
        PREFIX ${PROJECT_BINARY_DIR}/dockhost/${arch}-steps
        CMAKE_GENERATOR ${CMAKE_GENERATOR}
        CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-${arch}.cmake
                   -DCMAKE_BUILD_TYPE=Release
                   -DVELKAR_VERSION=${PROJECT_VERSION}
                   -DVELKAR_LEGAL_COPYRIGHT=${velkar_dock_copyright}
        # The inner build decides itself what is out of date, so run it every time.
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${dir}/velkar-dock.exe ${dir}/velkar-fake-controls.dll)
endforeach()

if(BUILD_TESTING AND TARGET velkar-dock-x86_64)
    if(WIN32)
        add_subdirectory(tests/windows/dock)
    else()
        add_subdirectory(tests/dockhost)
    endif()
endif()
