#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/resources/FileHandlerBase.h"
#include "frontend/tests/ScreenInterface.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RenderWhileWaiting.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/WindowInput.h"

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;

    return nullptr;
}

juce::AudioBuffer<float> testSignal()
{
    juce::AudioBuffer<float> b (2, 8 * 512);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, std::sin ((float) i * (ch == 0 ? 0.05f : 0.013f)) * 0.5f);

    return b;
}

// Silence first, so that parameter ramps have settled, then the test signal in blocks of 512.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin)
{
    plugin.setPlayConfigDetails (2, 2, 44100.0, 512);
    plugin.prepareToPlay (44100.0, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 512);

    for (int i = 0; i < 40; ++i)
    {
        block.clear();
        plugin.processBlock (block, midi);
    }

    auto out = testSignal();

    for (int start = 0; start < out.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, 512);
        plugin.processBlock (view, midi);
    }

    plugin.releaseResources();
    return out;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float d = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = std::max (d, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return d;
}

// What a user set: texts typed into the host, or values for a host that takes numbers only.
const struct
{
    const char* name;
    const char* text;
    float value;
} userSettings[] = {
    { "Low Shelf Frequency", "100 Hz", 0.5f },
    { "Low Shelf Gain", "9.0", 0.75f },
    { "Peak Gain", "-12.0", 0.17f },
    { "Output Gain", "-18.0", 0.1f },
};

using Loader = std::function<std::unique_ptr<juce::AudioPluginInstance>()>;

Loader loaderFor (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
{
    return [&format, fileOrIdentifier] {
        juce::String error;
        auto plugin = loadPlugin (format, fileOrIdentifier, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    };
}

void checkHostedInstance (juce::AudioPluginInstance& plugin, const Loader& loadFresh, bool hostReadsTexts)
{
    ASSERT_EQ (plugin.getBusCount (true), 1);
    ASSERT_EQ (plugin.getBusCount (false), 1);
    EXPECT_EQ (plugin.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin.getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (plugin.acceptsMidi()) << "learned controllers hear the host's MIDI";

    // The product: its controls are the host's parameters, besides the bypass a format adds
    // (in the format's order), and its limiter's lookahead is the latency.
    juce::StringArray names;

    for (auto* p : plugin.getParameters())
        if (p != plugin.getBypassParameter())
            names.add (p->getName (100));

    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "Cabinet", "Cabinet Level", "High Shelf Bypass", "High Shelf Frequency", "High Shelf Gain",
                                           "High Shelf Q", "Input Gain", "Low Shelf Bypass", "Low Shelf Frequency",
                                           "Low Shelf Gain", "Low Shelf Q", "Output Gain", "Peak Bypass", "Peak Frequency",
                                           "Peak Gain", "Peak Q", "Room", "Room Level" }));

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

    // The user's settings, typed as texts: each becomes the value its text names.
    std::vector<float> values;

    for (const auto& setting : userSettings)
    {
        auto* p = findParameter (plugin, setting.name);
        ASSERT_NE (p, nullptr) << setting.name;
        const auto v = hostReadsTexts ? p->getValueForText (setting.text) : setting.value;
        ASSERT_GE (v, 0.0f) << setting.name;
        ASSERT_LE (v, 1.0f) << setting.name;
        p->setValueNotifyingHost (v);
        values.push_back (v);

        if (hostReadsTexts)
        {
            EXPECT_EQ (p->getText (p->getValue(), 100), juce::String (setting.text)) << setting.name;
        }
    }

    plugin.processBlock (buffer, midi);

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

    // A fresh instance that restores the state renders what one with the settings made by hand
    // renders, and not what an untouched one does.
    auto restored = loadFresh();
    auto byHand = loadFresh();
    auto untouched = loadFresh();
    ASSERT_TRUE (restored != nullptr && byHand != nullptr && untouched != nullptr);

    restored->setStateInformation (state.getData(), (int) state.getSize());

    for (size_t i = 0; i < values.size(); ++i)
        findParameter (*byHand, userSettings[i].name)->setValueNotifyingHost (values[i]);

    const auto fromState = render (*restored);
    EXPECT_LT (maxDifference (fromState, render (*byHand)), 1.0e-4f);
    EXPECT_GT (maxDifference (fromState, render (*untouched)), 0.01f);
}
} // namespace

TEST (PluginHosting, Vst3LoadsProcessesAndRoundTripsState)
{
    const brindle::test::ScratchHome home;
    juce::VST3PluginFormat format;
    // The binary sits in Brindle.vst3/Contents/<arch>/; hosts name the bundle.
    const auto bundle = juce::File (BRINDLE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    ASSERT_TRUE (bundle.getFileName().endsWith (".vst3")) << bundle.getFullPathName();
    const auto load = loaderFor (format, bundle.getFullPathName());

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    checkHostedInstance (*plugin, load, true);
}

// A host draws the switches as switches and automates them in steps, and every parameter shows
// the same text for its value before a state round trip and after it.
TEST (PluginHosting, Vst3SeesTheSwitchesAsStepsAndTextsSurviveAStateRoundTrip)
{
    const brindle::test::ScratchHome home;
    juce::VST3PluginFormat format;
    const auto bundle = juce::File (BRINDLE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    const auto load = loaderFor (format, bundle.getFullPathName());
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    juce::StringArray stepped;

    for (auto* p : plugin->getParameters())
        if (p->isDiscrete())
        {
            stepped.add (p->getName (100));
            EXPECT_EQ (p->getNumSteps(), 2) << p->getName (100);
        }

    stepped.sort (false);
    EXPECT_EQ (stepped.joinIntoString (", "), "Bypass, Cabinet, High Shelf Bypass, Low Shelf Bypass, Peak Bypass, Room");

    // Values off the controls' steps, as automation hands them over; a text reads back as itself.
    juce::StringArray before;
    int index = 0;

    for (auto* p : plugin->getParameters())
    {
        ++index;

        if (p != plugin->getBypassParameter())
            p->setValueNotifyingHost (p->isDiscrete() ? (float) (index % 2) : 0.0157f + 0.0371f * (float) index);

        const auto text = p->getText (p->getValue(), 100);
        EXPECT_EQ (p->getText (p->getValueForText (text), 100), text) << p->getName (100);
        before.add (text);
    }

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    // The instance that saved the state and a fresh one both restore it: each parameter shows
    // the text it showed before, and both hold the same value.
    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    std::vector<float> restored;

    for (auto* host : { plugin.get(), fresh.get() })
    {
        host->setStateInformation (state.getData(), (int) state.getSize());

        for (int i = 0; i < before.size(); ++i)
        {
            auto* p = host->getParameters()[i];
            SCOPED_TRACE (p->getName (100));
            EXPECT_EQ (p->getText (p->getValue(), 100), before[i]);

            if ((int) restored.size() <= i)
                restored.push_back (p->getValue());
            else
                EXPECT_EQ (p->getValue(), restored[(size_t) i]);
        }
    }
}

TEST (PluginHosting, Lv2LoadsProcessesAndRoundTripsState)
{
    const brindle::test::ScratchHome home;
    juce::LV2PluginFormat format;
    const juce::File lv2Folder (BRINDLE_LV2_PATH);
    const auto uris = format.searchPathsForPlugins (juce::FileSearchPath (lv2Folder.getParentDirectory().getFullPathName()),
                                                    false, false);
    ASSERT_TRUE (uris.contains ("https://brindle.audio/plugins/brindle")) << uris.joinIntoString (", ");

    const auto load = loaderFor (format, "https://brindle.audio/plugins/brindle");

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    // JUCE's LV2 host reads no texts through the plug-in.
    checkHostedInstance (*plugin, load, false);
}

// A host that builds its controls from the parameters' metadata sees the five switches as
// switches, as it sees the bypass: booleans of two steps, not ranges a slider stops halfway along.
TEST (PluginHosting, Lv2HostSeesTheSwitchesAsBooleans)
{
    const brindle::test::ScratchHome home;
    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (juce::FileSearchPath (juce::File (BRINDLE_LV2_PATH).getParentDirectory().getFullPathName()), false, false);
    auto plugin = loaderFor (format, "https://brindle.audio/plugins/brindle")();
    ASSERT_NE (plugin, nullptr);
    juce::StringArray switches;

    for (auto* p : plugin->getParameters())
    {
        if (! p->isBoolean())
            continue;

        switches.add (p->getName (100));
        EXPECT_EQ (p->getNumSteps(), 2) << p->getName (100);
    }

    switches.sort (false);
    EXPECT_EQ (switches.joinIntoString (", "), "Bypass, Cabinet, High Shelf Bypass, Low Shelf Bypass, Peak Bypass, Room");
}

// The bundle's metadata gives the maintainer's address as a mail URI, not as a file beside it.
TEST (PluginHosting, Lv2MetadataNamesTheMaintainersAddress)
{
    const auto ttl = juce::File (BRINDLE_LV2_PATH).getChildFile ("dsp.ttl").loadFileAsString();
    ASSERT_TRUE (ttl.contains ("doap:maintainer")) << ttl;
    const auto maintainer = ttl.fromFirstOccurrenceOf ("doap:maintainer", false, false).upToFirstOccurrenceOf ("]", false, false);
    EXPECT_TRUE (maintainer.contains ("foaf:mbox <mailto:dev@brindle.audio>")) << maintainer;
    EXPECT_FALSE (ttl.contains ("<>")) << "an empty reference is the bundle's own file";
}

namespace
{
juce::String bundleFile (const char* name)
{
    return juce::File (BRINDLE_LV2_PATH).getChildFile (name).loadFileAsString();
}

// The objects one subject's predicate names: the text after the predicate up to the end of its
// statement, "" where the subject or the predicate is missing.
juce::String objectsOf (const juce::String& ttl, const juce::String& subject, const juce::String& predicate)
{
    const auto start = ttl.indexOf ("\n" + subject + "\n");

    if (start < 0)
        return {};

    const auto description = ttl.substring (start).fromFirstOccurrenceOf (subject, false, false).upToFirstOccurrenceOf (" .\n", false, false);

    if (! description.contains (predicate))
        return {};

    return description.fromFirstOccurrenceOf (predicate, false, false).upToFirstOccurrenceOf (";", false, false).trim();
}
} // namespace

// A host shows each switch as a boolean with its two texts, "Off" and "On", and every other
// parameter as a range of numbers; port properties, which belong to ports, are no parameter's.
TEST (PluginHosting, Lv2MetadataMarksTheSwitchesAsToggles)
{
    const auto ttl = bundleFile ("dsp.ttl");
    juce::StringArray toggles, ranges;

    for (const auto& description : juce::StringArray::fromTokens (ttl.replace ("\n\n", "\x01"), "\x01", ""))
    {
        if (! description.startsWith ("plug:") || ! description.contains ("a lv2:Parameter"))
            continue;

        const auto name = description.fromFirstOccurrenceOf ("rdfs:label \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        const bool twoTexts = description.contains ("rdfs:label \"Off\"") && description.contains ("rdfs:label \"On\"");
        (twoTexts ? toggles : ranges).add (name);
        EXPECT_FALSE (description.contains ("lv2:portProperty")) << description;

        // A host that reads a parameter's range draws a switch only for a boolean one.
        EXPECT_TRUE (description.contains (twoTexts ? "\trdfs:range atom:Bool ;" : "\trdfs:range atom:Float ;")) << description;
    }

    toggles.sort (false);
    EXPECT_EQ (toggles.joinIntoString (", "), "Cabinet, High Shelf Bypass, Low Shelf Bypass, Peak Bypass, Room");
    EXPECT_EQ (ranges.size(), 13) << ranges.joinIntoString (", ");
}

// Every statement of the bundle's metadata is one the LV2 schemas allow.
TEST (PluginHosting, Lv2MetadataKeepsToTheSchemas)
{
    const juce::String plugin ("<https://brindle.audio/plugins/brindle>"), ui ("<https://brindle.audio/plugins/brindle:UI>");
    const auto dsp = bundleFile ("dsp.ttl"), uiTtl = bundleFile ("ui.ttl"), manifest = bundleFile ("manifest.ttl");

    // A maintainer and a release are a project's.
    EXPECT_TRUE (objectsOf (dsp, plugin, "\ta ").contains ("doap:Project")) << dsp;
    // The UI answers the resize features, but they are features, not interfaces it hands out.
    EXPECT_FALSE (objectsOf (uiTtl, ui, "lv2:extensionData").contains ("ui:noUserResize")) << uiTtl;
    EXPECT_TRUE (objectsOf (uiTtl, ui, "lv2:extensionData").contains ("opts:interface")) << uiTtl;
    EXPECT_FALSE (objectsOf (uiTtl, ui, "lv2:optionalFeature").contains ("opts:interface")) << uiTtl;
    // The presets' program number is a property of our own, which a host can name.
    const juce::String program ("<https://brindle.audio/plugins/brindle:Program>");
    ASSERT_TRUE (manifest.contains ("state:state [ " + program)) << manifest;
    EXPECT_TRUE (objectsOf (manifest, program, "\ta ").contains ("rdf-syntax-ns#Property")) << manifest;
    EXPECT_EQ (objectsOf (manifest, program, "rdfs:label"), "\"Program\"") << manifest;

    // Where the schemas' validator is installed, it has the last word.
    if (juce::File ("/usr/bin/sord_validate").existsAsFile())
    {
        juce::ChildProcess validator;
        juce::StringArray command { "lv2_validate" };

        for (const auto* name : { "manifest.ttl", "dsp.ttl", "ui.ttl" })
            command.add (juce::File (BRINDLE_LV2_PATH).getChildFile (name).getFullPathName());

        ASSERT_TRUE (validator.start (command));
        const auto output = validator.readAllProcessOutput();
        EXPECT_FALSE (output.contains ("error:")) << output;
        EXPECT_TRUE (output.contains ("Found 0 errors")) << output;
    }
}

namespace
{
// The host parameters as a musician meets them, in the product's order: id, name, range, default
// and unit ("" for none), and the text a host shows at the middle of the normalised range.
const struct HostParameter
{
    const char* id;
    const char* name;
    float min, max, defaultValue;
    const char* unit;
    const char* textAtHalf;
} hostParameters[] = {
    { "LowFreq", "Low Shelf Frequency", 20, 500, 100, "Hz", "100 Hz" },
    { "LowGain", "Low Shelf Gain", -18, 18, 0, "dB", "0.0" },
    { "LowQ", "Low Shelf Q", 0.3f, 9.9f, 0.7f, "", "1.0" },
    { "LowBypass", "Low Shelf Bypass", 0, 1, 0, "", "Off" },
    { "MidFreq", "Peak Frequency", 200, 8000, 1000, "Hz", "1.0 kHz" },
    { "MidGain", "Peak Gain", -18, 18, 0, "dB", "0.0" },
    { "MidQ", "Peak Q", 0.3f, 9.9f, 1, "", "1.0" },
    { "MidBypass", "Peak Bypass", 0, 1, 0, "", "Off" },
    { "HighFreq", "High Shelf Frequency", 1000, 20000, 8000, "Hz", "5.0 kHz" },
    { "HighGain", "High Shelf Gain", -18, 18, 0, "dB", "0.0" },
    { "HighQ", "High Shelf Q", 0.3f, 9.9f, 0.7f, "", "1.0" },
    { "HighBypass", "High Shelf Bypass", 0, 1, 0, "", "Off" },
    { "InputGain", "Input Gain", -24, 24, 0, "dB", "0.0" },
    { "CabinetLevel", "Cabinet Level", -24, 12, 0, "dB", "-6.0" },
    { "RoomLevel", "Room Level", -24, 12, 0, "dB", "-6.0" },
    { "OutputGain", "Output Gain", -24, 12, 0, "dB", "-6.0" },
    { "CabinetOn", "Cabinet", 0, 1, 1, "", "Off" },
    { "RoomOn", "Room", 0, 1, 1, "", "Off" },
};

juce::String expectedOrder()
{
    juce::StringArray ids;

    for (const auto& p : hostParameters)
        ids.add (p.id);

    return ids.joinIntoString (", ");
}
} // namespace

// A host that builds its controls from the bundle's metadata shows each parameter over its own
// range, from its own default, with its unit, and finds them in the product's order.
TEST (PluginHosting, Lv2MetadataGivesEachParameterItsRangeDefaultAndUnitInTheProductsOrder)
{
    const auto ttl = bundleFile ("dsp.ttl");
    juce::StringArray order;

    for (const auto& description : juce::StringArray::fromTokens (ttl.replace ("\n\n", "\x01"), "\x01", ""))
        if (description.startsWith ("plug:") && description.contains ("a lv2:Parameter"))
            order.add (description.fromFirstOccurrenceOf ("plug:", false, false).upToFirstOccurrenceOf ("\n", false, false));

    EXPECT_EQ (order.joinIntoString (", "), expectedOrder());

    for (const auto& p : hostParameters)
    {
        SCOPED_TRACE (p.id);
        const auto subject = juce::String ("plug:") + p.id;
        EXPECT_EQ (objectsOf (ttl, subject, "rdfs:label"), "\"" + juce::String (p.name) + "\"");
        EXPECT_NEAR (objectsOf (ttl, subject, "lv2:minimum").getDoubleValue(), p.min, 1.0e-4);
        EXPECT_NEAR (objectsOf (ttl, subject, "lv2:maximum").getDoubleValue(), p.max, 1.0e-4);
        EXPECT_NEAR (objectsOf (ttl, subject, "lv2:default").getDoubleValue(), p.defaultValue, 1.0e-4);

        const juce::String unit (p.unit);
        EXPECT_EQ (objectsOf (ttl, subject, "units:unit"), juce::String (unit == "Hz" ? "units:hz" : unit == "dB" ? "units:db"
                                                                                                                  : ""));
    }
}

// The window of a host that reads the UI's features where it finds the plug-in (the manifest)
// follows the editor's size both ways: the user cannot resize the editor, so the host sizes its
// window to each size the editor asks for, a smaller one after a zoom back too.
TEST (PluginHosting, Lv2ManifestTellsTheHostTheEditorKeepsItsOwnSize)
{
    const juce::String ui ("<https://brindle.audio/plugins/brindle:UI>");
    const auto manifest = bundleFile ("manifest.ttl"), uiTtl = bundleFile ("ui.ttl");

    EXPECT_EQ (objectsOf (manifest, ui, "\ta "), "ui:X11UI") << manifest;
    EXPECT_TRUE (objectsOf (manifest, ui, "lv2:optionalFeature").contains ("ui:noUserResize")) << manifest;
    // The UI's own file says the same and still asks for the resize feature it answers.
    EXPECT_TRUE (objectsOf (uiTtl, ui, "lv2:optionalFeature").contains ("ui:noUserResize")) << uiTtl;
    EXPECT_TRUE (objectsOf (uiTtl, ui, "lv2:extensionData").contains ("ui:resize")) << uiTtl;
}

// A VST3 host lists the parameters in the product's order with their units, and a normalised
// value, as its automation stores one, shows the text it showed before the units came.
TEST (PluginHosting, Vst3ListsEachParameterWithItsUnitInTheProductsOrder)
{
    const brindle::test::ScratchHome home;
    juce::VST3PluginFormat format;
    const auto bundle = juce::File (BRINDLE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    auto plugin = loaderFor (format, bundle.getFullPathName())();
    ASSERT_NE (plugin, nullptr);

    juce::StringArray order;

    for (auto* p : plugin->getParameters())
        if (p != plugin->getBypassParameter())
            order.add (p->getName (100));

    juce::StringArray names;

    for (const auto& p : hostParameters)
        names.add (p.name);

    EXPECT_EQ (order.joinIntoString (", "), names.joinIntoString (", "));

    for (const auto& expected : hostParameters)
    {
        SCOPED_TRACE (expected.id);
        auto* p = findParameter (*plugin, expected.name);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getLabel(), juce::String (expected.unit));
        EXPECT_EQ (p->getText (0.5f, 100), expected.textAtHalf);
    }
}

namespace
{
std::vector<float> parameterValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> v;

    for (auto* p : plugin.getParameters())
        v.push_back (p->getValue());

    return v;
}

juce::String differences (juce::AudioPluginInstance& plugin, const std::vector<float>& expected)
{
    juce::String s;
    const auto actual = parameterValues (plugin);

    for (size_t i = 0; i < actual.size() && i < expected.size(); ++i)
        if (std::abs (actual[i] - expected[i]) > 1.0e-4f)
            s << plugin.getParameters()[(int) i]->getName (100) << " " << actual[i] << " != " << expected[i] << "; ";

    return s;
}

// The hosted plug-in's editor in a window of the host's on the virtual display, reached only
// through the server: its components live in the plug-in's own copy of the toolkit.
struct HostedEditor
{
    explicit HostedEditor (juce::AudioPluginInstance& p) : plugin (p)
    {
        plugin.setPlayConfigDetails (2, 2, 44100.0, 512);
        plugin.prepareToPlay (44100.0, 512);
        editor.reset (plugin.createEditorIfNeeded());

        if (editor == nullptr)
            return;

        editor->setTopLeftPosition (60, 60);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    ~HostedEditor()
    {
        editor.reset();
        plugin.releaseResources();
    }

    // The host's message loop runs the plug-in's interface; the audio keeps coming, as the
    // parameters' changes reach the host with it.
    bool until (const std::function<bool()>& predicate, int timeoutMs = 5000) { return brindle::test::renderUntil (plugin, predicate, timeoutMs); }

    // The plug-in's interface drawn where the host's editor shows it. JUCE's LV2 host at times
    // leaves the window it embeds the plug-in's in at its first size, a pixel, when the plug-in
    // sizes its own window before the host watches it; the host then lays its editor out again.
    bool isUp()
    {
        const auto drawn = [this] { return editor->getWidth() == brindle::test::ScreenInterface::width && screen.isDrawn(); };

        for (int i = 0; i < 3; ++i)
        {
            if (until (drawn, 2000))
                return screen.takesThePointer();

            const auto size = editor->getBounds();
            editor->setSize (size.getWidth(), size.getHeight() - 1);
            editor->setSize (size.getWidth(), size.getHeight());
        }

        return false;
    }

    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    brindle::test::ScreenInterface screen { [this] (const std::function<bool()>& p, int timeoutMs) { return until (p, timeoutMs); },
                                            [this] { return editor->getScreenPosition(); } };
};

// A preset saved with the hosted editor's menu is a file in the user folder, and a fresh instance
// of the plug-in, with an editor of its own, lists it and loads it into the host's parameters.
void savePresetThroughTheHostedEditor (const Loader& load)
{
    const brindle::test::ScratchHome home;
    const auto saved = norvo::getUserPresetDirectory().getChildFile ("My Sound.preset");
    std::vector<float> savedValues;
    int menuHeightBefore = 0;

    {
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        auto* cabinet = findParameter (*plugin, "Cabinet");
        auto* peakGain = findParameter (*plugin, "Peak Gain");
        ASSERT_TRUE (cabinet != nullptr && peakGain != nullptr);
        HostedEditor hosted (*plugin);
        ASSERT_NE (hosted.editor, nullptr);
        ASSERT_TRUE (hosted.isUp()) << hosted.screen.lastMiss;
        auto& screen = hosted.screen;
        const auto defaults = parameterValues (*plugin);

        // The cabinet's switch off and two notches up on the peak's gain.
        ASSERT_TRUE (screen.click (screen.cabinetSwitch));
        ASSERT_TRUE (hosted.until ([&] { return cabinet->getValue() < 0.5f; })) << "the cabinet's switch";
        ASSERT_TRUE (screen.wheel (screen.peakGainDial, true) && screen.wheel (screen.peakGainDial, true));
        ASSERT_TRUE (hosted.until ([&] { return peakGain->getValue() > defaults[(size_t) peakGain->getParameterIndex()] + 1.0e-3f; })) << "the peak's gain";
        savedValues = parameterValues (*plugin);

        menuHeightBefore = screen.presetMenuHeight();
        ASSERT_GT (menuHeightBefore, 0);
        ASSERT_TRUE (screen.saveAs ("My Sound"));
        ASSERT_TRUE (hosted.until ([&] { return saved.existsAsFile(); })) << "no preset in " << saved.getParentDirectory().getFullPathName();

        // The sound changed away from the preset: the switch back on, the gain down.
        ASSERT_TRUE (screen.click (screen.cabinetSwitch));

        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE (screen.wheel (screen.peakGainDial, false));

        ASSERT_TRUE (hosted.until ([&] { return cabinet->getValue() > 0.5f && peakGain->getValue() < savedValues[(size_t) peakGain->getParameterIndex()] - 1.0e-3f; }));
    }

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    HostedEditor hosted (*plugin);
    ASSERT_NE (hosted.editor, nullptr);
    ASSERT_TRUE (hosted.isUp()) << hosted.screen.lastMiss;
    EXPECT_FALSE (differences (*plugin, savedValues).isEmpty()) << "a fresh instance starts from the default";

    // The menu has one item more, the saved preset's, under the FACTORY bank's. JUCE's LV2 host
    // at times closes the plug-in's menu by itself right as the click comes: a choice that loads
    // nothing is made again.
    bool loaded = false;

    for (int attempt = 0; attempt < 3 && ! loaded; ++attempt)
    {
        const auto menu = hosted.screen.openPresetMenu();
        ASSERT_TRUE (menu.has_value());
        const auto itemHeight = menu->screenBounds.getHeight() - menuHeightBefore;
        ASSERT_GT (itemHeight, 10) << "the saved preset is listed";
        ASSERT_TRUE (hosted.screen.choosePresetMenuRow (*menu, 2, itemHeight));
        loaded = hosted.until ([&] { return differences (*plugin, savedValues).isEmpty(); }, 3000);
    }

    EXPECT_TRUE (loaded) << differences (*plugin, savedValues);
}

// What the display shows of an area of the hosted interface once it has stopped changing.
juce::Image settled (HostedEditor& hosted, juce::Rectangle<int> area)
{
    auto last = hosted.screen.capture (area);
    hosted.until ([&] {
        brindle::test::runMessageLoopFor (200);
        auto now = hosted.screen.capture (area);
        const auto still = brindle::test::shareOfDifferentPixels (now, last, 2) == 0.0;
        last = now;
        return still;
    },
                  10000);
    return last;
}

// A knob of the hosted editor is lit while the pointer is over it and dark again once the
// pointer left, after a value typed into its value box too: the display then shows the knob as
// a plain visit of the pointer leaves it.
void aKnobLeftAfterATypedValueIsNoLongerLit (const Loader& load)
{
    const brindle::test::ScratchHome home;
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    auto* peakGain = findParameter (*plugin, "Peak Gain");
    ASSERT_NE (peakGain, nullptr);
    HostedEditor hosted (*plugin);
    ASSERT_NE (hosted.editor, nullptr);
    ASSERT_TRUE (hosted.isUp()) << hosted.screen.lastMiss;
    auto& screen = hosted.screen;

    const auto knob = brindle::test::ScreenInterface::peakGainKnob;
    // The knob's value box, and a place of the background clear of every control.
    const juce::Point<int> valueBox (376, 199), away (8, 8);
    ASSERT_TRUE (screen.hand.move (screen.at (away.x, away.y)));
    const auto dark = settled (hosted, knob);

    ASSERT_TRUE (screen.hand.move (screen.at (valueBox.x, valueBox.y)));
    ASSERT_TRUE (hosted.until ([&] { return brindle::test::shareOfDifferentPixels (screen.capture (knob), dark, 2) > 0.0; }, 10000))
        << "the knob lights under the pointer";

    // The box opens its field at a click; a click that came while the keyboard moved between the
    // host's window and the plug-in's can pass (see the preset tests): it comes again.
    const juce::Rectangle<int> boxArea (336, 192, 80, 15);
    const auto closedBox = settled (hosted, boxArea);
    bool opened = false;

    for (int attempt = 0; attempt < 3 && ! opened; ++attempt)
        opened = screen.click (valueBox) && hosted.until ([&] { return brindle::test::shareOfDifferentPixels (screen.capture (boxArea), closedBox, 2) > 0.0; }, 3000);

    ASSERT_TRUE (opened) << "the value box opens its field";

    // The user types once the field shows; by then the plug-in's window has the keyboard, not a
    // window of the host's that embeds it.
    const auto plugInWindow = brindle::test::deepestWindowAt (screen.at (valueBox.x, valueBox.y));
    ASSERT_TRUE (plugInWindow.has_value());
    ASSERT_TRUE (hosted.until ([&] { return brindle::test::hasKeyboardWithin (plugInWindow->id); }, 5000))
        << "the field's window 0x" << juce::String::toHexString ((juce::int64) plugInWindow->id) << " has the keyboard: "
        << brindle::test::describePointer();
    ASSERT_TRUE (screen.hand.type ("6") && screen.hand.key ("Return"));
    ASSERT_TRUE (hosted.until ([&] { return std::abs (peakGain->getValue() - 24.0f / 36.0f) < 1.0e-3f; }, 10000))
        << "the typed value reached the host: " << peakGain->getValue() << " " << brindle::test::describePointer();

    ASSERT_TRUE (screen.hand.move (screen.at (away.x, away.y)));
    const auto leftAfterTyping = settled (hosted, knob);

    // A plain visit of the dial.
    ASSERT_TRUE (screen.hand.move (screen.at (screen.peakGainDial.x, screen.peakGainDial.y)));
    ASSERT_TRUE (hosted.until ([&] { return brindle::test::shareOfDifferentPixels (screen.capture (knob), leftAfterTyping, 2) > 0.0; }, 10000))
        << "the knob lights under the pointer again";
    ASSERT_TRUE (screen.hand.move (screen.at (away.x, away.y)));
    const auto leftAfterAVisit = settled (hosted, knob);

    EXPECT_EQ (brindle::test::shareOfDifferentPixels (leftAfterTyping, leftAfterAVisit, 2), 0.0) << "of the knob left after the typed value differs";
}

// Where two pictures of one size differ, for a failure's message.
juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                std::abs (p.getRed() - q.getRed()) > 2 || std::abs (p.getGreen() - q.getGreen()) > 2 || std::abs (p.getBlue() - q.getBlue()) > 2)
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });

    return area;
}

// A host that restores the state before it ever opens the editor: the host's parameters are the
// restored ones, the first view shows them as the view of the instance they came from showed
// them, it sends no values of its own to the host, and a state saved after it restores the same.
void aStateSetBeforeTheFirstViewIsWhatTheViewShows (const Loader& load)
{
    const brindle::test::ScratchHome home;
    const juce::Point<int> away (8, 8);
    const juce::Rectangle<int> face (0, 0, brindle::test::ScreenInterface::width, 480);
    juce::MemoryBlock state;
    std::vector<float> made;
    juce::Image shown;

    {
        auto source = load();
        ASSERT_NE (source, nullptr);
        HostedEditor hosted (*source);
        ASSERT_NE (hosted.editor, nullptr);
        ASSERT_TRUE (hosted.isUp()) << hosted.screen.lastMiss;

        for (const auto& setting : userSettings)
        {
            auto* p = findParameter (*source, setting.name);
            ASSERT_NE (p, nullptr) << setting.name;
            p->setValueNotifyingHost (p->getValueForText (setting.text));
        }

        if (auto* cabinet = findParameter (*source, "Cabinet"))
            cabinet->setValueNotifyingHost (0.0f);

        made = parameterValues (*source);
        ASSERT_TRUE (hosted.screen.hand.move (hosted.screen.at (away.x, away.y)));
        shown = settled (hosted, face);
        EXPECT_TRUE (differences (*source, made).isEmpty()) << differences (*source, made);
        source->getStateInformation (state);
    }

    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (differences (*fresh, made).isEmpty()) << "restored before any view: " << differences (*fresh, made);

    {
        HostedEditor hosted (*fresh);
        ASSERT_NE (hosted.editor, nullptr);
        ASSERT_TRUE (hosted.isUp()) << hosted.screen.lastMiss;
        ASSERT_TRUE (hosted.screen.hand.move (hosted.screen.at (away.x, away.y)));
        const auto first = settled (hosted, face);
        EXPECT_EQ (brindle::test::shareOfDifferentPixels (first, shown, 2), 0.0) << "of the first view differs from the source's, within " << differingArea (first, shown).toString();
        EXPECT_TRUE (differences (*fresh, made).isEmpty()) << "after the first view: " << differences (*fresh, made);
    }

    juce::MemoryBlock again;
    fresh->getStateInformation (again);
    auto third = load();
    ASSERT_NE (third, nullptr);
    third->setStateInformation (again.getData(), (int) again.getSize());
    EXPECT_TRUE (differences (*third, made).isEmpty()) << "from the state saved after the view: " << differences (*third, made);
}
} // namespace

TEST (HostedPresetSavingTest, Lv2EditorSavesAPresetThatAFreshInstanceListsAndLoads)
{
    juce::LV2PluginFormat format;
    const juce::File lv2Folder (BRINDLE_LV2_PATH);
    format.searchPathsForPlugins (juce::FileSearchPath (lv2Folder.getParentDirectory().getFullPathName()), false, false);
    savePresetThroughTheHostedEditor (loaderFor (format, "https://brindle.audio/plugins/brindle"));
}

TEST (HostedPresetSavingTest, Vst3EditorSavesAPresetThatAFreshInstanceListsAndLoads)
{
    juce::VST3PluginFormat format;
    const auto bundle = juce::File (BRINDLE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    savePresetThroughTheHostedEditor (loaderFor (format, bundle.getFullPathName()));
}

TEST (HostedEditingTest, Vst3KnobLeftAfterATypedValueIsNoLongerLit)
{
    juce::VST3PluginFormat format;
    const auto bundle = juce::File (BRINDLE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    aKnobLeftAfterATypedValueIsNoLongerLit (loaderFor (format, bundle.getFullPathName()));
}

// In this host the window that embeds the plug-in's takes the keyboard back right after the
// value box took it, and grants no ask for it.
TEST (HostedEditingTest, Lv2KnobLeftAfterATypedValueIsNoLongerLit)
{
    juce::LV2PluginFormat format;
    const juce::File lv2Folder (BRINDLE_LV2_PATH);
    format.searchPathsForPlugins (juce::FileSearchPath (lv2Folder.getParentDirectory().getFullPathName()), false, false);
    aKnobLeftAfterATypedValueIsNoLongerLit (loaderFor (format, "https://brindle.audio/plugins/brindle"));
}

TEST (HostedEditingTest, Vst3StateSetBeforeTheFirstViewIsWhatTheViewShows)
{
    juce::VST3PluginFormat format;
    const auto bundle = juce::File (BRINDLE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    aStateSetBeforeTheFirstViewIsWhatTheViewShows (loaderFor (format, bundle.getFullPathName()));
}

namespace
{
// A program of the machine's own, run as a process of its own with the test's environment; it
// ends with the object.
class Program
{
public:
    explicit Program (std::vector<std::string> arguments)
    {
        std::vector<char*> argv;

        for (auto& a : arguments)
            argv.push_back (a.data());

        argv.push_back (nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

        if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
    }

    ~Program()
    {
        if (running())
        {
            kill (pid, SIGTERM);

            if (! brindle::test::runMessageLoopUntil ([this] { return ! running(); }, 5000))
            {
                kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
            }
        }
    }

    Program (const Program&) = delete;
    Program& operator= (const Program&) = delete;

    bool running()
    {
        if (pid <= 0 || exited)
            return false;

        exited = waitpid (pid, nullptr, WNOHANG) == pid;
        return ! exited;
    }

    pid_t pid = -1;

private:
    bool exited = false;
};

bool installed (const char* program)
{
    return juce::File ("/usr/bin").getChildFile (program).existsAsFile();
}

// An environment variable set while the object lives.
struct ScopedVariable
{
    ScopedVariable (const char* n, const juce::String& value) : name (n), old (std::getenv (n) != nullptr ? std::optional<juce::String> (std::getenv (n)) : std::nullopt)
    {
        setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedVariable()
    {
        if (old.has_value())
            setenv (name, old->toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    const char* name;
    const std::optional<juce::String> old;
};
} // namespace

// A musician zooms the editor in a GTK host of the LV2 plug-in and back: the host's window grows
// with the editor and shrinks with it again, leaving no black round it. Runs where the host and a
// JACK server to run it with are installed.
TEST (HostedResizeTest, AnLv2HostsWindowFollowsAZoomBackToASmallerSize)
{
    if (! installed ("jalv.gtk3") || ! installed ("jackd"))
        GTEST_SKIP() << "jalv.gtk3 or jackd is not installed";

    const brindle::test::ScratchHome home;
    const auto server = "brindle-test-" + juce::String ((int) getpid());
    const ScopedVariable serverName ("JACK_DEFAULT_SERVER", server), noReservation ("JACK_NO_AUDIO_RESERVATION", "1"),
        bundles ("LV2_PATH", juce::File (BRINDLE_LV2_PATH).getParentDirectory().getFullPathName());

    Program jack ({ "jackd", "-n", server.toStdString(), "-d", "dummy", "-r", "48000", "-p", "512" });
    ASSERT_TRUE (jack.running());

    // The host gives up when the server is not up yet: it starts again until it stays.
    std::unique_ptr<Program> host;
    std::optional<brindle::test::ShownWindow> window;
    const auto hostWindow = [&]() -> std::optional<brindle::test::ShownWindow> {
        if (host == nullptr || ! host->running())
            host = std::make_unique<Program> (std::vector<std::string> { "jalv.gtk3", "https://brindle.audio/plugins/brindle" });

        for (const auto& w : brindle::test::shownTopLevelWindows())
            if (auto own = brindle::test::topLevelWindowOfProcess (host->pid); own.has_value() && own->id == w.id)
                return own;

        return {};
    };

    const auto width = brindle::test::ScreenInterface::width;
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (window = hostWindow()).has_value() && window->screenBounds.getWidth() == width; }, 60000))
        << "the host shows the editor at 100 %";

    // The editor lies at the foot of the host's window, under its menu bar.
    const auto origin = window->screenBounds.getTopLeft().withY (window->screenBounds.getBottom() - brindle::test::ScreenInterface::height);
    brindle::test::ScreenHand hand;

    // The zoom menu's box and its rows, at 100 %, as the interface script places them. The menu
    // takes no click right after it opened: a row is clicked again until the editor has its size.
    const juce::Point<int> zoomBox (663, 39);
    const auto menuShown = [] {
        const auto shown = brindle::test::shownTopLevelWindows();
        return std::any_of (shown.begin(), shown.end(), [] (const auto& w) { return w.overrideRedirect && w.screenBounds.getWidth() > 20; });
    };
    const auto editorWidth = [&] {
        const auto w = brindle::test::deepestWindowAt (origin + juce::Point<int> (4, 4));
        return w.has_value() ? w->screenBounds.getWidth() : -1;
    };
    const auto hostWidth = [&] { return (window = hostWindow()).has_value() ? window->screenBounds.getWidth() : -1; };
    const auto chooseZoom = [&] (float shownScale, int row, int newWidth) {
        const auto at = [&] (juce::Point<int> p) { return origin + (p.toFloat() * shownScale).roundToInt(); };

        for (int attempt = 0; attempt < 10 && editorWidth() != newWidth; ++attempt)
            if (menuShown() || (hand.click (at (zoomBox)) && brindle::test::runMessageLoopUntil (menuShown, 10000)))
                if (hand.move (at ({ 668, 64 + 18 * row }))
                    && ! brindle::test::runMessageLoopUntil ([&] { return editorWidth() == newWidth; }, 500))
                    hand.click (at ({ 668, 64 + 18 * row }));

        return brindle::test::runMessageLoopUntil ([&] { return editorWidth() == newWidth; }, 5000);
    };

    // 150 %, the fourth row (75, 100, 125, 150), then back to 100 %, the second.
    ASSERT_TRUE (chooseZoom (1.0f, 3, width * 3 / 2)) << editorWidth();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return hostWidth() == width * 3 / 2; }, 20000)) << "grown: " << hostWidth();
    ASSERT_TRUE (chooseZoom (1.5f, 1, width)) << editorWidth();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return hostWidth() == width; }, 20000))
        << "the host's window stays " << hostWidth() << " wide after the editor went back to " << width;
    hand.park();
}
