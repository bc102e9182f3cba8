# JUCE is compiled once, into quillet_juce, with the product's settings. The plug-ins, the tests,
# the benchmarks and the tools link this library; none of them compiles a JUCE module again.
#
# quillet_juce_host is a second configuration with VST 2.4 and VST 3 hosting, used only by the
# programs that load the built plug-ins (host tests, benchmarks, tools).

pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)

set(QUILLET_JUCE_MODULES
    juce::juce_audio_utils
    juce::juce_audio_processors
    juce::juce_dsp
    juce::juce_opengl
    juce::juce_cryptography
    juce::juce_gui_extra)

set(QUILLET_JUCE_DEFINITIONS
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_STANDALONE_APPLICATION=0
    # JACK for the standalone application: JUCE opens libjack at run time, only when a device
    # manager asks for JACK devices, so the plug-ins neither link nor load it.
    JUCE_JACK=1
    "JUCE_JACK_CLIENT_NAME=\"MV Quillet\""
    JUCE_VST3_CAN_REPLACE_VST2=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

function(quillet_add_juce_library name)
    add_library(${name} STATIC)
    target_link_libraries(${name}
        PRIVATE ${QUILLET_JUCE_MODULES}
        PUBLIC juce::juce_recommended_config_flags PkgConfig::CURL PkgConfig::PNG JPEG::JPEG ZLIB::ZLIB)
    target_compile_definitions(${name} PUBLIC ${QUILLET_JUCE_DEFINITIONS} ${ARGN})
    # Re-export what a JUCE module target gives its consumer, less its sources.
    target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_include_directories(${name} SYSTEM INTERFACE /usr/share/juce/modules)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

quillet_add_juce_library(quillet_juce)

# JUCE with VST 2.4 and VST 3 hosting, for the tests, benchmarks and tools that load the built
# plug-ins. It is a JUCE build of its own: a program links quillet_juce_host and no library that
# links quillet_juce. Built only when something links it. The VST 2.4 interface headers come from
# platform/vst2; the include path is re-exported with the rest of the library's include directories.
quillet_add_juce_library(quillet_juce_host JUCE_PLUGINHOST_VST=1 JUCE_PLUGINHOST_VST3=1)
set_target_properties(quillet_juce_host PROPERTIES EXCLUDE_FROM_ALL ON)
target_include_directories(quillet_juce_host PRIVATE ${PROJECT_SOURCE_DIR}/platform/vst2)
target_sources(quillet_juce_host PRIVATE ${PROJECT_SOURCE_DIR}/platform/vst2/Vst2HeaderCheck.cpp)

