# JUCE's modules, compiled once into one static library that every target of ours links.
# Every module option is set here and nowhere else.

pkg_check_modules(BRINDLE_SYSLIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg zlib libpng libjpeg libcurl
    x11 xext xrandr xinerama xcursor freetype2 fontconfig alsa gl)

add_library(brindle_juce STATIC)

target_link_libraries(brindle_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_audio_basics
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_audio_devices
        juce::juce_dsp
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_cryptography
        juce::juce_osc
        juce::juce_opengl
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
    # non-null argument check.
    set_source_files_properties(${JUCE_MODULES_DIR}/juce_core/juce_core.cpp
        TARGET_DIRECTORY brindle_juce PROPERTIES COMPILE_OPTIONS -fno-sanitize=nonnull-attribute)
endif()

set_target_properties(brindle_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
