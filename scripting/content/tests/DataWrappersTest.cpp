#include "scripting/content/tests/ViewTestSupport.h"

#include "engine/core/controller/ControlUndo.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/data/SliderPackData.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/tests/SamplerTestSupport.h"
#include "scripting/content/ScriptComplexDataComponents.h"
#include "scripting/content/views/AudioWaveformWrapper.h"
#include "scripting/content/views/SliderPackWrapper.h"
#include "scripting/content/views/TableWrapper.h"
#include "tests/support/MessageLoop.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

namespace norvo::test
{
namespace
{
using namespace ScriptCreatedComponentWrappers;

class DataWrappersTest : public ContentViewTest
{
protected:
    // The sounds go while the project's pools they read from still stand.
    ~DataWrappersTest() override
    {
        contentView.reset();

        if (addedSampler != nullptr)
        {
            addedSampler->getSampleMap().clear();
            mc.setProjectSampleMapSource (nullptr);
        }
    }

    template <typename T>
    T* wrapperOf (const char* name)
    {
        return dynamic_cast<T*> (wrapper (name));
    }

    // A MIDI module whose data slots hold three tables.
    ProcessorWithDynamicExternalData& addModuleWithThreeTables()
    {
        auto& chain = mc.chain->getMidiProcessorChain();
        auto* factory = chain.getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (MidiTypeIds::Arpeggiator), "Arpeggiator");
        EXPECT_TRUE (chain.getHandler()->add (p, nullptr));
        auto& holder = dynamic_cast<ProcessorWithDynamicExternalData&> (*p);

        for (int i = 0; i < 3; ++i)
            holder.getDataObject (ComplexDataType::Table, i);

        return holder;
    }

    // A sampler named "Sampler" in the main chain, reading sample maps from the project.
    ModulatorSampler& addSampler()
    {
        mc.setProjectSampleMapSource (&mc.project);
        addedSampler = new ModulatorSampler (&mc, "Sampler", 4);
        EXPECT_TRUE (mc.chain->getHandler()->add (addedSampler, nullptr));
        return *addedSampler;
    }

    // A map of sounds one second long, each its own file, with these properties.
    void loadSounds (ModulatorSampler& sampler, int numSounds, const juce::String& prefix, const juce::NamedValueSet& properties = {})
    {
        std::vector<juce::ValueTree> samples;

        for (int i = 0; i < numSounds; ++i)
        {
            const auto f = mc.root.getChildFile ("Samples").getChildFile (prefix + juce::String (i) + ".wav");
            f.getParentDirectory().createDirectory();
            juce::AudioBuffer<float> b (1, 44100);

            for (int n = 0; n < b.getNumSamples(); ++n)
                b.setSample (0, n, 0.5f * std::sin (0.01f * (float) (n * (i + 1))));

            f.deleteFile();
            std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (f), 44100.0, 1, 24, {}, 0));
            w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
            w.reset();

            auto p = properties;
            p.set (SampleKeys::Root, 60);
            p.set (SampleKeys::LoKey, i);
            p.set (SampleKeys::HiKey, i);
            p.set (SampleKeys::LoVel, 0);
            p.set (SampleKeys::HiVel, 127);
            samples.push_back (sampleTree (f.getFullPathName(), p));
        }

        sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree (samples));
        EXPECT_EQ (sampler.getNumSounds(), numSounds);
    }

    // An interface with the waveform "W" connected to the sampler, these lines after; its wrapper
    // once its properties arrived.
    AudioWaveformWrapper* showSamplerWaveform (const juce::String& moreLines)
    {
        showInterface ("Content.makeFrontInterface(300, 200);\n"
                       "const w = Content.addAudioWaveform(\"W\", 0, 0);\n"
                       "w.set(\"processorId\", \"Sampler\");\n"
                       + moreLines);
        deliverUpdates();
        return wrapperOf<AudioWaveformWrapper> ("W");
    }

    static ModulatorSamplerSound* soundAt (ModulatorSampler& sampler, int index)
    {
        return AudioWaveformWrapper::getSamplerSound (sampler, index).get();
    }

    ScriptingApi::Content::ComplexDataScriptComponent* data (const char* name)
    {
        return dynamic_cast<ScriptingApi::Content::ComplexDataScriptComponent*> (shownContent().getComponentWithName (name));
    }

    ModulatorSampler* addedSampler = nullptr;
};
} // namespace

// The editor shows the table the component resolves, follows a new index without a rebuild,
// and its popup shows the script's text, or "x | y" when the function throws.
TEST_F (DataWrappersTest, TableEditorShowsTheResolvedTableAndThePopupText)
{
    auto& arpeggiator = addModuleWithThreeTables();
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const t = Content.addTable(\"T\", 0, 0);\n"
                   "t.set(\"processorId\", \"Arpeggiator\");\n"
                   "t.set(\"tableIndex\", 2);\n"
                   "t.setTablePopupFunction(function(x, y) { return Math.round(x * 100); });\n"
                   "const u = Content.addTable(\"U\", 0, 0);\n"
                   "u.setTablePopupFunction(function(x, y) { return missingTextHelper(x); });\n");
    deliverUpdates();

    auto* t = wrapperOf<TableWrapper> ("T");
    ASSERT_NE (t, nullptr);
    ASSERT_NE (t->getEditor(), nullptr);
    EXPECT_EQ (static_cast<ComplexDataUIBase*> (t->getEditor()->getEditedTable()), arpeggiator.getDataObject (ComplexDataType::Table, 2)) << "tableIndex 2 is the third table";
    EXPECT_FALSE (t->getEditor()->isShowingValueLabel());

    auto* oldEditor = t->getEditor();
    eval (module(), "t.set(\"tableIndex\", 1)");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return static_cast<ComplexDataUIBase*> (t->getEditor()->getEditedTable()) == arpeggiator.getDataObject (ComplexDataType::Table, 1); }));
    EXPECT_EQ (t->getEditor(), oldEditor) << "re-attached, not rebuilt";

    EXPECT_EQ (t->getPopupTextFor (0.25f, 0.5f), "25");

    auto* u = wrapperOf<TableWrapper> ("U");
    ASSERT_NE (u, nullptr);
    EXPECT_EQ (u->getPopupTextFor (0.25f, 0.5f), u->getEditor()->getPointText (0.25f, 0.5f));
    EXPECT_TRUE (u->getPopupTextFor (0.25f, 0.5f).contains (" | "));

    u->curveChanged ({ 30, 40 }, 0.5f);
    EXPECT_EQ (u->getTextForValuePopup(), "50%");
    EXPECT_EQ (u->getValuePopupPosition ({ 100, 100, 50, 50 }), juce::Point<int> (130, 140));
    u->dragStarted ({ 30, 40 }, 0.25f, 0.5f);
    EXPECT_EQ (u->getValuePopupPosition ({ 100, 100, 50, 50 }), juce::Point<int> (130, 120)) << "20 px above the point";
}

// A table's editor made on the message thread while the script points the table at other data
// on its thread, under the script lock: each editor shows a table the component showed, and one
// made after the script is done shows the last.
TEST_F (DataWrappersTest, ATableEditorMadeWhileTheScriptSwitchesTheTablesDataShowsATableItShowed)
{
    showInterface ("Content.makeFrontInterface(200, 100);\n"
                   "const t = Content.addTable(\"T\", 0, 0);\n"
                   "const u = Content.addTable(\"U\", 0, 0);\n"
                   "const w = Content.addTable(\"W\", 0, 0);\n");
    auto* table = dynamic_cast<ScriptingApi::Content::ScriptTable*> (shownContent().getComponentWithName ("T"));
    auto* u = dynamic_cast<ScriptingApi::Content::ScriptTable*> (shownContent().getComponentWithName ("U"));
    auto* w = dynamic_cast<ScriptingApi::Content::ScriptTable*> (shownContent().getComponentWithName ("W"));
    ASSERT_NE (table, nullptr);
    ASSERT_NE (u, nullptr);
    ASSERT_NE (w, nullptr);
    const int index = shownContent().getComponentIndex (table);
    const juce::var sources[] = { juce::var (u), juce::var (w), juce::var (-1) };
    const ComplexDataUIBase* shown[] = { u->getOwnData(), w->getOwnData(), table->getOwnData() };

    constexpr int numSwitches = 301;
    std::atomic<bool> done { false };
    std::thread script ([&] {
        for (int i = 0; i < numSwitches; ++i)
        {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            table->referToData (sources[i % 3]);
        }

        done = true;
    });

    int numOthers = 0;

    do
    {
        const TableWrapper made (&view(), index);
        const ComplexDataUIBase* edited = made.getEditor()->getEditedTable();

        if (std::find (std::begin (shown), std::end (shown), edited) == std::end (shown))
            ++numOthers;
    } while (! done.load());

    script.join();
    EXPECT_EQ (numOthers, 0) << "an editor showed a table the component never showed";

    const TableWrapper last (&view(), index);
    EXPECT_EQ (static_cast<const ComplexDataUIBase*> (last.getEditor()->getEditedTable()), shown[(numSwitches - 1) % 3]);
}

// Colours reach the slider pack on any of them, the background too; the range is the data's,
// an upside-down one empty at the minimum.
// Clicks in a script table's editor add points as steps of the instance's control history, which
// a script steps through on its own thread under the script lock at the same time: every step of
// both arrives, and undoing them all leaves the table as it began.
TEST_F (DataWrappersTest, TableEditsBesideAScriptsControlUndoStepsOnItsThreadKeepEveryStep)
{
    struct CountedStep : public juce::UndoableAction
    {
        explicit CountedStep (std::atomic<int>& u) : undone (u) {}
        bool perform() override { return true; }
        bool undo() override
        {
            ++undone;
            return true;
        }
        std::atomic<int>& undone;
    };

    showInterface ("Content.makeFrontInterface(200, 100);\n"
                   "const t = Content.addTable(\"T\", 0, 0);\n"
                   "t.set(\"width\", 200);\n"
                   "t.set(\"height\", 100);\n");
    auto* wrapper = wrapperOf<TableWrapper> ("T");
    ASSERT_NE (wrapper, nullptr);
    auto& editor = *wrapper->getEditor();
    editor.setBounds (0, 0, 200, 100);
    auto* table = editor.getEditedTable();
    ASSERT_NE (table, nullptr);
    const int pointsBefore = table->getGraphPoints().size();
    {
        // However many steps the script makes meanwhile, none is dropped.
        ScopedControlUndo history (mc);
        history->clearUndoHistory();
        history->setMaxNumberOfStoredUnits (std::numeric_limits<int>::max(), 0);
    }

    std::atomic<bool> clicked { false };
    std::atomic<int> scriptSteps { 0 }, scriptUndone { 0 };
    std::thread script ([&] {
        while (! clicked.load())
        {
            ScopedControlUndo history (mc);
            history->beginNewTransaction();
            history->perform (new CountedStep (scriptUndone));
            ++scriptSteps;
        }
    });

    int clicks = 0;

    for (int x = 20; x < 200; x += 20)
        for (int y = 20; y < 100; y += 30)
        {
            const juce::Point<float> at ((float) x, (float) y);
            const auto now = juce::Time::getCurrentTime();
            const auto source = juce::Desktop::getInstance().getMainMouseSource();
            editor.mouseDown (juce::MouseEvent (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &editor, &editor, now, at, now, 1, false));
            editor.mouseUp (juce::MouseEvent (source, at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &editor, &editor, now, at, now, 1, false));
            ++clicks;
        }

    clicked = true;
    script.join();
    EXPECT_EQ (table->getGraphPoints().size(), pointsBefore + clicks);

    {
        ScopedControlUndo history (mc);

        while (history->undo())
        {
        }
    }

    EXPECT_EQ (scriptUndone.load(), scriptSteps.load());
    EXPECT_EQ (table->getGraphPoints().size(), pointsBefore) << "every click was undone";
}

TEST_F (DataWrappersTest, SliderPackTakesColoursRangeAndSwitches)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const s = Content.addSliderPack(\"S\", 0, 0);\n"
                   "s.set(\"sliderAmount\", 4);\n");
    deliverUpdates();

    auto* w = wrapperOf<SliderPackWrapper> ("S");
    ASSERT_NE (w, nullptr);
    auto* pack = w->getSliderPack();
    ASSERT_NE (pack, nullptr);

    eval (module(), "s.set(\"bgColour\", 0xFFFF0000)");
    deliverUpdates();
    EXPECT_EQ (pack->findColour (juce::Slider::backgroundColourId), juce::Colour (0xFFFF0000)) << "a background change recolours at once";

    eval (module(), "s.set(\"mouseUpCallback\", true)");
    eval (module(), "s.set(\"min\", 0.5)");
    eval (module(), "s.set(\"max\", 0.2)");
    deliverUpdates();
    auto* sliderData = pack->getData();
    ASSERT_NE (sliderData, nullptr);
    EXPECT_DOUBLE_EQ (sliderData->getRange().getStart(), 0.5);
    EXPECT_DOUBLE_EQ (sliderData->getRange().getEnd(), 0.5);

    for (int i = 0; i < pack->getNumSliders(); ++i)
        EXPECT_DOUBLE_EQ (pack->getSlider (i)->getValue(), 0.5) << i;
}

// The buffer face shows the component's buffer with its colours and switches.
TEST_F (DataWrappersTest, AudioWaveformShowsItsBufferWithItsSwitches)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const w = Content.addAudioWaveform(\"W\", 0, 0);\n"
                   "w.set(\"bgColour\", 0xFF102030);\n"
                   "w.set(\"enableRange\", false);\n");
    deliverUpdates();

    auto* w = wrapperOf<AudioWaveformWrapper> ("W");
    ASSERT_NE (w, nullptr);
    auto* display = dynamic_cast<MultiChannelAudioBufferDisplay*> (w->getDisplay());
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (static_cast<ComplexDataUIBase*> (display->getBuffer()), data ("W")->getShownData());
    EXPECT_EQ (display->findColour (0), juce::Colour (0xFF102030));

    auto* area = display->getSampleArea (0);
    ASSERT_NE (area, nullptr);
    EXPECT_FALSE (area->isAreaEnabled());
    bool self = true, children = true;
    area->getLeftEdge().getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self) << "the range edges ignore the mouse";
}

// Connected to a sampler, the waveform shows the sound at sampleIndex and stays on it, the same
// index again changing nothing, and after a new map the new map's sound at that index.
TEST_F (DataWrappersTest, SamplerFaceShowsTheSoundAtItsIndexAcrossMaps)
{
    auto& sampler = addSampler();
    loadSounds (sampler, 4, "first");
    auto* w = showSamplerWaveform ("w.set(\"sampleIndex\", 3);\n");
    ASSERT_NE (w, nullptr);
    auto* waveform = dynamic_cast<SamplerSoundWaveform*> (w->getDisplay());
    ASSERT_NE (waveform, nullptr) << "a sampler gets the sampler face";
    ASSERT_NE (w->getSamplerListener(), nullptr);
    EXPECT_EQ (waveform->getCurrentSound(), soundAt (sampler, 3)) << "index 3 is the fourth sound";
    EXPECT_GT (waveform->getSampleRate(), 0.0);

    auto* area = waveform->getSampleArea (0);
    ASSERT_NE (area, nullptr);
    EXPECT_TRUE (area->isAreaEnabled());
    bool self = false, children = false;
    area->getLeftEdge().getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self) << "the range edges take the mouse";

    // A voice elsewhere does not move a fixed index.
    sampler.setDisplaySound (soundAt (sampler, 0), 0.0);
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (waveform->getCurrentSound(), soundAt (sampler, 3));

    // The same index again shows nothing new: a cleared display stays cleared.
    waveform->setSoundToDisplay (nullptr);
    eval (module(), "w.set(\"sampleIndex\", 3)");
    deliverUpdates();
    EXPECT_EQ (waveform->getCurrentSound(), nullptr);

    loadSounds (sampler, 4, "second");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return waveform->getCurrentSound() != nullptr && waveform->getCurrentSound() == soundAt (sampler, 3); }))
        << "the new map's fourth sound";

    loadSounds (sampler, 2, "third");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return waveform->getCurrentSound() == nullptr; })) << "no fourth sound, nothing shown";
}

// With sampleIndex -1 the waveform follows the sound the sampler last played.
TEST_F (DataWrappersTest, SamplerFaceFollowsThePlayedSound)
{
    auto& sampler = addSampler();
    loadSounds (sampler, 3, "played");
    auto* w = showSamplerWaveform ("w.set(\"sampleIndex\", -1);\n");
    ASSERT_NE (w, nullptr);
    auto* waveform = dynamic_cast<SamplerSoundWaveform*> (w->getDisplay());
    ASSERT_NE (waveform, nullptr);

    for (const int index : { 1, 2, 0 })
    {
        sampler.setDisplaySound (soundAt (sampler, index), 0.0);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return waveform->getCurrentSound() == soundAt (sampler, index); }))
            << "the played sound " << index << " is shown";
    }

    sampler.setDisplaySound (nullptr, 0.0);
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (waveform->getCurrentSound(), soundAt (sampler, 0)) << "the voice's end keeps the last sound";

    loadSounds (sampler, 2, "other");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return waveform->getCurrentSound() == nullptr; })) << "a sound that left the map goes";
}

// A range drag on a looped sound writes the loop, then the sample range, undone as one step.
TEST_F (DataWrappersTest, SamplerFaceWritesTheDraggedRangeWithUndo)
{
    namespace SK = SampleKeys;
    auto& sampler = addSampler();
    juce::NamedValueSet loop;
    loop.set (SK::LoopEnabled, true);
    loop.set (SK::LoopStart, 500);
    loop.set (SK::LoopEnd, 6000);
    loadSounds (sampler, 1, "looped", loop);
    auto* w = showSamplerWaveform ({});
    ASSERT_NE (w, nullptr);
    auto* waveform = dynamic_cast<SamplerSoundWaveform*> (w->getDisplay());
    ASSERT_NE (waveform, nullptr);
    auto* sound = soundAt (sampler, 0);
    ASSERT_EQ (waveform->getCurrentSound(), sound);
    ASSERT_EQ (sound->getSamplePropertyAsInt (SK::LoopStart), 500);

    auto& undo = *mc.getUndoManager();
    undo.clearUndoHistory();
    undo.beginNewTransaction();
    sound->setSampleProperty (SK::SampleEnd, 40000, true);

    // What a mouse-up on a moved edge leaves: the area's new range, then the area listeners.
    auto* area = waveform->getSampleArea (0);
    area->setSampleRange ({ 1000, 5000 });
    w->getSamplerListener()->rangeChanged (waveform, 0);

    EXPECT_EQ (sound->getSamplePropertyAsInt (SK::LoopStart), 1000);
    EXPECT_EQ (sound->getSamplePropertyAsInt (SK::LoopEnd), 5000);
    EXPECT_EQ (sound->getSamplePropertyAsInt (SK::SampleStart), 1000);
    EXPECT_EQ (sound->getSamplePropertyAsInt (SK::SampleEnd), 5000);
    EXPECT_EQ (waveform->getSampleArea (0)->getSampleRange(), juce::Range<int> (1000, 5000)) << "the areas follow the sound";

    // The drag is one step of its own: the edit before it stays.
    ASSERT_TRUE (undo.canUndo());
    EXPECT_TRUE (undo.undo());
    EXPECT_EQ (sound->getSamplePropertyAsInt (SK::LoopStart), 500);
    EXPECT_EQ (sound->getSamplePropertyAsInt (SK::LoopEnd), 6000);
    EXPECT_EQ (sound->getSamplePropertyAsInt (SK::SampleStart), 0);
    EXPECT_EQ (sound->getSamplePropertyAsInt (SK::SampleEnd), 40000);

    // A drag on a display without a sound writes nothing.
    waveform->setSoundToDisplay (nullptr);
    w->getSamplerListener()->rangeChanged (waveform, 0);
    EXPECT_EQ (sound->getSamplePropertyAsInt (SK::SampleStart), 0);
}
} // namespace norvo::test
