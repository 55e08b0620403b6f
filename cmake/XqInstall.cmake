# The installed library: the computations, the readers and xquant's entry points in one static and
# one shared library, both position-independent, with their public headers and a CMake package
# that gives xquant::xquant (shared) and xquant::xquant_static. Included by the root CMakeLists.txt
# after every folder, so that a library folder added later joins by being named here.
include(GNUInstallDirs)

# The libraries whose objects and headers are installed, in the order they build on one another;
# a folder not in this tree is passed over. The programs' dialogue (xq_framework) is not among them.
set(xq_installed_candidates
    xq_core xq_zaf xq_semiquant xq_microquant xq_thinfilm xq_xpp xq_spectrum xq_standards
    xq_physics xq_detector xq_standardless xq_films xq_plot xq_xquant)
set(xq_installed_parts "")
foreach(part IN LISTS xq_installed_candidates)
  if(TARGET ${part})
    list(APPEND xq_installed_parts ${part})
  endif()
endforeach()

# What the parts link outside the tree; the package finds the same on the consumer's side.
set(xq_external_links "")
set(xq_library_objects "")
foreach(part IN LISTS xq_installed_parts)
  list(APPEND xq_library_objects $<TARGET_OBJECTS:${part}>)
  get_target_property(links ${part} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(link AND NOT link MATCHES "^xq_" AND NOT link IN_LIST xq_external_links)
      list(APPEND xq_external_links ${link})
    endif()
  endforeach()
endforeach()
foreach(link IN LISTS xq_external_links)
  if(NOT link MATCHES "^(Threads::Threads|PkgConfig::XQ_XRAYLIB|PNG::PNG)$")
    message(FATAL_ERROR "The installed library links ${link}, which xquantConfig.cmake does not find: add it there")
  endif()
endforeach()
set(XQ_PACKAGE_NEEDS_XRAYLIB OFF)
set(XQ_PACKAGE_NEEDS_PNG OFF)
if("PkgConfig::XQ_XRAYLIB" IN_LIST xq_external_links)
  set(XQ_PACKAGE_NEEDS_XRAYLIB ON)
endif()
if("PNG::PNG" IN_LIST xq_external_links)
  set(XQ_PACKAGE_NEEDS_PNG ON)
  find_package(PNG REQUIRED)
endif()
find_package(Threads REQUIRED)

set(xq_installed_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/xquant)
foreach(kind STATIC SHARED)
  string(TOLOWER ${kind} kind_name)
  set(target xq_xquant_${kind_name})
  add_library(${target} ${kind} ${xq_library_objects})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME xquant POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${xq_installed_include_dir}>)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_link_libraries(${target} PUBLIC Threads::Threads)
  target_link_libraries(${target} PRIVATE ${xq_external_links})
endforeach()
set_target_properties(xq_xquant_shared PROPERTIES EXPORT_NAME xquant VERSION ${PROJECT_VERSION}
                                                  SOVERSION ${PROJECT_VERSION_MAJOR})
set_target_properties(xq_xquant_static PROPERTIES EXPORT_NAME xquant_static)
# Every symbol of the shared library is defined in it.
target_link_options(xq_xquant_shared PRIVATE -Wl,--no-undefined)
install(TARGETS xq_xquant_shared xq_xquant_static EXPORT xquantTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Public headers: each part's headers under its folder, but not the header of a source of that
# folder that another library builds (xquant/spectrum_map.h of xq_spectrum_map, say).
foreach(part IN LISTS xq_installed_parts)
  string(REGEX REPLACE "^xq_" "" folder ${part})
  get_target_property(sources ${part} SOURCES)
  file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR}/${folder} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  set(installed "")
  foreach(header IN LISTS headers)
    string(REGEX REPLACE "\\.h$" ".cpp" source ${header})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${folder}/${source} OR source IN_LIST sources)
      list(APPEND installed ${PROJECT_SOURCE_DIR}/${folder}/${header})
    endif()
  endforeach()
  install(FILES ${installed} DESTINATION ${xq_installed_include_dir}/${folder})
endforeach()

set(xq_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/xquant)
install(EXPORT xquantTargets NAMESPACE xquant:: DESTINATION ${xq_package_dir})
include(CMakePackageConfigHelpers)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/xquantConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/xquantConfig.cmake INSTALL_DESTINATION ${xq_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/xquantConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/xquantConfig.cmake ${PROJECT_BINARY_DIR}/xquantConfigVersion.cmake
        DESTINATION ${xq_package_dir})
