# Runs the archiver on an MRI script (create, addlib ..., save): cmake -DAR=ar -DSCRIPT=x -P this
execute_process(COMMAND ${AR} -M INPUT_FILE ${SCRIPT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "merging archives failed: ${result}")
endif()
