#include "scripting/content/ScriptComplexDataComponents.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "scripting/api/tests/ListenerLooksTheModuleUp.h"

#include "base/ValueTreeReader.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/resources/tests/PoolTestSupport.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"
#include "scripting/api/ScriptComplexDataReferences.h"
#include "scripting/api/ScriptFile.h"
#include "scripting/content/graphics/PathObject.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Mutator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <thread>
#include <utility>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using DataComponent = ScriptingApi::Content::ComplexDataScriptComponent;
using Table = ScriptingApi::Content::ScriptTable;
using Pack = ScriptingApi::Content::ScriptSliderPack;
using Waveform = ScriptingApi::Content::ScriptAudioWaveform;

struct SourceLog : public ComplexDataUIBase::SourceListener
{
    void sourceHasChanged (ComplexDataUIBase* o, ComplexDataUIBase* n) override
    {
        ++numChanges;
        lastOld = o;
        last = n;
    }

    int numChanges = 0;
    ComplexDataUIBase* lastOld = nullptr;
    ComplexDataUIBase* last = nullptr;
};

// A module with a slider pack and an audio file, its id "Holder".
class PackAndFileHolder : public MidiProcessor,
                          public ProcessorWithStaticExternalData
{
public:
    explicit PackAndFileHolder (ProcessorModelHost* host) : MidiProcessor (host, "Holder"), ProcessorWithStaticExternalData (*this, 0, 1, 1, 0) {}

    juce::Identifier getType() const override { return "TestPackAndFileHolder"; }
    float getAttribute (int) const override { return 0.0f; }
    int getNumAttributes() const override { return 0; }
    juce::Identifier getIdentifierForParameterIndex (int) const override { return {}; }
    void setInternalAttribute (int, float) override {}
    void processNorvoEvent (NorvoEvent&) override {}
};

class ComplexDataComponentTest : public ContentTest
{
protected:
    JavascriptMidiProcessor& init (const juce::String& script) { return addScript ({ { CB::onInit, script } }); }

    template <class T = DataComponent>
    static T* get (JavascriptMidiProcessor& p, const char* name)
    {
        return dynamic_cast<T*> (component (p, name));
    }

    static juce::var call (JavascriptMidiProcessor& p, const char* name, const juce::String& expression)
    {
        return evaluateWith (p, juce::var (component (p, name)), expression);
    }

    // A table "T" showing its own data beside a module whose deletion, once begun on a
    // builder's thread, waits until the test works on it.
    struct BesideSlowModule
    {
        TableHolderGoingSlowly* module;
        juce::WeakReference<Processor> weak;
        JavascriptMidiProcessor* script;
        DataComponent* table;
    };

    BesideSlowModule tableBesideSlowModule()
    {
        auto* slow = new TableHolderGoingSlowly (&mc);
        EXPECT_TRUE (midiChain().getHandler()->add (slow, nullptr));
        auto& p = init ("const t = Content.addTable(\"T\", 0, 0);\n");
        return { slow, slow, &p, get (p, "T") };
    }

    // Runs f here once a builder's thread began to delete the module; false if it did not.
    bool whileTheModuleGoes (const BesideSlowModule& s, const std::function<void()>& f)
    {
        return TableHolderGoingSlowly::whileDeletedElsewhere (
            s.module, [&] { midiChain().getHandler()->remove (s.module, true); }, f);
    }

    // A MIDI module whose data slots hold that many tables.
    ProcessorWithDynamicExternalData& addModuleWithThreeTables (int numTables = 3)
    {
        auto& data = dynamic_cast<ProcessorWithDynamicExternalData&> (addByType (MidiTypeIds::Arpeggiator));

        for (int i = 0; i < numTables; ++i)
            data.getDataObject (ComplexDataType::Table, i);

        return data;
    }
    // A module "Source" whose table 1, given a point, a script's reference "o" lends to the slot
    // 0 of "Arpeggiator", which its reference "r" and the table "T" show; more script after.
    struct LentTable
    {
        ProcessorWithDynamicExternalData& target;
        SampleLookupTable* lent;
        JavascriptMidiProcessor& script;
    };

    LentTable tableLentToTheShownSlot (const juce::String& moreScript)
    {
        auto& target = addModuleWithThreeTables();
        auto& source = addModuleWithThreeTables();
        dynamic_cast<Processor&> (source).setId ("Source");
        auto* lent = dynamic_cast<SampleLookupTable*> (source.getTable (1));
        lent->addTablePoint (0.5f, 0.25f);
        auto& p = init ("const t = Content.addTable(\"T\", 0, 0);\nt.set(\"processorId\", \"Arpeggiator\");\n"
                        "const r = Engine.getComplexDataReference(\"Table\", \"Arpeggiator\", 0);\n"
                        "const o = Engine.getComplexDataReference(\"Table\", \"Source\", 1);\n"
                        + moreScript);
        return { target, lent, p };
    }
};
} // namespace

TEST_F (ComplexDataComponentTest, DataSourcesFollowTheModuleTheIndexAndTheLinks)
{
    auto& module = addModuleWithThreeTables();
    const TestDataReference::Installed references;
    auto& p = init ("const t = Content.addTable(\"T\", 0, 0);\n"
                    "const u = Content.addTable(\"U\", 0, 0);\n"
                    "const w = Content.addTable(\"W\", 0, 0);\n"
                    "const s = Content.addSliderPack(\"S\", 0, 0);\n"
                    "t.set(\"processorId\", \"Arpeggiator\");\nt.set(\"tableIndex\", 2);\n"
                    "u.set(\"processorId\", \"Arpeggiator\");\nu.set(\"tableIndex\", 5);\n");
    auto* t = get (p, "T");
    auto* u = get (p, "U");
    auto* w = get (p, "W");
    ASSERT_NE (t, nullptr);
    ASSERT_NE (w, nullptr);

    EXPECT_EQ (t->getShownData(), module.getDataObject (ComplexDataType::Table, 2));
    EXPECT_EQ (u->getShownData(), nullptr) << "the module has no sixth table";
    EXPECT_EQ (module.getNumDataObjects (ComplexDataType::Table), 3) << "looking is no reason to make one";
    EXPECT_EQ (w->getShownData(), w->getOwnData());
    EXPECT_EQ (dynamic_cast<SampleLookupTable*> (w->getOwnData())->getTableSize(), 512);
    EXPECT_EQ (w->getNumDataObjects (plexo::ExternalData::DataType::Table), 1);
    EXPECT_EQ (w->getNumDataObjects (plexo::ExternalData::DataType::SliderPack), 0);
    EXPECT_EQ (t->getOptionsFor (ContentKeys::processorId), juce::StringArray ({ "Arpeggiator" }));

    SourceLog log;
    w->addSourceListener (&log);
    call (p, "W", "h.referToData(h)");
    EXPECT_EQ (log.numChanges, 0) << "a component never shows itself";

    w->referToData (juce::var (t));
    EXPECT_EQ (w->getShownData(), t->getShownData());
    w->referToData (-1);
    w->referToData (-1);
    EXPECT_EQ (log.numChanges, 2) << "each switch is told once, the same source never";
    EXPECT_EQ (log.last, w->getOwnData());
    call (p, "W", "h.referToData(0)");
    call (p, "W", "h.referToData(\"-1\")");
    EXPECT_EQ (log.numChanges, 2);

    // A circle of links and a slider pack are refused; nothing changes.
    w->referToData (juce::var (t));
    t->referToData (juce::var (w));
    EXPECT_TRUE (consoleShows ("T: referring to W would make a circle of data links"));
    EXPECT_EQ (t->getShownData(), module.getDataObject (ComplexDataType::Table, 2));
    t->referToData (juce::var (component (p, "S")));
    t->referToData (juce::var (new TestDataReference (ComplexDataType::SliderPack, 0, &module)));
    EXPECT_TRUE (consoleShows ("T: Data Type mismatch"));
    EXPECT_EQ (t->getShownData(), module.getDataObject (ComplexDataType::Table, 2));

    // A script data object's slot: its holder and its index.
    u->referToData (juce::var (new TestDataReference (ComplexDataType::Table, 1, &module)));
    EXPECT_EQ (u->getShownData(), module.getDataObject (ComplexDataType::Table, 1));
    EXPECT_EQ ((int) u->getScriptObjectProperty (ContentKeys::tableIndex), 1);
}

// An object handed out through the component's holder interface stays whole, with its content,
// though a script's builder deletes the module it came from on another thread right after.
TEST_F (ComplexDataComponentTest, DataHandedOutStaysWholeThoughItsModuleIsDeletedElsewhere)
{
    struct Case
    {
        const char* add;
        const char* indexProperty;
        ComplexDataType type;
        std::function<ComplexDataUIBase*(DataComponent&)> handOut;
    };

    const Case cases[] = {
        { "addTable", "tableIndex", ComplexDataType::Table, [] (DataComponent& c) -> ComplexDataUIBase* { return c.getTable (0); } },
        { "addSliderPack", "SliderPackIndex", ComplexDataType::SliderPack,
          [] (DataComponent& c) -> ComplexDataUIBase* { return c.getSliderPack (0); } },
        { "addAudioWaveform", "sampleIndex", ComplexDataType::AudioFile,
          [] (DataComponent& c) -> ComplexDataUIBase* { return c.getAudioFile (0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.add);
        auto& module = dynamic_cast<ProcessorWithDynamicExternalData&> (addByType (MidiTypeIds::Arpeggiator));
        auto* own = module.getDataObject (c.type, 1);
        ASSERT_NE (own, nullptr);

        if (auto* pack = dynamic_cast<SliderPackData*> (own))
            pack->setValue (0, 0.25f, juce::dontSendNotification);

        auto& p = init (juce::String ("const d = Content.") + c.add + "(\"D\", 0, 0);\nd.set(\"processorId\", \"Arpeggiator\");\nd.set(\""
                        + c.indexProperty + "\", 1);\n");
        auto* d = get (p, "D");
        ASSERT_NE (d, nullptr);

        auto* handed = c.handOut (*d);
        ASSERT_EQ (handed, own);
        const auto content = handed->exportContentAsString();
        const juce::WeakReference<ComplexDataUIBase> kept (handed);
        const juce::WeakReference<Processor> source (dynamic_cast<Processor*> (&module));

        std::thread builder ([&] { midiChain().getHandler()->remove (dynamic_cast<Processor*> (&module), true); });
        builder.join();
        brindle::test::runMessageLoopFor (20);
        ASSERT_EQ (ModuleJobGate::peek (source), nullptr);

        ASSERT_NE (kept.get(), nullptr) << "the object handed out went with its module";
        EXPECT_EQ (handed->exportContentAsString(), content);
    }
}

namespace
{
// A module with tables that has a script's builder delete it on another thread the first time
// its tables are counted once armed: the function given tells whether it stayed whole while it
// was counted. Nothing of the module is read after a deletion.
class TablesDeletedWhileCounted : public MidiProcessor,
                                  public ProcessorWithDynamicExternalData
{
public:
    explicit TablesDeletedWhileCounted (ProcessorModelHost* host) : MidiProcessor (host, "Doomed"), ProcessorWithDynamicExternalData (static_cast<ControlledObject&> (*this)) {}

    juce::Identifier getType() const override { return "TestTables"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    void processNorvoEvent (NorvoEvent&) override {}

    int getNumDataObjects (ComplexDataType t) const override
    {
        if (deleteWhileCounted != nullptr)
            if (auto f = std::exchange (deleteWhileCounted, nullptr); ! f())
                return 0;

        return ProcessorWithDynamicExternalData::getNumDataObjects (t);
    }

    mutable std::function<bool()> deleteWhileCounted;
};
} // namespace

// The modules a table offers are read each while it is held: a builder that deletes one on its
// thread meanwhile leaves it whole until it was read, and the next list no longer names it. The
// count waits for the builder until it is done or finds the audio lock taken: a count under that
// lock keeps the builder's removal waiting until the count ends.
TEST_F (ComplexDataComponentTest, TheModulesOfferedAreReadWholeThoughABuilderDeletesOneMeanwhile)
{
    auto* doomed = new TablesDeletedWhileCounted (&mc);
    ASSERT_TRUE (midiChain().getHandler()->add (doomed, nullptr));
    doomed->getDataObject (ComplexDataType::Table, 0);
    auto& p = init ("const t = Content.addTable(\"T\", 0, 0);\n");
    auto* t = get (p, "T");
    ASSERT_EQ (t->getOptionsFor (ContentKeys::processorId), juce::StringArray ({ "Doomed" }));

    const juce::WeakReference<Processor> read (doomed);
    std::thread builder;
    juce::WaitableEvent doneOrWaiting;
    bool called = false, wholeWhileRead = false;
    doomed->deleteWhileCounted = [&] {
        called = true;
        builder = std::thread ([&] {
            auto& audioLock = mc.getLock();

            if (audioLock.tryEnter())
                audioLock.exit();
            else
                doneOrWaiting.signal();

            midiChain().getHandler()->remove (doomed, true);
            doneOrWaiting.signal();
        });

        // The ceiling is only for a builder that hangs.
        doneOrWaiting.wait (20000);
        wholeWhileRead = ! isDeleted (read);
        return wholeWhileRead;
    };

    const auto offered = t->getOptionsFor (ContentKeys::processorId);
    ASSERT_TRUE (called);
    builder.join();
    doomed = nullptr;
    EXPECT_TRUE (wholeWhileRead) << "the module was deleted while the list read it";
    EXPECT_EQ (offered, juce::StringArray ({ "Doomed" })) << "the module was not read whole";

    brindle::test::runMessageLoopFor (20);
    EXPECT_EQ (ModuleJobGate::peek (read), nullptr);
    EXPECT_EQ (t->getOptionsFor (ContentKeys::processorId), juce::StringArray());
}

// A script links the module's first table to another module's two tables in turn on its thread
// (the swap runs under the audio lock there and lets the replaced list go) while the message
// thread asks the table for its source, or for the modules it offers, again and again: each read
// takes the lists whole, and once the script is done each answer names the table linked last, or
// both modules.
TEST_F (ComplexDataComponentTest, TheSourceAndTheModulesOfferedAreReadWholeThoughAScriptLinksTheModulesDataMeanwhile)
{
    auto& target = addModuleWithThreeTables();
    auto& source = addModuleWithThreeTables();
    dynamic_cast<Processor&> (source).setId ("Source");
    source.getTable (1)->addTablePoint (0.5f, 0.25f);
    auto& p = init ("const t = Content.addTable(\"T\", 0, 0);\nt.set(\"processorId\", \"Arpeggiator\");\n");
    auto* t = get (p, "T");
    ASSERT_NE (t, nullptr);

    const auto nameOf = [&] (const ComplexDataUIBase* o) -> juce::String {
        for (int i = 0; i < 2; ++i)
            if (o != nullptr && source.getDataObject (ComplexDataType::Table, i) == o)
                return "the source's table " + juce::String (i);

        return o != nullptr ? "another table" : "none";
    };

    struct Case
    {
        const char* name;
        std::function<juce::String()> ask;
        juce::String linkedLast;
    };

    const Case cases[] = {
        { "the table handed out", [&] { return nameOf (t->getTable (0)); }, "the source's table 1" },
        { "the export", [&] { return nameOf (t->exportAsValueTree()[ContentKeys::data] == source.getTable (1)->exportContentAsString() ? source.getTable (1) : nullptr); },
          "the source's table 1" },
        { "the source picked again", [&] {
             t->setScriptObjectPropertyWithChangeMessage (ContentKeys::tableIndex, 0);
             return nameOf (t->holdShownData().get());
         },
          "the source's table 1" },
        { "the modules offered", [&] { return t->getOptionsFor (ContentKeys::processorId).joinIntoString (", "); }, "Arpeggiator, Source" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::atomic<bool> done { false };
        std::thread script ([&] {
            for (int i = 0; i < 2000; ++i)
                target.linkTo (ComplexDataType::Table, source, i % 2, 0);

            done = true;
        });

        while (! done.load())
            c.ask();

        script.join();
        EXPECT_EQ (c.ask(), c.linkedLast);
    }
}

// A table told to show a reference's data while a builder deletes the reference's module on its
// own thread finds the module there or gone, never going: gone, the table shows its own data.
TEST_F (ComplexDataComponentTest, ReferringToDataWhoseModuleGoesElsewhereFindsItThereOrGone)
{
    const auto s = tableBesideSlowModule();
    ASSERT_NE (s.table, nullptr);
    const juce::var reference (new ScriptingObjects::ScriptTableData (s.script, 0, s.module));

    ASSERT_TRUE (whileTheModuleGoes (s, [&] { s.table->referToData (reference); }));
    EXPECT_TRUE (isDeleted (s.weak));
    EXPECT_EQ (s.table->getShownData(), s.table->getOwnData());
}

// A table switching away from a module's table while a builder deletes the module on its own
// thread tells its views of the switch, and hands them the old table only when it is whole: a
// module going elsewhere takes its table along.
TEST_F (ComplexDataComponentTest, ATableSwitchingAwayFromATableWhoseModuleGoesElsewhereTellsItsViewsWithoutIt)
{
    const auto s = tableBesideSlowModule();
    ASSERT_NE (s.table, nullptr);
    s.table->referToData (juce::var (new ScriptingObjects::ScriptTableData (s.script, 0, s.module)));
    ASSERT_EQ (s.table->getShownData(), s.module->getDataObject (ComplexDataType::Table, 0));

    SourceLog log;
    s.table->addSourceListener (&log);
    ASSERT_TRUE (whileTheModuleGoes (s, [&] { s.table->referToData (-1); }));
    s.table->removeSourceListener (&log);

    EXPECT_TRUE (isDeleted (s.weak));
    EXPECT_EQ (s.table->getShownData(), s.table->getOwnData());
    EXPECT_EQ (log.numChanges, 1);
    EXPECT_EQ (log.last, s.table->getOwnData());
    EXPECT_EQ (log.lastOld, nullptr) << "the views were handed the table of a module going elsewhere";
}

// A MIDI callback reads a table on the audio thread without the script lock: while a builder
// deletes the shown table's module on its thread, each read gives the table's value or, once the
// module is going, the value of no table, and never reads the table as it goes.
TEST_F (ComplexDataComponentTest, ATableReadWithoutTheScriptLockWhileItsModuleGoesElsewhereGivesItsValueOrNone)
{
    const auto s = tableBesideSlowModule();
    ASSERT_NE (s.table, nullptr);
    auto* shown = dynamic_cast<SampleLookupTable*> (s.module->getDataObject (ComplexDataType::Table, 0));
    ASSERT_NE (shown, nullptr);
    shown->addTablePoint (0.5f, 0.75f);
    const auto level = shown->getInterpolatedValue (0.5);
    ASSERT_GT (level, 0.0f);

    s.table->referToData (juce::var (new ScriptingObjects::ScriptTableData (s.script, 0, s.module)));
    auto* table = dynamic_cast<Table*> (s.table);
    ASSERT_EQ ((float) table->getTableValue (0.5), level);

    int numOthers = 0;

    ASSERT_TRUE (whileTheModuleGoes (s, [&] {
        do
        {
            const auto v = (float) table->getTableValue (0.5);

            if (v != level && v != 0.0f)
                ++numOthers;
        } while (! isDeleted (s.weak));
    }));

    EXPECT_EQ (numOthers, 0) << "a read gave neither the table's value nor none";
    EXPECT_EQ (table->getTableValue (0.5), 0.0) << "the table went with its module";
}

// The same for a slider pack's reads: each gives the pack's value and size or, once the module
// is going, none.
TEST_F (ComplexDataComponentTest, ASliderPackReadWithoutTheScriptLockWhileItsModuleGoesElsewhereGivesItsValuesOrNone)
{
    auto& module = dynamic_cast<ProcessorWithDynamicExternalData&> (addByType (MidiTypeIds::Arpeggiator));
    auto* data = dynamic_cast<SliderPackData*> (module.getDataObject (ComplexDataType::SliderPack, 0));
    ASSERT_NE (data, nullptr);
    const juce::WeakReference<Processor> weak (dynamic_cast<Processor*> (&module));

    auto& p = init ("const s = Content.addSliderPack(\"S\", 0, 0);\ns.set(\"processorId\", \"Arpeggiator\");\n");
    auto* pack = get<Pack> (p, "S");
    ASSERT_NE (pack, nullptr);
    data->setValue (0, 0.25f, juce::dontSendNotification);
    const int numSliders = data->getNumSliders();
    ASSERT_GT (numSliders, 0);
    ASSERT_EQ (pack->getSliderValueAt (0), 0.25);

    std::atomic<bool> removed { false };
    std::atomic<int> numReads { 0 }, numOthers { 0 };
    std::thread midiCallbacks ([&] {
        while (! removed.load())
        {
            const auto v = pack->getSliderValueAt (0);
            const auto n = pack->getNumSliders();

            if ((v != 0.25 && v != 0.0) || (n != numSliders && n != 0))
                ++numOthers;

            ++numReads;
        }
    });

    // The builder starts once the reads have.
    for (int i = 0; i < 2000000 && numReads.load() == 0; ++i)
        std::this_thread::yield();

    std::thread builder ([&] { midiChain().getHandler()->remove (dynamic_cast<Processor*> (&module), true); });
    builder.join();
    removed = true;
    midiCallbacks.join();

    ASSERT_TRUE (isDeleted (weak));
    EXPECT_EQ (numOthers.load(), 0) << "a read gave neither the pack's values nor none";
    EXPECT_EQ (pack->getSliderValueAt (0), 0.0);
    EXPECT_EQ (pack->getNumSliders(), 0);
}

// The script sets a slider pack's properties on its thread, under the script lock, while a builder
// deletes the shown pack's module on its thread: each setting reaches the pack whole or, once the
// module is going, none, and the component keeps the value set.
TEST_F (ComplexDataComponentTest, ASliderPackPropertySetWhileItsModuleGoesElsewhereReachesThePackOrNone)
{
    struct Case
    {
        const juce::Identifier& id;
        // The script alternates the two, so every setting changes the pack.
        juce::var first, second;
        double (*read) (const SliderPackData&);
    };

    const Case cases[] = {
        { ContentKeys::sliderAmount, 5, 7, [] (const SliderPackData& d) { return (double) d.getNumSliders(); } },
        { ContentKeys::defaultValue, 0.5, 0.25, [] (const SliderPackData& d) { return (double) d.getDefaultValue(); } },
        { ContentKeys::min, -1.0, -2.0, [] (const SliderPackData& d) { return d.getRange().getStart(); } },
        { ContentKeys::max, 2.0, 3.0, [] (const SliderPackData& d) { return d.getRange().getEnd(); } },
        { ContentKeys::stepSize, 0.5, 0.25, [] (const SliderPackData& d) { return d.getStepSize(); } },
        { ContentKeys::flashActive, false, true, [] (const SliderPackData& d) { return d.isFlashActive() ? 1.0 : 0.0; } },
        { ContentKeys::showValueOverlay, false, true, [] (const SliderPackData& d) { return d.isValueOverlayShown() ? 1.0 : 0.0; } },
    };

    auto& p = init ("const s = Content.addSliderPack(\"S\", 0, 0);\n");
    auto* pack = get<Pack> (p, "S");
    ASSERT_NE (pack, nullptr);

    const auto set = [&] (const Case& c, const juce::var& v) {
        const juce::ScopedLock sl (mc.getScriptLock());
        pack->setScriptObjectPropertyWithChangeMessage (c.id, v);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id.toString());
        auto& module = dynamic_cast<ProcessorWithDynamicExternalData&> (addByType (MidiTypeIds::Arpeggiator));
        auto* data = dynamic_cast<SliderPackData*> (module.getDataObject (ComplexDataType::SliderPack, 0));
        ASSERT_NE (data, nullptr);
        auto* moduleAsProcessor = dynamic_cast<Processor*> (&module);
        const juce::WeakReference<Processor> weak (moduleAsProcessor);

        {
            const juce::ScopedLock sl (mc.getScriptLock());
            pack->setScriptObjectPropertyWithChangeMessage (ContentKeys::processorId, moduleAsProcessor->getId());
        }

        set (c, c.first);
        ASSERT_EQ (c.read (*data), (double) c.first) << "the value set did not reach the module's pack";

        std::atomic<bool> removed { false };
        std::atomic<int> numSet { 0 };
        std::thread script ([&] {
            while (! removed.load())
                set (c, (numSet++ % 2) == 0 ? c.second : c.first);
        });

        // The builder starts once the settings have.
        for (int i = 0; i < 2000000 && numSet.load() == 0; ++i)
            std::this_thread::yield();

        std::thread builder ([&] { midiChain().getHandler()->remove (moduleAsProcessor, true); });
        builder.join();
        removed = true;
        script.join();

        ASSERT_TRUE (isDeleted (weak));
        EXPECT_EQ (pack->holdShownData(), nullptr) << "the pack went with its module";
        set (c, c.second);
        EXPECT_EQ (pack->getScriptObjectProperty (c.id), c.second);

        const juce::ScopedLock sl (mc.getScriptLock());
        pack->setScriptObjectPropertyWithChangeMessage (ContentKeys::processorId, juce::String());
    }
}

// A new count is announced to the pack's listeners at once, on the script's thread: a builder that
// deletes the module while a listener still runs there leaves the pack whole until the setting
// ends, and the listener reads the count set.
TEST_F (ComplexDataComponentTest, ASliderCountAnnouncedWhileABuilderDeletesItsModuleElsewhereFindsThePackWhole)
{
    struct HeldInTheAnnouncement : public ComplexDataUIUpdaterBase::EventListener
    {
        void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var) override
        {
            if (t != ComplexDataUIUpdaterBase::EventType::ContentReplaced || pack == nullptr)
                return;

            inside.signal();
            mayGoOn.wait (20000);
            numRead = pack->getNumSliders();
        }

        SliderPackData* pack = nullptr;
        juce::WaitableEvent inside, mayGoOn;
        std::atomic<int> numRead { 0 };
    } listener;

    auto& module = dynamic_cast<ProcessorWithDynamicExternalData&> (addByType (MidiTypeIds::Arpeggiator));
    auto* data = dynamic_cast<SliderPackData*> (module.getDataObject (ComplexDataType::SliderPack, 0));
    ASSERT_NE (data, nullptr);
    auto* moduleAsProcessor = dynamic_cast<Processor*> (&module);
    const juce::WeakReference<Processor> weak (moduleAsProcessor);

    auto& p = init ("const s = Content.addSliderPack(\"S\", 0, 0);\ns.set(\"processorId\", \"Arpeggiator\");\n");
    auto* pack = get<Pack> (p, "S");
    ASSERT_NE (pack, nullptr);
    ASSERT_NE (data->getNumSliders(), 7);
    data->addEventListener (&listener);
    listener.pack = data;

    std::thread script ([&] {
        const juce::ScopedLock sl (mc.getScriptLock());
        pack->setScriptObjectPropertyWithChangeMessage (ContentKeys::sliderAmount, 7);
    });

    ASSERT_TRUE (listener.inside.wait (20000));
    std::thread builder ([&] { midiChain().getHandler()->remove (moduleAsProcessor, true); });
    builder.join();
    listener.mayGoOn.signal();
    script.join();

    EXPECT_TRUE (isDeleted (weak));
    EXPECT_EQ (listener.numRead.load(), 7);
    EXPECT_EQ (pack->holdShownData(), nullptr) << "the pack went with its module";
}

// A replacement of the shown object the script makes (a slider count, values of another length,
// preallocation begun or ended, a waveform's reset) is announced to the object's listeners at
// once, on the script's thread, past the module's use. A listener there that looks the module up
// as a job while a builder retires the module on its thread finds it going, and the call and the
// retire both end, with the replacement made.
TEST_F (ComplexDataComponentTest, AReplacementWhoseListenerLooksTheModuleUpWhileABuilderRetiresItEnds)
{
    brindle::test::TestResourceHost resources;
    brindle::test::TestFileHandler project { resources, juce::File::createTempFile ("replaced-project") };
    resources.project = &project;
    brindle::test::writeWav (project.getSubDirectory (FileHandlerBase::Samples).getChildFile ("one.wav"), 1000, 44100.0, 1);

    const auto packOf = [] (ComplexDataUIBase& d) -> SliderPackData& { return dynamic_cast<SliderPackData&> (d); };
    const auto method = [] (JavascriptMidiProcessor& p, DataComponent& c, const juce::String& expression) { evaluateWith (p, juce::var (&c), expression); };

    struct Case
    {
        const char* name;
        const char* component;
        std::function<void (ComplexDataUIBase&)> before;
        // On the script's thread, under the script lock.
        std::function<void (JavascriptMidiProcessor&, DataComponent&)> call;
        std::function<bool (ComplexDataUIBase&)> arrived;
    };

    const Case cases[] = {
        { "slider count", "S", [] (ComplexDataUIBase&) {},
          [] (JavascriptMidiProcessor&, DataComponent& c) { c.setScriptObjectPropertyWithChangeMessage (ContentKeys::sliderAmount, 7); },
          [&] (ComplexDataUIBase& d) { return packOf (d).getNumSliders() == 7; } },
        { "values of another length", "S", [] (ComplexDataUIBase&) {},
          [] (JavascriptMidiProcessor&, DataComponent& c) { dynamic_cast<Pack&> (c).setValue (juce::Array<juce::var> { 0.25, 0.5, 0.75 }); },
          [&] (ComplexDataUIBase& d) { return packOf (d).getNumSliders() == 3 && packOf (d).getValue (1) == 0.5f; } },
        { "preallocation begun", "S", [] (ComplexDataUIBase&) {},
          [&] (JavascriptMidiProcessor& p, DataComponent& c) { method (p, c, "h.setUsePreallocatedLength(32)"); },
          [&] (ComplexDataUIBase& d) { return packOf (d).getPreallocatedLength() == 32; } },
        { "preallocation ended", "S", [&] (ComplexDataUIBase& d) { packOf (d).setUsePreallocatedLength (32); },
          [&] (JavascriptMidiProcessor& p, DataComponent& c) { method (p, c, "h.setUsePreallocatedLength(0)"); },
          [&] (ComplexDataUIBase& d) { return packOf (d).getPreallocatedLength() == 0 && packOf (d).getNumSliders() == 16; } },
        { "waveform reset", "W",
          [&] (ComplexDataUIBase& d) {
              auto& b = dynamic_cast<MultiChannelAudioBuffer&> (d);
              b.setProvider (resources.createAudioFileProvider());
              EXPECT_TRUE (b.restoreContentFromString ("{SAMPLE_FOLDER}one.wav"));
          },
          [] (JavascriptMidiProcessor&, DataComponent& c) { c.resetValueToDefault(); },
          [] (ComplexDataUIBase& d) { return d.exportContentAsString().isEmpty(); } },
    };

    auto& p = init ("const s = Content.addSliderPack(\"S\", 0, 0);\nconst w = Content.addAudioWaveform(\"W\", 0, 0);\n");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* module = new PackAndFileHolder (&mc);
        ASSERT_TRUE (midiChain().getHandler()->add (module, nullptr));
        auto* shown = get (p, c.component);
        ASSERT_NE (shown, nullptr);

        {
            const juce::ScopedLock sl (mc.getScriptLock());
            shown->setScriptObjectPropertyWithChangeMessage (ContentKeys::processorId, module->getId());
        }

        const auto data = shown->holdShownData();
        ASSERT_NE (data, nullptr);
        ASSERT_EQ (data.get(), module->getDataObject (shown->getDataType(), 0));
        c.before (*data);
        ASSERT_FALSE (c.arrived (*data));

        ListenerLooksTheModuleUp listener (module);
        const auto onScriptThread = [&] {
            const juce::ScopedLock sl (mc.getScriptLock());
            c.call (p, *shown);
        };

        ASSERT_TRUE (listener.hearWhileABuilderRetires (*data, c.name, onScriptThread, [&] { midiChain().getHandler()->remove (module, true); }));
        EXPECT_FALSE (listener.foundModule.load()) << "the module being retired was found";
        EXPECT_TRUE (isDeleted (listener.module));
        EXPECT_TRUE (c.arrived (*data));
        EXPECT_EQ (shown->holdShownData(), nullptr) << "the object went with its module";
    }
}

// Interface calls made without the script lock (a MIDI callback's on the audio thread) while a
// builder deletes the shown object's module on its thread: each finds the object whole or,
// once the module is going, none, and never uses the object as it goes.
TEST_F (ComplexDataComponentTest, DataCallsWithoutTheScriptLockWhileTheModuleGoesElsewhereFindItWholeOrNone)
{
    struct Case
    {
        const char* name;
        ComplexDataType type;
        // Makes the call and reads back what it reached; before the deletion the result differs
        // from what it gives once the object went with its module.
        std::function<juce::var (DataComponent&)> call;
        juce::var none;
    };

    const auto packValue = [] (DataComponent& c) { return juce::var (dynamic_cast<Pack&> (c).getSliderValueAt (0)); };
    const auto pack = [] (DataComponent& c) -> Pack& { return dynamic_cast<Pack&> (c); };
    const auto waveform = [] (DataComponent& c) -> Waveform& { return dynamic_cast<Waveform&> (c); };
    const auto shows = [] (DataComponent& c) { return juce::var (c.holdShownData() != nullptr); };
    const auto tableValue = [] (DataComponent& c) { return juce::var (dynamic_cast<Table&> (c).getTableValue (0.25)); };

    // A tree stored before sources were: it restores into whatever is shown.
    const auto restoreNamingNoSource = [] (DataComponent& c) {
        auto v = c.exportAsValueTree();
        v.removeProperty (ContentKeys::dataSource, nullptr);
        c.restoreFromValueTree (v);
    };

    const Case cases[] = {
        { "table reset", ComplexDataType::Table, [&] (DataComponent& c) { c.resetValueToDefault(); return tableValue (c); }, 0.0 },
        { "table restore naming no source", ComplexDataType::Table,
          [&] (DataComponent& c) {
              restoreNamingNoSource (c);
              return tableValue (c);
          },
          0.0 },
        { "pack value", ComplexDataType::SliderPack, [&] (DataComponent& c) { return juce::var (! pack (c).getValue().isUndefined()); }, false },
        { "pack buffer", ComplexDataType::SliderPack, [&] (DataComponent& c) { return juce::var (! pack (c).getDataAsBuffer().isUndefined()); }, false },
        { "pack slider", ComplexDataType::SliderPack, [&] (DataComponent& c) { pack (c).setSliderAtIndex (0, 0.5); return packValue (c); }, 0.0 },
        { "pack all values", ComplexDataType::SliderPack, [&] (DataComponent& c) { pack (c).setAllValues (0.5); return packValue (c); }, 0.0 },
        { "pack all values with undo", ComplexDataType::SliderPack, [&] (DataComponent& c) { pack (c).setAllValuesWithUndo (0.5); return packValue (c); }, 0.0 },
        { "pack set value", ComplexDataType::SliderPack, [&] (DataComponent& c) { pack (c).setValue (juce::Array<juce::var> { 0.5 }); return packValue (c); }, 0.0 },
        { "pack reset", ComplexDataType::SliderPack, [&] (DataComponent& c) { pack (c).setAllValues (0.5); c.resetValueToDefault(); return packValue (c); }, 0.0 },
        { "pack restore naming no source", ComplexDataType::SliderPack,
          [&] (DataComponent& c) {
              restoreNamingNoSource (c);
              return packValue (c);
          },
          0.0 },
        { "waveform buffer", ComplexDataType::AudioFile, [] (DataComponent& c) { return juce::var (dynamic_cast<Waveform&> (c).getBuffer() != nullptr); }, false },
        { "waveform range", ComplexDataType::AudioFile, [&] (DataComponent& c) { waveform (c).getRange(); return shows (c); }, false },
        { "waveform position", ComplexDataType::AudioFile, [&] (DataComponent& c) { waveform (c).setPlaybackPosition (0.5); return shows (c); }, false },
        { "waveform reset", ComplexDataType::AudioFile, [&] (DataComponent& c) { c.resetValueToDefault(); return shows (c); }, false },
        { "waveform export", ComplexDataType::AudioFile, [] (DataComponent& c) { return juce::var (c.exportAsValueTree().hasProperty (ContentKeys::rangeStart)); }, false },
    };

    auto& p = init ("const t = Content.addTable(\"T\", 0, 0);\nconst s = Content.addSliderPack(\"S\", 0, 0);\n"
                    "const w = Content.addAudioWaveform(\"W\", 0, 0);\n");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* slow = new TableHolderGoingSlowly (&mc, 1, 1);
        ASSERT_TRUE (midiChain().getHandler()->add (slow, nullptr));
        const juce::WeakReference<Processor> weak (slow);
        const BesideSlowModule s { slow, weak, &p, nullptr };

        juce::var reference;

        if (c.type == ComplexDataType::Table)
            reference = new ScriptingObjects::ScriptTableData (&p, 0, slow);
        else if (c.type == ComplexDataType::SliderPack)
            reference = new ScriptingObjects::ScriptSliderPackData (&p, 0, slow);
        else
            reference = new ScriptingObjects::ScriptAudioFile (&p, 0, slow);

        auto* shown = get (p, c.type == ComplexDataType::Table ? "T" : c.type == ComplexDataType::SliderPack ? "S"
                                                                                                             : "W");
        ASSERT_NE (shown, nullptr);
        shown->referToData (reference);
        ASSERT_NE (shown->holdShownData(), nullptr);
        ASSERT_NE (c.call (*shown), c.none) << "the call did not reach the module's object";

        ASSERT_TRUE (whileTheModuleGoes (s, [&] {
            do
                c.call (*shown);
            while (! isDeleted (weak));
        }));

        EXPECT_EQ (c.call (*shown), c.none) << "the object went with its module";
        shown->referToData (-1);
    }
}

TEST_F (ComplexDataComponentTest, AModulesTableReferenceAndATableShowingItHoldOneTable)
{
    auto& module = addModuleWithThreeTables();
    auto& p = init ("const t = Content.addTable(\"T\", 0, 0);\n"
                    "t.set(\"processorId\", \"Arpeggiator\");\nt.set(\"tableIndex\", 2);\n"
                    "const r = Engine.getComplexDataReference(\"Table\", \"Arpeggiator\", 2);\n"
                    "const own = Content.addTable(\"X\", 0, 0);\nconst published = own.registerAtParent(4);\n");

    auto* reference = dynamic_cast<ScriptingObjects::ScriptTableData*> (p.getScriptEngine()->evaluate ("r").getObject());
    auto* published = dynamic_cast<ScriptingObjects::ScriptTableData*> (p.getScriptEngine()->evaluate ("published").getObject());
    ASSERT_NE (reference, nullptr);
    ASSERT_NE (published, nullptr);

    EXPECT_EQ (reference->getData<ComplexDataUIBase>(), get (p, "T")->getShownData());
    EXPECT_EQ (reference->getData<ComplexDataUIBase>(), module.getDataObject (ComplexDataType::Table, 2));
    EXPECT_EQ (published->getData<ComplexDataUIBase>(), get (p, "X")->getOwnData());
}

// A link made through a script data reference replaces the object of the slot a table shows: the
// table follows the slot, so it shows, reads, resets and tells its views of the linked table.
TEST_F (ComplexDataComponentTest, ATableFollowsItsSlotLinkedThroughAScriptReference)
{
    const auto s = tableLentToTheShownSlot ("const u = Content.addTable(\"U\", 0, 0);\nu.referToData(t);\n");
    auto* lent = s.lent;
    auto& p = s.script;
    ASSERT_NE (lent, nullptr);
    const auto level = (double) lent->getInterpolatedValue (0.5);

    for (const auto* name : { "T", "U" })
        ASSERT_NE (get<Table> (p, name), nullptr) << name;

    SourceLog log;
    get (p, "T")->addSourceListener (&log);
    p.getScriptEngine()->evaluate ("r.linkTo(o);");
    get (p, "T")->removeSourceListener (&log);

    for (const auto* name : { "T", "U" })
    {
        SCOPED_TRACE (name);
        auto* t = get<Table> (p, name);
        EXPECT_EQ (t->holdShownData().get(), lent);
        EXPECT_EQ (t->getShownData(), lent);
        EXPECT_DOUBLE_EQ (t->getTableValue (0.5), level);
    }

    EXPECT_EQ (log.numChanges, 1) << "the views were not told of the linked table";
    EXPECT_EQ (log.last, lent);

    get<Table> (p, "T")->resetValueToDefault();
    EXPECT_EQ (lent->exportAsBase64(), "") << "the reset missed the linked table";
}

// A MIDI callback reads a table without the script lock while the script's thread links its slot
// again and again, each round after the slot got a table of its own, which the table was made to
// show and the next link lets go: every read gives the value of one of the two, never of a freed
// table, and the table ends showing the linked one.
TEST_F (ComplexDataComponentTest, ATableReadWithoutTheScriptLockWhileTheScriptLinksItsSlotAgainAndAgainReadsATableWhole)
{
    const auto s = tableLentToTheShownSlot ({});
    auto& target = s.target;
    auto* lent = s.lent;
    auto& p = s.script;
    ASSERT_NE (lent, nullptr);
    const auto linkedLevel = (float) lent->getInterpolatedValue (0.5);
    auto* t = get<Table> (p, "T");
    ASSERT_NE (t, nullptr);
    const auto ownLevel = (float) t->getTableValue (0.5);
    ASSERT_NE (ownLevel, linkedLevel);
    auto* r = dynamic_cast<ScriptingObjects::ScriptComplexDataReferenceBase*> (p.getScriptEngine()->evaluate ("r").getObject());
    const auto o = p.getScriptEngine()->evaluate ("o");
    ASSERT_NE (r, nullptr);

    std::atomic<bool> done { false };
    std::thread script ([&] {
        for (int i = 0; i < 200; ++i)
        {
            {
                // What the table showed goes once it shows the new one.
                const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
                const ComplexDataUIBase::Ptr before = target.getDataObject (ComplexDataType::Table, 0);
                target.storeDataObject (ComplexDataType::Table, 0, target.createExternalData (ComplexDataType::Table));
                t->refreshDataSource();
            }

            r->linkTo (o);
        }

        done = true;
    });

    int numOthers = 0;
    float other = 0.0f;

    while (! done.load())
    {
        const auto v = (float) t->getTableValue (0.5);

        if (v != ownLevel && v != linkedLevel)
            ++numOthers, other = v;
    }

    script.join();
    EXPECT_EQ (numOthers, 0) << "a read gave the value of neither table: " << other;
    EXPECT_EQ ((float) t->getTableValue (0.5), linkedLevel);
    EXPECT_EQ (t->holdShownData().get(), lent);
}

// The script's thread links a table to one module's data, then another's, while the message
// thread reads it: each read gives one of the two tables, the last read the last linked.
TEST_F (ComplexDataComponentTest, ATableReadWhileTheScriptLinksItToAnotherModuleReadsOneWhole)
{
    auto& first = addModuleWithThreeTables();
    auto& second = addModuleWithThreeTables();
    second.getTable (0)->addTablePoint (0.5f, 0.25f);
    auto* t = get<Table> (init ("const t = Content.addTable(\"T\", 0, 0);\n"), "T");
    ASSERT_NE (t, nullptr);

    const auto levelOf = [] (ProcessorWithExternalData& holder, int index) { return (float) dynamic_cast<SampleLookupTable*> (holder.getTable (index))->getInterpolatedValue (0.5); };
    const float firstLevel = levelOf (first, 0);
    const float secondLevel = levelOf (second, 0);
    ASSERT_NE (firstLevel, secondLevel);

    const auto linkTo = [&] (ProcessorWithExternalData& holder) {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        t->referToData (juce::var (new TestDataReference (ComplexDataType::Table, 0, &holder)));
    };

    linkTo (first);
    std::atomic<bool> done { false };
    std::thread script ([&] {
        for (int i = 0; i < 200; ++i)
            linkTo (i % 2 == 1 ? second : first);

        done = true;
    });

    // The getters read the link itself, not the object shown.
    const ComplexDataUIBase* const linked[] = { first.getTable (0), second.getTable (0) };
    bool readAnother = false;

    while (! done.load())
        if (auto* read = t->getTable (0); read != linked[0] && read != linked[1])
            readAnother = true;

    script.join();
    EXPECT_FALSE (readAnother) << "a read handed out neither module's table";
    EXPECT_EQ ((float) t->getTableValue (0.5), secondLevel);
    EXPECT_EQ (t->holdShownData().get(), second.getTable (0));
}

// The script's thread links a table to the third table of a module with three, then to the only
// table of a module with one, while another thread reads the link and holds what it gives: each
// hold is one of the two linked, never the first module's table 0 or nothing from the second.
TEST_F (ComplexDataComponentTest, ALinkReadWhileTheScriptLinksAnotherModuleAndIndexGivesOnePairWhole)
{
    auto& three = addModuleWithThreeTables();
    auto& one = addModuleWithThreeTables (1);
    auto* t = get<Table> (init ("const t = Content.addTable(\"T\", 0, 0);\n"), "T");
    ASSERT_NE (t, nullptr);

    struct Link
    {
        ProcessorWithExternalData& holder;
        int index;
    };

    const Link links[] = { { three, 2 }, { one, 0 } };
    const ComplexDataUIBase* const linked[] = { three.getTable (2), one.getTable (0) };
    ASSERT_NE (linked[1], nullptr);

    const auto linkTo = [&] (const Link& l) {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        t->referToData (juce::var (new TestDataReference (ComplexDataType::Table, l.index, &l.holder)));
    };

    linkTo (links[0]);
    std::atomic<bool> done { false };
    std::promise<void> reading;
    const ComplexDataUIBase* torn = nullptr;
    bool readTorn = false;

    std::thread reader ([&] {
        for (bool first = true; ! done.load(); first = false)
        {
            if (first)
                reading.set_value();

            // The holder's getter reads the link and counts what it gives.
            const ComplexDataUIBase* held = t->getTable (0);

            if (held != linked[0] && held != linked[1] && ! readTorn)
                readTorn = true, torn = held;
        }
    });

    reading.get_future().wait();

    for (int i = 1; i <= 4000; ++i)
        linkTo (links[i % 2]);

    done = true;
    reader.join();
    EXPECT_FALSE (readTorn) << "a hold gave " << (torn == nullptr ? "nothing" : torn == three.getTable (0) ? "the first module's table 0"
                                                                                                           : "another table");
    EXPECT_EQ (t->getTable (0), linked[0]);
    EXPECT_EQ (t->holdShownData().get(), linked[0]);
}

// One call names another module and an index, swapping a component between the third object of
// a module with three and the only one of a module with one, while another thread holds what the
// component reads and shows: each is one of the two named, never the first module's object 0 or
// nothing from the second.
TEST_F (ComplexDataComponentTest, OneCallNamingAModuleAndAnIndexIsReadAndShownAsOnePair)
{
    struct Case
    {
        const char* add;
        ComplexDataType type;
        const juce::Identifier& indexProperty;
        const char* three;
        const char* one;
    };

    const Case cases[] = {
        { "Content.addTable", ComplexDataType::Table, ContentKeys::tableIndex, "Three", "One" },
        { "Content.addSliderPack", ComplexDataType::SliderPack, ContentKeys::SliderPackIndex, "ThreePacks", "OnePack" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.add);
        const auto addModule = [&] (const char* id, int numObjects) -> ProcessorWithDynamicExternalData& {
            auto& data = dynamic_cast<ProcessorWithDynamicExternalData&> (addByType (MidiTypeIds::Arpeggiator));
            dynamic_cast<Processor&> (data).setId (id);

            for (int i = 0; i < numObjects; ++i)
                data.getDataObject (c.type, i);

            return data;
        };

        auto& three = addModule (c.three, 3);
        auto& one = addModule (c.one, 1);
        auto* d = get (init (juce::String ("const d = ") + c.add + "(\"D\", 0, 0);\n"), "D");
        ASSERT_NE (d, nullptr);

        const ComplexDataUIBase* const named[] = { three.getDataObject (c.type, 2), one.getDataObject (c.type, 0) };
        const auto link = [&] (int which) {
            auto* o = new juce::DynamicObject();
            o->setProperty (ContentKeys::processorId, which == 0 ? c.three : c.one);
            o->setProperty (c.indexProperty, which == 0 ? 2 : 0);
            const juce::var properties (o);

            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            d->setPropertiesFromJSON (properties, false);
        };

        link (0);
        ASSERT_EQ (d->holdShownData().get(), named[0]);

        std::atomic<bool> done { false };
        std::promise<void> reading;
        juce::String torn;

        std::thread reader ([&] {
            const auto describe = [&] (const ComplexDataUIBase* held) -> juce::String {
                if (held == named[0] || held == named[1])
                    return {};

                return held == nullptr ? "nothing" : held == three.getDataObject (c.type, 0) ? "the first module's object 0"
                                                                                             : "another object";
            };

            for (bool first = true; ! done.load() && torn.isEmpty(); first = false)
            {
                if (first)
                    reading.set_value();

                const ComplexDataUIBase* read = c.type == ComplexDataType::Table ? (ComplexDataUIBase*) d->getTable (0) : (ComplexDataUIBase*) d->getSliderPack (0);
                const auto shown = d->holdShownData();

                if (const auto r = describe (read); r.isNotEmpty())
                    torn = "a read gave " + r;
                else if (const auto s = describe (shown.get()); s.isNotEmpty())
                    torn = "the shown data was " + s;
            }
        });

        reading.get_future().wait();

        for (int i = 1; i <= 2000; ++i)
            link (i % 2);

        done = true;
        reader.join();
        EXPECT_EQ (torn, juce::String());

        // The last call named the module with three.
        EXPECT_EQ (d->holdShownData().get(), named[0]);
        EXPECT_EQ (d->getScriptObjectProperty (c.indexProperty).toString(), "2");
    }
}

TEST_F (ComplexDataComponentTest, RegisterAtParentPublishesTheOwnObjectAtTheIndexAsked)
{
    const TestDataReference::Installed references;
    auto& p = init ("const x = Content.addTable(\"X\", 0, 0);\nconst y = Content.addTable(\"Y\", 0, 0);\n");
    auto* x = get (p, "X");
    auto* y = get (p, "Y");
    auto& slots = p.getExternalData();

    const auto firstObject = call (p, "X", "h.registerAtParent(0)");
    auto* first = ComplexDataReference::fromVar (firstObject);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getIndex(), 0);
    EXPECT_EQ (first->getDataHolder(), &slots);
    EXPECT_EQ (slots.getDataObject (ComplexDataType::Table, 0), x->getOwnData());
    EXPECT_EQ (x->getShownData(), x->getOwnData());

    slots.getDataObject (ComplexDataType::Table, 1);
    const auto fifthObject = call (p, "Y", "h.registerAtParent(5)");
    auto* fifth = ComplexDataReference::fromVar (fifthObject);
    ASSERT_NE (fifth, nullptr);
    EXPECT_EQ (fifth->getIndex(), 5);
    EXPECT_EQ (slots.getNumDataObjects (ComplexDataType::Table), 6);
    EXPECT_EQ (slots.getDataObject (ComplexDataType::Table, 5), y->getOwnData()) << "the object sits at the index asked";
    EXPECT_EQ ((int) y->getScriptObjectProperty (ContentKeys::tableIndex), 5);
    EXPECT_EQ (y->getShownData(), y->getOwnData());

    EXPECT_TRUE (call (p, "Y", "h.registerAtParent(128)").isVoid());
    EXPECT_TRUE (call (p, "Y", "h.registerAtParent(-1)").isVoid());
    EXPECT_EQ (slots.getNumDataObjects (ComplexDataType::Table), 6);
}

// A component's registerAtParent that replaces the object of the script module's slot moves what
// showed or heard the earlier object, as a link does: a component showing the slot through a
// reference and that reference's content callback take the new object, and nothing is left
// listening to the earlier one.
TEST_F (ComplexDataComponentTest, ARegisterAtParentReplacingASlotsObjectMovesWhatShowedOrHeardTheEarlierOne)
{
    const std::pair<const char*, ComplexDataType> kinds[] = { { "addTable", ComplexDataType::Table },
                                                              { "addSliderPack", ComplexDataType::SliderPack } };

    for (const auto& [add, type] : kinds)
    {
        SCOPED_TRACE (add);
        const auto make = [add = juce::String ("Content.") + add] (const char* name) { return add + "(\"" + name + "\", 0, 0);\n"; };
        auto& p = init ("const x = " + make ("X") + "const first = x.registerAtParent(0);\n"
                        + "first.setContentCallback(function(v) { Globals.heard = true; });\n"
                        + "const w = " + make ("W") + "w.referToData(first);\nconst y = " + make ("Y"));
        auto* w = get (p, "W");
        ASSERT_NE (w, nullptr);
        const ComplexDataUIBase::Ptr earlier = get (p, "X")->getOwnData();
        ASSERT_EQ (w->getShownData(), earlier.get());

        // An edit's event, sent here rather than from inside a script's run, as its callbacks
        // wait for that run to end.
        const auto heardAnEditOf = [this, &p] (ComplexDataUIBase& d) {
            eval (p, "Globals.heard = false;");
            d.sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::ContentEdited, -1, juce::sendNotificationSync);
            return brindle::test::runMessageLoopUntil ([this] { return (bool) global ("heard"); });
        };

        ASSERT_TRUE (heardAnEditOf (*earlier));
        ASSERT_GE (earlier->getNumEventListeners(), 2);

        SourceLog log;
        w->addSourceListener (&log);
        call (p, "Y", "h.registerAtParent(0)");
        w->removeSourceListener (&log);

        auto* now = get (p, "Y")->getOwnData();
        EXPECT_EQ (p.getExternalData().getDataObject (type, 0), now);
        EXPECT_EQ (w->getShownData(), now) << "W still shows the earlier object";
        EXPECT_EQ (log.last, now) << "W's views were not told of the new object";
        EXPECT_EQ (earlier->getNumEventListeners(), 0) << "something still listens to the earlier object";
        EXPECT_TRUE (heardAnEditOf (*now)) << "the content callback did not hear an edit of the slot's new object";
    }
}

TEST_F (ComplexDataComponentTest, ExportNamesItsSourceAndRestoreWritesOnlyIntoIt)
{
    auto& module = addModuleWithThreeTables();
    auto& p = init ("const t = Content.addTable(\"T\", 0, 0);\nconst w = Content.addTable(\"W\", 0, 0);\n"
                    "t.set(\"processorId\", \"Arpeggiator\");\nt.set(\"tableIndex\", 2);\n");
    auto* t = get (p, "T");
    auto* third = module.getTable (2);
    auto* second = module.getTable (1);
    third->addTablePoint (0.5f, 1.0f);
    const auto curve = third->exportAsBase64();

    const auto tree = t->exportAsValueTree();
    EXPECT_EQ (tree[ContentKeys::data].toString(), curve);
    EXPECT_EQ (tree[ContentKeys::dataSource].toString(), ContentKeys::moduleDataSource);
    EXPECT_EQ (tree[ContentKeys::dataSourceId].toString(), "Arpeggiator");
    EXPECT_EQ ((int) tree[ContentKeys::dataIndex], 2);

    third->reset();
    t->setScriptObjectPropertyWithChangeMessage (ContentKeys::tableIndex, 1);
    t->restoreFromValueTree (tree);
    EXPECT_EQ (second->exportAsBase64(), "") << "the shown table is not the stored one";
    EXPECT_EQ (third->exportAsBase64(), "");
    EXPECT_TRUE (consoleShows ("T: the stored data belongs to Arpeggiator at index 2, but the component shows Arpeggiator at index 1"));

    t->setScriptObjectPropertyWithChangeMessage (ContentKeys::tableIndex, 2);
    t->restoreFromValueTree (tree);
    EXPECT_EQ (third->exportAsBase64(), curve);

    // The own table is named by its component; a tree from before sources restores as it did.
    auto* w = get (p, "W");
    dynamic_cast<SampleLookupTable*> (w->getOwnData())->addTablePoint (0.25f, 0.75f);
    auto own = w->exportAsValueTree();
    EXPECT_EQ (own[ContentKeys::dataSource].toString(), ContentKeys::ownDataSource);
    EXPECT_EQ (own[ContentKeys::dataSourceId].toString(), "W");
    t->restoreFromValueTree (own);
    EXPECT_EQ (third->exportAsBase64(), curve);

    own.removeProperty (ContentKeys::dataSource, nullptr);
    t->restoreFromValueTree (own);
    EXPECT_EQ (third->exportAsBase64(), own[ContentKeys::data].toString());
}

// The script path is the property object's curve over the ranges that the script's source
// rectangle gives (lowest value, highest value, first sample), scaled into the area asked for.
TEST_F (ComplexDataComponentTest, ARingBufferDrawsItsReadBufferIntoAScriptPath)
{
    auto& p = init ("const rb = Engine.createAndRegisterRingBuffer(0);");
    auto* ring = p.getExternalData().getDisplayBuffer (0);
    ASSERT_NE (ring, nullptr);
    ring->setRingBufferSize (1, 256);
    auto* samples = ring->getReadBuffer().getWritePointer (0);

    for (int k = 0; k < 256; ++k)
        samples[k] = std::sin ((float) k * 0.1f) * 0.8f;

    // Value ranges held to -1 ... 1, first samples below 0 and past the end.
    const char* const sourceRanges[] = { "[-1, 1, 0, 0]", "[-3, 5, 10, 0]", "[0, 1, -4, 0]", "[0, 1, 900, 0]" };

    const juce::Rectangle<float> area (5.0f, 10.0f, 100.0f, 50.0f);

    for (const auto* sourceRange : sourceRanges)
    {
        const auto v = eval (p, juce::String ("rb.createPath([5, 10, 100, 50], ") + sourceRange + ", 0.25)");
        auto* path = dynamic_cast<ScriptingObjects::PathObject*> (v.getObject());
        ASSERT_NE (path, nullptr) << sourceRange;

        // The curve spans its value range, scaled into the area.
        EXPECT_FALSE (path->getPath().isEmpty()) << sourceRange;
        EXPECT_EQ (path->getPath().getBounds(), area) << sourceRange;
    }

    EXPECT_EQ (eval (p, "rb.createPath([0, 0, 100, 50], [-1, 1, 0, 0], 0).getBounds(1)"), juce::var (juce::Array<juce::var> { 0.0, 0.0, 100.0, 50.0 }));
}

TEST_F (ComplexDataComponentTest, TableReadsItsCurve)
{
    addByType (MidiTypeIds::Arpeggiator);
    auto& p = init ("const t = Content.addTable(\"T\", 4, 5);\n");
    auto* t = get<Table> (p, "T");
    ASSERT_NE (t, nullptr);
    EXPECT_EQ ((int) t->getScriptObjectProperty (ContentKeys::width), 100);
    EXPECT_EQ ((int) t->getScriptObjectProperty (ContentKeys::height), 50);
    EXPECT_TRUE (t->isPropertyDeactivated (ContentKeys::textColour));

    auto* table = dynamic_cast<SampleLookupTable*> (t->getOwnData());
    table->addTablePoint (0.5f, 1.0f);
    const float* e = table->getReadPointer();
    const float mix = 510.976f - 510.0f;

    struct Case
    {
        const char* input;
        double expected;
    };

    for (const auto& c : { Case { "0.25", e[128] }, Case { "0.998", (1.0 - mix) * e[510] + mix * e[511] }, Case { "0.999", e[511] },
                           Case { "1.0", e[511] }, Case { "-0.5", e[0] } })
        EXPECT_NEAR ((double) call (p, "T", juce::String ("h.getTableValue(") + c.input + ")"), c.expected, 1.0e-6) << c.input;

    EXPECT_NEAR (table->getLastDisplayValue(), -0.5f, 1.0e-6f) << "the input is the display position";

    // An audio thread's read allocates nothing.
    double sum = 0.0;
    EXPECT_EQ (countAllocations ([&] {
                   for (int i = 0; i < 100; ++i)
                       sum += t->getTableValue (i * 0.01);
               }),
               0);
    EXPECT_GT (sum, 0.0);

    t->resetValueToDefault();
    EXPECT_EQ (table->exportAsBase64(), "");

    // A module without tables: no table shown, 0 read.
    t->setScriptObjectPropertyWithChangeMessage (ContentKeys::processorId, "Arpeggiator");
    EXPECT_EQ (t->getShownData(), nullptr);
    EXPECT_EQ ((double) call (p, "T", "h.getTableValue(0.5)"), 0.0);
}

TEST_F (ComplexDataComponentTest, TableValuesReadWhileTheShownTableChangesComeFromATableShown)
{
    auto& module = addModuleWithThreeTables();
    auto& p = init ("const t = Content.addTable(\"T\", 0, 0);\nt.set(\"processorId\", \"Arpeggiator\");\n");
    auto* t = get<Table> (p, "T");
    ASSERT_NE (t, nullptr);

    // Each table gets its own level at 0.5 once the script has made and connected the component.
    std::array<float, 3> levels {};

    for (int i = 0; i < 3; ++i)
    {
        auto* table = dynamic_cast<SampleLookupTable*> (module.getDataObject (ComplexDataType::Table, i));
        ASSERT_NE (table, nullptr);
        table->addTablePoint (0.5f, 0.2f * (float) (i + 1));
        levels[(size_t) i] = table->getInterpolatedValue (0.5);
    }

    // An audio thread reads the curve in a MIDI callback while the script picks other tables.
    std::atomic<bool> done { false };
    std::atomic<int> numForeign { 0 };
    std::thread midiCallbacks ([&] {
        while (! done.load())
        {
            const auto v = (float) t->getTableValue (0.5);

            if (std::find (levels.begin(), levels.end(), v) == levels.end())
                ++numForeign;
        }
    });

    for (int round = 0; round < 200; ++round)
        t->setScriptObjectPropertyWithChangeMessage (ContentKeys::tableIndex, (round * 7 + 1) % 3);

    t->setScriptObjectPropertyWithChangeMessage (ContentKeys::tableIndex, 2);
    done.store (true);
    midiCallbacks.join();

    EXPECT_EQ (numForeign.load(), 0);
    EXPECT_EQ ((float) t->getTableValue (0.5), levels[2]);
}

// A slider count from a script, a preset or component JSON made a widget slider per value:
// 1e9 allocated gigabytes and hung the interface. Counts past the limit take it, with the error.
TEST_F (ComplexDataComponentTest, SliderAmountsPastTheLimitAreCappedWithTheError)
{
    struct Case
    {
        const char* amount;
        int sliders;
        bool reported;
    };

    // No count at all (0 sliders here) changes nothing.
    const Case cases[] = { { "8", 8, false }, { "1024", 1024, false }, { "1025", 1024, true }, { "1e9", 1024, true }, { "1e300", 1024, true }, { "2147483648", 1024, true }, { "-1e300", 0, true }, { "(1 / 0)", 1024, true }, { "0", 0, false }, { "-5", 0, false } };

    for (const auto& c : cases)
    {
        auto& p = init ("const s = Content.addSliderPack(\"S\", 0, 0);\n");
        auto* s = get<Pack> (p, "S");
        ASSERT_NE (s, nullptr);
        ASSERT_NE (s->getSliderPackData(), nullptr);
        const auto before = s->getSliderPackData()->getNumSliders();
        eval (p, juce::String ("s.set(\"sliderAmount\", ") + c.amount + ")");
        EXPECT_EQ (s->getSliderPackData()->getNumSliders(), c.sliders > 0 ? c.sliders : before) << c.amount;

        if (c.reported)
        {
            EXPECT_TRUE (consoleShows ("S: a slider pack holds 1 to 1024 sliders, not ")) << c.amount;
        }
    }
}

TEST_F (ComplexDataComponentTest, SliderPackValuesCallbacksRangeAndWidths)
{
    addByType (MidiTypeIds::Arpeggiator);
    auto& p = init ("const s = Content.addSliderPack(\"S\", 0, 0);\n"
                    "Globals.calls = 0;\nGlobals.last = 99;\n"
                    "s.setControlCallback(function(c, v) { Globals.calls = Globals.calls + 1; Globals.last = v; });\n");
    auto* s = get<Pack> (p, "S");
    ASSERT_NE (s, nullptr);
    auto* data = s->getSliderPackData();
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (data->getNumSliders(), 16);
    EXPECT_EQ (data->getValue (15), 1.0f);
    EXPECT_EQ ((int) call (p, "S", "h.getNumSliders()"), 16);

    // The values restored after the compilation run the callback once; count from here.
    brindle::test::runMessageLoopFor (100);
    eval (p, "Globals.calls = 0");
    call (p, "S", "h.setAllValues(0.5)");
    EXPECT_EQ (data->getValue (7), 0.5f);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([this] { return (int) global ("calls") == 1; }));
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ ((int) global ("calls"), 1);
    EXPECT_EQ ((int) global ("last"), -1);

    call (p, "S", "h.setAllValueChangeCausesCallback(false)");
    call (p, "S", "h.setAllValues(0.25)");
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ ((int) global ("calls"), 1) << "switched off, setAllValues runs no callback";
    EXPECT_EQ (data->getValue (0), 0.25f);

    // Single writes neither notify nor undo; the undoable write is one step.
    call (p, "S", "h.setSliderAtIndex(3, 0.75)");
    EXPECT_EQ (data->getValue (3), 0.75f);
    EXPECT_EQ ((int) s->ScriptComponent::getValue(), 3);
    EXPECT_EQ ((double) call (p, "S", "h.getSliderValueAt(3)"), 0.75);
    EXPECT_EQ (data->getDisplayedIndex(), 3);
    call (p, "S", "h.setAllValuesWithUndo(0.125)");
    EXPECT_EQ (data->getValue (3), 0.125f);
    mc.getUndoManager()->undo();
    EXPECT_EQ (data->getValue (3), 0.75f);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([this] { return (int) global ("calls") == 2; }))
        << "the undoable write runs the callback whatever setAllValues does";

    call (p, "S", "h.set(\"min\", 2)");
    EXPECT_EQ (data->getRange(), juce::Range<double> (2.0, 2.0));
    call (p, "S", "h.set(\"parameterId\", \"Gain\")");
    EXPECT_FALSE (s->getPropertyTree().hasProperty (ContentKeys::parameterId));

    juce::Array<juce::var> seventeen, ten;

    for (int i = 0; i < 17; ++i)
        seventeen.add (i / 16.0);

    for (int i = 0; i < 10; ++i)
        ten.add (i / 9.0);

    s->setWidthArray (seventeen);
    EXPECT_EQ (s->getSliderEdges().size(), 17);
    s->setWidthArray (ten);
    EXPECT_EQ (s->getWidthArray().size(), 10);
    EXPECT_TRUE (s->getSliderEdges().isEmpty()) << "edges that do not fit give equal widths";

    s->setValue (juce::Array<juce::var> { 0.5, std::nan (""), 0.25, 1.0 });
    EXPECT_EQ (data->getNumSliders(), 4);
    EXPECT_EQ (data->getValue (1), 0.0f);
    EXPECT_NE (VariantBuffer::getBuffer (s->getValue()), nullptr) << "getValue answers the values";
    EXPECT_NE (VariantBuffer::getBuffer (call (p, "S", "h.getDataAsBuffer()")), nullptr);

    // Without data the buffer is undefined instead of a crash.
    s->setScriptObjectPropertyWithChangeMessage (ContentKeys::SliderPackIndex, 5);
    s->setScriptObjectPropertyWithChangeMessage (ContentKeys::processorId, "Arpeggiator");
    EXPECT_EQ (s->getSliderPackData(), nullptr);
    EXPECT_TRUE (call (p, "S", "h.getDataAsBuffer()").isUndefined());
    EXPECT_TRUE (s->getValue().isUndefined());
}

// Values given to the pack's setAllValues in a realtime callback go into the shown pack in place,
// as many as both hold, and nothing is allocated; the count stays.
TEST_F (ComplexDataComponentTest, AllValuesSetOnTheAudioThreadGoInPlaceWithoutAllocating)
{
    addByType (MidiTypeIds::Arpeggiator);
    auto& p = init ("const s = Content.addSliderPack(\"S\", 0, 0);\n");
    auto* s = get<Pack> (p, "S");
    ASSERT_NE (s, nullptr);
    auto* data = s->getSliderPackData();
    ASSERT_NE (data, nullptr);
    const int numSliders = data->getNumSliders();

    const auto arrayOf = [] (int n) {
        juce::Array<juce::var> a;

        for (int i = 0; i < n; ++i)
            a.add (0.5 + i / 100.0);

        return juce::var (a);
    };
    const auto bufferOf = [] (int n) {
        VariantBuffer::Ptr b = new VariantBuffer (n);

        for (int i = 0; i < n; ++i)
            b->setSample (i, 0.5f + (float) i / 100.0f);

        return juce::var (b.get());
    };

    struct Case
    {
        const char* name;
        juce::var values;
        int numWritten;
    };

    const Case cases[] = {
        { "an array as long as the pack", arrayOf (numSliders), numSliders },
        { "a shorter array", arrayOf (5), 5 },
        { "a longer array", arrayOf (numSliders + 4), numSliders },
        { "a shorter buffer", bufferOf (5), 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        data->setAllValuesTo (0.25f, juce::dontSendNotification);
        int allocations = -1;

        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            allocations = countAllocations ([&] { s->setAllValues (c.values); });
        });

        EXPECT_EQ (allocations, 0);
        ASSERT_EQ (data->getNumSliders(), numSliders);

        for (int i = 0; i < numSliders; ++i)
            EXPECT_FLOAT_EQ (data->getValue (i), i < c.numWritten ? 0.5f + (float) i / 100.0f : 0.25f) << "slider " << i;
    }
}

// The waveform loads through a real audio-file pool of a project folder the test makes.
TEST_F (ComplexDataComponentTest, WaveformKeepsItsFileAndRange)
{
    brindle::test::TestResourceHost resources;
    brindle::test::TestFileHandler project { resources, juce::File::createTempFile ("waveform-project") };
    resources.project = &project;
    brindle::test::writeWav (project.getSubDirectory (FileHandlerBase::Samples).getChildFile ("one.wav"), 10000, 44100.0, 1);

    auto& p = init ("const w = Content.addAudioWaveform(\"W\", 0, 0);\n");
    auto* w = get<Waveform> (p, "W");
    ASSERT_NE (w, nullptr);
    EXPECT_EQ ((int) w->getScriptObjectProperty (ContentKeys::width), 200);
    EXPECT_TRUE ((bool) w->getScriptObjectProperty (ContentKeys::opaque));
    EXPECT_TRUE ((bool) w->getScriptObjectProperty (ContentKeys::showFileName));
    EXPECT_EQ ((juce::int64) w->getScriptObjectProperty (ContentKeys::textColour), (juce::int64) 0xFFCCCCCC);
    EXPECT_EQ ((int) call (p, "W", "h.getRangeEnd()"), 0);

    auto* audioFile = w->getBuffer();
    ASSERT_EQ (audioFile, w->getOwnData());
    const auto elsewhere = juce::File::getSpecialLocation (juce::File::tempDirectory);
    w->setDefaultFolder (juce::var (new ScriptingObjects::ScriptFile (&p, elsewhere)));
    EXPECT_EQ (audioFile->getProvider(), nullptr) << "the own buffer without a provider is left alone";

    audioFile->setProvider (resources.createAudioFileProvider());
    const auto root = audioFile->getProvider()->getRootDirectory();
    call (p, "W", "h.setDefaultFolder(\"/tmp\")");
    EXPECT_TRUE (consoleShows ("newDefaultFolder must be a File object"));
    EXPECT_EQ (audioFile->getProvider()->getRootDirectory(), root) << "a text changes nothing";
    w->setDefaultFolder (juce::var (new ScriptingObjects::ScriptFile (&p, elsewhere)));
    EXPECT_EQ (audioFile->getProvider()->getRootDirectory(), elsewhere);
    audioFile->getProvider()->setRootDirectory (root);
    ASSERT_TRUE (audioFile->restoreContentFromString ("{SAMPLE_FOLDER}one.wav"));
    audioFile->setRange ({ 1000, 5000 });

    const auto tree = w->exportAsValueTree();
    EXPECT_EQ (tree[ContentKeys::data].toString(), "{SAMPLE_FOLDER}one.wav");
    EXPECT_EQ ((int) tree[ContentKeys::rangeStart], 1000);
    EXPECT_EQ ((int) tree[ContentKeys::rangeEnd], 5000);

    audioFile->setRange ({ 0, 10000 });
    w->restoreFromValueTree (tree);
    EXPECT_EQ ((int) call (p, "W", "h.getRangeStart()"), 1000);
    EXPECT_EQ ((int) call (p, "W", "h.getRangeEnd()"), 5000);

    auto reversed = tree.createCopy();
    reversed.setProperty (ContentKeys::rangeStart, 500, nullptr);
    reversed.setProperty (ContentKeys::rangeEnd, 100, nullptr);
    w->restoreFromValueTree (reversed);
    EXPECT_EQ (w->getRange(), juce::Range<int> (500, 500));

    auto withoutRange = tree.createCopy();
    withoutRange.removeProperty (ContentKeys::rangeStart, nullptr);
    withoutRange.removeProperty (ContentKeys::rangeEnd, nullptr);
    w->restoreFromValueTree (withoutRange);
    EXPECT_EQ (w->getRange(), juce::Range<int> (0, 10000)) << "a tree without a range keeps the whole file";

    audioFile->setRange ({ 0, 3 });
    call (p, "W", "h.setPlaybackPosition(0.25)");
    EXPECT_EQ (audioFile->getLastDisplayValue(), 1.0f) << "0.75 rounds to 1";
    audioFile->setRange ({ 1000, 3000 });
    call (p, "W", "h.setPlaybackPosition(0.5)");
    EXPECT_EQ (audioFile->getLastDisplayValue(), 1000.0f);

    w->resetValueToDefault();
    EXPECT_EQ (audioFile->getTotalRange().getLength(), 0);

    // The older key names the file when "data" is missing.
    auto older = withoutRange.createCopy();
    older.setProperty (ContentKeys::fileName, "{SAMPLE_FOLDER}one.wav", nullptr);
    older.removeProperty (ContentKeys::data, nullptr);
    w->restoreFromValueTree (older);
    EXPECT_EQ (audioFile->getTotalRange().getLength(), 10000);

    project.getRootFolder().deleteRecursively();
}

// Stored trees come from presets and host states: a mutated one restores what it can or is
// refused, and the component still shows and names the source it had.
TEST_F (ComplexDataComponentTest, MutatedStoredTreesRestoreOrAreRefused)
{
    auto& module = addModuleWithThreeTables();
    auto& p = init ("const t = Content.addTable(\"T\", 0, 0);\nt.set(\"processorId\", \"Arpeggiator\");\nt.set(\"tableIndex\", 1);\n"
                    "const s = Content.addSliderPack(\"S\", 0, 0);\n");
    auto* t = get (p, "T");
    auto* s = get<Pack> (p, "S");
    ASSERT_NE (s, nullptr);
    module.getTable (1)->addTablePoint (0.5f, 1.0f);
    s->getSliderPackData()->setValue (3, 0.25f, juce::dontSendNotification);

    brindle::test::Mutator mutator (62);
    int numRestored = 0;

    for (auto* c : { t, static_cast<DataComponent*> (s) })
    {
        auto* shown = c->getShownData();
        const auto kind = c->exportAsValueTree()[ContentKeys::dataSource].toString();
        juce::MemoryOutputStream out;
        c->exportAsValueTree().writeToStream (out);
        const auto original = out.getMemoryBlock();

        for (int i = brindle::test::fuzzIterations (300); --i >= 0;)
        {
            // Stored trees from outside come through the checked reader, never the framework's own:
            // that one takes a mutated child count as it stands and overflows its allocation size.
            const auto bytes = mutator.mutate (original);
            juce::String error;
            const auto tree = ValueTreeReader::read (bytes.getData(), bytes.getSize(), error);

            if (! tree.isValid())
                continue;

            ++numRestored;
            c->restoreFromValueTree (tree);
            EXPECT_EQ (c->getShownData(), shown);
            EXPECT_EQ (c->exportAsValueTree()[ContentKeys::dataSource].toString(), kind);
        }
    }

    EXPECT_GT (numRestored, 0) << "no mutated tree was read";
}
} // namespace norvo::test
