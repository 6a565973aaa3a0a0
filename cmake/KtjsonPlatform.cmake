# Target settings every build of the libraries needs.
#
# 32-bit x86: double arithmetic in SSE2 registers. x87 arithmetic keeps
# 80-bit intermediates, so a product rounded first to 64 and then to 53
# bits can end one unit in the last place away from the correctly rounded
# double; the reader's exact decimal paths depend on one rounding.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles("
#if !defined(__i386__)
#error not 32-bit x86
#endif
int main() { return 0; }" KTJSON_TARGET_X86_32)
unset(CMAKE_REQUIRED_QUIET)
if(KTJSON_TARGET_X86_32)
  message(STATUS "32-bit x86: double arithmetic in SSE2 registers")
  add_compile_options(-msse2 -mfpmath=sse)
endif()
