# How every part of the library is compiled and linked, in one place.
#
# The library needs nothing of the C++ runtime: no exceptions, no RTTI, and on
# Linux the shared library is linked by the C driver, so that libstdc++ cannot
# become a dependency unnoticed (--no-undefined turns any use of it into a
# link error). Optimised builds with GCC are optimised across the library's
# files (link-time optimisation); builds for debugging stay as written.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  set(QUILLOR_LIBRARY_IPO ON)
else()
  set(QUILLOR_LIBRARY_IPO OFF)
endif()

# For each object library of the library's code.
function(quillor_library_options target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
                                           -fno-semantic-interposition)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON
                                             INTERPROCEDURAL_OPTIMIZATION ${QUILLOR_LIBRARY_IPO})
  quillor_warnings(${target})
endfunction()

# For the shared library (libquillor.so, Quillor.dll) made of them.
function(quillor_library_link_options target)
  set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ${QUILLOR_LIBRARY_IPO})
  if(NOT WIN32)
    set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
    # Only what is used becomes a dependency: a sanitizer's driver adds the
    # C++ runtime and libm for its own runtime, which the library does not use.
    target_link_options(${target} PRIVATE -Wl,--as-needed)
  endif()
endfunction()
