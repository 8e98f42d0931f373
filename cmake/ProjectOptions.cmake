# One interface target carries the language level, warnings and Qt's safety defines;
# every target of the project links it.
add_library(vesotrek_options INTERFACE)
target_compile_features(vesotrek_options INTERFACE cxx_std_20)
target_compile_options(vesotrek_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(vesotrek_options INTERFACE
    QT_USE_QSTRINGBUILDER
    QT_NO_FOREACH
    QT_NO_CAST_FROM_BYTEARRAY
    QT_DISABLE_DEPRECATED_BEFORE=0x060400
    VESOTREK_VERSION_TEXT="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${PROJECT_VERSION_TWEAK}")
# CI builds turn warnings into errors on the project's own targets (every one links this
# target); a user's build with another compiler keeps building with warnings.
option(VESOTREK_WERROR "Treat compiler warnings as errors (for CI builds)" OFF)
if(VESOTREK_WERROR)
    target_compile_options(vesotrek_options INTERFACE -Werror)
endif()
if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

# Tests: one executable per tst_*.cpp. Files under a ui/ folder are widget tests: they link the
# UI library and run on the offscreen platform.
function(vesotrek_add_test source)
    get_filename_component(name ${source} NAME_WE)
    get_filename_component(dir ${source} DIRECTORY)
    get_filename_component(group ${dir} NAME)
    set(target ${name})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE vesotrek_test_support Qt6::Test)
    # Page tests link the pages only; the window's own tests (tests/shell/) link the shell.
    get_filename_component(area ${dir} DIRECTORY)
    get_filename_component(area ${area} NAME)
    if(area STREQUAL "shell")
        target_link_libraries(${target} PRIVATE vesotrek_shell)
    elseif(group STREQUAL "ui")
        target_link_libraries(${target} PRIVATE vesotrek_ui)
    endif()
    add_test(NAME ${target} COMMAND ${target})
    # A home folder per test: what the program keeps for the user there (the workbooks it shows
    # go to the documents folder) stays out of the real one and out of the other tests' way.
    set(home ${CMAKE_BINARY_DIR}/test-home/${target})
    file(MAKE_DIRECTORY ${home})
    set_tests_properties(${target} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;VESOTREK_TEST=1;HOME=${home};XDG_CONFIG_HOME=${home}/.config"
        TIMEOUT 300)
endfunction()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM} CACHE STRING "")
endif()

# Sanitizer build (make test-asan, make fuzz): AddressSanitizer and UndefinedBehaviorSanitizer on
# every target of the project. With VESOTREK_FUZZ the code also carries libFuzzer's coverage
# hooks, and the fuzz targets under tests/fuzz are built as fuzzers.
option(VESOTREK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VESOTREK_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(VESOTREK_SANITIZE OR VESOTREK_FUZZ)
    target_compile_options(vesotrek_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(vesotrek_options INTERFACE -fsanitize=address,undefined)
endif()
if(VESOTREK_FUZZ)
    target_compile_options(vesotrek_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# ThreadSanitizer build (make test-tsan): the tests whose code runs threads, clang only. It cannot
# be combined with the AddressSanitizer build.
option(VESOTREK_TSAN "Build with ThreadSanitizer" OFF)
if(VESOTREK_TSAN)
    if(VESOTREK_SANITIZE OR VESOTREK_FUZZ)
        message(FATAL_ERROR "VESOTREK_TSAN cannot be combined with VESOTREK_SANITIZE or VESOTREK_FUZZ")
    endif()
    target_compile_options(vesotrek_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(vesotrek_options INTERFACE -fsanitize=thread)
endif()
