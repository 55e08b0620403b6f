# `pip install --no-build-isolation .` from the tree into a fresh virtual environment that sees the
# system's packages (NumPy), with no package index: the package must import from the environment and
# quantify. The build folder of the tests is handed to the build backend, so that the module is not
# built a second time. Variables: XQ_PYTHON (the interpreter), XQ_SOURCE_DIR, XQ_BUILD_DIR, XQ_WORK_DIR.
file(REMOVE_RECURSE ${XQ_WORK_DIR})
file(MAKE_DIRECTORY ${XQ_WORK_DIR})
set(venv ${XQ_WORK_DIR}/venv)
execute_process(COMMAND ${XQ_PYTHON} -m venv --system-site-packages --without-pip ${venv}
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "python -m venv failed: ${err}")
endif()
execute_process(COMMAND ${venv}/bin/python -m pip install --no-build-isolation --no-index --quiet
                        --config-settings=build-dir=${XQ_BUILD_DIR} ${XQ_SOURCE_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pip install failed:\n${out}\n${err}")
endif()
string(CONCAT code "import numpy, importlib.metadata, xquant, xquant.dask; print(xquant.__file__); "
         "print(importlib.metadata.version('xquant')); "
         "print(xquant.quantify('microquant', ['FE:K', 'NI:K'], numpy.ones(2), voltage_kv=20, "
         "takeoff_deg=40, spectrometer='eds').sum())")
execute_process(COMMAND ${venv}/bin/python -c "${code}" WORKING_DIRECTORY ${XQ_WORK_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "import xquant in the environment failed:\n${err}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
list(GET lines 0 where)
list(GET lines 1 version)
list(GET lines 2 total)
file(REAL_PATH ${venv} venv_path)
string(FIND "${where}" "${venv_path}/" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "xquant imported from ${where}, not from the environment ${venv_path}")
endif()
file(STRINGS ${XQ_SOURCE_DIR}/CMakeLists.txt project_line REGEX "^project\\(xquant VERSION")
string(REGEX MATCH "VERSION ([0-9.]+)" matched "${project_line}")
if(NOT version STREQUAL CMAKE_MATCH_1)
  message(FATAL_ERROR "the installed package is version ${version}, the project ${CMAKE_MATCH_1}")
endif()
if(total LESS 0.99999 OR total GREATER 1.00001)
  message(FATAL_ERROR "the installed package's fractions add to ${total}")
endif()
message(STATUS "xquant ${version} from ${where}")
