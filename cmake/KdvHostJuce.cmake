# A second, independent build of the JUCE modules with VST3 hosting switched on. Only the
# host test and the host-info tool link it: they load the built plug-in the way a DAW does,
# so they must never share code with the plug-in itself.
add_library(kdv_vst3_host STATIC)

target_link_libraries(kdv_vst3_host
    PRIVATE
        juce::juce_audio_processors
    PUBLIC
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

target_include_directories(kdv_vst3_host PUBLIC "${JUCE_MODULES_DIR}")

target_compile_definitions(kdv_vst3_host PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_DISPLAY_SPLASH_SCREEN=0)

# JUCE's module targets mark which modules are present with private definitions; a
# consumer of this library needs the same set to see the same declarations.
target_compile_definitions(kdv_vst3_host PUBLIC
    JUCE_MODULE_AVAILABLE_juce_audio_basics=1
    JUCE_MODULE_AVAILABLE_juce_audio_processors=1
    JUCE_MODULE_AVAILABLE_juce_core=1
    JUCE_MODULE_AVAILABLE_juce_data_structures=1
    JUCE_MODULE_AVAILABLE_juce_events=1
    JUCE_MODULE_AVAILABLE_juce_graphics=1
    JUCE_MODULE_AVAILABLE_juce_gui_basics=1
    JUCE_MODULE_AVAILABLE_juce_gui_extra=1)

# Where the freshly built bundle lies, for the tools and tests that load it.
set(KDV_BUILT_VST3 "${CMAKE_BINARY_DIR}/source/KDVCompressor_artefacts/${CMAKE_BUILD_TYPE}/VST3/KDV Compressor.vst3")
