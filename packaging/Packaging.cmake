# Install rules and the Debian packages (CPack, DEB generator, one package per component).
#
#   velkar              the program in the bin folder, its menu entry, icons, AppStream metainfo
#                       and manual page; the Windows dock host when one is given (below)
#   velkar-virtual-pen  velkar-pen, the virtual pen's command-line tool, and its manual page
#
# Both packages carry their copyright file (DEP-5) and the Debian changelog. Nothing in them is
# writable by users and they have no maintainer scripts of their own beyond the clean-up of an
# older layout: the program reads the pen's images from a search path of data folders and writes
# its stamped copy in a private folder of the user's.

include(GNUInstallDirs)

set(VELKAR_APPSTREAM_ID "no.velkar.DataInnsamling")
set(VELKAR_DESKTOP_FILE "velkar.desktop")
# The Debian revision of the packages: their version is <project version>-<revision>.
set(VELKAR_PACKAGE_REVISION 1 CACHE STRING "Debian revision of the packages")
# The Windows dock host (velkar-dock.exe, a 32-bit PE program that the program runs under Wine)
# is shipped in the velkar package when this names it; empty: the package has no host. It is
# data to Linux: installed 0644, Wine loads it as a file.
set(VELKAR_DOCK_HOST_EXE "" CACHE FILEPATH "velkar-dock.exe to ship in the velkar package")
# By default the package ships the 32-bit host of this build (the maker's controls are 32-bit).
if(NOT VELKAR_DOCK_HOST_EXE AND TARGET velkar-dock-i686)
    set(VELKAR_DOCK_HOST_EXE "${PROJECT_BINARY_DIR}/dockhost/i686/velkar-dock.exe")
endif()

set(_velkar_packaging "${CMAKE_CURRENT_LIST_DIR}")
set(_velkar_generated "${CMAKE_CURRENT_BINARY_DIR}/packaging")
set(_velkar_doc "${CMAKE_INSTALL_DATADIR}/doc")
set(_velkar_man1 "${CMAKE_INSTALL_MANDIR}/man1")
# The two components, the packages they make and the program in each.
set(_velkar_components velkar pen)
set(_velkar_packages velkar velkar-virtual-pen)
set(_velkar_programs velkar velkar-pen)

# --- velkar -----------------------------------------------------------------------------------

install(TARGETS velkar RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT velkar)

if(VELKAR_DOCK_HOST_EXE)
    # /usr/lib/velkar, not the multiarch library folder: the host is the same for every
    # architecture of the program.
    install(FILES "${VELKAR_DOCK_HOST_EXE}" RENAME velkar-dock.exe
            DESTINATION lib/velkar
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
            COMPONENT velkar)
endif()

install(FILES "${_velkar_packaging}/${VELKAR_DESKTOP_FILE}"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT velkar)

set(_velkar_icons "${PROJECT_SOURCE_DIR}/assets")
install(FILES "${_velkar_icons}/icon.png" RENAME velkar.png
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps" COMPONENT velkar)
foreach(_size IN ITEMS 48 64 128 256)
    install(FILES "${_velkar_icons}/icon-${_size}.png" RENAME velkar.png
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps"
            COMPONENT velkar)
endforeach()

set(VELKAR_METAINFO_BINARIES "\n    <binary>velkar</binary>")
configure_file("${_velkar_packaging}/metainfo.xml.in"
               "${_velkar_generated}/${VELKAR_APPSTREAM_ID}.metainfo.xml" @ONLY)
install(FILES "${_velkar_generated}/${VELKAR_APPSTREAM_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT velkar)

# --- velkar-virtual-pen -----------------------------------------------------------------------

install(TARGETS velkar-pen RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT pen)

# A stripped install (the packages) also drops the sections that only name the compiler, as
# dh_strip does.
foreach(_component _program IN ZIP_LISTS _velkar_components _velkar_programs)
    set(_installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${_program}")
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                                    --remove-section=.note \"${_installed}\"
                            COMMAND_ERROR_IS_FATAL ANY)
        endif()" COMPONENT ${_component})
endforeach()

# --- manual pages and Debian changelog, compressed as Debian wants them (gzip -9n: no name, no
# time stamp, so the same sources give the same bytes) ---------------------------------------

find_program(VELKAR_GZIP gzip REQUIRED)
set(_velkar_gz_files "")
function(_velkar_gzip source output)
    add_custom_command(OUTPUT "${output}"
                       COMMAND "${VELKAR_GZIP}" -9nc "${source}" > "${output}"
                       DEPENDS "${source}" VERBATIM)
    set(_velkar_gz_files ${_velkar_gz_files} "${output}" PARENT_SCOPE)
endfunction()
_velkar_gzip("${_velkar_packaging}/man/velkar.1" "${_velkar_generated}/velkar.1.gz")
_velkar_gzip("${_velkar_packaging}/man/velkar-pen.1" "${_velkar_generated}/velkar-pen.1.gz")
_velkar_gzip("${_velkar_packaging}/changelog" "${_velkar_generated}/changelog.Debian.gz")
add_custom_target(velkar_package_docs ALL DEPENDS ${_velkar_gz_files})

install(FILES "${_velkar_generated}/velkar.1.gz" DESTINATION "${_velkar_man1}" COMPONENT velkar)
install(FILES "${_velkar_generated}/velkar-pen.1.gz" DESTINATION "${_velkar_man1}"
        COMPONENT pen)
foreach(_component _package IN ZIP_LISTS _velkar_components _velkar_packages)
    install(FILES "${_velkar_packaging}/copyright" "${_velkar_generated}/changelog.Debian.gz"
            DESTINATION "${_velkar_doc}/${_package}" COMPONENT ${_component})
endforeach()

# The changelog's newest entry has to be the version being packaged.
set(VELKAR_PACKAGE_VERSION "${PROJECT_VERSION}-${VELKAR_PACKAGE_REVISION}")
file(STRINGS "${_velkar_packaging}/changelog" _velkar_changelog_top LIMIT_COUNT 1)
if(NOT _velkar_changelog_top MATCHES "^velkar \\(${VELKAR_PACKAGE_VERSION}\\) ")
    message(WARNING "packaging/changelog does not start with an entry for "
                    "${VELKAR_PACKAGE_VERSION}: add one before making the packages")
endif()

# --- the packages: `cpack -G DEB` in the build folder (scripts/package does it all) -----------

set(VELKAR_PACKAGE_MAINTAINER "Velkar-utviklerne <velkar@example.no>"
    CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_PACKAGE_NAME velkar)
set(CPACK_PACKAGE_VENDOR Velkar)
set(CPACK_PACKAGE_CONTACT "${VELKAR_PACKAGE_MAINTAINER}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL velkar pen)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${VELKAR_PACKAGE_REVISION}")
set(CPACK_DEBIAN_PACKAGE_SOURCE velkar)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_VELKAR_PACKAGE_NAME velkar)
set(CPACK_DEBIAN_PEN_PACKAGE_NAME velkar-virtual-pen)

# Descriptions: the first line is the synopsis, the others the extended description (lines
# under 80 columns; an empty line becomes the paragraph mark " .").
string(JOIN "\n" CPACK_DEBIAN_VELKAR_DESCRIPTION
    "fetch data from a barcode pen in its dock, and load the pen"
    "DataInnsamling fetches the scanned data from a handheld barcode"
    "data-collector pen (OPL 972X) in its dock on a serial port. It lists the"
    "records, shows the pen's ID, battery voltage and number of codes, appends"
    "the records to a collection log and leaves the data file in a data folder"
    "for further processing. A second page shows the pen's OS version and loads"
    "OS and program images into the pen. The program's texts are in Norwegian."
    ""
    "Without a dock the program works with a built-in virtual pen. Users of the"
    "dock need to be in the group dialout.")
string(JOIN "\n" CPACK_DEBIAN_PEN_DESCRIPTION
    "command-line tool for the virtual pen of DataInnsamling"
    "velkar-pen sets up and shows the virtual barcode pen that the program"
    "velkar (DataInnsamling) uses when no real pen is docked: the pen's type,"
    "OS version, ID, port, battery and scanned records, and faults that bring"
    "up the program's error messages. It also writes sample OS and program"
    "images for the pen."
    ""
    "The tool is meant for demonstrations and tests; the program does not need"
    "it.")

# velkar-virtual-pen depends on velkar of the same version: the tool and the program's virtual
# pen share the pen's state files, whose layout only the same version is sure to agree on, and
# without the program the tool has nothing to set up.
set(CPACK_COMPONENT_PEN_DEPENDS velkar)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# Upgrades from the packages that kept the program in /opt/velkar: their postinst put a
# dpkg-statoverride on that folder, which this postinst drops again.
set(VELKAR_OLD_PROGRAM_DIR /opt/velkar)
configure_file("${_velkar_packaging}/postinst.in" "${_velkar_generated}/postinst" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_VELKAR_PACKAGE_CONTROL_EXTRA "${_velkar_generated}/postinst")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Run-time packages. dpkg-shlibdeps (dpkg-dev) and file derive the library packages with their
# versions from the binaries; without them the Debian 12 names are listed by hand. The platform
# plugins and the font the window is laid out for are loaded at run time, so no tool sees them.
set(_velkar_runtime_extras "qt6-qpa-plugins, fonts-liberation")
find_program(VELKAR_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(VELKAR_FILE_TOOL file)
if(VELKAR_DPKG_SHLIBDEPS AND VELKAR_FILE_TOOL)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_VELKAR_PACKAGE_DEPENDS "${_velkar_runtime_extras}")
    set(CPACK_DEBIAN_PEN_PACKAGE_DEPENDS "")
else()
    message(STATUS "dpkg-shlibdeps or file not found: the packages list their Depends by hand")
    set(CPACK_DEBIAN_VELKAR_PACKAGE_DEPENDS
        "libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), libc6, "
        "libstdc++6, ${_velkar_runtime_extras}")
    string(JOIN "" CPACK_DEBIAN_VELKAR_PACKAGE_DEPENDS ${CPACK_DEBIAN_VELKAR_PACKAGE_DEPENDS})
    set(CPACK_DEBIAN_PEN_PACKAGE_DEPENDS "libqt6core6 (>= 6.4), libc6, libstdc++6")
endif()

include(CPack)
