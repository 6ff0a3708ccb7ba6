# Runs the layer check on the fixture tree ROOT: EXPECT is "pass", or the violation the check must name (and
# then it must fail).
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -P ${CHECK}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(EXPECT STREQUAL "pass")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the check refused a tree whose includes all point down:\n${output}")
  endif()
else()
  if(status EQUAL 0)
    message(FATAL_ERROR "the check passed a tree where ${EXPECT}")
  endif()
  string(FIND "${output}" "${EXPECT}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the check failed without naming ${EXPECT}:\n${output}")
  endif()
endif()
