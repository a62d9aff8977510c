# The library's folders as layers: module -> engine -> commands and reply,
# reply -> commands, engine -> platform (commands -> platform for the heap of
# the item list alone).
#
# Code includes a library header by its folder ("commands/cust_value_item.h").
# Each folder has an include root of its own in the build tree that holds that
# folder alone, and a target sees the roots of the layers it links only, so a
# header of a layer that the target does not depend on is not found and the
# build fails. tests/library_includes checks that every include of the
# library's code names its folder, so that none goes round this.

# The include root of folder: <build>/layers/<folder>/<folder>, a link to the
# folder's sources.
function(quillor_layer_root folder out)
  set(root ${PROJECT_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# What all of the library's own code is compiled with: warnings as errors, no
# exceptions, only the exports visible.
function(quillor_library_flags target)
  target_compile_definitions(${target} PUBLIC QUILLOR_BUILDING_LIBRARY)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  quillor_warnings(${target})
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
