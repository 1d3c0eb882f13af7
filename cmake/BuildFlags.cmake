# How every build compiles and links, whatever its type, so that the tests
# run the programs as they are shipped: hardened as Debian builds its
# packages (dpkg-buildflags: fortified functions, strong stack protector,
# position-independent executables, read-only relocations bound at start),
# and with no path of the machine that built them inside, so that two
# builds of the same commit in different directories give the same bytes.

# A build with no type given is an optimised one: fortification works only
# on optimised code.
get_property(px_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(NOT CMAKE_BUILD_TYPE AND NOT px_multi_config)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Debug, Release, RelWithDebInfo or MinSizeRel" FORCE)
endif()

# The checks of _FORTIFY_SOURCE need the optimiser; without it glibc warns
# (an error under PX_WERROR) and checks nothing. Debug builds optimise as
# far as debugging allows (-Og), so that they are fortified as well. A build
# type of one's own (None) brings its flags with it, fortification included.
add_compile_options($<$<CONFIG:Debug>:-Og>)
# -U first: a compiler that defines _FORTIFY_SOURCE itself (level 3 on some
# distributions) would otherwise warn that it is defined twice.
add_compile_options("$<$<CONFIG:Debug,Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_compile_options(-fstack-protector-strong)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
add_link_options(LINKER:-z,relro LINKER:-z,now)

# The source and build trees are named by neutral prefixes in file names
# (__FILE__) and debug information; the build tree's is the more specific
# one, given last, which is the one the compiler tries first.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
