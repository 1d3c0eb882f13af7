# cpack -G DEB, run in the build directory: a Debian package of both
# programs and their manual pages under /usr, its library dependencies
# worked out by dpkg-shlibdeps, the binaries stripped, the version the
# project's own (project(... VERSION) in the top-level CMakeLists.txt).
#
# The package's own files, which an install into a prefix does without, are
# added to the staged tree by PackageStaging.cmake: the manual pages
# compressed, and the copyright and changelog files in /usr/share/doc.
#
# Two packages made of the same commit are the same bytes, wherever and
# whenever they are made: the binaries hold no path of the build
# (BuildFlags.cmake), and the changelog's date and the time of every file
# in the archive are SOURCE_DATE_EPOCH, else the time of the last commit
# (PackageStaging.cmake).

set(CPACK_PACKAGE_NAME pxtools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "pxtools")
set(PX_PACKAGE_MAINTAINER "pxtools maintainers <pxtools@users.noreply.github.com>"
    CACHE STRING "The Maintainer of the Debian package: name and address of whoever publishes it")
set(CPACK_PACKAGE_CONTACT ${PX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor of PX.DAT and maker of FILE_ID.DIZ for BBS uploads")
set(CPACK_PACKAGE_DESCRIPTION
    "Two tools for sysops who run the PX upload processor on a bulletin-board
system. pxsetup is the full-screen editor of PX.DAT, the upload processor's
settings: the virus-scanner command line, the SLMAIL and rejects paths, the
archive types with their test and decompress command lines, and the lists
of rejected and accepted names. It also reads and changes single settings
by name from scripts. moddesc writes FILE_ID.DIZ for the music modules of
a directory.")

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The manual pages are half of what the package brings; on a minimal system
# man itself comes with them unless recommended packages are turned off.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS man-db)

# For PackageStaging.cmake, which runs inside cpack.
set(CPACK_PX_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
set(CPACK_PX_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStaging.cmake)

include(CPack)
