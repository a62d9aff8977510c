# quillor_version_resource(target FILE_NAME name DESCRIPTION text)
#
# Gives a Windows program or DLL the version resource of the project's
# version (project()): the file and product version, the product name and
# FILE_NAME as its original file name; the file type follows the target's
# type (a DLL or an application).
function(quillor_version_resource target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILE_NAME;DESCRIPTION" "")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(QUILLOR_RC_FILE_TYPE VFT_DLL)
  else()
    set(QUILLOR_RC_FILE_TYPE VFT_APP)
  endif()
  set(QUILLOR_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(QUILLOR_RC_FILE_NAME ${arg_FILE_NAME})
  set(QUILLOR_RC_DESCRIPTION ${arg_DESCRIPTION})
  get_filename_component(QUILLOR_RC_INTERNAL_NAME ${arg_FILE_NAME} NAME_WE)
  set(rc_file ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc_file} @ONLY)
  target_sources(${target} PRIVATE ${rc_file})
endfunction()
