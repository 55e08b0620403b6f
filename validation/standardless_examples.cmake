# The public example spectrum analysed without standards: converted from HyperSpy's file where it is
# installed to an EMSA file in WORK, quantified by xquant, the results written to
# WORK/standardless-examples.md for the validation page.
set(result "${WORK}/standardless-examples.md")
file(REMOVE "${result}")
if(NOT EXISTS "${EXAMPLE}")
  message(STATUS "No example spectrum at ${EXAMPLE}: the validation page says so")
  return()
endif()
find_program(python3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
execute_process(COMMAND ${python3} "${CONVERTER}" "${EXAMPLE}" "${WORK}/example-sem.msa" RESULT_VARIABLE converted
                ERROR_VARIABLE conversion_error)
if(NOT converted EQUAL 0)
  message(STATUS "The example spectrum could not be read (python3-h5py): ${conversion_error}")
  return()
endif()
set(text "HyperSpy's `1D_EDS_SEM_Spectrum.hspy` (python3-hyperspy; its description: a test material for EDS; 10 kV, take-off 37 degrees, an SDD; no probe current in the file, so no raw total), read where it is installed and analysed without standards, the elements found in the spectrum:\n\n")
foreach(form IN ITEMS "--detector-model=polymer-si-grid" "--format=table")
  execute_process(COMMAND "${XQUANT}" quantify --model xpp ${form} example-sem.msa WORKING_DIRECTORY "${WORK}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  string(APPEND text "`xquant quantify --model xpp ${form} example-sem.msa` (exit ${status}):\n\n```\n${out}${err}```\n\n")
endforeach()
file(WRITE "${result}" "${text}")
