# Cross-compiles for 64-bit Windows with Debian's mingw-w64 GCC (package
# g++-mingw-w64-x86-64). The POSIX-threads flavour of the compiler is used:
# it has std::thread and std::mutex, and links its thread library into the
# static program like the rest of the runtime.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file to copy: the C and C++ runtimes and the thread library go into
# every program, so nothing but the .exe has to lie beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The test programs run under Wine when it is installed; the wrapper gives
# them the stage's own Wine prefix.
get_filename_component(quillark_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(EXISTS /usr/lib/wine/wine64 OR EXISTS /usr/bin/wine64 OR EXISTS /usr/bin/wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${quillark_source_dir}/scripts/wine-run.sh")
endif()
