# The build facts the program is told: the day it was built, where its help documents lie
# relative to the executable once installed, and the versions of libraries it does not link.
# Included at the end of the top-level list, when every target exists.

# The build date: rewritten on every build, changed only when the day changes.
set(VESOTREK_BUILD_DATE_SOURCE ${PROJECT_BINARY_DIR}/generated/BuildDate.cpp)
execute_process(COMMAND ${CMAKE_COMMAND} -DOUTPUT=${VESOTREK_BUILD_DATE_SOURCE}
                        -P ${PROJECT_SOURCE_DIR}/cmake/WriteBuildDate.cmake)
add_custom_target(vesotrek_build_date
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${VESOTREK_BUILD_DATE_SOURCE} -P ${PROJECT_SOURCE_DIR}/cmake/WriteBuildDate.cmake
    BYPRODUCTS ${VESOTREK_BUILD_DATE_SOURCE}
    COMMENT "Build date")
target_sources(vesotrek_base PRIVATE ${VESOTREK_BUILD_DATE_SOURCE})
add_dependencies(vesotrek_base vesotrek_build_date)

set(VESOTREK_HELP_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/vesotrek/help)
file(RELATIVE_PATH VESOTREK_HELP_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${VESOTREK_HELP_INSTALL_DIR})
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/base/InstallPaths.cpp
    DIRECTORY ${PROJECT_SOURCE_DIR}/src
    PROPERTIES COMPILE_DEFINITIONS "VESOTREK_HELP_DIR_FROM_BINDIR=\"${VESOTREK_HELP_FROM_BINDIR}\"")
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/base/BuildInfo.cpp
    DIRECTORY ${PROJECT_SOURCE_DIR}/src
    PROPERTIES COMPILE_DEFINITIONS "VESOTREK_HTTPLIB_VERSION=\"${HTTPLIB_VERSION}\"")
