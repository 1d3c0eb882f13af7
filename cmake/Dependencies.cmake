# What the build needs from the system. What is missing stops configure
# with one line that names it and the command that installs it (the
# leading blank of each message keeps CMake from folding it over lines).
#
# The programs: terminfo (libtinfo of ncurses, with its headers), which
# describes the terminal types: PkgConfig::TINFO. With BUILD_TESTING, the tests
# and the terminal benchmark also need GoogleTest, libvterm (the terminal
# emulator on the other end of their pseudo-terminals) and libxmp (the
# reference reader of module titles that moddesc's titles are checked
# against): GTest::gtest_main, PkgConfig::VTERM and PkgConfig::XMP.
set(px_install_command "sh tools/install-dependencies.sh")

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(TINFO QUIET IMPORTED_TARGET tinfo)
endif()
if(NOT TINFO_FOUND)
  message(FATAL_ERROR " terminfo (libtinfo) with its headers is missing; install it with: ${px_install_command} build")
endif()

if(BUILD_TESTING)
  find_package(GTest QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
    pkg_check_modules(XMP QUIET IMPORTED_TARGET libxmp)
  endif()
  set(missing)
  if(NOT GTest_FOUND)
    list(APPEND missing GoogleTest)
  endif()
  if(NOT VTERM_FOUND)
    list(APPEND missing libvterm)
  endif()
  if(NOT XMP_FOUND)
    list(APPEND missing libxmp)
  endif()
  if(missing)
    list(JOIN missing " and " missing)
    message(FATAL_ERROR " The tests need ${missing}, not found; install with: ${px_install_command} test "
                        "(or configure with -DBUILD_TESTING=OFF to build only the programs)")
  endif()
endif()

if(PX_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR " PX_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
# The screen encoder's fuzz target reads its bytes back through libvterm.
if(PX_FUZZ AND NOT BUILD_TESTING)
  pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
  if(NOT VTERM_FOUND)
    message(FATAL_ERROR " PX_FUZZ needs libvterm with its headers; install it with: ${px_install_command} test")
  endif()
endif()
