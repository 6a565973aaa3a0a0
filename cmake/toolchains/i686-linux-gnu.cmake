# 32-bit x86 Linux with the system's 64-bit GCC and -m32, against Debian's
# lib32stdc++-12-dev, lib32gcc-12-dev and libc6-dev-i386. (Debian's
# g++-multilib would bring the asm/ headers too, but it cannot be installed
# beside the ARM64 cross compiler; the 64-bit asm/ headers serve, searched
# after everything else.) The 32-bit programs run natively.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_CXX_FLAGS_INIT "-m32 -idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
