# Precompiled JUCE headers. Parsing the JUCE module headers costs seconds per translation unit, more
# than most of our files themselves. Two headers serve every target: the first layer's library owns
# one that the other libraries reuse, its test executable one with GoogleTest that the other test
# and benchmark executables reuse (libraries and executables differ in -fPIC/-fPIE, which a
# precompiled header must match). A precompiled header of this size takes hundreds of megabytes,
# so one per target would fill the build folder. The sources keep their own includes, so each file
# compiles the same without it. The modules that only a handful of files use stay out: every file
# pays for loading what the header holds.

option(BRINDLE_PCH "Precompile the JUCE module headers once for every target" ON)

set(BRINDLE_PCH_HEADERS
    <juce_core/juce_core.h>
    <juce_events/juce_events.h>
    <juce_data_structures/juce_data_structures.h>
    <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_audio_processors/juce_audio_processors.h>
    <juce_dsp/juce_dsp.h>
    <juce_graphics/juce_graphics.h>
    <juce_gui_basics/juce_gui_basics.h>)

# brindle_precompile(TARGET LIBRARY|EXECUTABLE|BENCHMARK): the first target of each kind makes the header, the
# later ones reuse it. An executable's header holds GoogleTest's too where the tests are built.
function(brindle_precompile target kind)
    if(NOT BRINDLE_PCH)
        return()
    endif()
    get_property(_owner GLOBAL PROPERTY BRINDLE_PCH_OWNER_${kind})
    if(_owner)
        target_precompile_headers(${target} REUSE_FROM ${_owner})
        return()
    endif()
    set(_headers ${BRINDLE_PCH_HEADERS})
    if(kind STREQUAL "EXECUTABLE" AND BRINDLE_BUILD_TESTS)
        list(APPEND _headers <gtest/gtest.h> <gmock/gmock.h>)
    endif()
    target_precompile_headers(${target} PRIVATE ${_headers})
    set_property(GLOBAL PROPERTY BRINDLE_PCH_OWNER_${kind} ${target})
endfunction()
