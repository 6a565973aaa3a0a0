# Runs the compiler on one case twice: as it stands it must compile (so the
# case fails for the reason it shows), with KTJSON_FAIL defined it must not,
# and the compiler's message must match EXPECT.
# cmake -DCOMPILER=... -DINCLUDES=a;b -DSOURCE=... -DEXPECT=regex [-DSTD=c++14] -P compile_fail.cmake
if(NOT STD)
  set(STD c++17)
endif()
set(flags -std=${STD} -fsyntax-only)
foreach(dir ${INCLUDES})
  list(APPEND flags -I${dir})
endforeach()
execute_process(COMMAND ${COMPILER} ${flags} ${SOURCE}
  RESULT_VARIABLE control OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT control EQUAL 0)
  message(FATAL_ERROR "the case does not compile even without its fault:\n${err}")
endif()
execute_process(COMMAND ${COMPILER} ${flags} -DKTJSON_FAIL ${SOURCE}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "compiled, but must not")
endif()
if(NOT err MATCHES "${EXPECT}")
  message(FATAL_ERROR "failed to compile, but not with \"${EXPECT}\":\n${err}")
endif()
message(STATUS "refused as expected")
