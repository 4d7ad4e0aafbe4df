# Install rules and the Debian package (CPack, DEB generator).
#
# The program reads its OS and program images (*.S32) from the folder of its own executable and
# writes the stamped copy Temp.s32 there, so that folder has to be writable by the users of the
# dock. The executable therefore lives in its own folder (VELKAR_INSTALL_PROGRAM_DIR, /opt/velkar
# by default; the package's postinst gives it to the group dialout, mode 2775) and the command in
# the bin folder is a symbolic link to it. The program finds its real folder through
# /proc/self/exe, which follows the link. The desktop entry, icons and AppStream metainfo go to
# the usual places under the install prefix.

include(GNUInstallDirs)

set(VELKAR_INSTALL_PROGRAM_DIR "/opt/velkar"
    CACHE PATH "Folder of the executables and the pen images; absolute, or relative to the prefix")
set(VELKAR_APPSTREAM_ID "no.velkar.DataInnsamling")
set(VELKAR_DESKTOP_FILE "velkar.desktop")

set(_velkar_packaging "${CMAKE_CURRENT_LIST_DIR}")
set(_velkar_programs velkar)
if(TARGET velkar-pen)
    list(APPEND _velkar_programs velkar-pen)
endif()

install(TARGETS ${_velkar_programs} RUNTIME DESTINATION "${VELKAR_INSTALL_PROGRAM_DIR}")

# The commands in the bin folder: links made in the build tree and installed as links. An
# absolute program folder gets an absolute link (it lies in another top-level folder); a relative
# one gets a relative link, so the install prefix can still be chosen at install time.
if(IS_ABSOLUTE "${VELKAR_INSTALL_PROGRAM_DIR}")
    set(_velkar_link_folder "${VELKAR_INSTALL_PROGRAM_DIR}")
else()
    file(RELATIVE_PATH _velkar_link_folder "/${CMAKE_INSTALL_BINDIR}"
         "/${VELKAR_INSTALL_PROGRAM_DIR}")
endif()
set(_velkar_links "${CMAKE_CURRENT_BINARY_DIR}/packaging/bin")
file(MAKE_DIRECTORY "${_velkar_links}")
foreach(_program IN LISTS _velkar_programs)
    file(CREATE_LINK "${_velkar_link_folder}/${_program}" "${_velkar_links}/${_program}" SYMBOLIC)
    install(FILES "${_velkar_links}/${_program}" DESTINATION "${CMAKE_INSTALL_BINDIR}")
endforeach()

install(FILES "${_velkar_packaging}/${VELKAR_DESKTOP_FILE}"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

set(_velkar_icons "${PROJECT_SOURCE_DIR}/assets")
install(FILES "${_velkar_icons}/icon.png" RENAME velkar.png
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps")
foreach(_size IN ITEMS 48 64 128 256)
    install(FILES "${_velkar_icons}/icon-${_size}.png" RENAME velkar.png
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps")
endforeach()

set(VELKAR_METAINFO_BINARIES "")
foreach(_program IN LISTS _velkar_programs)
    string(APPEND VELKAR_METAINFO_BINARIES "\n    <binary>${_program}</binary>")
endforeach()
configure_file("${_velkar_packaging}/metainfo.xml.in"
               "${CMAKE_CURRENT_BINARY_DIR}/packaging/${VELKAR_APPSTREAM_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/${VELKAR_APPSTREAM_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The Debian package: `cpack -G DEB` in the build folder (scripts/package does it all).
set(VELKAR_PACKAGE_MAINTAINER "Velkar-utviklerne <velkar@example.no>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_NAME velkar)
set(CPACK_PACKAGE_VENDOR Velkar)
set(CPACK_PACKAGE_CONTACT "${VELKAR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DataInnsamling: data from a barcode data-collector pen")
set(CPACK_PACKAGE_DESCRIPTION
    "Fetches the scanned data from a handheld barcode data-collector pen in its dock on a\n"
    "serial port, lists the records and keeps a collection log. A second page shows the pen's\n"
    "OS version and loads OS and program images into the pen.\n"
    "Users of the dock need to be in the group dialout.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The program folder is an absolute destination: install the whole tree under DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(IS_ABSOLUTE "${VELKAR_INSTALL_PROGRAM_DIR}")
    set(VELKAR_PACKAGE_PROGRAM_DIR "${VELKAR_INSTALL_PROGRAM_DIR}")
else()
    set(VELKAR_PACKAGE_PROGRAM_DIR "${CPACK_PACKAGING_INSTALL_PREFIX}/${VELKAR_INSTALL_PROGRAM_DIR}")
endif()
foreach(_script IN ITEMS postinst postrm)
    configure_file("${_velkar_packaging}/${_script}.in"
                   "${CMAKE_CURRENT_BINARY_DIR}/packaging/${_script}" @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                   GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_BINARY_DIR}/packaging/${_script}")
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Run-time packages. dpkg-shlibdeps (dpkg-dev) and file derive the library packages with their
# versions from the binaries; without them the Debian 12 names are listed by hand. The platform
# plugins and the font the window is laid out for are loaded at run time, so no tool sees them.
set(_velkar_runtime_extras "qt6-qpa-plugins, fonts-liberation")
find_program(VELKAR_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(VELKAR_FILE_TOOL file)
if(VELKAR_DPKG_SHLIBDEPS AND VELKAR_FILE_TOOL)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_velkar_runtime_extras}")
else()
    message(STATUS "dpkg-shlibdeps or file not found: the package lists its Depends by hand")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), libc6, libstdc++6, "
        "${_velkar_runtime_extras}")
    string(JOIN "" CPACK_DEBIAN_PACKAGE_DEPENDS ${CPACK_DEBIAN_PACKAGE_DEPENDS})
endif()

include(CPack)
