# JUCE's code is compiled into our plug-ins, so its faults are ours. They are mended by the patches
# in cmake/juce-patches: one unified diff per fault against Debian's JUCE, with paths relative to
# its modules folder, applied in name order. Each file starts with a note on the fault and on what
# each hunk guards.
#
# At configure time the modules the patches touch are copied into the build folder and patched
# there; the rest of JUCE stays Debian's:
# - juce_core (the threads' current-thread holder, a child process's pipe), juce_events (the timer thread), juce_gui_basics
#   (X11 windows and their repaint timer, the file chooser) and juce_opengl (the shared render
#   thread, the Linux context) are compiled from the copy into both JUCE libraries of the project,
#   quillet_juce and the hosting build quillet_juce_host;
# - juce_audio_plugin_client (the VST 2.4 and VST 3 wrappers and their message thread) is compiled
#   from the copy into the plug-ins' format targets;
# - a single file of another module that a patch touches (juce_VST3Common.h, which the VST 3
#   wrapper includes) is copied alone and found first on the plug-ins' format targets' include
#   path, set by quillet_use_patched_juce(<plug-in target>).
#
# The copy is made again when a patch or the JUCE installation changes, and configuring stops with
# the patch tool's output when a patch does not apply exactly. Debian ships JUCE's sources with
# CRLF line ends; the files a patch touches are turned to LF first, so the patches are plain text.

set(QUILLET_JUCE_PATCHES_DIR "${CMAKE_CURRENT_LIST_DIR}/juce-patches")
set(QUILLET_PATCHED_JUCE_MODULES "${CMAKE_BINARY_DIR}/juce-patched/modules")

# Modules compiled from the copy as a whole.
set(QUILLET_PATCHED_JUCE_FOLDERS juce_audio_plugin_client juce_core juce_events juce_gui_basics juce_opengl)

function(_quillet_make_patched_juce)
    find_program(QUILLET_PATCH_EXECUTABLE patch)
    if(NOT QUILLET_PATCH_EXECUTABLE)
        message(FATAL_ERROR "The patch tool is needed to mend JUCE (Debian package 'patch', see scripts/deps)")
    endif()

    file(GLOB patches CONFIGURE_DEPENDS "${QUILLET_JUCE_PATCHES_DIR}/*.patch")
    list(SORT patches)
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})

    # What the copy is made from: the JUCE installation, the modules copied whole and the
    # patches' contents.
    set(stamp "${JUCE_MODULES_DIR} ${JUCE_VERSION} ${QUILLET_PATCHED_JUCE_FOLDERS}\n")
    set(touched)
    foreach(patch IN LISTS patches)
        file(SHA256 "${patch}" hash)
        get_filename_component(name "${patch}" NAME)
        string(APPEND stamp "${hash} ${name}\n")
        file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
        foreach(line IN LISTS targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t]+).*$" "\\1" path "${line}")
            list(APPEND touched "${path}")
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES touched)

    set(copy "${QUILLET_PATCHED_JUCE_MODULES}")
    set(stampFile "${copy}/.patched-from")
    if(EXISTS "${stampFile}")
        file(READ "${stampFile}" previous)
        if(previous STREQUAL stamp)
            return()
        endif()
    endif()

    message(STATUS "Mending JUCE in ${copy}")
    set(work "${copy}.new")
    file(REMOVE_RECURSE "${work}" "${copy}")
    file(MAKE_DIRECTORY "${work}")
    foreach(folder IN LISTS QUILLET_PATCHED_JUCE_FOLDERS)
        file(COPY "${JUCE_MODULES_DIR}/${folder}" DESTINATION "${work}" NO_SOURCE_PERMISSIONS)
    endforeach()

    foreach(path IN LISTS touched)
        if(NOT EXISTS "${work}/${path}")
            if(NOT EXISTS "${JUCE_MODULES_DIR}/${path}")
                message(FATAL_ERROR "A JUCE patch changes ${path}, which ${JUCE_MODULES_DIR} does not have")
            endif()
            get_filename_component(folder "${work}/${path}" DIRECTORY)
            file(COPY "${JUCE_MODULES_DIR}/${path}" DESTINATION "${folder}" NO_SOURCE_PERMISSIONS)
        endif()
        file(READ "${work}/${path}" text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE "${work}/${path}" "${text}")
    endforeach()

    foreach(patch IN LISTS patches)
        execute_process(
            COMMAND "${QUILLET_PATCH_EXECUTABLE}" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch
                    --reject-file=- -d "${work}" -i "${patch}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "The JUCE patch ${patch} does not apply to ${JUCE_MODULES_DIR}:\n${output}")
        endif()
    endforeach()

    file(RENAME "${work}" "${copy}")
    file(WRITE "${stampFile}" "${stamp}")
endfunction()

# Points the sources a JUCE module target hands its consumers at the copy.
function(_quillet_compile_from_copy target folder)
    string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" modulesPattern "${JUCE_MODULES_DIR}")
    get_target_property(sources ${target} INTERFACE_SOURCES)
    set(patchedSources ${sources})
    list(TRANSFORM patchedSources REPLACE "^${modulesPattern}/${folder}/" "${QUILLET_PATCHED_JUCE_MODULES}/${folder}/")
    if(patchedSources STREQUAL sources)
        message(FATAL_ERROR "${target} has no sources in ${JUCE_MODULES_DIR}/${folder}")
    endif()
    set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES "${patchedSources}")
endfunction()

_quillet_make_patched_juce()
_quillet_compile_from_copy(juce_core juce_core)
_quillet_compile_from_copy(juce_events juce_events)
_quillet_compile_from_copy(juce_gui_basics juce_gui_basics)
_quillet_compile_from_copy(juce_opengl juce_opengl)
foreach(format VST VST3)
    _quillet_compile_from_copy(juce_audio_plugin_client_${format} juce_audio_plugin_client)
endforeach()

# The plug-in's format targets find the copied files of other modules first.
function(quillet_use_patched_juce plugin)
    get_target_property(formats ${plugin} JUCE_FORMATS)
    foreach(format IN LISTS formats)
        target_include_directories(${plugin}_${format} BEFORE PRIVATE "${QUILLET_PATCHED_JUCE_MODULES}")
    endforeach()
endfunction()
