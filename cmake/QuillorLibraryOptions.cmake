# How every part of the library is compiled, in one place. The library needs
# nothing of the C++ runtime: no exceptions, no RTTI, and on Linux it is linked
# by the C driver so that libstdc++ cannot become a dependency unnoticed
# (--no-undefined turns any use of it into a link error).
function(quillor_library_options target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
                                           -fno-semantic-interposition)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  quillor_warnings(${target})
endfunction()
