# The x64 tool chain (win/toolchain-x86_64.cmake) with mingw-w64's posix
# thread model, whose C++ library has the std::mutex GoogleTest locks with.
include(${CMAKE_CURRENT_LIST_DIR}/../toolchain-x86_64.cmake)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
