# JUCE's modules, compiled once into one static library that every target of ours links.
# Every module option is set here and nowhere else.

pkg_check_modules(BRINDLE_SYSLIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg zlib libpng libjpeg libcurl
    x11 xext xrandr xinerama xcursor freetype2 fontconfig alsa gl)

set(BRINDLE_JUCE_MODULES juce_core juce_events juce_data_structures juce_audio_basics juce_audio_formats
    juce_audio_processors juce_audio_utils juce_audio_devices juce_dsp juce_graphics juce_gui_basics
    juce_gui_extra juce_cryptography juce_osc juce_opengl)
list(TRANSFORM BRINDLE_JUCE_MODULES PREPEND juce:: OUTPUT_VARIABLE BRINDLE_JUCE_MODULE_TARGETS)

add_library(brindle_juce STATIC)

target_link_libraries(brindle_juce
    PRIVATE
        ${BRINDLE_JUCE_MODULE_TARGETS}
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::BRINDLE_SYSLIBS
        pthread dl rt)

target_compile_definitions(brindle_juce
    PUBLIC
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_INCLUDE_ZLIB_CODE=0
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_XRANDR=1
        JUCE_USE_XINERAMA=1
        JUCE_USE_XCURSOR=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_PLUGINHOST_VST=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        DONT_SET_USING_JUCE_NAMESPACE=1
    INTERFACE
        $<TARGET_PROPERTY:brindle_juce,COMPILE_DEFINITIONS>)

target_include_directories(brindle_juce
    INTERFACE $<TARGET_PROPERTY:brindle_juce,INCLUDE_DIRECTORIES>)

# JACK beside ALSA for the programs that open an audio device (the Standalone, the workbench).
# JUCE opens the JACK library when a device of that type is asked for, so only its headers are
# needed here and a machine without JACK runs on ALSA; a JACK server sees the client as the
# product. The option touches no header, only the devices module's own file.
pkg_check_modules(BRINDLE_JACK REQUIRED jack)
set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp
    TARGET_DIRECTORY brindle_juce PROPERTIES
    COMPILE_DEFINITIONS "JUCE_JACK=1;JUCE_JACK_CLIENT_NAME=\"${PROJECT_NAME}\""
    INCLUDE_DIRECTORIES "${BRINDLE_JACK_INCLUDE_DIRS}")

# JUCE's own code does not build clean under our warning set.
target_compile_options(brindle_juce PRIVATE ${BRINDLE_PRODUCT_OPTIMISATION} -w)

# JUCE's GIF reader indexes its code table at -2 while it decodes the drag cursor it builds in
# (juce::GIFLoader::getCode, on JUCE's own image): its graphics module is built without the array
# bounds check, which would stop every test that shows that cursor.
if(BRINDLE_SANITIZE)
    set_source_files_properties(${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp
        TARGET_DIRECTORY brindle_juce PROPERTIES COMPILE_OPTIONS -fno-sanitize=bounds)
    # Its MemoryBlock copies an empty block into an empty one with memcpy (null, null, 0), which every
    # juce::URL assignment does for the empty post data: its core module is built without the
    # non-null argument check. Its text of a double casts a NaN to int on the way
    # (juce::serialiseDouble), where any script's NaN passes: that check recovers in this module,
    # so that scripts/ubsan.supp can name that one file, and the casts of its var, which our code
    # makes, still stop the test. Its script engine shifts by whatever count a script gives: that
    # check recovers here too, for the same file list.
    set_source_files_properties(${JUCE_MODULES_DIR}/juce_core/juce_core.cpp
        TARGET_DIRECTORY brindle_juce PROPERTIES COMPILE_OPTIONS "-fno-sanitize=nonnull-attribute;-fsanitize-recover=float-cast-overflow,shift-exponent")
endif()

set_target_properties(brindle_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# JUCE's core once more, with every option above except that it opens the network library at the
# first request instead of linking it. A tool that starts often and seldom goes online (the script
# runner) takes these objects before brindle_juce, so that they stand in for the core built into it,
# and links with --as-needed: a start then loads none of the network library's thirty-odd
# dependencies, which took most of a short run's time.
add_library(brindle_juce_core_lazy_network OBJECT ${JUCE_MODULES_DIR}/juce_core/juce_core.cpp)

set(_module_definitions)
foreach(_module IN LISTS BRINDLE_JUCE_MODULE_TARGETS)
    list(APPEND _module_definitions $<TARGET_PROPERTY:${_module},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()

target_compile_definitions(brindle_juce_core_lazy_network PRIVATE
    $<FILTER:$<TARGET_PROPERTY:brindle_juce,COMPILE_DEFINITIONS>,EXCLUDE,^JUCE_LOAD_CURL_SYMBOLS_LAZILY=>
    ${_module_definitions}
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1)
target_include_directories(brindle_juce_core_lazy_network PRIVATE $<TARGET_PROPERTY:brindle_juce,INCLUDE_DIRECTORIES>)
target_link_libraries(brindle_juce_core_lazy_network PRIVATE juce::juce_recommended_config_flags PkgConfig::BRINDLE_SYSLIBS)
target_compile_options(brindle_juce_core_lazy_network PRIVATE ${BRINDLE_PRODUCT_OPTIMISATION} -w)
set_target_properties(brindle_juce_core_lazy_network PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
