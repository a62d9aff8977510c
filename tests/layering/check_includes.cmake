cmake_minimum_required(VERSION 3.25)
# Fails when a source or header of the library includes a header of its own
# other than by folder: "heap.h" or "../engine/base_engine.h" instead of
# "platform/heap.h" or "engine/base_engine.h". A quoted include is looked up
# beside the including file first, so such an include would reach a header
# past the include roots that the build gives each layer.
#   -DSOURCE_DIR=<the project's sources>
set(folders module engine commands reply platform)
set(faults "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
      if(header STREQUAL "Quillor.h")
        continue()
      endif()
      string(REGEX MATCH "^([a-z_]+)/[A-Za-z0-9_]+\\.h$" qualified "${header}")
      if(NOT qualified OR NOT CMAKE_MATCH_1 IN_LIST folders)
        file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
        list(APPEND faults "${name}: #include \"${header}\" does not name its folder")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes that go round the layers:\n  ${text}")
endif()
