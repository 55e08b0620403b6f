# Finds gnuplot on the PATH when it runs; with PLOT_SCRIPT, runs that script with it. Without
# gnuplot it fails with a message saying what to install.
find_program(gnuplot gnuplot NO_CACHE)
if(NOT gnuplot)
  message(FATAL_ERROR "xq_validation_report: gnuplot not found, install it (Debian package gnuplot-nox)")
endif()
if(DEFINED PLOT_SCRIPT)
  execute_process(COMMAND ${gnuplot} ${PLOT_SCRIPT} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gnuplot failed on ${PLOT_SCRIPT}")
  endif()
endif()
