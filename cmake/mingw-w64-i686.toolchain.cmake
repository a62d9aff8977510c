# Cross build for 32-bit Windows with Debian's MinGW-w64 (posix threads).
set(QUILLOR_MINGW_PROCESSOR i686)
# Windows programs run under 32-bit Wine.
set(QUILLOR_MINGW_EMULATOR wine-run)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
