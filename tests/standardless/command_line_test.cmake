# xquant without standards, as the checks call it: quantify --model xpp --oxides --detector-model
# NAME --format json gives per element its symbol and weightFraction; calibrate-detector writes a
# detector file that quantify accepts; predict --intensity prints the physics' intensities.
set(examples "${XQ_SOURCE_DIR}/docs/standards-example")
file(REMOVE_RECURSE "${XQ_WORK_DIR}")
file(MAKE_DIRECTORY "${XQ_WORK_DIR}")

function(run_xquant out_var)
  execute_process(COMMAND "${XQ_XQUANT}" ${ARGN} WORKING_DIRECTORY "${examples}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "xquant ${ARGN} exited ${status}:\n${out}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
  set(${out_var}_err "${err}" PARENT_SCOPE)
endfunction()

run_xquant(json quantify --model xpp --oxides --detector-model polymer-si-grid --format json glass_1.msa)
foreach(wanted "\"symbol\": \"SI\"" "\"symbol\": \"O\"" "\"weightFraction\": " "\"standardless\": true" "\"errorBand\": ")
  string(FIND "${json}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no ${wanted} in the standardless JSON:\n${json}")
  endif()
endforeach()

# No detector named, none described: the default, and the notes say so.
run_xquant(table quantify --model xpp --oxides glass_1.msa)
string(FIND "${table_err}" "polymer-si-grid, the default" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the default detector is not stated:\n${table_err}")
endif()

set(detector "${XQ_WORK_DIR}/sdd.txt")
run_xquant(calibration calibrate-detector --detector-model polymer-si-grid --standard SI=sio2.msa:SiO2
           --standard MG=mgo.msa:MgO --standard FE=fe_1.msa --output "${detector}")
if(NOT EXISTS "${detector}")
  message(FATAL_ERROR "calibrate-detector wrote no file:\n${calibration}")
endif()
run_xquant(calibrated quantify --model xpp --oxides --detector-model "${detector}" --format json glass_2.msa)
string(FIND "${calibrated}" "\"analyticalTotalPercent\": " at)
if(at EQUAL -1)
  message(FATAL_ERROR "a calibrated detector with the file's dose gives no raw total:\n${calibrated}")
endif()

run_xquant(intensity predict --model xpp --intensity --composition FE=1 --lines FE:K --conditions "${XQ_SOURCE_DIR}/examples/Cond.dat")
string(FIND "${intensity}" "recorded" at)
if(at EQUAL -1)
  message(FATAL_ERROR "predict --intensity printed no intensities:\n${intensity}")
endif()

# A standard for iron, the other cations computed: the standard is named in the JSON, and a line
# with standards alone still goes against standards.
run_xquant(mixed quantify --model xpp --oxides --standard FE=fe_1.msa --elements MG,AL,SI,CA --format json glass_1.msa)
foreach(wanted "\"standard\": \"fe_1.msa\"" "\"symbol\": \"MG\"" "\"errorBand\": ")
  string(FIND "${mixed}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no ${wanted} in the mixed JSON:\n${mixed}")
  endif()
endforeach()
run_xquant(alone quantify --model xpp --standard FE=fe_1.msa --standard SI=sio2.msa:SiO2 --format json glass_1.msa)
string(FIND "${alone}" "\"standardless\": true" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "standards alone went the standardless way:\n${alone}")
endif()
