# The library's folders as layers: module -> engine -> commands and reply,
# reply -> commands, engine -> platform (commands -> platform for the heap of
# the item list alone).
#
# Code includes a library header by its folder ("commands/cust_value_item.h").
# Each folder has an include root of its own in the build tree that holds that
# folder alone, and a target sees the roots of the layers it links only, so a
# header of a layer that the target does not depend on is not found and the
# build fails. The test library_includes (tests/layering/check_includes.cmake)
# checks that every include of the library's code names its folder, so that
# none goes round this.

# The include root of folder: <build>/layers/<folder>/<folder>, a link to the
# folder's sources.
function(quillor_layer_root folder out)
  set(root ${PROJECT_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# Builds with GCC (Linux and MinGW) that optimise the library optimise it
# across its files too (link-time optimisation), whatever the build type:
# Release and RelWithDebInfo, and a build type of None (Debian's) or none at
# all whose flags carry -O2. Whether a build optimises is what its last -O
# option says (-O0 and -Og are builds for debugging, which stay as written).
function(quillor_build_optimises out)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  set(flags "${CMAKE_CXX_FLAGS}")
  if(type)
    string(APPEND flags " ${CMAKE_CXX_FLAGS_${type}}")
  endif()
  string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${flags}")
  list(POP_BACK levels last)
  string(STRIP "${last}" last)
  if(last AND NOT last MATCHES "^-O(0|g)$")
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()
quillor_build_optimises(QUILLOR_BUILD_OPTIMISES)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND QUILLOR_BUILD_OPTIMISES)
  set(QUILLOR_LIBRARY_IPO ON)
else()
  set(QUILLOR_LIBRARY_IPO OFF)
endif()
message(STATUS "Library link-time optimisation: ${QUILLOR_LIBRARY_IPO}")

# Line and branch counters in the library's own code only: the coverage
# report is of the library, and every test program and tool that runs it
# writes them (the counters of the tools and the tests would only slow each
# process's exit). The asan preset turns them on and links every program
# with gcov's runtime, so that its run of the tests is also the coverage run.
option(QUILLOR_COVERAGE "Compile the library's code with gcov's counters" OFF)

# What all of the library's own code is compiled with: warnings as errors, no
# exceptions and no RTTI (the library needs nothing of the C++ runtime), only
# the exports visible.
function(quillor_library_flags target)
  target_compile_definitions(${target} PUBLIC QUILLOR_BUILDING_LIBRARY)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
                                           -fno-semantic-interposition)
  if(QUILLOR_COVERAGE)
    target_compile_options(${target} PRIVATE --coverage -fprofile-update=atomic)
  endif()
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON
                                             INTERPROCEDURAL_OPTIMIZATION ${QUILLOR_LIBRARY_IPO})
  # MinGW's linker cannot link link-time objects beside ordinary ones that
  # share an inline function (it comes out defined twice). So for Windows the
  # library's objects carry their ordinary code too (fat objects), and every
  # program that links them but the DLL links that code, without the
  # link-time optimiser.
  if(WIN32 AND QUILLOR_LIBRARY_IPO)
    target_compile_options(${target} PRIVATE -ffat-lto-objects)
    target_link_options(
      ${target} INTERFACE $<$<NOT:$<BOOL:$<TARGET_PROPERTY:INTERPROCEDURAL_OPTIMIZATION>>>:-fno-lto>)
  endif()
  quillor_warnings(${target})
endfunction()

# How the library made of the layers is linked: libquillor.so, Quillor.dll or
# the archive of the same code. On Linux the shared library is linked with
# --as-needed: the C++ runtime and libm that the compiler driver (and a
# sanitizer's) puts on the line are used by nothing of the library, and are
# not recorded as needed; tests/exports fails if anything but the C library
# is.
function(quillor_library_link_options target)
  set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ${QUILLOR_LIBRARY_IPO})
  get_target_property(type ${target} TYPE)
  if(NOT WIN32 AND type STREQUAL "SHARED_LIBRARY")
    target_link_options(${target} PRIVATE -Wl,--as-needed)
  endif()
endfunction()

# quillor_add_layer(folder SOURCES file... [PUBLIC target...] [PRIVATE target...])
# The object library quillor_<folder>; PUBLIC for the layers that its headers
# include, PRIVATE for those that only its sources do.
function(quillor_add_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC;PRIVATE")
  set(target quillor_${folder})
  add_library(${target} OBJECT ${arg_SOURCES})
  quillor_layer_root(${folder} root)
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
  quillor_library_flags(${target})
endfunction()

# Links the library's code, except the sleep and the heap, into target: the
# shared library adds the real ones, test programs a recording stand-in.
function(quillor_link_library_code target)
  target_link_libraries(${target} PRIVATE quillor_module quillor_engine quillor_commands
                                          quillor_reply quillor_platform_lock)
endfunction()
