# cmake --install build [--prefix PREFIX]: the two programs into PREFIX/bin,
# their manual pages into PREFIX/share/man/man1. A program whose target is
# not part of this build is left out, with its page, and the rest installs.
include(GNUInstallDirs)

foreach(program pxsetup moddesc)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/../man/${program}.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
