# Fails when a plug-in binary defines the standalone shell's classes or an application factory
# (the function JUCE's application entry point calls to make the application object). The product
# processor must be found, which shows the binary's symbols were there to read.
find_program(NM nm REQUIRED)

foreach(file IN LISTS FILES)
    execute_process(COMMAND ${NM} -C --defined-only "${file}" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "nm failed on ${file}")
    endif()
    if(NOT symbols MATCHES "QuillProcessor")
        message(FATAL_ERROR "${file}: no symbols to check")
    endif()
    if(symbols MATCHES "cmn::Stndl|juce_CreateApplication")
        string(REGEX MATCH "[^\n]*(cmn::Stndl|juce_CreateApplication)[^\n]*" found "${symbols}")
        message(FATAL_ERROR "${file} carries standalone code: ${found}")
    endif()
    message(STATUS "${file}: no standalone code")
endforeach()
