# What the project's own targets are compiled and linked with beyond the
# hardening that every build gets (BuildFlags.cmake): the warnings, -Werror
# with PX_WERROR, the sanitizers with PX_SANITIZE, the fuzzer's coverage
# with PX_FUZZ. They are the usage requirements of one interface target,
# px_target_flags, that every target of the tree links, instead of options
# of every directory: a target's own properties say what it is built with,
# and what comes from outside (GoogleTest's headers) is not compiled under
# the project's warnings by accident of where it is included from.
add_library(px_target_flags INTERFACE)
target_compile_options(px_target_flags INTERFACE -Wall -Wextra -Wpedantic $<$<BOOL:${PX_WERROR}>:-Werror>)
if(PX_SANITIZE)
  target_compile_options(px_target_flags INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all
                                                   -fno-omit-frame-pointer)
  target_link_options(px_target_flags INTERFACE -fsanitize=address,undefined)
endif()
if(PX_FUZZ)
  # Everything is instrumented for the fuzzer's coverage; only the targets
  # of tests/fuzz link libFuzzer itself.
  target_compile_options(px_target_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                   -fno-sanitize-recover=all)
  target_link_options(px_target_flags INTERFACE -fsanitize=address,undefined)
endif()

# Every executable and library made in dir and the directories below it
# links px_target_flags.
function(px_link_target_flags dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
      target_link_libraries(${target} PRIVATE px_target_flags)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    px_link_target_flags(${subdirectory})
  endforeach()
endfunction()
