# GoogleTest for the unit tests. Native builds use the installed package;
# cross and 32-bit builds compile it from the sources that Debian's
# libgtest-dev ships (KTJSON_GTEST_SOURCE_DIR, set by their presets), since
# the installed libraries are for the build machine.
set(KTJSON_GTEST_SOURCE_DIR "" CACHE PATH "GoogleTest sources to build with the tests (empty: find_package)")
if(KTJSON_GTEST_SOURCE_DIR)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KTJSON_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
