# What `cmake --install` and the Linux archive add for the tools:
#
#   bin/quillor, bin/quillor-printer-sim
#   share/man/man1/quillor.1, quillor-printer-sim.1     built from docs/man/*.scd
#   share/bash-completion/completions/quillor, quillor-printer-sim
#   share/doc/quillor/tools/README.md                   beside the SDK's documents
#
# Included by QuillorInstall.cmake when the tools are built.
find_program(QUILLOR_SCDOC scdoc REQUIRED)

# The command finds libquillor.so.1 beside it (bin/../lib) wherever the tree
# is installed or unpacked; where the library directory is one the linker
# searches anyway (/usr/lib/x86_64-linux-gnu in a Debian package) it needs no
# RUNPATH at all. The virtual printer does not link the library.
file(RELATIVE_PATH _quillor_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
if(CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
  set(QUILLOR_TOOLS_RUNPATH "")
else()
  set(QUILLOR_TOOLS_RUNPATH "$ORIGIN/${_quillor_bin_to_lib}")
endif()
set_target_properties(quillor_command PROPERTIES INSTALL_RPATH "${QUILLOR_TOOLS_RUNPATH}")
set_target_properties(quillor-printer-sim PROPERTIES INSTALL_RPATH "")
install(TARGETS quillor_command quillor-printer-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages: one scdoc source per page.
set(_quillor_man_pages)
foreach(_quillor_page quillor.1 quillor-printer-sim.1)
  set(_quillor_source ${PROJECT_SOURCE_DIR}/docs/man/${_quillor_page}.scd)
  set(_quillor_output ${CMAKE_BINARY_DIR}/man/${_quillor_page})
  add_custom_command(OUTPUT ${_quillor_output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${QUILLOR_SCDOC} ${_quillor_source}
                             ${_quillor_output}
                     DEPENDS ${_quillor_source}
                     COMMENT "Writing the man page ${_quillor_page}"
                     VERBATIM)
  list(APPEND _quillor_man_pages ${_quillor_output})
endforeach()
add_custom_target(quillor-man-pages ALL DEPENDS ${_quillor_man_pages})
install(FILES ${_quillor_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion loads completions/NAME when NAME is first completed.
foreach(_quillor_program quillor quillor-printer-sim)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/${_quillor_program}.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${_quillor_program})
endforeach()

# tools/README.md keeps its place relative to README.md, so its link works.
install(FILES ${PROJECT_SOURCE_DIR}/tools/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/tools)
