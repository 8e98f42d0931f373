# What `cmake --install` puts where (GNUInstallDirs). Included at the end of the top-level list,
# when every target exists; the help documents' place is also told to the program (BuildInfo.cmake).

# Component "program": the desktop program with its documents, icon, menu entries and helpers.
install(TARGETS vesotrek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# The .xls reader runs as a child process; the program finds it beside itself in a build tree and
# under <libexecdir>/vesotrek/ once installed.
if(TARGET vesotrek-xls-reader)
    install(TARGETS vesotrek-xls-reader RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vesotrek COMPONENT program)
endif()
# The command-line tool over the same core.
if(TARGET vesotrek-cli)
    install(TARGETS vesotrek-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
endif()
file(GLOB VESOTREK_HELP_DOCUMENTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/help/*.html)
install(FILES ${VESOTREK_HELP_DOCUMENTS} DESTINATION ${VESOTREK_HELP_INSTALL_DIR} COMPONENT program)
install(FILES data/vesotrek.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
install(FILES data/ru.lintor.vesotrek.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)
install(DIRECTORY data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT program)

# Component "scalesim": the simulated scale, for trying the program without a real checkweigher.
if(TARGET vesotrek-scale-sim)
    install(TARGETS vesotrek-scale-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT scalesim)
endif()

# Manual pages, the copyright and a Debian changelog for each component's package. Compressed
# with gzip -9n (no name, no time stamp) as Debian wants them.
set(VESOTREK_PACKAGE_MAINTAINER "The Vesotrek authors <vesotrek@example.org>"
    CACHE STRING "Maintainer of the Debian packages: \"Name <address>\"")
set(VESOTREK_DEB_VERSION ${PROJECT_VERSION})
string(TIMESTAMP VESOTREK_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
find_program(GZIP_PROGRAM gzip REQUIRED)
function(vesotrek_gzip source output)
    get_filename_component(dir ${output} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    execute_process(COMMAND ${GZIP_PROGRAM} -9nc ${source} OUTPUT_FILE ${output} COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
foreach(component_package IN ITEMS "program:vesotrek" "scalesim:vesotrek-scale-sim")
    string(REPLACE ":" ";" pair ${component_package})
    list(GET pair 0 component)
    list(GET pair 1 VESOTREK_DEB_PACKAGE)
    set(out ${PROJECT_BINARY_DIR}/packaging/${VESOTREK_DEB_PACKAGE})
    configure_file(packaging/changelog.in ${out}/changelog @ONLY)
    vesotrek_gzip(${out}/changelog ${out}/changelog.gz)
    vesotrek_gzip(${PROJECT_SOURCE_DIR}/packaging/${VESOTREK_DEB_PACKAGE}.1 ${out}/${VESOTREK_DEB_PACKAGE}.1.gz)
    install(FILES ${out}/${VESOTREK_DEB_PACKAGE}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
    install(FILES packaging/copyright ${out}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VESOTREK_DEB_PACKAGE} COMPONENT ${component})
endforeach()
# The command-line tool's page goes with the program, whose package holds the tool.
vesotrek_gzip(${PROJECT_SOURCE_DIR}/packaging/vesotrek-cli.1 ${PROJECT_BINARY_DIR}/packaging/vesotrek/vesotrek-cli.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/vesotrek/vesotrek-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT program)

# Installed programs resolve every library symbol at start, so the whole symbol table can be made
# read-only (Debian's hardening "bindnow").
foreach(program vesotrek vesotrek-scale-sim vesotrek-xls-reader vesotrek-cli)
    if(TARGET ${program})
        target_link_options(${program} PRIVATE LINKER:-z,now)
    endif()
endforeach()
