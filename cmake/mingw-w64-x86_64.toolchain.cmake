# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads).
set(QUILLOR_MINGW_PROCESSOR x86_64)
# Windows programs run under 64-bit Wine, in a prefix of their own.
set(QUILLOR_MINGW_EMULATOR wine64-run)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
