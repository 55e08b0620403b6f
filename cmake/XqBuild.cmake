# Build rules shared by the main build and the fuzz build: compiler flags and library boundaries.
# XQ_SOURCE_ROOT must name the project's root folder before this file is included.

# Every build: warnings on, and the arithmetic as written. Results must not depend on the
# compiler contracting a*b+c into one rounding or reordering floating-point operations.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                    -ffp-contract=off -fno-fast-math)
# GCC 12 reports string concatenation at -O3 as overlapping copies (a false positive of that
# release), which would make optimised builds noisy.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
# The libraries also go into a shared library and into modules loaded by other programs.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# xraylib (Debian libxrl-dev), the atomic data of the spectrum fit and the XPP correction: one
# imported target, PkgConfig::XQ_XRAYLIB, for every library that reads it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XQ_XRAYLIB REQUIRED IMPORTED_TARGET libxrl)

# xq_library(<target> FOLDER <folder> SOURCES <file>... [HEADERS <header>...] [LINKS <target>...])
#
# A library of the sources of one folder. Its users see its headers as "<folder>/<header>" and
# nothing else of the tree: the include path of the target is a folder of its own that holds
# only a link to <folder> (or, with HEADERS, links to the headers named), so that including a
# header of a library the target does not link fails to compile. LINKS are the libraries whose
# headers its own headers include.
function(xq_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "SOURCES;HEADERS;LINKS")
  set(module_dir "${CMAKE_BINARY_DIR}/modules/${target}")
  get_filename_component(parent "${module_dir}/${arg_FOLDER}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  if(arg_HEADERS)
    file(MAKE_DIRECTORY "${module_dir}/${arg_FOLDER}")
    foreach(header IN LISTS arg_HEADERS)
      file(CREATE_LINK "${XQ_SOURCE_ROOT}/${arg_FOLDER}/${header}" "${module_dir}/${arg_FOLDER}/${header}" SYMBOLIC)
    endforeach()
  elseif(NOT EXISTS "${module_dir}/${arg_FOLDER}")
    file(CREATE_LINK "${XQ_SOURCE_ROOT}/${arg_FOLDER}" "${module_dir}/${arg_FOLDER}" SYMBOLIC)
  endif()
  add_library(${target} ${arg_SOURCES})
  target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${module_dir}>")
  target_link_libraries(${target} PUBLIC ${arg_LINKS})
endfunction()
