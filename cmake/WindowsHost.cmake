# Cross-builds the Win32 host (runner/windows and the Win32 sides of the engine layer and the
# plugins) with mingw-w64 into ${CMAKE_BINARY_DIR}/windows/, as part of the normal build.
# Without the cross compiler this does nothing but say so.
find_program(NELVIK_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(NELVIK_MINGW_CC x86_64-w64-mingw32-gcc-posix)
find_program(NELVIK_MINGW_RC x86_64-w64-mingw32-windres)
if(NOT NELVIK_MINGW_CXX OR NOT NELVIK_MINGW_CC OR NOT NELVIK_MINGW_RC)
  message(STATUS "Windows host: no mingw-w64 cross compiler (posix threads) found, not building nelvik.exe")
  return()
endif()

include(ExternalProject)
ExternalProject_Add(nelvik_windows_host
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/runner/windows
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/runner/windows/mingw-w64-toolchain.cmake
    -DCMAKE_CXX_COMPILER=${NELVIK_MINGW_CXX}
    -DCMAKE_C_COMPILER=${NELVIK_MINGW_CC}
    -DCMAKE_RC_COMPILER=${NELVIK_MINGW_RC}
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DNELVIK_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DNELVIK_WERROR=${NELVIK_WERROR}
  # The inner Ninja knows what is up to date; always ask it.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)
set(NELVIK_WINDOWS_HOST_DIR ${CMAKE_BINARY_DIR}/windows)
