# Installs the build into a scratch prefix, builds the consumer against it with find_package(xquant),
# once with the shared and once with the static library, and runs it on the example files: its
# weight per cents must be those xquant prints. Variables: XQ_BUILD_DIR, XQ_SOURCE_DIR, XQ_WORK_DIR,
# XQ_XQUANT (the xquant program), XQ_CONSUMER_FLAGS (compiler and linker flags of the build).
set(prefix ${XQ_WORK_DIR}/prefix)
file(REMOVE_RECURSE ${XQ_WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${XQ_BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(page zafquant semiquant microquant thinfilm xquant)
  if(NOT EXISTS ${prefix}/share/man/man1/${page}.1)
    message(FATAL_ERROR "man page ${page}.1 not installed")
  endif()
endforeach()
foreach(library xquant xquant_static)
  set(build ${XQ_WORK_DIR}/consumer-${library})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${XQ_SOURCE_DIR}/tests/install/consumer -B ${build}
                          -DCMAKE_PREFIX_PATH=${prefix} -DXQ_CONSUMER_LIBRARY=${library}
                          "-DCMAKE_CXX_FLAGS=${XQ_CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${XQ_CONSUMER_FLAGS}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the consumer with xquant::${library} failed:\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the consumer with xquant::${library} failed:\n${out}")
  endif()
  execute_process(COMMAND ${build}/quantify sample.dat WORKING_DIRECTORY ${XQ_SOURCE_DIR}/examples
                  RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the consumer with xquant::${library} failed: ${err}")
  endif()
  execute_process(COMMAND ${XQ_XQUANT} zafquant --format csv sample.dat WORKING_DIRECTORY ${XQ_SOURCE_DIR}/examples
                  OUTPUT_VARIABLE csv)
  string(REGEX MATCHALL "[^\n]+" printedLines "${printed}")
  foreach(line IN LISTS printedLines)
    string(REPLACE " " ";" fields "${line}")
    list(GET fields 0 symbol)
    list(GET fields 1 fraction)
    if(NOT csv MATCHES ",${symbol},[^\n]*,${fraction},")
      message(FATAL_ERROR "the consumer's weight fraction ${fraction} of ${symbol} is not xquant's:\n${csv}")
    endif()
  endforeach()
  list(LENGTH printedLines count)
  if(count EQUAL 0)
    message(FATAL_ERROR "the consumer with xquant::${library} printed nothing")
  endif()
  message(STATUS "xquant::${library}: ${printed}")
endforeach()
