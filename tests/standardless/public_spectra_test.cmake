# The elements found without --elements in HyperSpy's public example spectra, read where
# python3-hyperspy installed them (never copied into the tree), against the elements their own
# metadata names. SEM (a certified test material at 10 kV): exactly Al, C, Cu, Mn, Zr. TEM (FePt
# nanoparticles at 200 kV): Fe and Pt, beside which only the carbon support film, its oxygen
# and the copper grid may be found.
cmake_policy(SET CMP0057 NEW)
set(examples "/usr/lib/python3/dist-packages/hyperspy/misc/eds/example_signals")
if(NOT EXISTS "${examples}/1D_EDS_SEM_Spectrum.hspy")
  message("SKIP: python3-hyperspy's example spectra are not installed")
  return()
endif()
file(REMOVE_RECURSE "${XQ_WORK_DIR}")
file(MAKE_DIRECTORY "${XQ_WORK_DIR}")

function(found_elements kind out_var)
  set(msa "${XQ_WORK_DIR}/${kind}.msa")
  execute_process(COMMAND /usr/bin/python3 "${XQ_SOURCE_DIR}/validation/hspy_to_emsa.py"
                          "${examples}/1D_EDS_${kind}_Spectrum.hspy" "${msa}" RESULT_VARIABLE converted ERROR_VARIABLE why)
  if(NOT converted EQUAL 0)
    message(FATAL_ERROR "cannot convert the ${kind} example: ${why}")
  endif()
  execute_process(COMMAND "${XQ_XQUANT}" quantify --model xpp --format json "${msa}"
                  OUTPUT_VARIABLE json ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "xquant quantify on the ${kind} example exited ${status}:\n${err}")
  endif()
  string(JSON count LENGTH "${json}" 0 elements)
  math(EXPR last "${count} - 1")
  set(symbols "")
  foreach(i RANGE ${last})
    string(JSON symbol GET "${json}" 0 elements ${i} symbol)
    list(APPEND symbols "${symbol}")
  endforeach()
  list(SORT symbols)
  set(${out_var} "${symbols}" PARENT_SCOPE)
  set(${out_var}_notes "${err}" PARENT_SCOPE)
endfunction()

found_elements(SEM sem)
if(NOT sem STREQUAL "AL;C;CU;MN;ZR")
  message(FATAL_ERROR "SEM example: found ${sem}, its metadata names AL;C;CU;MN;ZR\n${sem_notes}")
endif()

found_elements(TEM tem)
foreach(wanted FE PT)
  if(NOT wanted IN_LIST tem)
    message(FATAL_ERROR "TEM example: ${wanted} not found (found ${tem})\n${tem_notes}")
  endif()
endforeach()
foreach(symbol IN LISTS tem)
  if(NOT symbol MATCHES "^(FE|PT|C|O|CU)$")
    message(FATAL_ERROR "TEM example: ${symbol} found, which neither the metadata, the support film nor the grid holds (found ${tem})\n${tem_notes}")
  endif()
endforeach()
