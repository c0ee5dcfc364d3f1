/*
 * Builds plugin processors from in-memory startup content and checks what they hold once
 * constructed: module tree, scripts, look and feel, pools, external files, documentation, host
 * parameters and saved state. Content usually comes from a second, short-lived processor or from
 * hand-built value trees, is handed to the constructor, and is then read back through the
 * processor's own accessors. Effects that arrive asynchronously are awaited by running the message
 * loop, so a check placed before that wait would read the old state. The embedded script source is
 * set through a static call and outlives a processor, which is why the tests that supply external
 * files clear it at their end.
 */
#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "frontend/CustomAutomationParameter.h"
#include "frontend/ExternalFileKeys.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/HostStateKeys.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"

#include "engine/core/processors/FactoryType.h"
#include "engine/data/ComplexDataFactory.h"
#include "engine/data/DataIdentifiers.h"
#include "engine/resources/ProjectDocDatabaseHolder.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/resources/PoolKeys.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/resources/PoolCollection.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/tests/CompilationWait.h"
#include "scripting/api/tests/FirstFrontInterface.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"
#include "ui/docs/browser/MarkdownPreview.h"
#include "ui/docs/database/MarkdownDataBase.h"

namespace
{
using norvo::FrontendProcessor;

// The cast is to a reference, so a main chain of another type throws std::bad_cast here instead of
// handing a null pointer to the caller.
norvo::ModulatorSynthChain& chainOf (FrontendProcessor& p)
{
    return dynamic_cast<norvo::ModulatorSynthChain&> (*p.getMainSynthChain());
}

// A front interface with one knob and the extra code, compiled.
norvo::JavascriptMidiProcessor& addInterface (FrontendProcessor& processor, const juce::String& id, const juce::String& extra = {})
{
    // The module is made by the chain's own factory, which is asked for the index of the script
    // processor type first because createProcessor takes an index and not a type id.
    auto& midi = chainOf (processor).getMidiProcessorChain();
    auto* factory = midi.getFactoryType();
    auto* p = factory->createProcessor (factory->getProcessorTypeIndex (norvo::MidiTypeIds::ScriptProcessor), id);
    // EXPECT is used because ASSERT returns without a value and so compiles only in functions
    // returning void. A failed add is reported, but the function carries on.
    EXPECT_TRUE (midi.getHandler()->add (p, nullptr));
    auto& script = *dynamic_cast<norvo::JavascriptMidiProcessor*> (p);
    // The fixed part ends in a newline, so the extra code starts on a line of its own. The knob is
    // the one component the fixed part adds, and the state test below reaches it as attribute 0.
    script.getSnippet (norvo::JavascriptMidiProcessor::onInit)
        ->replaceAllContent ("Content.makeFrontInterface(600, 50);\nContent.addKnob(\"Knob\");\n" + extra);

    // Waits for the compilation to end before returning, since callers go straight on to export
    // the tree, set attributes or read what the script created.
    EXPECT_TRUE (norvo::test::waitForCompilation (*norvo::test::startCompiling (script)));
    return script;
}

// Starts from the empty content and replaces just the preset, so a test using this gets nothing
// else from the startup content.
FrontendProcessor::StartupContent withPreset (const juce::ValueTree& preset)
{
    auto c = FrontendProcessor::StartupContent::empty();
    c.preset = preset;
    return c;
}
} // namespace

TEST (ProcessorConstruction, TheModuleTreeIsBuiltAndItsScriptsCompiledWhileTheProcessorIsMade)
{
    // Declared before the processors so that it is destroyed after them; locals are destroyed in
    // reverse order.
    const brindle::test::ScratchHome home;
    juce::ValueTree preset;

    {
        // The source lives in its own block and is gone before the second processor is made. The
        // exported tree is reference counted and survives it, so what the second one shows must
        // come from the preset.
        FrontendProcessor source;
        addInterface (source, "Interface");
        preset = source.getMainSynthChain()->exportAsValueTree();
    }

    // Renames the root after the export, so the id checked below can come only from the preset and
    // not from a name both processors share by default.
    preset.setProperty ("ID", "Product Chain", nullptr);
    FrontendProcessor processor (withPreset (preset));

    EXPECT_EQ (processor.getMainSynthChain()->getId(), "Product Chain");
    // Looked up straight after construction, with no wait for a compilation in between: the
    // interface and its components must already be there.
    auto* front = norvo::test::firstFrontInterface (&processor);
    ASSERT_NE (front, nullptr);
    EXPECT_EQ (front->getId(), "Interface");
    EXPECT_TRUE (processor.getStartupErrors().isEmpty()) << processor.getStartupErrors().joinIntoString ("; ");

    // The knob became a host parameter only if it asked to be one; the interface exists either way.
    EXPECT_GT (front->getScriptingContent()->getNumComponents(), 0);

    // Widgets that no script draws take the framework's global look.
    EXPECT_NE (dynamic_cast<norvo::GlobalNorvoLookAndFeel*> (processor.getGlobalLookAndFeel()), nullptr);
}

// The instance's script look-and-feel object makes its global look scripted; a preset clear drops
// the object and brings the plain look back.
TEST (ProcessorConstruction, AGlobalScriptLookAndFeelDrawsUntilAPresetClearDropsIt)
{
    const brindle::test::ScratchHome home;
    FrontendProcessor processor;
    addInterface (processor, "Interface", "const laf = Engine.createGlobalScriptLookAndFeel();\n");

    // The script object is expected as soon as the script has compiled, while the global look is
    // polled, because the switch to it may need the message loop to run.
    ASSERT_NE (processor.getScriptLookAndFeel(), nullptr);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return dynamic_cast<norvo::ScriptingObjects::Laf*> (processor.getGlobalLookAndFeel()) != nullptr; }, 2000));

    processor.clearPreset (juce::dontSendNotification);

    // Both conditions sit in one predicate, so the wait ends only when the object is dropped and
    // the look is no longer scripted at the same moment. The line after it then checks which look
    // took over, which "not scripted" alone would not tell.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return processor.getScriptLookAndFeel() == nullptr && dynamic_cast<norvo::ScriptingObjects::Laf*> (processor.getGlobalLookAndFeel()) == nullptr; }, 5000));
    EXPECT_NE (dynamic_cast<norvo::GlobalNorvoLookAndFeel*> (processor.getGlobalLookAndFeel()), nullptr);
}

TEST (ProcessorConstruction, PoolsThatCannotBeFilledAreReportedAndStayEmpty)
{
    const brindle::test::ScratchHome home;
    FrontendProcessor processor;

    // One row of the table. A null error means the restore must succeed; otherwise the text is a
    // fragment that the error message must contain.
    struct Case
    {
        const char* what;
        // A function that makes the stream, not the stream itself: a unique_ptr can't be copied
        // out of the const row, and restorePool takes ownership of what it is given.
        std::function<std::unique_ptr<juce::InputStream>()> stream;
        int type;
        const char* error;
    };

    // The garbage row passes 17, the length of its text without the terminating null, and true to
    // make the stream keep its own copy. The third row yields a null stream, which leads to the
    // "can't be found" error. The last row pairs a valid empty stream with a type number that is
    // no known pool, and this counts as success.
    const Case cases[] = {
        { "empty pool", [] { return FrontendProcessor::createEmptyPoolStream(); }, FrontendProcessor::ImagePool, nullptr },
        { "garbage", [] { return std::make_unique<juce::MemoryInputStream> ("not a pool at all", 17, true); },
          FrontendProcessor::AudioFilePool, "can't be read" },
        { "no stream, no file", [] { return std::unique_ptr<juce::InputStream>(); }, FrontendProcessor::MidiFilePool,
          "can't be found." },
        { "unknown pool type", [] { return FrontendProcessor::createEmptyPoolStream(); }, 7, nullptr },
    };

    for (const auto& c : cases)
    {
        // The same file name goes in for all rows, whatever their pool type. The unknown type runs
        // after the row with the missing file, so the overlay check below the loop also shows that
        // a later successful restore leaves the error state in place.
        const auto r = processor.restorePool (c.stream(), c.type, "MidiFilesResources.dat");

        if (c.error == nullptr)
            EXPECT_TRUE (r.wasOk()) << c.what << ": " << r.getErrorMessage();
        else
            EXPECT_TRUE (r.getErrorMessage().contains (c.error)) << c.what << ": " << r.getErrorMessage();
    }

    // The missing file puts the overlay into its final error state with the file's path.
    EXPECT_EQ (processor.getCurrentOverlayState(), norvo::OverlayMessageBroadcaster::CriticalCustomErrorMessage);
}

TEST (ProcessorConstruction, ExternalFilesReachTheirOwners)
{
    const brindle::test::ScratchHome home;
    namespace Keys = norvo::ExternalFileKeys;

    // The network is kept in a variable because the processor's copy is compared with it at the
    // end, by content and not by identity.
    juce::ValueTree network (patchgraph::NetworkKeys::Network, { { patchgraph::NetworkKeys::ID, "embedded" } });
    juce::ValueTree external ("ExternalFiles");
    juce::ValueTree networks (Keys::Networks);
    networks.appendChild (network, nullptr);
    external.appendChild (networks, nullptr);

    // A font entry without binary data is left out.
    juce::ValueTree fonts (Keys::CustomFonts);
    // The data property holds a string where binary data is expected. The entry has a name all the
    // same, so the lookup by that name below shows that it was skipped.
    fonts.appendChild (juce::ValueTree ("Font", { { Keys::Data, "not binary" }, { Keys::FontId, "Skipped" } }), nullptr);
    external.appendChild (fonts, nullptr);

    juce::ValueTree defaultPreset (Keys::DefaultPreset);
    defaultPreset.appendChild (juce::ValueTree ("Preset", { { "Version", "1.0.0" } }), nullptr);
    external.appendChild (defaultPreset, nullptr);

    // One name is stored with a backslash and one under Desktop/, so the lookups below have to
    // bridge both the slash direction and the {DEVICE} placeholder, which here resolves to
    // Desktop.
    juce::ValueTree scripts (Keys::ExternalScripts);
    scripts.appendChild (juce::ValueTree ("Script", { { Keys::FileName, "lib\\b.js" }, { Keys::Content, "B" } }), nullptr);
    scripts.appendChild (juce::ValueTree ("Script", { { Keys::FileName, "Desktop/x.js" }, { Keys::Content, "X" } }), nullptr);
    external.appendChild (scripts, nullptr);

    auto content = FrontendProcessor::StartupContent::empty();
    content.externalFiles = external;
    FrontendProcessor processor (std::move (content));

    EXPECT_TRUE (processor.getFrontendHandler().getEmbeddedNetwork ("embedded").isEquivalentTo (network));
    EXPECT_EQ (processor.findTypefaceByName ("Skipped"), nullptr);
    EXPECT_EQ (processor.getUserPresetHandler()->getDefaultPreset()["Version"].toString(), "1.0.0");

    // Names compare with slashes on both sides (a stored state may name its script with
    // backslashes) and with their case.
    for (const auto& [name, expected] : { std::pair { "lib/b.js", "B" }, std::pair { "lib\\b.js", "B" }, std::pair { "lib/B.js", "" },
                                          std::pair { "{DEVICE}/x.js", "X" }, std::pair { "x.js", "" } })
    {
        // Declared inside the loop so that a name without a match can't pass or fail on the text
        // of the previous round.
        juce::String text;
        // Loading reports success for unknown names too, such as "lib/B.js" with its different
        // case or "x.js" without its folder. Only the text, empty for these, tells a hit from a
        // miss.
        EXPECT_TRUE (norvo::JavascriptProcessor::loadExternalScript (name, text).wasOk());
        EXPECT_EQ (text, expected) << name;
    }

    // The source is static state shared by the whole process, so it is emptied here to keep these
    // scripts out of later tests.
    norvo::JavascriptProcessor::setEmbeddedScriptSource ({});
}

TEST (ProcessorConstruction, PackedDocumentationPagesBecomeTheDocumentationTree)
{
    namespace Keys = norvo::ExternalFileKeys;
    const brindle::test::ScratchHome home;
    juce::ValueTree pages ("Item", { { "URL", "/" } });
    pages.appendChild (juce::ValueTree ("Item", { { "URL", "/guide" }, { "TocString", "Guide" }, { "Content", "# Guide" } }), nullptr);

    juce::ValueTree withPages ("ExternalFiles");
    withPages.appendChild (juce::ValueTree (Keys::MarkdownDocs), nullptr);
    // getChildWithName returns a handle to the node inside withPages, not a copy, so appending to
    // it changes withPages itself.
    withPages.getChildWithName (Keys::MarkdownDocs).appendChild (pages, nullptr);

    // The packer's empty child leaves the instance without packed pages.
    juce::ValueTree empty ("ExternalFiles");
    empty.appendChild (juce::ValueTree (Keys::MarkdownDocs), nullptr);

    // Two cases: packed pages that must come back unchanged, and an empty documentation child that
    // must give an invalid tree.
    for (const auto& [external, expected] : { std::pair { withPages, pages }, std::pair { empty, juce::ValueTree() } })
    {
        auto content = FrontendProcessor::StartupContent::empty();
        content.externalFiles = external;
        FrontendProcessor processor (std::move (content));

        auto* holder = dynamic_cast<norvo::ProjectDocDatabaseHolder*> (processor.getProjectDocHolder());
        // Without a holder the tree is invalid, and two invalid trees count as equivalent. The
        // empty case therefore passes either with no holder or with one that has no content.
        const auto tree = holder != nullptr ? holder->getEmbeddedContent() : juce::ValueTree();
        EXPECT_TRUE (tree.isEquivalentTo (expected)) << tree.toXmlString();

        if (! expected.isValid())
            continue;

        // As a documentation panel opens it: the packed pages are the database and its pages.
        auto& docs = norvo::ProjectDocDatabaseHolder::getOrCreate (processor, std::make_unique<norvo::MarkdownDataBase>());
        // The call above also passes a fresh, empty database. Getting the same address back shows
        // that the existing holder was found and the new database was not put in its place.
        EXPECT_EQ (&docs, holder);
        const auto* database = dynamic_cast<norvo::MarkdownDataBase*> (docs.getDatabase());
        ASSERT_NE (database, nullptr);
        // Stops the test on a wrong size, since the next line indexes the first child.
        ASSERT_EQ (database->getRootItem().children.size(), 1u);
        EXPECT_EQ (database->getRootItem().children[0].tocString, "Guide");

        // The browser works on the holder's documents, so it is declared after the processor and
        // is destroyed before it.
        norvo::MarkdownPreview browser (docs);
        browser.setSize (800, 400);
        EXPECT_TRUE (browser.navigateTo ("/guide"));
        EXPECT_EQ (browser.renderer.getText(), "# Guide");
    }

    norvo::JavascriptProcessor::setEmbeddedScriptSource ({});
}

TEST (ProcessorConstruction, EachInstancesAudioFilesLoadSampleMapsAndSfzFilesThroughItsOwnProviders)
{
    const brindle::test::ScratchHome home;
    const auto folder = home.folder.getChildFile ("set");
    folder.createDirectory();

    {
        // The block ends the writer's life before anything loads the file: a WAV writer completes
        // its header and closes the stream when it is destroyed. The length of 500 samples is what
        // the loaded buffer is checked against later.
        juce::AudioBuffer<float> tone (2, 500);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.25f), tone.setSample (1, i, -0.25f);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (folder.getChildFile ("tone.wav").createOutputStream().release(), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    const auto sfz = folder.getChildFile ("set.sfz");
    // The sample is named relative to the sfz file, while the sample map below stores a full path,
    // so both ways of finding the audio are covered. The key ranges differ as well, which tells
    // the two loads apart.
    sfz.replaceWithText ("<region> sample=tone.wav lokey=48 hikey=72\n");

    juce::ValueTree sample (norvo::SampleMapKeys::sample, { { norvo::SampleKeys::FileName, folder.getChildFile ("tone.wav").getFullPathName() },
                                                            { norvo::SampleKeys::LoKey, 60 },
                                                            { norvo::SampleKeys::HiKey, 64 },
                                                            { norvo::SampleKeys::HiVel, 127 },
                                                            { norvo::SampleKeys::Root, 62 } });
    juce::ValueTree map (norvo::SampleMapKeys::samplemap, { { norvo::SampleMapKeys::ID, "Map" } });
    map.appendChild (sample, nullptr);
    const auto mapFile = folder.getChildFile ("Map.xml");
    ASSERT_TRUE (map.createXml()->writeTo (mapFile));

    // Returns void, so ASSERT can be used inside. A failed ASSERT leaves only this lambda, and the
    // test goes on with its next line.
    auto loadBoth = [&] (FrontendProcessor& processor) {
        // The slot is reference counted and released when the lambda returns, so this function
        // holds on to no slot of the first processor when that one is destroyed.
        norvo::MultiChannelAudioBuffer::Ptr slot = dynamic_cast<norvo::MultiChannelAudioBuffer*> (
            norvo::ComplexDataFactory::createForInstance (norvo::ComplexDataType::AudioFile, &processor));
        ASSERT_NE (slot, nullptr);

        EXPECT_TRUE (slot->getAvailableXYZProviders().contains (norvo::XYZProviderIds::SampleMap));
        EXPECT_TRUE (slot->getAvailableXYZProviders().contains (norvo::XYZProviderIds::SFZ));

        ASSERT_TRUE (slot->restoreContentFromString ("{XYZ::SFZ}" + sfz.getFullPathName())) << slot->getLastLoadResult().getErrorMessage();
        ASSERT_EQ (slot->getXYZItems().size(), 1);
        // juce::Range excludes its end, so lokey 48 and hikey 72 become 48 to 73. The sample map's
        // keys 60 to 64 become 60 to 65 in the same way.
        EXPECT_EQ (slot->getXYZItems()[0].keyRange, juce::Range<int> (48, 73));
        EXPECT_EQ (slot->getXYZItems()[0].data->buffer.getNumSamples(), 500);

        // Loads into the same slot, so a count of one item afterwards also shows that the sfz
        // content was replaced and not added to.
        ASSERT_TRUE (slot->restoreContentFromString ("{XYZ::SampleMap}" + mapFile.getFullPathName())) << slot->getLastLoadResult().getErrorMessage();
        ASSERT_EQ (slot->getXYZItems().size(), 1);
        EXPECT_EQ (slot->getXYZItems()[0].keyRange, juce::Range<int> (60, 65));
        EXPECT_DOUBLE_EQ (slot->getXYZItems()[0].root, 62.0);
    };

    // The second instance loads through its own providers, also after the first one is gone.
    auto first = std::make_unique<FrontendProcessor>();
    FrontendProcessor second;
    loadBoth (*first);
    first.reset();
    loadBoth (second);
}

// A script's range with more steps than an int counts is as good as continuous to the host: it
// gets the largest count, not whatever the overflow gives.
TEST (ProcessorConstruction, ASlotParameterWithMoreStepsThanAnIntCountsIsContinuous)
{
    FrontendProcessor processor;
    constexpr auto most = std::numeric_limits<int>::max();

    // The count is the width divided by the interval, plus one for the start: 10 / 1 + 1 = 11. The
    // other rows give about 1e18, 2e30 and 1e10 steps, all above the largest int of about 2.1e9,
    // so they must be held at that value.
    const std::pair<juce::NormalisableRange<float>, int> cases[] = {
        { { 0.0f, 10.0f, 1.0f }, 11 }, // control
        { { 0.0f, 1.0e9f, 1.0e-9f }, most },
        { { -1.0e30f, 1.0e30f, 1.0f }, most },
        { { 0.0f, 1.0e10f, 1.0f }, most },
    };

    for (const auto& [range, steps] : cases)
    {
        // A new slot and parameter for each range; the slot is declared first, so the parameter
        // built on it is destroyed before it.
        norvo::CustomAutomationData::Ptr slot (new norvo::CustomAutomationData (processor.getCustomAutomationSourceManager(), 0, "Gain", range));
        norvo::CustomAutomationParameter parameter (slot, processor.getRootDispatcher());
        EXPECT_EQ (parameter.getNumSteps(), steps) << range.end << " / " << range.interval;
    }
}

// A slot's range whose width no float holds still maps the host's ends to its own and back.
TEST (ProcessorConstruction, ASlotParameterOfARangeWiderThanAFloatMapsTheHostsEndsToItsEnds)
{
    FrontendProcessor processor;

    // The largest float is about 3.4e38, so the width of 6e38 overflows to infinity if end minus
    // start is computed in float. The first range is an ordinary control, and the third adds a
    // skew of 0.5 to the wide one.
    for (const auto& range : { juce::NormalisableRange<float> (-10.0f, 10.0f), juce::NormalisableRange<float> (-3.0e38f, 3.0e38f),
                               juce::NormalisableRange<float> (-3.0e38f, 3.0e38f, 0.0f, 0.5f) })
    {
        norvo::CustomAutomationData::Ptr slot (new norvo::CustomAutomationData (processor.getCustomAutomationSourceManager(), 0, "Gain", range));
        norvo::CustomAutomationParameter parameter (slot, processor.getRootDispatcher());

        // The host's 0 and 1 must give exactly the range's ends. Reading the parameter back checks
        // the opposite mapping, where dividing by an infinite width would lose the value.
        for (const auto& [hostValue, slotValue] : { std::pair<float, float> { 0.0f, range.start }, { 1.0f, range.end } })
        {
            parameter.setValue (hostValue);
            EXPECT_FLOAT_EQ (slot->getLastValue(), slotValue) << range.end << " at " << hostValue;
            EXPECT_FLOAT_EQ (parameter.getValue(), hostValue) << range.end << " at " << hostValue;
        }
    }
}

TEST (ProcessorConstruction, ASlotParameterSetsItsSlotAndHearsItsOtherChanges)
{
    FrontendProcessor processor;
    norvo::CustomAutomationData::Ptr slot (new norvo::CustomAutomationData (
        processor.getCustomAutomationSourceManager(), 0, "Gain", juce::NormalisableRange<float> (0.0f, 10.0f, 1.0f)));
    norvo::CustomAutomationParameter parameter (slot, processor.getRootDispatcher());

    EXPECT_EQ (parameter.getParameterID(), "Gain");
    EXPECT_EQ (parameter.getName (100), "Gain");
    // From 0 to 10 in steps of 1 there are 11 values, both ends included.
    EXPECT_EQ (parameter.getNumSteps(), 11);

    // A host's text goes through the slot's range; a text that reads as no finite number gives
    // a value in it.
    for (const auto& [text, expected] : std::initializer_list<std::pair<const char*, float>> { { "5", 0.5f }, { "1e999", 1.0f }, { "-inf", 0.0f }, { "nan", 0.0f } })
        EXPECT_FLOAT_EQ (parameter.getValueForText (text), expected) << text;

    // Halfway through 0 to 10 is 5 in the slot. This is set before the listener exists, so
    // whatever the listener hears later was delivered afterwards.
    parameter.setValue (0.5f);
    EXPECT_FLOAT_EQ (slot->getLastValue(), 5.0f);

    // Records the values in the order they arrive; gestures play no part in this test. The count
    // matters as much as the values, because one extra entry would mean an echo.
    struct HostListener : public juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float v) override { values.push_back (v); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<float> values;
    } host;

    parameter.addListener (&host);
    // Nothing is expected here, so there is no condition to wait for. The loop simply runs for a
    // while to give a pending notification the chance to arrive and be caught.
    brindle::test::runMessageLoopFor (100);
    EXPECT_TRUE (host.values.empty()) << "the host's own value is not sent back";

    // The change comes from the slot's side, so the host must hear of it, normalised: 3 in 0 to 10
    // is 0.3. It is sent asynchronously and arrives only while the message loop runs.
    slot->setValue (3.0f, norvo::dispatch::DispatchType::sendNotificationAsync);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! host.values.empty(); }));
    EXPECT_FLOAT_EQ (host.values.back(), 0.3f);
    EXPECT_FLOAT_EQ (parameter.getValue(), 0.3f);

    // The slot's change that follows the host's before the host hears of either is not the host's.
    parameter.setValue (0.8f);
    // Follows the host's 0.8 with no message loop run in between, so both changes are pending
    // together. The list must grow from one entry to two, the new one being 2 / 10 = 0.2; the 0.8
    // must not show up as an entry of its own.
    slot->setValue (2.0f, norvo::dispatch::DispatchType::sendNotificationAsync);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return host.values.size() == 2; }));
    EXPECT_FLOAT_EQ (host.values.back(), 0.2f);
    // The listener was declared after the parameter and is destroyed first, so it is taken off
    // while both still exist.
    parameter.removeListener (&host);
}

TEST (HostState, EachFrontInterfaceTakesItsOwnValues)
{
    using namespace norvo::HostStateKeys;
    const brindle::test::ScratchHome home;
    juce::MemoryBlock state;
    juce::ValueTree preset;

    {
        FrontendProcessor source;
        auto& a = addInterface (source, "A");
        auto& b = addInterface (source, "B");
        // Two different values, neither of them zero, so that swapped interfaces or a state that
        // was not applied both show up at the end.
        a.setAttribute (0, 0.25f, juce::dontSendNotification);
        b.setAttribute (0, 0.75f, juce::dontSendNotification);
        preset = source.getMainSynthChain()->exportAsValueTree();

        // The state tree has one child for each interface, named by its processor id and in the
        // order in which the interfaces were added.
        const auto tree = source.getStateTree();
        const auto data = tree.getChildWithName (InterfaceData);
        ASSERT_EQ (data.getNumChildren(), 2);
        EXPECT_EQ (data.getChild (0)[Processor].toString(), "A");
        EXPECT_EQ (data.getChild (1)[Processor].toString(), "B");
        source.getStateInformation (state);
    }

    FrontendProcessor target (withPreset (preset));
    auto& midi = chainOf (target).getMidiProcessorChain();
    ASSERT_EQ (midi.getNumChildProcessors(), 2);
    auto* a = midi.getChildProcessor (0);
    auto* b = midi.getChildProcessor (1);
    // The preset was exported after the values were set and might bring them along by itself.
    // Zeroing both knobs first means that 0.25 and 0.75 can only come from the restored state.
    a->setAttribute (0, 0.0f, juce::dontSendNotification);
    b->setAttribute (0, 0.0f, juce::dontSendNotification);

    target.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FLOAT_EQ (a->getAttribute (0), 0.25f);
    EXPECT_FLOAT_EQ (b->getAttribute (0), 0.75f);
}
