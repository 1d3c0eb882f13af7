# Run by cpack (CPACK_PRE_BUILD_SCRIPTS, see Package.cmake) on the tree it
# has installed for the package, before the package is made of it: the
# files that a Debian package carries beyond what an install into a prefix
# puts down. gzip -n, so that the package does not change with the time of
# its making.
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})

find_program(GZIP gzip REQUIRED)
function(compress file)
  execute_process(COMMAND ${GZIP} -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

# Manual pages are installed compressed.
file(GLOB pages ${root}/share/man/man1/*.1)
foreach(page ${pages})
  compress(${page})
endforeach()

file(MAKE_DIRECTORY ${doc})
file(COPY_FILE ${CPACK_PX_SOURCE_DIR}/cmake/copyright ${doc}/copyright)
# The changelog of a package whose version is the project's own.
file(WRITE ${doc}/changelog
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${CPACK_PACKAGE_VERSION} of pxsetup and moddesc.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${CPACK_PX_CHANGELOG_DATE}\n")
compress(${doc}/changelog)
file(CHMOD ${doc}/copyright ${doc}/changelog.gz PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD ${doc} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
