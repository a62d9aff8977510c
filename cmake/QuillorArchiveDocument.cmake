# quillor_archive_document(INPUT file OUTPUT file [SOURCE_ONLY target...]
#                          [MOVED from to [from to]...])
#
# Writes a document as an archive carries it, so that every relative link
# left resolves inside the archive (tests/sdk follows every one):
# - each picture, in Markdown or an HTML img element (the screenshots of the
#   service's page and the test print, which no archive carries), becomes a
#   line that names it;
# - each link to a SOURCE_ONLY target, a folder that only the source tree
#   has ("bench", "../examples") or a file in it, becomes its text;
# - each link to a MOVED target "from", a file that the archive keeps in
#   another place, leads to "to" instead (a #fragment stays).
# Targets are written as in the document's links.
function(quillor_archive_document)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "INPUT;OUTPUT" "SOURCE_ONLY;MOVED")
  file(READ ${arg_INPUT} text)
  string(REGEX REPLACE "!\\[([^]]*)\\]\\(([^)]*)\\)" "(picture in the source tree: \\2, \\1)"
                       text "${text}")
  string(REGEX REPLACE "<img src=\"([^\"]*)\" alt=\"([^\"]*)\"[^>]*>"
                       "(picture in the source tree: \\1, \\2)" text "${text}")
  string(REGEX REPLACE "<img [^>]*src=\"([^\"]*)\"[^>]*>" "(picture in the source tree: \\1)"
                       text "${text}")
  foreach(target IN LISTS arg_SOURCE_ONLY)
    string(REPLACE "." "\\." pattern "${target}")
    string(REGEX REPLACE "\\[([^]]*)\\]\\(${pattern}(/[^)]*)?\\)" "\\1" text "${text}")
  endforeach()
  list(LENGTH arg_MOVED moved_count)
  math(EXPR odd "${moved_count} % 2")
  if(odd)
    message(FATAL_ERROR "quillor_archive_document: MOVED takes pairs: ${arg_MOVED}")
  endif()
  while(arg_MOVED)
    list(POP_FRONT arg_MOVED from to)
    string(REPLACE "](${from})" "](${to})" text "${text}")
    string(REPLACE "](${from}#" "](${to}#" text "${text}")
  endwhile()
  file(WRITE ${arg_OUTPUT} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_INPUT})
endfunction()
