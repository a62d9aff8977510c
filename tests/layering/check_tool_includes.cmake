cmake_minimum_required(VERSION 3.25)
# Fails when a file of the tools includes a header of a folder that its own
# folder may not see. The tools include their headers by bare name
# ("port.h"), and the build gives each folder an include root of its own and
# the roots of the folders below it only (tools/*/CMakeLists.txt), so a header
# of a higher folder is not found. This check also covers the files that the
# build of this platform does not compile (the other platform's), and it fails
# on what would go round the roots: an include with a path ("../fleet/x.h")
# and a header name that two folders share.
#   -DSOURCE_DIR=<the project's sources>
#
# The folders from the bottom up, each with the folders whose headers it may
# include besides its own: the build lets a folder see all that lies below
# it, and these rules hold each folder to what it is for. The public header
# Quillor.h may be included by all.
set(rules
    "common:"
    "printer_sim/model: common"
    "printer_sim/files: printer_sim/model common"
    "printer_sim/server: printer_sim/files printer_sim/model common"
    "printer_sim: printer_sim/server printer_sim/files printer_sim/model common"
    "quillor/signals: common"
    "quillor/ports/transport: quillor/signals common"
    "quillor/ports/kinds: quillor/ports/transport quillor/signals printer_sim/files printer_sim/model common"
    "quillor/ports/discovery: quillor/ports/kinds quillor/ports/transport common"
    "quillor/platform: quillor/ports/discovery quillor/ports/kinds quillor/signals common"
    "quillor/options: quillor/ports/kinds common"
    "quillor/operations: quillor/options quillor/platform quillor/ports/kinds quillor/ports/transport quillor/signals printer_sim/files printer_sim/model common"
    "quillor/fleet: quillor/operations quillor/options quillor/platform quillor/ports/kinds quillor/ports/transport quillor/signals common"
    "quillor/serve: quillor/fleet quillor/operations quillor/options quillor/platform quillor/ports/kinds quillor/signals common"
    "quillor/cli: quillor/serve quillor/fleet quillor/operations quillor/options quillor/platform quillor/ports/kinds quillor/signals common")

set(tools ${SOURCE_DIR}/tools)
set(faults "")
set(folders "")
# Every header of a folder, by name: header_<name> is its folder.
foreach(rule IN LISTS rules)
  string(REGEX REPLACE ":.*$" "" folder "${rule}")
  list(APPEND folders ${folder})
  file(GLOB headers RELATIVE ${tools}/${folder} ${tools}/${folder}/*.h)
  foreach(header IN LISTS headers)
    if(DEFINED header_${header})
      list(APPEND faults "${header}: in tools/${header_${header}} and tools/${folder}: a bare "
                         "name must name one header")
    endif()
    set(header_${header} ${folder})
  endforeach()
endforeach()
# Every folder of sources of the tools has its rule.
file(GLOB_RECURSE sources RELATIVE ${tools} ${tools}/*.h ${tools}/*.cpp)
foreach(source IN LISTS sources)
  get_filename_component(folder ${source} DIRECTORY)
  if(NOT folder MATCHES "^third_party" AND NOT folder IN_LIST folders)
    list(APPEND faults "tools/${source}: its folder has no rule in check_tool_includes.cmake")
  endif()
endforeach()

foreach(rule IN LISTS rules)
  string(REGEX REPLACE ":.*$" "" folder "${rule}")
  string(REGEX REPLACE "^[^:]*: *" "" allowed "${rule}")
  separate_arguments(allowed UNIX_COMMAND "${allowed}")
  list(APPEND allowed ${folder})
  file(GLOB files ${tools}/${folder}/*.h ${tools}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
      if(header STREQUAL "Quillor.h")
        continue()
      endif()
      if(NOT header MATCHES "^[A-Za-z0-9_]+\\.h$")
        list(APPEND faults "${name}: #include \"${header}\": the tools include headers by name")
      elseif(NOT DEFINED header_${header})
        list(APPEND faults "${name}: #include \"${header}\": no folder of tools/ holds it")
      elseif(NOT header_${header} IN_LIST allowed)
        list(APPEND faults "${name}: #include \"${header}\" of tools/${header_${header}}, which "
                           "tools/${folder} may not include")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes that go round the folders of the tools:\n  ${text}")
endif()
