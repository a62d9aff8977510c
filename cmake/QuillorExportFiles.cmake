# quillor_export_files(EXPORTS list DEF file DECORATED_DEF file VERSION_SCRIPT file
#                      [PLAIN_SYMBOLS])
#
# Writes, from the export list (lines "Name ordinal argument-bytes"):
#   DEF             the DLL's module definition: "Name = Name@bytes @ordinal",
#                   undecorated exports at fixed ordinals;
#   DECORATED_DEF   the same exports under their decorated names
#                   ("Name@bytes @ordinal"), from which dlltool -k makes the
#                   import libraries;
#   VERSION_SCRIPT  the Linux version script that exports the names alone.
# PLAIN_SYMBOLS is for 64-bit Windows, which has one calling convention and
# decorates no name: both module definitions are then "Name @ordinal".
function(quillor_export_files)
  cmake_parse_arguments(PARSE_ARGV 0 arg "PLAIN_SYMBOLS" "EXPORTS;DEF;DECORATED_DEF;VERSION_SCRIPT"
                        "")
  file(STRINGS ${arg_EXPORTS} export_lines REGEX "^[A-Za-z]")
  set(def_text "LIBRARY Quillor.dll\nEXPORTS\n")
  set(decorated_text "${def_text}")
  set(map_text "{\n  global:\n")
  foreach(line IN LISTS export_lines)
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(LENGTH fields field_count)
    if(NOT field_count EQUAL 3)
      message(FATAL_ERROR "${arg_EXPORTS}: \"${line}\" is not \"Name ordinal argument-bytes\"")
    endif()
    list(GET fields 0 name)
    list(GET fields 1 ordinal)
    list(GET fields 2 arg_bytes)
    if(arg_PLAIN_SYMBOLS)
      string(APPEND def_text "    ${name} @${ordinal}\n")
      string(APPEND decorated_text "    ${name} @${ordinal}\n")
    else()
      string(APPEND def_text "    ${name} = ${name}@${arg_bytes} @${ordinal}\n")
      string(APPEND decorated_text "    ${name}@${arg_bytes} @${ordinal}\n")
    endif()
    string(APPEND map_text "    ${name};\n")
  endforeach()
  string(APPEND map_text "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT ${arg_DEF} CONTENT "${def_text}")
  file(CONFIGURE OUTPUT ${arg_DECORATED_DEF} CONTENT "${decorated_text}")
  file(CONFIGURE OUTPUT ${arg_VERSION_SCRIPT} CONTENT "${map_text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_EXPORTS})
endfunction()
