# Runs an example and compares its standard output with a file.
# cmake -DPROGRAM=... [-DLAUNCHER=...] -DEXPECTED=... -P run_example.cmake
execute_process(COMMAND ${LAUNCHER} ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE out)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${status}")
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "${PROGRAM} printed:\n${out}\nexpected:\n${expected}")
endif()
