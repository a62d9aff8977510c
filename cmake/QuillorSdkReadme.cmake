# quillor_sdk_readme(INPUT file OUTPUT file SOURCE_ONLY folder...)
#
# Writes the README that an SDK archive carries: the repository's README with
# each link into a folder that only the source tree has (SOURCE_ONLY: the
# benchmarks, the fuzzers, the Ansible collection) turned into its text, and
# each picture (the screenshots of the service's page, which no archive
# carries) into a line that names it, so that every link left resolves
# inside the archive (tests/sdk checks it).
function(quillor_sdk_readme)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "INPUT;OUTPUT" "SOURCE_ONLY")
  file(READ ${arg_INPUT} text)
  list(JOIN arg_SOURCE_ONLY "|" folders)
  string(REGEX REPLACE "!\\[([^]]*)\\]\\(([^)]*)\\)" "(picture in the source tree: \\2, \\1)"
                       text "${text}")
  string(REGEX REPLACE "\\[([^]]*)\\]\\((${folders})/[^)]*\\)" "\\1" text "${text}")
  file(WRITE ${arg_OUTPUT} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_INPUT})
endfunction()
