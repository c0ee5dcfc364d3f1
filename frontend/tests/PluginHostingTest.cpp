#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/support/ScratchHome.h"

#include <cmath>

// Loads the built bundles the way a host does, through JUCE's hosting classes.
namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format,
                                                       const juce::String& fileOrIdentifier,
                                                       juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, fileOrIdentifier);

    if (types.isEmpty())
    {
        error = "no plug-in found in " + fileOrIdentifier;
        return {};
    }

    return format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
}

void checkHostedInstance (juce::AudioPluginInstance& plugin)
{
    ASSERT_EQ (plugin.getBusCount (true), 1);
    ASSERT_EQ (plugin.getBusCount (false), 1);
    EXPECT_EQ (plugin.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin.getBus (false, 0)->getName(), "Output");
    EXPECT_FALSE (plugin.acceptsMidi());

    // The product: its controls are the host's parameters, besides the bypass a format adds
    // (in the format's order), and its limiter's lookahead is the latency.
    juce::StringArray names;

    for (auto* p : plugin.getParameters())
        if (p != plugin.getBypassParameter())
            names.add (p->getName (100));

    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "Cabinet Level", "High Shelf Bypass", "High Shelf Frequency", "High Shelf Gain",
                                           "High Shelf Q", "Input Gain", "Low Shelf Bypass", "Low Shelf Frequency",
                                           "Low Shelf Gain", "Low Shelf Q", "Output Gain", "Peak Bypass", "Peak Frequency",
                                           "Peak Gain", "Peak Q", "Room Level" }));

    plugin.setPlayConfigDetails (2, 2, 44100.0, 512);
    plugin.prepareToPlay (44100.0, 512);

    // It renders through its effect chain: finite, not the input.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double difference = 0.0;

    for (int block = 0; block < 8; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, std::sin ((float) (block * 512 + i) * 0.05f) * (ch == 0 ? 0.5f : 0.25f));

        const juce::AudioBuffer<float> input (buffer);
        plugin.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "ch " << ch << " sample " << i;
                difference = std::max (difference, (double) std::abs (buffer.getSample (ch, i) - input.getSample (ch, i)));
            }
    }

    EXPECT_GT (difference, 0.01);
    EXPECT_EQ (plugin.getLatencySamples(), 44);

    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    plugin.setStateInformation (state.getData(), (int) state.getSize());

    juce::MemoryBlock again;
    plugin.getStateInformation (again);
    EXPECT_EQ (again, state);

    const char garbage[] = "\x01\x02garbage that is no state\xff\xfe";
    plugin.setStateInformation (garbage, (int) sizeof (garbage));
    plugin.processBlock (buffer, midi);

    plugin.releaseResources();
}
} // namespace

TEST (PluginHosting, Vst3LoadsProcessesAndRoundTripsState)
{
    const brindle::test::ScratchHome home;
    juce::VST3PluginFormat format;
    juce::String error;
    // The binary sits in Brindle.vst3/Contents/<arch>/; hosts name the bundle.
    const auto bundle = juce::File (BRINDLE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    ASSERT_TRUE (bundle.getFileName().endsWith (".vst3")) << bundle.getFullPathName();
    auto plugin = loadPlugin (format, bundle.getFullPathName(), error);
    ASSERT_NE (plugin, nullptr) << error;
    checkHostedInstance (*plugin);
}

TEST (PluginHosting, Lv2LoadsProcessesAndRoundTripsState)
{
    const brindle::test::ScratchHome home;
    juce::LV2PluginFormat format;
    const juce::File lv2Folder (BRINDLE_LV2_PATH);
    const auto uris = format.searchPathsForPlugins (juce::FileSearchPath (lv2Folder.getParentDirectory().getFullPathName()),
                                                    false, false);
    ASSERT_TRUE (uris.contains ("https://brindle.audio/plugins/brindle")) << uris.joinIntoString (", ");

    juce::String error;
    auto plugin = loadPlugin (format, "https://brindle.audio/plugins/brindle", error);
    ASSERT_NE (plugin, nullptr) << error;
    checkHostedInstance (*plugin);
}
