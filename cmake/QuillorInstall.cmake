# The SDK: what `cmake --install` puts into a prefix and what CPack packs into
# the release archive.
#
#   include/Quillor.h                     the public header
#   Linux:   lib/libquillor.so.X.Y.Z, .so.X, .so
#            lib/pkgconfig/quillor.pc
#            share/doc/quillor/           README.md, LICENSE, THIRD-PARTY-NOTICES.txt,
#                                         host-guide.md
#            and the tools (QuillorToolsInstall.cmake)
#   Windows: bin/Quillor.dll
#            bin/quillor.exe              the command (32-bit)
#            lib/libQuillor.dll.a         import library for MinGW
#            lib/Quillor.lib              import library for MSVC
#            lib/Quillor.def              module definition file to make an
#                                         import library from (dlltool -k)
#            README.md, LICENSE, THIRD-PARTY-NOTICES.txt, docs/host-guide.md,
#            tools/README.md, examples/
#   lib/cmake/Quillor/                    find_package(Quillor): Quillor::Quillor
# The documents go where Debian's package "quillor" keeps them, unless the
# user names a place (GNUInstallDirs leaves an empty entry for its default).
if(NOT CMAKE_INSTALL_DOCDIR)
  set(CMAKE_INSTALL_DOCDIR share/doc/quillor CACHE PATH "Documentation (share/doc/quillor)" FORCE)
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installing and packing take the tree as it was built and tested; they never
# start a build of their own (build first, then install or run cpack).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(QUILLOR_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quillor)

set_target_properties(quillor_library PROPERTIES EXPORT_NAME Quillor)
install(TARGETS quillor_library EXPORT QuillorTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/Quillor.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT QuillorTargets NAMESPACE Quillor:: DESTINATION ${QUILLOR_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuillorConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/QuillorConfig.cmake
                              INSTALL_DESTINATION ${QUILLOR_PACKAGE_DIR}
                              PATH_VARS CMAKE_INSTALL_LIBDIR)
# Also checks the pointer size: a 64-bit project does not take the 32-bit DLL.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuillorConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QuillorConfig.cmake ${CMAKE_BINARY_DIR}/QuillorConfigVersion.cmake
        DESTINATION ${QUILLOR_PACKAGE_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/QuillorArchiveDocument.cmake)
if(WIN32)
  install(FILES $<TARGET_PROPERTY:quillor_library,QUILLOR_MSVC_IMPORT_LIBRARY>
          DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES $<TARGET_PROPERTY:quillor_library,QUILLOR_DEF_FILE> DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RENAME Quillor.def)
  # An SDK archive: the documents in the source tree's places, so that their
  # links lead to each other (tests/sdk follows every one), and the example
  # host with its own README.
  quillor_archive_document(INPUT ${PROJECT_SOURCE_DIR}/README.md
                           OUTPUT ${CMAKE_BINARY_DIR}/sdk/README.md SOURCE_ONLY ansible bench fuzz)
  install(FILES ${CMAKE_BINARY_DIR}/sdk/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/host-guide.md DESTINATION docs)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/README.md DESTINATION tools)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples)
else()
  # The .pc file finds its prefix from its own place, so the installed tree
  # and the unpacked archive can be moved.
  file(RELATIVE_PATH QUILLOR_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" QUILLOR_PC_PREFIX "${QUILLOR_PC_PREFIX}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/quillor.pc.in ${CMAKE_BINARY_DIR}/quillor.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/quillor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  # The documents side by side in the documentation folder (where Debian's
  # packages keep them too), their links led to the header's place and
  # those into the source tree's folders turned into text (tests/sdk
  # follows every one in the archive).
  file(RELATIVE_PATH _quillor_doc_to_include ${CMAKE_INSTALL_FULL_DOCDIR}
       ${CMAKE_INSTALL_FULL_INCLUDEDIR})
  quillor_archive_document(INPUT ${PROJECT_SOURCE_DIR}/README.md OUTPUT ${CMAKE_BINARY_DIR}/doc/README.md
                           SOURCE_ONLY ansible bench fuzz examples
                           MOVED include/Quillor.h ${_quillor_doc_to_include}/Quillor.h
                                 docs/host-guide.md host-guide.md)
  quillor_archive_document(INPUT ${PROJECT_SOURCE_DIR}/docs/host-guide.md
                           OUTPUT ${CMAKE_BINARY_DIR}/doc/host-guide.md SOURCE_ONLY ../examples)
  install(FILES ${CMAKE_BINARY_DIR}/doc/README.md ${PROJECT_SOURCE_DIR}/LICENSE
                ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt ${CMAKE_BINARY_DIR}/doc/host-guide.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

if(TARGET quillor_command AND WIN32)
  # quillor.exe beside Quillor.dll, where it loads the DLL from.
  install(TARGETS quillor_command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
elseif(TARGET quillor_command)
  include(${CMAKE_CURRENT_LIST_DIR}/QuillorToolsInstall.cmake)
endif()

# Release archives: quillor-VERSION-win32.zip, quillor-VERSION-win64.zip,
# quillor-VERSION-linux-ARCH.tar.gz, each with one top directory of the same
# name. cpack --config <build>/CPackConfig.cmake writes them into
# <build>/packages.
set(CPACK_PACKAGE_NAME quillor)
set(CPACK_PACKAGE_VENDOR "The Quillor developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "linux-${CMAKE_SYSTEM_PROCESSOR}" CPACK_SYSTEM_NAME)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# The archives are what users download: programs and libraries without their
# debugging sections (quillor.exe: 37 MB with them, 2 MB without).
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\.git/")
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
