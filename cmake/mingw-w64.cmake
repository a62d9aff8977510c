# The part of a cross build for Windows with Debian's MinGW-w64 (posix
# threads) that both widths share. The toolchain file of a width sets
# QUILLOR_MINGW_PROCESSOR (i686, x86_64) and QUILLOR_MINGW_EMULATOR (the Wine
# runner in this folder that runs its programs) and includes this file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QUILLOR_MINGW_PROCESSOR})

set(quillor_mingw_prefix ${QUILLOR_MINGW_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${quillor_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quillor_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${quillor_mingw_prefix}-windres)
set(CMAKE_AR ${quillor_mingw_prefix}-ar)
set(CMAKE_RANLIB ${quillor_mingw_prefix}-ranlib)

set(CMAKE_FIND_ROOT_PATH /usr/${quillor_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/${QUILLOR_MINGW_EMULATOR})
