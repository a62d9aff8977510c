# quillor_find_llvm_tool(VARIABLE tool [REQUIRED])
#
# Finds an LLVM tool that distributions install under its own name or with
# the LLVM version behind it (llvm-dlltool, llvm-dlltool-14): the plain name
# first, then every versioned name on the PATH, newest first.
function(quillor_find_llvm_tool variable tool)
  set(names ${tool})
  set(versioned "")
  set(search_path "$ENV{PATH}")
  if(NOT CMAKE_HOST_WIN32)
    string(REPLACE ":" ";" search_path "${search_path}")
  endif()
  foreach(dir IN LISTS search_path)
    file(GLOB found LIST_DIRECTORIES false "${dir}/${tool}-[0-9]*")
    foreach(path IN LISTS found)
      get_filename_component(name ${path} NAME)
      list(APPEND versioned ${name})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES versioned)
  list(SORT versioned COMPARE NATURAL ORDER DESCENDING)
  find_program(${variable} NAMES ${names} ${versioned} ${ARGN})
endfunction()
