# Runs GENERATOR with PYTHON into OUTPUT and compares it with HEADER.
execute_process(COMMAND ${PYTHON} ${GENERATOR} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${HEADER} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${HEADER} is not what ${GENERATOR} writes (see ${OUTPUT}); "
                      "regenerate it: ${PYTHON} ${GENERATOR} > ${HEADER}")
endif()
message(STATUS "${HEADER} matches its generator")
