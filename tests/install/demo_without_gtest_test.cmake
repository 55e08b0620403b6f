# `make demo` without GoogleTest: configures the tree as if GoogleTest were not installed, builds
# only zafquant, and runs it on a copy of examples/ with typed answers. Variables: XQ_SOURCE_DIR,
# XQ_WORK_DIR.
file(REMOVE_RECURSE ${XQ_WORK_DIR})
set(build ${XQ_WORK_DIR}/build)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${XQ_SOURCE_DIR} -B ${build} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                        -DCMAKE_BUILD_TYPE=Release
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring without GoogleTest failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target zafquant -j 4
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building zafquant without GoogleTest failed:\n${out}")
endif()
file(COPY ${XQ_SOURCE_DIR}/examples/ DESTINATION ${XQ_WORK_DIR}/demo)
file(WRITE ${XQ_WORK_DIR}/answers "sample\ne\nn\n")
execute_process(COMMAND ${build}/apps/zafquant WORKING_DIRECTORY ${XQ_WORK_DIR}/demo
                INPUT_FILE ${XQ_WORK_DIR}/answers RESULT_VARIABLE status OUTPUT_VARIABLE screen ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT screen MATCHES "Hard copy \\(y/n\\): ")
  message(FATAL_ERROR "zafquant did not run to its end (status ${status}): ${err}\n${screen}")
endif()
