# The build facts the program is told: the day it was built and the versions of libraries it does
# not link; where the help documents are installed for reading outside the program.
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
# minizip and bzip2 come in through libxlsxwriter and libzip: no header of theirs is at hand, so
# the About box names the version of the Debian package the build ran beside (upstream part only).
find_program(DPKG_QUERY_PROGRAM dpkg-query)
function(vesotrek_debian_version package out)
    set(version "")
    if(DPKG_QUERY_PROGRAM)
        execute_process(COMMAND ${DPKG_QUERY_PROGRAM} -W -f=\${Version} ${package}
                        OUTPUT_VARIABLE version ERROR_QUIET RESULT_VARIABLE failed)
        if(failed)
            set(version "")
        endif()
        string(REGEX REPLACE "^[0-9]+:" "" version "${version}")
        string(REGEX REPLACE "[-+~].*$" "" version "${version}")
    endif()
    set(${out} "${version}" PARENT_SCOPE)
endfunction()
vesotrek_debian_version(libminizip1 VESOTREK_MINIZIP_VERSION)
vesotrek_debian_version(libbz2-1.0 VESOTREK_BZIP2_VERSION)
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/base/BuildInfo.cpp
    DIRECTORY ${PROJECT_SOURCE_DIR}/src
    PROPERTIES COMPILE_DEFINITIONS
        "VESOTREK_HTTPLIB_VERSION=\"${HTTPLIB_VERSION}\";VESOTREK_MINIZIP_VERSION=\"${VESOTREK_MINIZIP_VERSION}\";VESOTREK_BZIP2_VERSION=\"${VESOTREK_BZIP2_VERSION}\"")
