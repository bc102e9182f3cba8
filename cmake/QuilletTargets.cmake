# One static library per subsystem folder. Sources are picked up by glob, so adding a class to a
# folder needs no edit here.
function(quillet_add_subsystem name)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    if(NOT sources)
        # A subsystem not built yet: its name already stands for what it depends on.
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE ${ARG_DEPENDS} quillet_juce)
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} quillet_juce)
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# One GoogleTest executable for every *Test.cpp in the calling folder, registered with CTest.
# Other *.cpp files in the folder are shared fixtures linked into each of them. Test names are
# prefixed with the folder's label so that `ctest -L engine` or `-R engine.` selects a subsystem.
# Mesa's software renderer starts a drawing thread per core in every process that opens an
# editor; with one test per core running at once that is cores squared threads, so each test
# gets two.
function(quillet_add_tests)
    cmake_parse_arguments(ARG "" "LABEL" "DEPENDS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
    file(GLOB fixtures CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(REMOVE_ITEM fixtures ${tests})
    foreach(test_source IN LISTS tests)
        get_filename_component(stem "${test_source}" NAME_WE)
        set(target "${ARG_LABEL}_${stem}")
        add_executable(${target} "${test_source}" ${fixtures} "${PROJECT_SOURCE_DIR}/tests/TestMain.cpp")
        target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
        target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock)
        gtest_discover_tests(${target}
            TEST_PREFIX "${ARG_LABEL}."
            DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS "${ARG_LABEL}" ENVIRONMENT "QUILLET_SOURCE_DIR=${PROJECT_SOURCE_DIR};LP_NUM_THREADS=2")
    endforeach()
endfunction()
