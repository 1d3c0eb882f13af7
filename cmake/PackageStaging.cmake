# Run by cpack (CPACK_PRE_BUILD_SCRIPTS, see Package.cmake) on the tree it
# has installed for the package, before the package is made of it: the
# files that a Debian package carries beyond what an install into a prefix
# puts down, and what makes two packages of one commit the same bytes.
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
set(source ${CPACK_PX_SOURCE_DIR})

# The date of the package: SOURCE_DATE_EPOCH when whoever builds it sets it,
# else the time of the last commit, as cmake/source-date holds it in a git
# archive of the source or as git tells it in a clone; never the clock.
# Put into the environment, it is also the time that cpack gives every
# file, directory and member of the archive, and the one string(TIMESTAMP)
# gives below.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  file(STRINGS ${source}/cmake/source-date epoch LIMIT_COUNT 1)
  if(NOT epoch MATCHES "^[0-9]+$")
    find_program(GIT git)
    if(GIT)
      execute_process(COMMAND ${GIT} -C ${source} log -1 --format=%ct OUTPUT_VARIABLE epoch
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR " The package has no date: this source is neither a git clone nor a git archive; "
                        "set SOURCE_DATE_EPOCH (seconds since 1970) for cpack")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)

# The binaries, stripped by cpack already, lose the sections that name the
# compiler (.comment) and the notes a package does not carry, as dh_strip
# does.
file(GLOB programs ${root}/bin/*)
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_PX_STRIP} --remove-section=.comment --remove-section=.note ${program}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${program} failed")
  endif()
endforeach()

# gzip -n, so that a compressed file holds neither name nor time.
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
# The machine-readable copyright file, whose licence text is that of
# LICENSE from its permission notice on, each line indented by one blank
# and an empty line written as " .".
file(READ ${source}/LICENSE license)
string(FIND "${license}" "Permission is hereby granted" start)
if(start LESS 0)
  message(FATAL_ERROR "LICENSE holds no permission notice")
endif()
string(SUBSTRING "${license}" ${start} -1 license)
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license_text " ${license}")
configure_file(${source}/cmake/copyright.in ${doc}/copyright @ONLY)
# The changelog of a package whose version is the project's own.
file(WRITE ${doc}/changelog
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${CPACK_PACKAGE_VERSION} of pxsetup and moddesc.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${changelog_date}\n")
compress(${doc}/changelog)
file(CHMOD ${doc}/copyright ${doc}/changelog.gz PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD ${doc} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
