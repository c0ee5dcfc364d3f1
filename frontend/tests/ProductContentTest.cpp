#include <gtest/gtest.h>

#include "frontend/InstanceCreation.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RenderWhileWaiting.h"
#include "tests/support/ScratchHome.h"

#include "engine/core/controller/CodeHandler.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/effects/fx/DynamicsEffect.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/Parameter.h"
#include "patchgraph/core/containers/SoftBypassNode.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/tests/FirstFrontInterface.h"
#include "scripting/content/ScriptImage.h"
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/ScriptedControlAudioParameter.h"
#include "scripting/content/ScriptingApiContent.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <thread>

namespace
{
using namespace norvo;

constexpr double sampleRate = 44100.0;
constexpr double pi = juce::MathConstants<double>::pi;

//==============================================================================
// The readable sources the build packed, to compare with what the product brings.
juce::File sources()
{
    return juce::File (BRINDLE_RESOURCE_SOURCES);
}

juce::ValueTree readXml (const juce::File& f)
{
    auto xml = juce::parseXML (f);
    EXPECT_NE (xml, nullptr) << f.getFullPathName();
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

//==============================================================================
class ProductTest : public ::testing::Test
{
protected:
    ProductTest()
    {
        product = createInstance (getEmbeddedContent(), errors);
        product->suspendProcessing (false);
        brindle::test::runMessageLoopFor (50);
    }

    ~ProductTest() override
    {
        product.reset();
        patchgraph::dll::FactoryBase::setProjectLibraryCreator (nullptr);
        JavascriptProcessor::setEmbeddedScriptSource ({});
    }

    Processor* module (const juce::String& id) { return findFirstProcessorWithId (product->getMainSynthChain(), id); }

    JavascriptMidiProcessor& interface()
    {
        return *norvo::test::firstFrontInterface (product.get());
    }

    ScriptingApi::Content::ScriptComponent& component (const juce::String& name)
    {
        return *dynamic_cast<ScriptingApi::Content*> (interface().getScriptingContent())->getComponentWithName (name);
    }

    patchgraph::DspNetwork& network()
    {
        return *dynamic_cast<JavascriptMasterEffect*> (module ("Equaliser"))->getActiveNetwork();
    }

    ScriptedControlAudioParameter& hostParameter (const juce::String& id)
    {
        for (auto* p : product->getParameters())
            if (auto* s = dynamic_cast<ScriptedControlAudioParameter*> (p); s != nullptr && s->getParameterID() == id)
                return *s;

        throw std::runtime_error ("no host parameter " + id.toStdString());
    }

    // Moves a control as the host automates it, and waits until the control has it.
    void automate (const juce::String& id, float value)
    {
        auto& p = hostParameter (id);
        p.setValue (p.getRange().convertTo0to1 (value));
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return std::abs ((double) component (id).getValue() - value) < 1.0e-4; }))
            << id.toStdString();
    }

    // A running instance restores a preset in its loading thread while the audio pauses for it:
    // blocks keep coming as from a host until the predicate holds.
    bool whileRendering (const std::function<bool()>& predicate) { return brindle::test::renderUntil (*product, predicate); }

    // The loading job ended and the audio came back from the pause it took: the controls can
    // hold a preset's values while the job still runs on.
    bool audioResumed() const
    {
        const auto& k = product->getKillStateHandler();
        return k.getNumOpenTickets() == 0 && (! k.isAudioRunning() || k.getState() == MainController::KillStateHandler::State::Running);
    }

    // Renders the signal through the product in host blocks, prepared as the host announced them
    // (or with the block size it names instead).
    juce::AudioBuffer<float> render (const std::function<float (int)>& signal, int numSamples, int blockSize = 512,
                                     double rate = sampleRate, std::optional<int> preparedBlockSize = {})
    {
        product->prepareToPlay (rate, preparedBlockSize.value_or (blockSize));
        juce::AudioBuffer<float> out (2, numSamples);
        juce::MidiBuffer midi;

        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int n = juce::jmin (blockSize, numSamples - start);
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, n);

            for (int i = 0; i < n; ++i)
                block.setSample (0, i, signal (start + i)), block.setSample (1, i, signal (start + i));

            product->processBlock (block, midi);
        }

        return out;
    }

    // The level of a quiet sine after the product has settled on it, from a whole number of
    // periods of the left channel.
    double sineLevelDb (double frequency)
    {
        const int settle = (int) sampleRate;
        const int periods = juce::jmax (10, (int) (frequency * 0.5));
        const int length = juce::roundToInt (periods * sampleRate / frequency);
        const auto out = render ([&] (int i) { return 0.01f * (float) std::sin (2.0 * pi * frequency * i / sampleRate); }, settle + length);

        double s = 0.0, c = 0.0;

        for (int i = settle; i < settle + length; ++i)
        {
            const double phase = 2.0 * pi * frequency * i / sampleRate;
            s += out.getSample (0, i) * std::sin (phase);
            c += out.getSample (0, i) * std::cos (phase);
        }

        return juce::Decibels::gainToDecibels (2.0 * std::sqrt (s * s + c * c) / length, -400.0);
    }

    juce::StringArray errors;
    std::unique_ptr<FrontendProcessor> product;
    const brindle::test::ScratchHome home;
};

// The interface's controls in component order, as the README lists them.
struct Control
{
    const char* id;
    const char* hostName;
    float min, max, step, middle, value;
    const char* processor;
    const char* parameter;
};

const Control controls[] = {
    { "LowFreq", "Low Shelf Frequency", 20, 500, 1, 100, 100, "Equaliser", "LowFreq" },
    { "LowGain", "Low Shelf Gain", -18, 18, 0.1f, 0, 0, "Equaliser", "LowGain" },
    { "LowQ", "Low Shelf Q", 0.3f, 9.9f, 0.01f, 1, 0.7f, "Equaliser", "LowQ" },
    { "LowBypass", "Low Shelf Bypass", 0, 1, 1, -1, 0, "Equaliser", "LowBypass" },
    { "MidFreq", "Peak Frequency", 200, 8000, 1, 1000, 1000, "Equaliser", "MidFreq" },
    { "MidGain", "Peak Gain", -18, 18, 0.1f, 0, 0, "Equaliser", "MidGain" },
    { "MidQ", "Peak Q", 0.3f, 9.9f, 0.01f, 1, 1, "Equaliser", "MidQ" },
    { "MidBypass", "Peak Bypass", 0, 1, 1, -1, 0, "Equaliser", "MidBypass" },
    { "HighFreq", "High Shelf Frequency", 1000, 20000, 1, 5000, 8000, "Equaliser", "HighFreq" },
    { "HighGain", "High Shelf Gain", -18, 18, 0.1f, 0, 0, "Equaliser", "HighGain" },
    { "HighQ", "High Shelf Q", 0.3f, 9.9f, 0.01f, 1, 0.7f, "Equaliser", "HighQ" },
    { "HighBypass", "High Shelf Bypass", 0, 1, 1, -1, 0, "Equaliser", "HighBypass" },
    { "InputGain", "Input Gain", -24, 24, 0.1f, 0, 0, "InputGain", "Gain" },
    { "CabinetLevel", "Cabinet Level", -24, 12, 0.1f, -6, 0, "CabinetLevel", "Gain" },
    { "RoomLevel", "Room Level", -24, 12, 0.1f, -6, 0, "RoomLevel", "Gain" },
    { "OutputGain", "Output Gain", -24, 12, 0.1f, -6, 0, "OutputGain", "Gain" },
    { "CabinetOn", "Cabinet", 0, 1, 1, -1, 1, "Cabinet", "Enabled" },
    { "RoomOn", "Room", 0, 1, 1, -1, 1, "Room", "Enabled" },
};

// What the control's module holds of it: an attribute, or for a switch whether it is in the chain.
float heldValue (Processor& target, const Control& c)
{
    if (juce::String (c.parameter) == "Enabled")
        return target.isBypassed() ? 0.0f : 1.0f;

    return target.getAttribute (target.getParameterIndexForIdentifier (c.parameter));
}
} // namespace

TEST_F (ProductTest, TheEmbeddedContentBuildsTheDocumentedModuleTree)
{
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("; ");

    auto& chain = dynamic_cast<ModulatorSynthChain&> (*product->getMainSynthChain());
    EXPECT_EQ (chain.getNumChildSynths(), 0) << "the master chain renders no sound generators";

    auto& midi = chain.getMidiProcessorChain();
    ASSERT_EQ (midi.getNumChildProcessors(), 1);
    EXPECT_EQ (midi.getChildProcessor (0), &interface());
    EXPECT_EQ (interface().getId(), "Interface");

    struct Module
    {
        const char* type;
        const char* id;
        std::map<juce::String, juce::var> properties;
    };

    const juce::var none;
    const Module expected[] = {
        { "SimpleGain", "InputGain", { { "Gain", 0.0 } } },
        { "ScriptFX", "Equaliser", {} },
        { "Convolution", "Cabinet", { { "FileName", "{PROJECT_FOLDER}Cabinet.wav" }, { "HiCut", 20000.0 }, { "DryGain", -100.0 }, { "WetGain", 0.0 }, { "ProcessInput", 1.0 }, { "UseBackgroundThread", 0.0 }, { "FFTType", 5.0 } } },
        { "SimpleGain", "CabinetMakeup", { { "Gain", 6.0206 } } },
        { "SimpleGain", "CabinetLevel", { { "Gain", 0.0 } } },
        { "Convolution", "Room", { { "FileName", "{PROJECT_FOLDER}Room.wav" }, { "HiCut", 2509.0 }, { "DryGain", -100.0 }, { "WetGain", 0.0 }, { "ProcessInput", 1.0 }, { "UseBackgroundThread", 0.0 }, { "FFTType", 5.0 } } },
        { "SimpleGain", "RoomMakeup", { { "Gain", 6.0206 } } },
        { "SimpleGain", "RoomLevel", { { "Gain", 0.0 } } },
        { "SimpleGain", "OutputGain", { { "Gain", 0.0 } } },
        { "Dynamics", "Limiter", { { "LimiterEnabled", 1.0 }, { "LimiterThreshold", -1.5 }, { "LimiterAttack", 1.0 }, { "LimiterRelease", 10.0 }, { "LimiterMakeup", 0.0 }, { "GateEnabled", 0.0 }, { "CompressorEnabled", 0.0 } } },
    };

    auto& effects = chain.getEffectChain();
    ASSERT_EQ (effects.getNumChildProcessors(), (int) std::size (expected));

    for (int i = 0; i < (int) std::size (expected); ++i)
    {
        const auto& e = expected[i];
        auto* p = effects.getChildProcessor (i);
        SCOPED_TRACE (e.id);
        EXPECT_EQ (p->getType().toString(), e.type);
        EXPECT_EQ (p->getId(), e.id);
        EXPECT_FALSE (p->isBypassed());

        const auto state = p->exportAsValueTree();

        for (const auto& [key, value] : e.properties)
        {
            if (value.isString())
                EXPECT_EQ (state[juce::Identifier (key)].toString(), value.toString()) << key;
            else
                EXPECT_NEAR ((double) state[juce::Identifier (key)], (double) value, 1.0e-3) << key;
        }
    }

    // The network: a chain of three soft-bypass sections around one equaliser each.
    auto& n = network();
    EXPECT_EQ (n.getId(), "script_fx1");
    EXPECT_TRUE (project::Factory::getInstalledNetworkIds().contains ("script_fx1"));

    const std::pair<const char*, const char*> nodes[] = {
        { "script_fx1", "container.chain" },
        { "low_band", "container.soft_bypass" },
        { "low_shelf", "filters.svf_eq" },
        { "mid_band", "container.soft_bypass" },
        { "peak", "filters.svf_eq" },
        { "high_band", "container.soft_bypass" },
        { "high_shelf", "filters.svf_eq" },
    };

    EXPECT_EQ (n.getNodeList().size(), (int) std::size (nodes));

    for (const auto& [id, path] : nodes)
    {
        auto* node = n.getNodeWithId (id);
        ASSERT_NE (node, nullptr) << id;
        EXPECT_EQ (node->getValueTree()[patchgraph::NetworkKeys::FactoryPath].toString(), path) << id;
    }

    const std::pair<const char*, double> modes[] = { { "low_shelf", 2.0 }, { "peak", 4.0 }, { "high_shelf", 3.0 } };

    for (const auto& [id, mode] : modes)
        EXPECT_EQ (n.getNodeWithId (id)->getParameterFromName ("Mode")->getValue(), mode) << id;

    EXPECT_EQ (n.getErrorHandler().getNumErrors(), 0);
}

TEST_F (ProductTest, EveryScriptCompilesWithoutAnErrorWithItsPicturesAndTheLatencyIsTheLimitersLookahead)
{
    Processor::Iterator<JavascriptProcessor> it (product->getMainSynthChain());
    int numScripts = 0;

    while (auto* s = it.getNextProcessor())
    {
        ++numScripts;
        EXPECT_TRUE (s->wasLastCompileOK()) << dynamic_cast<Processor*> (s)->getId() << ": " << s->getLastResult().getErrorMessage();
    }

    EXPECT_EQ (numScripts, 2);

    brindle::test::runMessageLoopFor (100);

    for (const auto& m : product->getConsoleHandler().getHistory())
        EXPECT_NE (m.warningLevel, MainController::CodeHandler::Error) << m.text;

    EXPECT_EQ (product->getLatencySamples(), 44);
    EXPECT_EQ (dynamic_cast<DynamicsEffect*> (module ("Limiter"))->getLimiterLookahead(), 44);

    // The background comes from the image pool; the logo is drawn by the script.
    auto* background = dynamic_cast<ScriptingApi::Content::ScriptImage*> (&component ("Background"));
    ASSERT_NE (background, nullptr);
    EXPECT_EQ (background->getImage().getWidth(), 720);
    EXPECT_NE (dynamic_cast<ScriptingApi::Content::ScriptPanel*> (&component ("Logo")), nullptr);
}

TEST_F (ProductTest, EachBandShapesTheWholeProductAtLowLevelAndABypassedBandIsFlat)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
        double probe, expectedDb;
    };

    // The shelves are probed far past their corners, where they have reached their gain.
    const Case cases[] = {
        { "peak +6 dB at 1 kHz", { { "MidGain", 6.0f } }, 1000.0, 6.0 },
        { "peak -6 dB at 1 kHz", { { "MidGain", -6.0f } }, 1000.0, -6.0 },
        { "low shelf +6 dB below 200 Hz", { { "LowFreq", 200.0f }, { "LowGain", 6.0f } }, 25.0, 6.0 },
        { "high shelf +6 dB above 2 kHz", { { "HighFreq", 2000.0f }, { "HighGain", 6.0f } }, 16000.0, 6.0 },
        { "bypassed peak", { { "MidGain", 6.0f }, { "MidBypass", 1.0f } }, 1000.0, 0.0 },
        { "bypassed low shelf", { { "LowFreq", 200.0f }, { "LowGain", 6.0f }, { "LowBypass", 1.0f } }, 25.0, 0.0 },
        { "bypassed high shelf", { { "HighFreq", 2000.0f }, { "HighGain", 6.0f }, { "HighBypass", 1.0f } }, 16000.0, 0.0 },
    };

    // The shelves' corners stay at 200 Hz and 2 kHz between the cases; every other setting at 0.
    const std::map<juce::String, float> start = { { "LowFreq", 200.0f }, { "HighFreq", 2000.0f } };
    const auto startValue = [&] (const juce::String& id) { return start.count (id) != 0 ? start.at (id) : 0.0f; };
    std::map<double, double> flat;

    for (const auto& [id, value] : start)
        automate (id, value);

    for (double f : { 25.0, 1000.0, 16000.0 })
        flat[f] = sineLevelDb (f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        for (const auto& [id, value] : c.settings)
            automate (id, value);

        EXPECT_NEAR (sineLevelDb (c.probe) - flat[c.probe], c.expectedDb, 0.3);

        for (const auto& [id, value] : c.settings)
            automate (id, startValue (id));
    }
}

TEST_F (ProductTest, ABandSwitchedWhileAudioRunsFadesOverItsSection)
{
    automate ("MidGain", 12.0f);
    product->prepareToPlay (sampleRate, 64);

    auto* section = dynamic_cast<patchgraph::SoftBypassNode*> (network().getNodeWithId ("mid_band"));
    ASSERT_NE (section, nullptr);
    EXPECT_EQ (section->getSmoothingTime(), 20);

    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    int position = 0;
    bool finite = true;

    const auto nextBlock = [&] {
        for (int i = 0; i < 64; ++i, ++position)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, 0.01f * (float) std::sin (2.0 * pi * 1000.0 * position / sampleRate));

        product->processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                finite = finite && std::isfinite (block.getSample (c, i));
    };

    for (int b = 0; b < 100; ++b)
        nextBlock();

    automate ("MidBypass", 1.0f);
    const int fadeLength = juce::roundToInt (0.02 * sampleRate);
    EXPECT_EQ (section->getNumFadeSteps(), fadeLength);

    // The fade starts with the next block and lasts its 882 samples, whatever the block size.
    int faded = 0;

    for (nextBlock(); section->isFading(); nextBlock())
        faded += 64;

    EXPECT_EQ (faded, (fadeLength / 64) * 64);
    EXPECT_TRUE (section->isBypassed());
    EXPECT_TRUE (finite);
}

TEST_F (ProductTest, LoudSignalsStayUnderTheLimitersCeiling)
{
    automate ("InputGain", 24.0f);
    automate ("MidGain", 12.0f);

    // The 1 ms attack has covered only 1 - exp(-44 / 44.1) of a rise when the lookahead of 44
    // samples ends; the samples that the envelope has not caught are scaled down to the
    // ceiling, so a jump comes out at it as a slow sweep does.
    const int length = (int) (4.0 * sampleRate);
    const double k = std::log (1000.0) / length;

    struct Case
    {
        const char* what;
        std::function<float (int)> signal;
        float overshootDb;
    };

    const Case cases[] = {
        { "20 Hz to 20 kHz in four seconds at full scale, faded in over 10 ms",
          [&] (int i) {
              const double phase = 2.0 * pi * 20.0 * (std::exp (k * i) - 1.0) / (k * sampleRate);
              return (float) (juce::jmin (1.0, i / 441.0) * std::sin (phase));
          },
          0.01f },
        { "a full-scale burst of 200 Hz out of silence", [&] (int i) { return i < length / 2 ? 0.0f : (float) std::sin (2.0 * pi * 200.0 * i / sampleRate); },
          0.01f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto out = render (c.signal, length);
        float peak = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
                peak = juce::jmax (peak, std::abs (out.getSample (ch, i)));
            }

        EXPECT_LT (juce::Decibels::gainToDecibels (peak), -1.5f + c.overshootDb);
        EXPECT_GT (juce::Decibels::gainToDecibels (peak), -3.0f) << "the signal reaches the limiter";
    }
}

TEST_F (ProductTest, TheHostSeesExactlyTheMarkedControlsAndAutomatingOneMovesWhatItDrives)
{
    const auto& parameters = product->getParameters();
    ASSERT_EQ (parameters.size(), (int) std::size (controls));

    for (int i = 0; i < (int) std::size (controls); ++i)
    {
        const auto& c = controls[i];
        SCOPED_TRACE (c.id);
        auto* p = dynamic_cast<ScriptedControlAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), c.id);
        EXPECT_EQ (p->getName (100), c.hostName);

        const auto& range = p->getRange();
        EXPECT_FLOAT_EQ (range.start, c.min);
        EXPECT_FLOAT_EQ (range.end, c.max);
        EXPECT_FLOAT_EQ (range.interval, c.step);

        const bool isButton = c.middle < c.min;
        EXPECT_EQ (p->getType(), isButton ? ScriptedControlAudioParameter::Type::Button : ScriptedControlAudioParameter::Type::Slider);
        const double skew = isButton ? 1.0 : std::log (0.5) / std::log ((c.middle - c.min) / (c.max - c.min));
        EXPECT_NEAR (range.skew, skew, 1.0e-5);
        EXPECT_NEAR (range.convertFrom0to1 (p->getValue()), c.value, 1.0e-3);

        const juce::String id (c.id);
        EXPECT_EQ (p->getLabel(), id.endsWith ("Freq") ? "Hz" : id.endsWith ("Gain") || id.endsWith ("Level") ? "dB"
                                                                                                              : "");
    }

    // A quarter into each range, on a step: the control, the module's attribute and, for the
    // equaliser, the network's own parameter follow.
    for (const auto& c : controls)
    {
        SCOPED_TRACE (c.id);
        const float value = c.step == 1.0f && c.max == 1.0f ? 1.0f - c.value : c.min + std::round (0.25f * (c.max - c.min) / c.step) * c.step;
        automate (c.id, value);

        auto* target = module (c.processor);
        EXPECT_NEAR (heldValue (*target, c), value, 1.0e-3);

        if (target == module ("Equaliser"))
        {
            EXPECT_NEAR (network().getRootNode()->getParameterFromName (c.parameter)->getValue(), value, 1.0e-3);
        }
    }

    EXPECT_TRUE (network().getNodeWithId ("low_band")->isBypassed());
    EXPECT_NEAR (network().getNodeWithId ("peak")->getParameterFromName ("Gain")->getValue(), -9.0, 1.0e-3);
    EXPECT_NEAR (network().getNodeWithId ("high_shelf")->getParameterFromName ("Frequency")->getValue(), 5750.0, 1.0e-3);

    // Back on: the section's bypass follows the control both ways.
    automate ("LowBypass", 0.0f);
    EXPECT_FALSE (network().getNodeWithId ("low_band")->isBypassed());
}

// Every text a host shows for a parameter reads back to the value it shows, for every host
// parameter, the switches too ("Off" is 0, not the value the switch has now).
TEST_F (ProductTest, EveryHostTextMapsBackToItsValue)
{
    automate ("LowBypass", 1.0f);
    automate ("CabinetOn", 0.0f);

    for (const auto& c : controls)
    {
        SCOPED_TRACE (c.id);
        auto& p = hostParameter (c.id);

        for (const float shown : { 0.0f, 0.1f, 0.25f, 0.5f, 0.77f, 0.9f, 1.0f })
        {
            const auto text = p.getText (shown, 100);
            ASSERT_TRUE (text.isNotEmpty()) << shown;
            const auto back = p.getValueForText (text);
            EXPECT_EQ (p.getText (back, 100), text) << shown;

            if (p.getType() == ScriptedControlAudioParameter::Type::Button)
            {
                EXPECT_EQ (back, shown > 0.5f ? 1.0f : 0.0f) << text;
            }
        }
    }
}

// A host's text field follows the same typed-value rule as the editor's value box.
TEST_F (ProductTest, TypedHostTextsFollowTheControlsTextRule)
{
    const struct
    {
        const char* id;
        const char* text;
        float value; // NaN: the parameter stays where it is
    } cases[] = {
        { "MidFreq", "3k", 3000.0f },
        { "MidFreq", "3 kHz", 3000.0f },
        { "MidFreq", "3000", 3000.0f },
        { "MidFreq", "30k", 8000.0f },
        { "MidFreq", "1,5 kHz", 1500.0f },
        { "MidQ", "1,5", 1.5f },
        { "MidQ", ",", std::nanf ("") },
        { "MidFreq", "abc", std::nanf ("") },
        { "MidGain", "+6", 6.0f },
        { "MidGain", "-6 dB", -6.0f },
        { "MidGain", "abc", std::nanf ("") },
        { "LowBypass", "on", 1.0f },
        { "LowBypass", "Off", 0.0f },
        { "LowBypass", "x", std::nanf ("") },
        { "RoomOn", "off", 0.0f },
    };

    automate ("MidFreq", 2000.0f);
    automate ("MidGain", 3.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " '" + c.text + "'");
        auto& p = hostParameter (c.id);
        const auto expected = std::isnan (c.value) ? p.getValue() : p.getRange().convertTo0to1 (c.value);
        EXPECT_NEAR (p.getValueForText (c.text), expected, 1.0e-6);
    }
}

// The convolutions' switches come after the sixteen: on by default, off takes the module out of
// the chain, and a state saved before they existed loads with both on in a fresh instance.
TEST_F (ProductTest, TheCabinetAndRoomSwitchesComeAfterTheSixteenAndOldStatesLoadThemOn)
{
    const auto& parameters = product->getParameters();
    ASSERT_EQ (parameters.size(), 18);
    EXPECT_EQ (parameters[16]->getName (100), "Cabinet");
    EXPECT_EQ (parameters[17]->getName (100), "Room");

    for (const auto* id : { "CabinetOn", "RoomOn" })
    {
        EXPECT_EQ (hostParameter (id).getDefaultValue(), 1.0f) << id;
        EXPECT_EQ (hostParameter (id).getValue(), 1.0f) << id;
    }

    EXPECT_FALSE (module ("Cabinet")->isBypassed());
    automate ("CabinetOn", 0.0f);
    automate ("RoomOn", 0.0f);
    EXPECT_TRUE (module ("Cabinet")->isBypassed());
    EXPECT_TRUE (module ("Room")->isBypassed());

    // A state as the product saved it before the switches: the same tree without their entries.
    automate ("MidGain", 5.0f);
    juce::MemoryBlock saved;
    product->getStateInformation (saved);
    auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    int removed = 0;

    std::function<void (juce::ValueTree)> strip = [&] (juce::ValueTree t) {
        for (int i = t.getNumChildren(); --i >= 0;)
        {
            const auto id = t.getChild (i)["id"].toString();

            if (t.getChild (i).hasType ("Control") && (id == "CabinetOn" || id == "RoomOn"))
            {
                t.removeChild (i, nullptr);
                ++removed;
            }
            else
                strip (t.getChild (i));
        }
    };

    strip (tree);
    ASSERT_EQ (removed, 2);
    juce::MemoryOutputStream old;
    tree.writeToStream (old);

    // A fresh instance with both off, so only the restore can switch them on again.
    product.reset();
    product = createInstance (getEmbeddedContent(), errors);
    product->suspendProcessing (false);
    automate ("CabinetOn", 0.0f);
    automate ("RoomOn", 0.0f);
    automate ("MidGain", 0.0f);

    product->setStateInformation (old.getData(), (int) old.getDataSize());
    ASSERT_TRUE (whileRendering ([&] { return std::abs ((double) component ("MidGain").getValue() - 5.0) < 1.0e-5; }));
    EXPECT_EQ ((double) component ("CabinetOn").getValue(), 1.0);
    EXPECT_EQ ((double) component ("RoomOn").getValue(), 1.0);
    EXPECT_FALSE (module ("Cabinet")->isBypassed());
    EXPECT_FALSE (module ("Room")->isBypassed());
}

namespace
{
// What the host hears of its parameters.
struct HostEars : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        ++changes;
        lastIndex = index;
        lastValue = value;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }

    std::atomic<int> changes { 0 }, begins { 0 }, ends { 0 }, lastIndex { -1 };
    std::atomic<float> lastValue { -1.0f };
};

const Control& controlNamed (const juce::String& id)
{
    return *std::find_if (std::begin (controls), std::end (controls), [&] (const Control& c) { return id == c.id; });
}
} // namespace

// Whether the host sets a value on its message thread or inside its audio callback, the control
// and the module it drives take it, and nothing of it comes back to the host.
TEST_F (ProductTest, HostAutomationReachesTheControlAndItsModuleAndIsNeverSentBack)
{
    const struct
    {
        const char* id;
        float value;
        bool fromAudioThread;
    } cases[] = {
        { "LowGain", 6.0f, false },
        { "HighFreq", 12000.0f, false },
        { "MidBypass", 1.0f, true },
        { "OutputGain", -12.0f, true },
    };

    product->prepareToPlay (sampleRate, 512);
    HostEars host;
    product->addListener (&host);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& p = hostParameter (c.id);
        const auto normalised = p.getRange().convertTo0to1 (c.value);

        if (c.fromAudioThread)
        {
            std::thread ([&] {
                juce::AudioBuffer<float> block (2, 512);
                juce::MidiBuffer midi;
                block.clear();
                product->processBlock (block, midi);
                p.setValue (normalised);
            }).join();
        }
        else
        {
            p.setValue (normalised);
        }

        const auto& control = controlNamed (c.id);
        auto* target = module (control.processor);
        const int index = target->getParameterIndexForIdentifier (control.parameter);
        ASSERT_TRUE (
            brindle::test::runMessageLoopUntil ([&] { return std::abs (target->getAttribute (index) - c.value) < 1.0e-3f; }));
        EXPECT_NEAR ((double) component (c.id).getValue(), c.value, 1.0e-3);
        EXPECT_NEAR (p.getValue(), normalised, 1.0e-5);

        brindle::test::runMessageLoopFor (100);
        EXPECT_EQ (host.changes.load(), 0) << "the host heard its own value back";
        EXPECT_EQ (host.begins.load(), 0);
    }

    product->removeListener (&host);
}

// A host change made on the message thread holds the one control it moves, not a copy of the
// interface's controls: after a first change has set up what later ones reuse, it allocates
// nothing on its way to the module, and the module takes the value.
TEST_F (ProductTest, AHostChangeOnTheMessageThreadAllocatesNothing)
{
    const struct
    {
        const char* id;
        float first, second;
    } cases[] = {
        { "LowFreq", 120.0f, 250.0f },
        { "MidBypass", 0.0f, 1.0f },
        { "InputGain", 3.0f, -6.0f },
    };

    product->prepareToPlay (sampleRate, 512);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& p = hostParameter (c.id);
        p.setValue (p.getRange().convertTo0to1 (c.first));
        brindle::test::runMessageLoopFor (50);

        const auto normalised = p.getRange().convertTo0to1 (c.second);
        EXPECT_EQ (norvo::test::countAllocations ([&] { p.setValue (normalised); }), 0);

        const auto& control = controlNamed (c.id);
        auto* target = module (control.processor);
        const int index = target->getParameterIndexForIdentifier (control.parameter);
        ASSERT_TRUE (
            brindle::test::runMessageLoopUntil ([&] { return std::abs (target->getAttribute (index) - c.second) < 1.0e-3f; }));
        EXPECT_NEAR ((double) component (c.id).getValue(), c.second, 1.0e-3);
    }
}

// A user's gesture on a control reaches the host once, between one begin and one end of a
// gesture, with the control's value.
TEST_F (ProductTest, AnInterfaceGestureReachesTheHostOnceInOneGesture)
{
    const struct
    {
        const char* id;
        float value;
    } cases[] = {
        { "LowFreq", 250.0f },
        { "HighBypass", 1.0f },
        { "InputGain", -6.0f },
    };

    auto& content = *dynamic_cast<ScriptingApi::Content*> (interface().getScriptingContent());
    HostEars host;
    product->addListener (&host);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        host.changes = host.begins = host.ends = 0;
        auto& p = hostParameter (c.id);
        int index = 0;

        while (content.getComponent (index) != &component (c.id))
            ++index;

        content.setComponentValue (index, c.value, ValueSource::Interface);
        auto* target = module (controlNamed (c.id).processor);
        const int attribute = target->getParameterIndexForIdentifier (controlNamed (c.id).parameter);
        EXPECT_NEAR (target->getAttribute (attribute), c.value, 1.0e-3);

        brindle::test::runMessageLoopFor (100);
        EXPECT_EQ (host.changes.load(), 1);
        EXPECT_EQ (host.begins.load(), 1);
        EXPECT_EQ (host.ends.load(), 1);
        EXPECT_EQ (host.lastIndex.load(), p.getParameterIndex());
        EXPECT_NEAR (host.lastValue.load(), p.getRange().convertTo0to1 (c.value), 1.0e-5);
    }

    product->removeListener (&host);
}

namespace
{
juce::File factoryBank()
{
    return getUserPresetDirectory().getChildFile ("FACTORY");
}

std::map<juce::String, double> controlValues (const juce::ValueTree& preset)
{
    std::map<juce::String, double> values;

    for (const auto& c : preset.getChildWithName ("Content"))
        values[c["id"].toString()] = (double) c["value"];

    return values;
}
} // namespace

TEST_F (ProductTest, TheFirstStartWritesTheFactoryBankAndItsDefaultIsTheStartState)
{
    const auto sourceBank = sources().getChildFile ("UserPresets/FACTORY");
    const auto written = factoryBank().findChildFiles (juce::File::findFiles, false, "*.preset");
    EXPECT_EQ (written.size(), sourceBank.findChildFiles (juce::File::findFiles, false, "*.preset").size());
    EXPECT_GE (written.size(), 2);

    for (const auto& f : written)
    {
        SCOPED_TRACE (f.getFileName());
        juce::ChildProcess lint;
        ASSERT_TRUE (lint.start (juce::StringArray { "xmllint", "--noout", f.getFullPathName() }));
        const auto output = lint.readAllProcessOutput();
        EXPECT_EQ (lint.getExitCode(), 0u) << output;
        EXPECT_TRUE (readXml (f).isEquivalentTo (readXml (sourceBank.getChildFile (f.getFileName()))));
    }

    // The start state is the default preset, which is "FACTORY/FACTORY".
    const auto start = controlValues (product->getUserPresetHandler()->createUserPresetTree());
    const auto factory = controlValues (readXml (factoryBank().getChildFile ("FACTORY.preset")));
    ASSERT_EQ (start.size(), std::size (controls));
    ASSERT_EQ (factory.size(), start.size());

    for (const auto& [id, value] : start)
        EXPECT_NEAR (factory.at (id), value, 1.0e-6) << id;

    for (const auto& c : controls)
        EXPECT_NEAR (start.at (c.id), c.value, 1.0e-6) << c.id;

    EXPECT_TRUE (controlValues (product->getUserPresetHandler()->getDefaultPreset()) == factory);
}

TEST_F (ProductTest, EveryFactoryPresetLoadsRendersAndRestoresItsValues)
{
    auto& presets = *product->getUserPresetHandler();

    // Told on the message thread once a load ended.
    struct LoadsHeard : UserPresetHandler::Listener
    {
        void presetLoaded (const juce::File& f) override { last = f; }
        void presetListUpdated() override {}

        juce::File last;
    } heard;

    presets.addListener (&heard);

    // The start state's own preset first: its values stand before its load has run, so only the
    // load's end says that the audio no longer pauses for it.
    auto files = factoryBank().findChildFiles (juce::File::findFiles, false, "*.preset");
    files.sort();
    files.move (files.indexOf (factoryBank().getChildFile ("FACTORY.preset")), 0);

    for (const auto& f : files)
    {
        SCOPED_TRACE (f.getFileName());
        const auto expected = controlValues (readXml (f));
        ASSERT_EQ (expected.size(), std::size (controls));
        heard.last = juce::File();
        ASSERT_TRUE (presets.loadUserPresetFile (f).wasOk());

        // The controls take the values first and hand them to their modules after, so a slow
        // machine can see one without the other.
        const auto loaded = [&] {
            for (const auto& [id, value] : expected)
                if (std::abs ((double) component (id).getValue() - value) > 1.0e-5)
                    return false;

            for (const auto& c : controls)
                if (std::abs (heldValue (*module (c.processor), c) - expected.at (c.id)) > 1.0e-3)
                    return false;

            return presets.getCurrentlyLoadedFile() == f && heard.last == f && audioResumed();
        };

        ASSERT_TRUE (whileRendering (loaded));

        for (const auto& c : controls)
        {
            EXPECT_NEAR (heldValue (*module (c.processor), c), expected.at (c.id), 1.0e-3) << c.id;
        }

        juce::Random noise (7);
        const auto out = render ([&] (int) { return 0.1f * (noise.nextFloat() * 2.0f - 1.0f); }, (int) (0.5 * sampleRate));
        double energy = 0.0;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                ASSERT_TRUE (std::isfinite (out.getSample (c, i)));
                energy += out.getSample (c, i) * out.getSample (c, i);
            }

        EXPECT_GT (energy, 0.0);

        // Saved again, the state holds the preset's values.
        for (const auto& [id, value] : controlValues (presets.createUserPresetTree()))
            EXPECT_NEAR (value, expected.at (id), 1.0e-5) << id;
    }

    presets.removeListener (&heard);
}

namespace
{
// Holds the loading thread in the last step of a preset load until it is let go.
struct HeldAtTheEnd : UserPresetStateManager
{
    ~HeldAtTheEnd() override { letGo.signal(); }

    juce::Identifier getUserPresetStateId() const override { return "HeldAtTheEnd"; }
    void resetUserPresetState() override
    {
        reached = true;
        letGo.wait (30000);
    }
    juce::ValueTree exportAsValueTree() const override { return {}; }
    void restoreFromValueTree (const juce::ValueTree&) override { resetUserPresetState(); }

    juce::WaitableEvent letGo { true };
    std::atomic<bool> reached { false };
};

double energyOf (const juce::AudioBuffer<float>& b)
{
    double e = 0.0;

    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            e += b.getSample (c, i) * b.getSample (c, i);

    return e;
}
} // namespace

// A preset load that runs on after its values reached the controls keeps the audio paused to its
// end; then the product sounds again.
TEST_F (ProductTest, TheAudioComesBackWhenAPresetLoadEnds)
{
    auto& presets = *product->getUserPresetHandler();

    // Prepared and running, so the load goes to the loading thread.
    render ([] (int) { return 0.0f; }, 512);

    HeldAtTheEnd held;
    presets.addStateManager (&held);
    ASSERT_TRUE (presets.loadUserPresetFile (factoryBank().getChildFile ("Dark Room.preset")).wasOk());
    ASSERT_TRUE (whileRendering ([&] { return held.reached.load(); }));

    juce::Random noise (7);
    const auto signal = [&] (int) { return 0.1f * (noise.nextFloat() * 2.0f - 1.0f); };

    EXPECT_EQ (energyOf (render (signal, 8 * 512)), 0.0);
    EXPECT_FALSE (audioResumed());

    held.letGo.signal();
    ASSERT_TRUE (whileRendering ([&] { return audioResumed(); }));
    EXPECT_GT (energyOf (render (signal, (int) (0.5 * sampleRate))), 0.0);
}

namespace
{
// Sets the stored value of every "Control" entry below the tree that the map names.
void setStoredValues (juce::ValueTree tree, const std::map<juce::String, double>& values)
{
    for (auto child : tree)
    {
        if (child.hasType ("Control"))
            if (const auto it = values.find (child["id"].toString()); it != values.end())
                child.setProperty ("value", it->second, nullptr);

        setStoredValues (child, values);
    }
}
} // namespace

// Stored values far out of their controls' ranges come back held to the ranges (NaN as the
// default) from a host state, a user preset and the interface module's own state alike, each in
// a fresh instance, and the product renders finite audio under the limiter's ceiling.
TEST_F (ProductTest, RestoredValuesAreHeldToTheirControlsRanges)
{
    const std::map<juce::String, double> stored { { "OutputGain", 3.0e38 },
                                                  { "RoomLevel", 1.0e6 },
                                                  { "InputGain", 100.0 },
                                                  { "CabinetLevel", -1.0e9 },
                                                  { "LowFreq", std::numeric_limits<double>::quiet_NaN() } };
    const std::map<juce::String, double> expected { { "OutputGain", 12.0 },
                                                    { "RoomLevel", 12.0 },
                                                    { "InputGain", 24.0 },
                                                    { "CabinetLevel", -24.0 },
                                                    { "LowFreq", 100.0 } };

    juce::MemoryBlock hostBlob;
    product->getStateInformation (hostBlob);
    auto hostState = juce::ValueTree::readFromData (hostBlob.getData(), hostBlob.getSize());
    setStoredValues (hostState, stored);
    juce::MemoryOutputStream hostOut;
    hostState.writeToStream (hostOut);

    auto preset = product->getUserPresetHandler()->createUserPresetTree();
    setStoredValues (preset, stored);

    auto moduleState = interface().exportAsValueTree();
    setStoredValues (moduleState, stored);
    const auto moduleText = valueTreeToStateText (moduleState);

    struct Case
    {
        const char* what;
        std::function<void()> restore;
    };

    const Case cases[] = {
        { "a host state", [&] { product->setStateInformation (hostOut.getData(), (int) hostOut.getDataSize()); } },
        { "a user preset", [&] { product->getUserPresetHandler()->loadUserPresetFromValueTree (preset, {}, {}, false); } },
        // A module state sets the controls; they reach their modules when the script compiles, as
        // after a module tree is loaded.
        { "the interface module's state", [&] {
             ASSERT_TRUE (restoreModuleState (interface(), moduleText).wasOk());
             interface().compileScript();
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        product.reset();
        product = createInstance (getEmbeddedContent(), errors);
        product->suspendProcessing (false);
        brindle::test::runMessageLoopFor (50);

        c.restore();

        const auto arrived = [&] {
            for (const auto& control : controls)
                if (const auto it = expected.find (control.id); it != expected.end())
                {
                    auto* target = module (control.processor);
                    const auto attribute = target->getAttribute (target->getParameterIndexForIdentifier (control.parameter));

                    if (std::abs ((double) component (control.id).getValue() - it->second) > 1.0e-5 || std::abs (attribute - it->second) > 1.0e-3)
                        return false;
                }

            return audioResumed();
        };

        const auto arrivedValues = [&] {
            juce::String text;

            for (const auto& [id, value] : expected)
                text << id << "=" << component (id).getValue().toString() << " ";

            return text;
        };

        ASSERT_TRUE (whileRendering (arrived)) << arrivedValues();

        juce::Random noise (11);
        const auto out = render ([&] (int) { return 0.5f * (noise.nextFloat() * 2.0f - 1.0f); }, (int) (0.5 * sampleRate));
        float peak = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
                peak = juce::jmax (peak, std::abs (out.getSample (ch, i)));
            }

        EXPECT_LT (juce::Decibels::gainToDecibels (peak), -1.5f + 4.0f);
    }
}

TEST_F (ProductTest, TheAudioPathAllocatesNothingWithTheContentLoaded)
{
    for (int blockSize : { 64, 512 })
    {
        SCOPED_TRACE (blockSize);
        juce::Random noise (3);
        render ([&] (int) { return 0.5f * (noise.nextFloat() * 2.0f - 1.0f); }, (int) sampleRate, blockSize);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        const int allocations = norvo::test::countAllocations ([&] {
            for (int b = 0; b < 200; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (c, i, 0.5f * (noise.nextFloat() * 2.0f - 1.0f));

                product->processBlock (block, midi);
            }
        });

        EXPECT_EQ (allocations, 0);
    }
}

// At every rate a host runs it at: the cabinet and room impulses, resampled from their own rate,
// must start where they start there, or the host's compensation misses the output.
TEST_F (ProductTest, TheReportedLatencyIsWhereAnImpulseComesOut)
{
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const int position = 3000;

        // Long enough for the room's tail from the last rate to die away.
        render ([] (int) { return 0.0f; }, (int) (0.3 * rate), 64, rate);
        const auto out = render ([&] (int i) { return i == position ? 0.1f : 0.0f; }, 8000, 64, rate);
        const int latency = product->getLatencySamples();

        // Before it only the convolutions' rounding noise, far below the impulse. The
        // equaliser's first sample shrinks as the rate grows (about 1.5e-5 at 192 kHz).
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < position + latency; ++i)
                ASSERT_LT (std::abs (out.getSample (c, i)), 1.0e-6f) << "channel " << c << " at " << i;

            EXPECT_GT (std::abs (out.getSample (c, position + latency)), 5.0e-6f) << "channel " << c;
        }
    }
}

TEST_F (ProductTest, APrepareWithoutABlockSizeStillRendersWithTheReportedLatency)
{
    const int position = 3000;
    const auto out = render ([&] (int i) { return i == position ? 0.1f : 0.0f; }, 8000, 64, sampleRate, 0);
    const int latency = product->getLatencySamples();
    ASSERT_EQ (latency, 44);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_LT (out.getMagnitude (c, 0, position + latency), 1.0e-6f) << "channel " << c;
        EXPECT_GT (std::abs (out.getSample (c, position + latency)), 1.0e-4f) << "channel " << c;
    }
}

// Whatever the controls and the input, the product's sample peak stays at or below -0.3 dBFS at
// every rate, and its output stays where the reported latency puts it.
TEST_F (ProductTest, TheProductsPeakStaysUnderMinusPointThreeDecibelsAtEveryExtremeAndRate)
{
    const auto isBypass = [] (const Control& c) { return c.middle < c.min; };
    const auto isGain = [] (const Control& c) { return juce::String (c.id).contains ("Gain") || juce::String (c.id).contains ("Level"); };

    struct Setting
    {
        const char* what;
        std::function<float (const Control&)> value;
        bool reachesTheLimiter = true;
    };

    const Setting settings[] = {
        { "every control at its maximum", [] (const Control& c) { return c.max; } },
        { "every control at its minimum", [] (const Control& c) { return c.min; }, false },
        { "every gain at its maximum, every band on at its lowest corner and Q",
          [&] (const Control& c) { return isBypass (c) ? 0.0f : isGain (c) ? c.max
                                                                           : c.min; } },
        { "every gain at its maximum, every band on at its highest corner and Q",
          [&] (const Control& c) { return isBypass (c) ? 0.0f : c.max; } },
    };

    struct Input
    {
        const char* what;
        std::function<float (int, double)> signal;
    };

    const Input inputs[] = {
        { "a full-scale burst of 200 Hz out of silence",
          [] (int i, double rate) { return i < (int) (0.02 * rate) ? 0.0f : (float) std::sin (2.0 * pi * 200.0 * i / rate); } },
        { "a full-scale square wave of 1 kHz out of silence",
          [] (int i, double rate) { return i < (int) (0.02 * rate) ? 0.0f : (std::fmod (1000.0 * i / rate, 1.0) < 0.5 ? 1.0f : -1.0f); } },
    };

    const auto ceiling = juce::Decibels::decibelsToGain (-0.3f);

    for (const double rate : { 44100.0, 96000.0, 384000.0, 768000.0 })
    {
        // Long enough for the room's tail to die away.
        const auto silence = [&] { render ([] (int) { return 0.0f; }, (int) (0.3 * rate), 512, rate); };

        for (const auto& setting : settings)
        {
            for (const auto& c : controls)
                automate (c.id, setting.value (c));

            for (const auto& input : inputs)
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, " + setting.what + ", " + input.what);
                const int length = (int) (0.12 * rate);
                silence();
                const auto out = render ([&] (int i) { return input.signal (i, rate); }, length, 512, rate);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < length; ++i)
                        ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));

                EXPECT_LE (out.getMagnitude (0, length), ceiling);

                if (setting.reachesTheLimiter)
                {
                    EXPECT_GT (out.getMagnitude (0, length), juce::Decibels::decibelsToGain (-3.0f)) << "the signal reaches the limiter";
                }
            }
        }

        for (const auto& c : controls)
            automate (c.id, c.value);

        // Once the room's tail has died away: silence until the reported latency has passed an
        // impulse, then the impulse.
        silence();
        const int position = 3000;
        const auto out = render ([&] (int i) { return i == position ? 0.1f : 0.0f; }, 8000, 512, rate);
        const int latency = product->getLatencySamples();
        EXPECT_EQ (latency, 44);
        EXPECT_LT (out.getMagnitude (0, position + latency), 1.0e-6f);

        // The first sample above 1% of the output's peak comes within 0.2 ms of it.
        const auto peak = out.getMagnitude (0, 8000);
        int onset = position + latency;

        while (onset < 8000 && std::abs (out.getSample (0, onset)) < 0.01f * peak)
            ++onset;

        EXPECT_LE (onset - position - latency, (int) (0.0002 * rate));
    }
}

TEST_F (ProductTest, TheScriptsLatencyReachesTheHostOnceAndANegativeOneIsRefused)
{
    struct LatencyListener : juce::AudioProcessorListener
    {
        int changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { changes += details.latencyChanged ? 1 : 0; }
    } listener;

    const auto eval = [&] (const juce::String& expression) {
        juce::Result r = juce::Result::ok();
        const auto v = interface().getScriptEngine()->evaluate (expression, &r);
        EXPECT_TRUE (r.wasOk()) << expression << ": " << r.getErrorMessage();
        return v;
    };

    product->addListener (&listener);

    const struct
    {
        const char* expression;
        int latency, changes;
    } cases[] = {
        { "Engine.setLatencySamples(100)", 100, 1 },
        { "Engine.setLatencySamples(100)", 100, 1 },
        { "Engine.setLatencySamples(-1)", 100, 1 },
        { "Engine.setLatencySamples(44)", 44, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expression);
        eval (c.expression);
        EXPECT_EQ (product->getLatencySamples(), c.latency);
        EXPECT_EQ ((int) eval ("Engine.getLatencySamples()"), c.latency);
        EXPECT_EQ (listener.changes, c.changes);
    }

    product->removeListener (&listener);
}

// A host's state as the product saved it before its parameters reached hosts with their ranges and
// units: a fresh instance restores every control to its saved value, and every host parameter to
// the normalised value and the text it had, so automation written then goes on meaning the same.
TEST_F (ProductTest, AnEarlierHostStateRestoresEveryControlAndHostValueInAFreshInstance)
{
    const struct
    {
        const char* id;
        float control, normalised;
        const char* text;
    } saved[] = {
        { "LowFreq", 250, 0.752307f, "250 Hz" },
        { "LowGain", 4.5f, 0.625f, "4.5" },
        { "LowQ", 2.5f, 0.677050f, "2.5" },
        { "LowBypass", 1, 1, "On" },
        { "MidFreq", 3000, 0.732102f, "3.0 kHz" },
        { "MidGain", -7.2f, 0.3f, "-7.2" },
        { "MidQ", 0.5f, 0.358877f, "0.5" },
        { "MidBypass", 0, 0, "Off" },
        { "HighFreq", 12000, 0.784168f, "12.0 kHz" },
        { "HighGain", 3.3f, 0.591667f, "3.3" },
        { "HighQ", 1.4f, 0.563550f, "1.4" },
        { "HighBypass", 1, 1, "On" },
        { "InputGain", -3.5f, 0.427083f, "-3.5" },
        { "CabinetLevel", 6, 0.833333f, "6.0" },
        { "RoomLevel", -12, 0.333333f, "-12.0" },
        { "OutputGain", -2.5f, 0.597222f, "-2.5" },
        { "CabinetOn", 0, 0, "Off" },
        { "RoomOn", 1, 1, "On" },
    };

    juce::MemoryBlock state;
    const auto file = juce::File (juce::SystemStats::getEnvironmentVariable ("BRINDLE_TEST_DATA", {})).getChildFile ("host-states/Brindle-1.0.1.state");
    ASSERT_TRUE (file.loadFileAsData (state)) << "BRINDLE_TEST_DATA names no folder with " << file.getFullPathName();

    product->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (whileRendering ([&] {
        return audioResumed() && std::all_of (std::begin (saved), std::end (saved), [&] (const auto& s) {
                   return std::abs ((double) component (s.id).getValue() - s.control) < 1.0e-4;
               });
    }));

    for (const auto& s : saved)
    {
        SCOPED_TRACE (s.id);
        auto& p = hostParameter (s.id);
        EXPECT_NEAR ((double) component (s.id).getValue(), s.control, 1.0e-4);
        EXPECT_NEAR (p.getValue(), s.normalised, 1.0e-5);
        EXPECT_EQ (p.getText (p.getValue(), 100), s.text);
        EXPECT_NEAR (heldValue (*module (controlNamed (s.id).processor), controlNamed (s.id)), s.control, 1.0e-3);
    }
}
