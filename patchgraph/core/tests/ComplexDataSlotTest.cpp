#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "patchgraph/core/tests/TestModuleData.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/ComplexDataSlotMenu.h"
#include "patchgraph/core/ModuleDataHolder.h"
#include "patchgraph/core/containers/CloneNode.h"
#include "engine/data/ExternalDataHolders.h"
#include "patchgraph/core/OpaqueNodeDataHolder.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/resources/tests/PoolTestSupport.h"
#include "engine/sampler/XYZSampleMapProvider.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <functional>
#include <thread>

namespace patchgraph::test
{
namespace
{
using data::pimpl::dynamic_base;

using ModuleData = TestModuleData;

/** Counts the announcements of a slot's editors. */
struct Editor : public norvo::ComplexDataUIBase::SourceListener
{
    void sourceHasChanged (norvo::ComplexDataUIBase*, norvo::ComplexDataUIBase* n) override
    {
        ++numChanges;
        last = n;
    }

    int numChanges = 0;
    norvo::ComplexDataUIBase* last = nullptr;
};

class SlotTest : public NetworkTest
{
protected:
    SlotTest()
    {
        network = load (makeChain ("net", { makeNode ("core.test_gain", "g") }));
        network->setExternalDataHolder (&module);
        node = network->getNodeWithId ("g");
    }

    juce::ValueTree slotList (const juce::String& type) const
    {
        return node->getValueTree().getChildWithName (Keys::ComplexData).getChildWithName (juce::Identifier (type));
    }

    int numErrors() const { return network->getErrorHandler().getNumErrors(); }

    // Makes numCalls calls of scriptCall (0, 1, ...) on a script's thread, each under the script
    // lock, while this thread repeats meanwhile (0, 1, ...) until the calls are done.
    void whileAScriptCalls (int numCalls, const std::function<void (int)>& scriptCall, const std::function<void (int)>& meanwhile)
    {
        std::atomic<bool> done { false };

        std::thread script ([&] {
            for (int i = 0; i < numCalls; ++i)
            {
                const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
                scriptCall (i);
            }

            done = true;
        });

        for (int r = 0; ! done.load(); ++r)
            meanwhile (r);

        script.join();
    }

    static juce::File writeSilence (int numSamples)
    {
        const auto file = juce::File::createTempFile (".wav");
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        juce::AudioSampleBuffer b (1, numSamples);
        b.clear();
        writer->writeFromAudioSampleBuffer (b, 0, numSamples);
        return file;
    }

    // Audio files load through a real pool, by absolute path.
    struct Resources : public brindle::test::TestResourceHost
    {
        Resources() { project = &handler; }
        ~Resources() override { handler.getRootFolder().deleteRecursively(); }
        brindle::test::TestFileHandler handler { *this, juce::File::createTempFile ("slot-project") };
    };

    Resources resources;
    ModuleData module;
    DspNetwork* network = nullptr;
    NodeBase* node = nullptr;
    data::base view;
};

// Chooses from the slot's menu: a choice kept while a script held the lock lands on a later turn
// of the message loop, which runs here until it did.
void chooseLanded (data::ComplexDataSlotMenu& menu, DspNetwork& network, int id)
{
    menu.choose (id);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! network.hasPendingUserEdits(); }, 20000));
}

/** A table slot of the node, bound to the holder of a script's module, whose lists make an
    object asked for past their end under the audio lock. */
struct SlotOfAScriptsModule
{
    SlotOfAScriptsModule (norvo::MainController& mc, DspNetwork& n, NodeBase& node, data::base& view) : owner (&mc), network (n), slot (view, 0)
    {
        network.setExternalDataHolder (&holder);
        slot.initialise (&node);
    }

    ~SlotOfAScriptsModule() { network.setExternalDataHolder (nullptr); }

    norvo::ControlledObject owner;
    norvo::ProcessorWithDynamicExternalData objects { owner };
    ModuleDataHolder holder { objects };
    DspNetwork& network;
    data::dynamic::table slot;
};

/** A table slot on each clone of a network's clone container of two, "a1" and "a2". */
struct CloneSlots
{
    explicit CloneSlots (DspNetwork& clones)
    {
        first.initialise (clones.getNodeWithId ("a1"));
        second.initialise (clones.getNodeWithId ("a2"));
    }

    // Each slot holds, and its node was handed, the object its tree names.
    void expectBoundAsTheirTreesName (TestModuleData& module)
    {
        for (auto [slot, nodeView] : { std::pair (&first, &firstView), std::pair (&second, &secondView) })
        {
            const auto index = (int) slot->getSlotTree()[Keys::Index];
            auto* named = index == -1 ? slot->getEmbeddedData() : module.tables[index].get();
            EXPECT_EQ (slot->getChosenIndex(), index);
            EXPECT_EQ (slot->holdCurrentData().get(), named);
            EXPECT_EQ (nodeView->externalData.obj, named);
        }
    }

    data::base firstView, secondView;
    data::dynamic::table first { firstView, 0 }, second { secondView, 0 };
};

/** A network of the module whose clone container of two clones, each a chain of one gain ("a1",
    "a2"), has a table slot on each gain; the module has four tables. */
class CloneSlotTest : public SlotTest
{
protected:
    CloneSlotTest() { module.addTables (4); }

    DspNetwork* loadTwoClones()
    {
        auto clone = container ("container.clone", "clone",
                                { makeChain ("c1", { makeNode ("core.test_gain", "a1") }), makeChain ("c2", { makeNode ("core.test_gain", "a2") }) });
        auto* n = load (makeChain ("clones", { clone }));
        n->setExternalDataHolder (&module);
        return n;
    }

    DspNetwork* clones = loadTwoClones();
    CloneSlots slots { *clones };
};
} // namespace

TEST_F (SlotTest, SlotsCreateTheirEntriesOnceAndInOrder)
{
    data::base second;
    data::dynamic::table a (view, 0), b (second, 1);
    a.initialise (node);
    b.initialise (node);

    const auto tables = slotList ("Tables");
    ASSERT_EQ (tables.getNumChildren(), 2);

    for (auto entry : tables)
    {
        EXPECT_EQ (entry.getType(), Keys::Table);
        EXPECT_EQ ((int) entry[Keys::Index], -1);
        EXPECT_EQ ((int) entry[Keys::EmbeddedData], -1);
    }

    EXPECT_EQ (a.getSlotTree(), tables.getChild (0));

    data::dynamic::table again (view, 1);
    again.initialise (node);
    EXPECT_EQ (slotList ("Tables").getNumChildren(), 2);
    EXPECT_EQ (again.getSlotTree(), tables.getChild (1));

    // The node sees the embedded table from the start.
    EXPECT_EQ (view.externalData.obj, again.getEmbeddedData());
    EXPECT_EQ (view.externalData.numSamples, norvo::SampleLookupTable::tableSize);
}

TEST_F (SlotTest, IndexChoosesTheModulesObjectWhileItExists)
{
    module.addTables (3);
    data::dynamic::table slot (view, 0);
    Editor editor;
    slot.addSourceListener (&editor);
    slot.initialise (node);

    slot.getSlotTree().setProperty (Keys::Index, 2, nullptr);
    EXPECT_EQ (view.externalData.obj, module.tables[2].get());
    EXPECT_EQ (editor.last, module.tables[2].get());

    const auto before = editor.numChanges;
    slot.getSlotTree().setProperty (Keys::Index, -1, nullptr);
    EXPECT_EQ (view.externalData.obj, slot.getEmbeddedData());
    EXPECT_EQ (editor.numChanges, before + 1);

    // An index the module lacks keeps the embedded table and the stored index...
    slot.getSlotTree().setProperty (Keys::Index, 5, nullptr);
    EXPECT_EQ (view.externalData.obj, slot.getEmbeddedData());
    EXPECT_EQ ((int) slot.getSlotTree()[Keys::Index], 5);

    // ... until the module has the table and says so.
    module.addTables (3);
    module.sendForcedUpdate (nullptr, DataType::Table, 5);
    EXPECT_EQ (view.externalData.obj, module.tables[5].get());
}

TEST_F (SlotTest, TheEmbeddedObjectAndTheTreeFollowEachOther)
{
    data::dynamic::sliderpack slot (view, 0);
    slot.initialise (node);
    auto* embedded = dynamic_cast<norvo::SliderPackData*> (slot.getEmbeddedData());
    ASSERT_EQ (view.externalData.numSamples, data::dynamic::sliderpack::defaultNumSliders);

    // A new entry holds no text yet, which is nothing to read and no fault.
    EXPECT_EQ (numErrors(), 0) << network->getErrorHandler().getErrorMessage (node);

    int numWrites = 0;
    norvo::valuetree::PropertyListener writes;
    writes.setCallback (slot.getSlotTree(), { Keys::EmbeddedData }, norvo::valuetree::AsyncMode::Synchronously,
                        [&] (const juce::Identifier&, const juce::var&) { ++numWrites; });
    numWrites = 0;

    embedded->setValue (3, 0.5f, juce::sendNotificationSync);
    EXPECT_EQ (numWrites, 1);
    EXPECT_EQ (slot.getSlotTree()[Keys::EmbeddedData].toString(), embedded->toBase64());

    // Text written into the tree reaches the embedded pack; text that does not decode is
    // refused, reported and changes nothing.
    norvo::SliderPackData other;
    other.setNumSliders (4);
    other.setValue (1, 0.25f, juce::dontSendNotification);
    slot.getSlotTree().setProperty (Keys::EmbeddedData, other.toBase64(), nullptr);
    EXPECT_EQ (embedded->getNumSliders(), 4);
    EXPECT_FLOAT_EQ (embedded->getValue (1), 0.25f);
    EXPECT_EQ (view.externalData.numSamples, 4);

    slot.getSlotTree().setProperty (Keys::EmbeddedData, "%%not data%%", nullptr);
    EXPECT_EQ (embedded->getNumSliders(), 4);
    EXPECT_EQ (numErrors(), 1);
    EXPECT_TRUE (network->getErrorHandler().getErrorMessage (node).contains ("can't be read"));
    network->getErrorHandler().removeError (node);

    // Bound to the module's pack, the text stays in the tree and the size goes to that pack.
    module.packs.add (new norvo::SliderPackData());
    module.packs.add (new norvo::SliderPackData());
    slot.getSlotTree().setProperty (Keys::Index, 1, nullptr);
    slot.getSlotTree().setProperty (Keys::EmbeddedData, "", nullptr);
    EXPECT_EQ (embedded->getNumSliders(), 4);

    slot.getSlotTree().setProperty (Keys::NumParameters, 8, nullptr);
    EXPECT_EQ (module.packs[1]->getNumSliders(), 8);
    EXPECT_EQ (view.externalData.obj, module.packs[1].get());
    EXPECT_EQ (view.externalData.numSamples, 8);
    EXPECT_EQ (numErrors(), 0);
}

TEST_F (SlotTest, ASliderCountFromTheTreeStaysWithinWhatAPackCanShow)
{
    // A network file is outside input: a count past the limit would make as many editor sliders.
    struct Case
    {
        juce::var count;
        int expected;
        bool refused;
    };

    const Case cases[] = { { 32, 32, false }, { 1024, 1024, false }, { 1025, 16, true }, { 2147483647, 16, true }, { 1.0e12, 16, true }, { "lots", 16, false }, { 0, 16, false }, { -4, 16, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.count.toString());
        network->getErrorHandler().removeError (node);
        node->getValueTree().removeChild (node->getValueTree().getChildWithName (Keys::ComplexData), nullptr);

        // Once as a restored tree holds it, once as a change after the slot is bound.
        juce::ValueTree entry (Keys::SliderPack);
        entry.setProperty (Keys::Index, -1, nullptr);
        entry.setProperty (Keys::EmbeddedData, -1, nullptr);
        entry.setProperty (Keys::NumParameters, c.count, nullptr);
        juce::ValueTree list ("SliderPacks");
        list.addChild (entry, -1, nullptr);
        juce::ValueTree complexData (Keys::ComplexData);
        complexData.addChild (list, -1, nullptr);
        node->getValueTree().addChild (complexData, -1, nullptr);

        data::dynamic::sliderpack restored (view, 0);
        restored.initialise (node);
        EXPECT_EQ (restored.getSliderPack (0)->getNumSliders(), c.expected);
        EXPECT_EQ (numErrors(), c.refused ? 1 : 0) << network->getErrorHandler().getErrorMessage (node);

        network->getErrorHandler().removeError (node);
        entry.setProperty (Keys::NumParameters, 16, nullptr);
        entry.setProperty (Keys::NumParameters, c.count, nullptr);
        EXPECT_EQ (restored.getSliderPack (0)->getNumSliders(), c.expected);
        EXPECT_EQ (view.externalData.numSamples, c.expected);

        if (c.refused)
        {
            EXPECT_TRUE (network->getErrorHandler().getErrorMessage (node).contains ("1 to 1024 sliders"));
        }
    }

    network->getErrorHandler().removeError (node);
}

TEST_F (SlotTest, AnAudioFileSlotKeepsTheRangeInTheTree)
{
    const auto file = writeSilence (1000);

    data::dynamic::audiofile slot (view, 0);
    slot.initialise (node);
    slot.getAudioFile (0)->setProvider (resources.createAudioFileProvider());
    auto tree = slot.getSlotTree();
    tree.setProperty (Keys::EmbeddedData, file.getFullPathName(), nullptr);
    auto* buffer = slot.getAudioFile (0);
    ASSERT_EQ (buffer->getTotalRange().getLength(), 1000);

    // The tree gets the loaded range, the buffer the range the tree asks for.
    EXPECT_EQ ((int) tree[Keys::MaxValue], 1000);
    tree.setProperty (Keys::MinValue, 100, nullptr);
    tree.setProperty (Keys::MaxValue, 600, nullptr);
    EXPECT_EQ (buffer->getCurrentRange(), juce::Range<int> (100, 600));
    EXPECT_EQ (view.externalData.numSamples, 500);

    // A range that ends before it starts is not applied.
    tree.setProperty (Keys::MaxValue, 50, nullptr);
    EXPECT_EQ (buffer->getCurrentRange(), juce::Range<int> (100, 600));

    buffer->setRange ({ 0, 200 });
    EXPECT_EQ ((int) tree[Keys::MinValue], 0);
    EXPECT_EQ ((int) tree[Keys::MaxValue], 200);
    file.deleteFile();
}

TEST_F (SlotTest, AudioFileSlotsOfTwoInstancesOutliveEachOther)
{
    const auto file = writeSilence (300);
    data::dynamic::audiofile slot (view, 0);
    slot.initialise (node);
    slot.getAudioFile (0)->setProvider (resources.createAudioFileProvider());

    {
        norvo::test::TestController otherController;
        TestHolder otherHolder { otherController };
        auto* other = new DspNetwork (&otherHolder, makeNetworkTree ("other", makeChain ("other", { makeNode ("core.test_gain", "g") })), false);
        otherHolder.addNetwork (other);

        data::base otherView;
        data::dynamic::audiofile otherSlot (otherView, 0);
        otherSlot.initialise (other->getNodeWithId ("g"));
        otherSlot.getAudioFile (0)->setProvider (resources.createAudioFileProvider());
        otherSlot.getSlotTree().setProperty (Keys::EmbeddedData, file.getFullPathName(), nullptr);
        EXPECT_EQ (otherView.externalData.numSamples, 300);
    }

    slot.getSlotTree().setProperty (Keys::EmbeddedData, file.getFullPathName(), nullptr);
    EXPECT_EQ (view.externalData.numSamples, 300);
    EXPECT_EQ (slot.getAudioFile (0)->getSampleRate(), 44100.0);
    file.deleteFile();
}

// A node's audio-file slot loads through the providers of its instance: an SFZ file named in
// its tree becomes the slot's samples.
TEST_F (SlotTest, AnAudioFileSlotLoadsAnSfzFileThroughItsInstancesProviders)
{
    struct HostingController : public norvo::test::TestController, public Resources
    {
    } hosting;

    norvo::XYZSampleMapProvider::registerWith (hosting);
    TestHolder hostingHolder { hosting };
    auto* hosted = new DspNetwork (&hostingHolder, makeNetworkTree ("hosted", makeChain ("hosted", { makeNode ("core.test_gain", "g") })), false);
    hostingHolder.addNetwork (hosted);

    const auto wav = writeSilence (300);
    const auto sfz = juce::File::createTempFile (".sfz");
    sfz.replaceWithText ("<region> sample=" + wav.getFileName() + "\n");

    data::base hostedView;
    data::dynamic::audiofile slot (hostedView, 0);
    slot.initialise (hosted->getNodeWithId ("g"));
    slot.getSlotTree().setProperty (Keys::EmbeddedData, "{XYZ::SFZ}" + sfz.getFullPathName(), nullptr);

    EXPECT_EQ (hosted->getErrorHandler().getNumErrors(), 0) << hosted->getErrorHandler().getErrorMessage (hosted->getNodeWithId ("g"));
    ASSERT_EQ (slot.getAudioFile (0)->getXYZItems().size(), 1);
    EXPECT_EQ (slot.getAudioFile (0)->getXYZItems()[0].data->buffer.getNumSamples(), 300);
    wav.deleteFile();
    sfz.deleteFile();
}

TEST_F (SlotTest, ChangesFromAnotherThreadReachTheTreeOnTheMessageThread)
{
    data::dynamic::sliderpack slot (view, 0);
    slot.initialise (node);
    auto* embedded = dynamic_cast<norvo::SliderPackData*> (slot.getEmbeddedData());
    const auto before = slot.getSlotTree()[Keys::EmbeddedData].toString();

    std::thread audio ([&] { embedded->setValue (0, 0.75f, juce::sendNotificationSync); });
    audio.join();
    EXPECT_EQ (slot.getSlotTree()[Keys::EmbeddedData].toString(), before);

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return slot.getSlotTree()[Keys::EmbeddedData].toString() == embedded->toBase64(); }));
}

TEST_F (SlotTest, ARebindWaitsForAnotherThreadsWriter)
{
    module.addTables (1);
    data::dynamic::table slot (view, 0);
    slot.initialise (node);

    std::atomic<bool> holding { false }, released { false };
    std::thread writer ([&] {
        const norvo::SpinReadWriteLock::WriteScope ws (module.tables[0]->getDataLock());
        holding = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        released = true;
    });

    while (! holding.load())
        std::this_thread::yield();

    slot.getSlotTree().setProperty (Keys::Index, 0, nullptr);
    EXPECT_TRUE (released.load());
    EXPECT_EQ (view.externalData.obj, module.tables[0].get());
    writer.join();
}

namespace
{
// A node that notes, whenever its slot hands it an object, whether the one it held before still
// lives and whether the instance's audio lock is held: a block may be reading the old one.
struct WatchingView : public data::base
{
    explicit WatchingView (const norvo::MainController& c) : mc (c) {}

    void bindExternalData (const plexo::ExternalData& d, int i) override
    {
        previousWasAlive = previous != nullptr;
        boundUnderTheAudioLock = norvo::LockHelpers::isLockedBySameThread (mc, norvo::LockHelpers::Type::AudioLock);
        data::base::bindExternalData (d, i);
        previous = d.obj;
    }

    const norvo::MainController& mc;
    juce::WeakReference<norvo::ComplexDataUIBase> previous;
    bool previousWasAlive = false, boundUnderTheAudioLock = false;
};
} // namespace

TEST_F (SlotTest, ANodeTakesTheModulesNewObjectBeforeTheOldOneGoes)
{
    module.addTables (3);
    WatchingView watching (mc);
    data::dynamic::table slot (watching, 0);
    slot.initialise (node);
    slot.getSlotTree().setProperty (Keys::Index, 2, nullptr);
    ASSERT_EQ (watching.externalData.obj, module.tables[2].get());

    module.tables.set (2, new norvo::SampleLookupTable());
    module.sendForcedUpdate (nullptr, DataType::Table, 2);

    EXPECT_EQ (watching.externalData.obj, module.tables[2].get());
    EXPECT_TRUE (watching.previousWasAlive);
    EXPECT_TRUE (watching.boundUnderTheAudioLock);
}

TEST_F (SlotTest, ACompiledNodeGetsItsSlotsByAbsoluteIndex)
{
    struct Recorder
    {
        void setExternalData (const plexo::ExternalData& d, int index) { (*bound)[index] = d.obj; }
        std::map<int, norvo::ComplexDataUIBase*>* bound = nullptr;
    };

    std::map<int, norvo::ComplexDataUIBase*> bound;
    OpaqueNode obj;
    obj.create<Recorder>();
    static_cast<Recorder*> (obj.getObjectPtr())->bound = &bound;
    obj.numDataObjects = { 1, 0, 2, 0, 1 };

    OpaqueNodeDataHolder dataHolder (obj, node);
    ASSERT_EQ (dataHolder.getNumSlots(), 4);
    ASSERT_EQ (bound.size(), 4u);
    EXPECT_EQ (bound[0], dataHolder.getTable (0));
    EXPECT_EQ (bound[2], dataHolder.getAudioFile (1));
    EXPECT_EQ (bound[3], dataHolder.getDisplayBuffer (0));
    EXPECT_EQ (dataHolder.getNumDataObjects (DataType::AudioFile), 2);
    EXPECT_EQ (slotList ("AudioFiles").getNumChildren(), 2);
    EXPECT_EQ (slotList (plexo::ExternalData::typeName (DataType::DisplayBuffer, true)).getNumChildren(), 1);

    module.addTables (1);
    dataHolder.getSlot (0)->getSlotTree().setProperty (Keys::Index, 0, nullptr);
    EXPECT_EQ (bound[0], module.tables[0].get());
}

TEST_F (SlotTest, TheSlotSwitchOffersTheModulesObjectsAndRewritesTheIndex)
{
    for (int i = 0; i < 3; ++i)
        module.getDisplayBuffer (i);

    data::dynamic::displaybuffer slot (view, 0);
    slot.initialise (node);
    slot.getSlotTree().setProperty (Keys::Index, 1, nullptr);

    data::ComplexDataSlotMenu menu (slot);
    const auto entries = menu.getEntries();
    const juce::StringArray expected { "Embedded", "External DisplayBuffer Slot #1", "External DisplayBuffer Slot #2",
                                       "External DisplayBuffer Slot #3", "Add new external DisplayBuffer", "Edit Properties",
                                       "Show in big popup" };
    ASSERT_EQ (entries.size(), expected.size());

    for (int i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].text, expected[i]);
        EXPECT_EQ (entries[i].id, i < 5 ? i + 1 : 9000 + i - 5);
        EXPECT_EQ (entries[i].ticked, entries[i].id == 3);
    }

    network->getErrorHandler().addError (node, { Error::BufferUsedMultipleTimes, 0, 0 });
    menu.choose (9001);
    EXPECT_EQ ((int) slot.getSlotTree()[Keys::Index], 1);

    menu.choose (5);
    EXPECT_EQ ((int) slot.getSlotTree()[Keys::Index], 3);
    EXPECT_EQ (module.buffers.size(), 4);
    EXPECT_EQ (view.externalData.obj, module.buffers[3].get());
    EXPECT_EQ (numErrors(), 0);

    // Without a holder only the embedded entry and the extras are offered.
    network->setExternalDataHolder (nullptr);
    data::dynamic::filter filterSlot (view, 0);
    filterSlot.initialise (node);
    const auto filterEntries = data::ComplexDataSlotMenu (filterSlot).getEntries();
    ASSERT_EQ (filterEntries.size(), 2);
    EXPECT_EQ (filterEntries[0].text, "Embedded");
    EXPECT_TRUE (filterEntries[0].ticked);
    EXPECT_EQ (filterEntries[1].id, data::ComplexDataSlotMenu::showInBigPopupId);
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// Round after round, the message thread picks one of the module's tables from the slot's menu
// while a script's thread picks another for the same slot through its node, both at once: after
// each round the slot's index, the object it holds, the node's view and what its editors were
// told are all the one choice that came last.
TEST_F (SlotTest, ChoicesFromTheMenuAndAScriptAtOnceLeaveTheSlotAtTheLastOne)
{
    struct SharedEditor : public norvo::ComplexDataUIBase::SourceListener
    {
        void sourceHasChanged (norvo::ComplexDataUIBase*, norvo::ComplexDataUIBase* n) override { last = n; }
        std::atomic<norvo::ComplexDataUIBase*> last { nullptr };
    };

    module.addTables (4);
    data::dynamic::table slot (view, 0);
    SharedEditor editor;
    slot.addSourceListener (&editor);
    slot.initialise (node);
    data::ComplexDataSlotMenu menu (slot);

    const auto until = [] (const std::function<bool()>& condition) {
        for (const auto end = juce::Time::getMillisecondCounter() + 20000; ! condition();)
            if (juce::Time::getMillisecondCounter() > end)
                return false;

        return true;
    };

    constexpr int numRounds = 300;
    std::atomic<int> started { -1 }, scriptDone { -1 };

    std::thread script ([&] {
        for (int r = 0; r < numRounds; ++r)
        {
            if (! until ([&] { return started.load() >= r; }))
                return;

            {
                const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
                node->setComplexDataIndex ("Table", 0, r % 2);
            }

            scriptDone = r;
        }
    });

    int disagreements = 0;

    for (int r = 0; r < numRounds; ++r)
    {
        started = r;
        chooseLanded (menu, *network, 2 + 2 + r % 2);
        ASSERT_TRUE (until ([&] { return scriptDone.load() >= r; }));

        const auto index = (int) slot.getSlotTree()[Keys::Index];
        auto* chosen = module.tables[index].get();
        const bool agree = slot.getChosenIndex() == index && slot.holdCurrentData().get() == chosen && view.externalData.obj == chosen
                           && editor.last.load() == chosen;

        if (! agree && disagreements++ == 0)
            ADD_FAILURE() << "round " << r << ": index " << index << ", chosen " << slot.getChosenIndex();
    }

    script.join();
    EXPECT_EQ (disagreements, 0);
    slot.removeSourceListener (&editor);
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A script's module adds tables on the script's thread while the message thread lists the slot's
// menu over and over: each list offers a whole count, never fewer than the one before, and the
// last offers every table.
TEST_F (SlotTest, TheSlotMenuCountsTheTablesAScriptAddsMeanwhile)
{
    SlotOfAScriptsModule scriptsModule (mc, *network, *node, view);
    auto& objects = scriptsModule.objects;
    const data::ComplexDataSlotMenu menu (scriptsModule.slot);

    constexpr int numTables = 64;
    const auto numOffered = [&menu] { return menu.getAddEntryId() - 2; };

    std::atomic<bool> done { false };
    std::thread script ([&] {
        for (int i = 0; i < numTables; ++i)
        {
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            objects.getDataObject (norvo::ComplexDataType::Table, i);
        }

        done = true;
    });

    int last = 0;

    while (! done.load())
    {
        const auto offered = menu.getEntries().size() - 2;
        EXPECT_GE (offered, last);
        last = offered;
    }

    script.join();
    EXPECT_EQ (numOffered(), numTables);
    EXPECT_EQ (menu.getEntries().size(), numTables + 2);
}
} // namespace patchgraph::test

namespace patchgraph::test
{
namespace
{
// A display node whose own part, as it goes, notes whether its buffer still names it the writer.
struct GoingDisplayWriter : public data::display_buffer_base<true>
{
    ~GoingDisplayWriter() override { *stillTheWriter = rb != nullptr && rb->getCurrentWriter() == this; }

    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }

    static inline bool* stillTheWriter = nullptr;
};
} // namespace

// A display checks the type of its buffer's writer under the buffer's lock: a compiled node that
// goes leaves the link before its own part goes, so the check never meets it half gone.
TEST_F (SlotTest, ACompiledDisplayNodeLeavesItsBufferBeforeItsOwnPartGoes)
{
    bool stillTheWriter = true;
    GoingDisplayWriter::stillTheWriter = &stillTheWriter;
    norvo::SimpleRingBuffer::Ptr buffer;

    {
        OpaqueNode obj;
        obj.create<GoingDisplayWriter>();
        obj.numDataObjects = { 0, 0, 0, 0, 1 };
        OpaqueNodeDataHolder dataHolder (obj, node);
        buffer = dataHolder.getDisplayBuffer (0);
        ASSERT_NE (buffer, nullptr);
        ASSERT_EQ (buffer->getCurrentWriter(), static_cast<GoingDisplayWriter*> (obj.getObjectPtr()));
    }

    EXPECT_FALSE (stillTheWriter);
    EXPECT_EQ (buffer->getCurrentWriter(), nullptr);
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// The message thread picks tables from the menu of the second clone's slot while a script's
// thread steps back and forth through the network's history, as a script's undo() does, under
// the script lock: both write the slots' "Index", the clone copying each write to its sibling.
// When both are done, each slot holds the table its tree names and the two clones name one.
TEST_F (CloneSlotTest, UndoOnAScriptsThreadWhileTheMenuChoosesLeavesTheSlotsAtTheirTrees)
{
    clones->setUndoEnabled (true);
    data::ComplexDataSlotMenu menu (slots.second);

    whileAScriptCalls (
        2000, [&] (int i) { i % 3 == 2 ? clones->redo() : clones->undo(); }, [&] (int r) { chooseLanded (menu, *clones, 2 + r % 4); });

    clones->setUndoEnabled (false);
    slots.expectBoundAsTheirTreesName (module);
    EXPECT_EQ ((int) slots.first.getSlotTree()[Keys::Index], (int) slots.second.getSlotTree()[Keys::Index]);
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A script's thread moves the first clone's slot between the module's table and its embedded
// one, which the clone copies to the second, while the message thread edits the second clone's
// embedded table, whose text its slot writes into the tree and the clone copies to the first.
// When both are done, each slot holds what its tree names and the clones' trees agree.
TEST_F (CloneSlotTest, EditsOfAnEmbeddedTableWhileAScriptMovesTheSlotsLeaveThemAlike)
{
    auto* firstNode = clones->getNodeWithId ("a1");
    auto* edited = slots.second.getEmbeddedData();
    auto* editedTable = dynamic_cast<norvo::Table*> (edited);

    // The script's last choice is the embedded table.
    whileAScriptCalls (
        2000, [&] (int i) { firstNode->setComplexDataIndex ("Table", 0, i % 2 == 0 ? 0 : -1); },
        [&] (int r) { editedTable->setTablePoint (0, 0.0f, (float) (r % 100) / 100.0f, 0.5f); });

    // An edit the slot met busy is written on a later turn of the message loop.
    editedTable->setTablePoint (0, 0.0f, 0.125f, 0.5f);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil (
        [&] { return slots.second.getSlotTree()[Keys::EmbeddedData].toString() == edited->exportContentAsString(); }));

    EXPECT_EQ ((int) slots.first.getSlotTree()[Keys::Index], -1);
    EXPECT_EQ ((int) slots.second.getSlotTree()[Keys::Index], -1);
    slots.expectBoundAsTheirTreesName (module);
    EXPECT_EQ (slots.first.getSlotTree()[Keys::EmbeddedData].toString(), slots.second.getSlotTree()[Keys::EmbeddedData].toString());
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// The message thread adds one new table after another from the slot's menu, to a module that
// makes each under the audio lock, while another thread prepares the network under the audio
// lock, as a slot effect prepares what it wraps: neither waits for the other for good, and each
// table added is the slot's choice in turn.
TEST_F (SlotTest, AddingNewFromTheMenuWhileTheNetworkPreparesUnderTheAudioLockEnds)
{
    SlotOfAScriptsModule scriptsModule (mc, *network, *node, view);
    auto& objects = scriptsModule.objects;
    auto& slot = scriptsModule.slot;
    data::ComplexDataSlotMenu menu (slot);

    brindle::test::DeadlockWatchdog watchdog ("adding new from the slot menu beside a preparation under the audio lock", std::chrono::seconds (60));
    constexpr int numTables = norvo::ProcessorWithDynamicExternalData::maxObjectsPerType;
    std::atomic<bool> done { false };
    std::atomic<int> numPrepared { 0 };

    std::thread preparing ([&] {
        while (! done.load())
        {
            const norvo::ScopedModelLock audioLock (mc, norvo::ProcessorModelHost::LockType::AudioLock, true);
            network->prepareToPlay (44100.0, 512.0);
            ++numPrepared;
        }
    });

    // The menu starts beside the preparations, not before them.
    while (numPrepared.load() == 0)
        std::this_thread::yield();

    int notChosen = 0;

    for (int i = 0; i < numTables; ++i)
    {
        menu.choose (menu.getAddEntryId());

        if (slot.getChosenIndex() != i || slot.holdCurrentData().get() != objects.getTable (i))
            ++notChosen;
    }

    done = true;
    preparing.join();
    watchdog.disarm();

    EXPECT_EQ (objects.getNumDataObjects (norvo::ComplexDataType::Table), numTables);
    EXPECT_EQ (notChosen, 0);
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A script's thread links the first table of a script's module to another module's two in turn
// while the message thread chooses the module's first two tables from the slot's menu: when
// both are done, the slot holds, and its node was handed, the table the module lists at the
// chosen index now.
TEST_F (SlotTest, ChoicesFromTheMenuWhileAScriptLinksTheModulesTableBindTheTableListedThere)
{
    SlotOfAScriptsModule scriptsModule (mc, *network, *node, view);
    auto& objects = scriptsModule.objects;
    norvo::ProcessorWithDynamicExternalData lender { scriptsModule.owner };
    data::ComplexDataSlotMenu menu (scriptsModule.slot);

    for (int i = 0; i < 2; ++i)
    {
        objects.getDataObject (norvo::ComplexDataType::Table, i);
        lender.getDataObject (norvo::ComplexDataType::Table, i);
    }

    whileAScriptCalls (
        2000, [&] (int i) { objects.linkTo (norvo::ComplexDataType::Table, lender, i % 2, 0); },
        [&] (int r) { chooseLanded (menu, *network, 2 + r % 2); });

    const auto index = scriptsModule.slot.getChosenIndex();
    ASSERT_TRUE (index == 0 || index == 1);
    auto* listed = objects.getDataObject (norvo::ComplexDataType::Table, index);
    EXPECT_EQ ((int) scriptsModule.slot.getSlotTree()[Keys::Index], index);
    EXPECT_EQ (scriptsModule.slot.holdCurrentData().get(), listed);
    EXPECT_EQ (view.externalData.obj, listed);
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A script's thread writes a node's comment again and again under the script lock, each write
// recorded into the network's history, while the message thread writes a slot's tree into the
// same history: by a choice from the slot's menu, or by an edit of its embedded table, whose text
// the slot writes. When both are done and what was kept meanwhile has run, the trees hold the
// last of each; undoing every step brings both back to where they began, and redoing every step
// brings the last of each back, the slot bound as its tree names.
TEST_F (SlotTest, SlotWritesBesideAScriptsUndoableWritesLeaveTheHistoryWhole)
{
    module.addTables (4);

    struct Case
    {
        const char* name;
        // The message thread's write of round r into the slot's tree.
        std::function<void (dynamic_base&, int)> write;
    };

    const Case cases[] = {
        { "a choice from the menu", [] (dynamic_base& slot, int r) { data::ComplexDataSlotMenu (slot).choose (2 + r % 4); } },
        { "an edit of the embedded table",
          [] (dynamic_base& slot, int r) {
              dynamic_cast<norvo::Table*> (slot.getEmbeddedData())->setTablePoint (0, 0.0f, (float) (r % 100 + 1) / 100.0f, 0.5f);
          } },
    };

    for (int c = 0; c < (int) std::size (cases); ++c)
    {
        SCOPED_TRACE (cases[c].name);
        data::base slotView;
        data::dynamic::table slot (slotView, c);
        slot.initialise (node);

        const auto began = slot.getSlotTree().createCopy();
        network->setUndoEnabled (true);
        auto* um = network->getUndoManager();
        ASSERT_NE (um, nullptr);
        um->clearUndoHistory();
        const auto commentBefore = node->getValueTree()[Keys::Comment];

        constexpr int numWrites = 2000;
        whileAScriptCalls (
            numWrites, [&] (int i) { node->getValueTree().setProperty (Keys::Comment, "c" + juce::String (i), network->getUndoManager()); },
            [&] (int r) { cases[c].write (slot, r); });

        // Writes kept while the script held the lock, or met it busy, land on later turns.
        const auto allLanded = [&] {
            const auto tree = slot.getSlotTree();
            return ! network->hasPendingUserEdits()
                   && ((int) tree[Keys::Index] != -1 || tree[Keys::EmbeddedData].toString() == slot.getEmbeddedData()->exportContentAsString());
        };

        ASSERT_TRUE (brindle::test::runMessageLoopUntil (allLanded, 20000));

        const auto last = slot.getSlotTree().createCopy();
        const auto lastComment = node->getValueTree()[Keys::Comment].toString();
        EXPECT_EQ (lastComment, "c" + juce::String (numWrites - 1));

        const auto expectBoundAsTheTreeNames = [&] {
            const auto index = (int) slot.getSlotTree()[Keys::Index];
            auto* named = index == -1 ? slot.getEmbeddedData() : module.tables[index].get();
            EXPECT_EQ (slot.getChosenIndex(), index);
            EXPECT_EQ (slot.holdCurrentData().get(), named);
            EXPECT_EQ (slotView.externalData.obj, named);
        };

        while (network->undo())
            ;

        EXPECT_TRUE (slot.getSlotTree().isEquivalentTo (began)) << slot.getSlotTree().toXmlString();
        EXPECT_EQ (node->getValueTree()[Keys::Comment], commentBefore);
        expectBoundAsTheTreeNames();

        while (network->redo())
            ;

        EXPECT_TRUE (slot.getSlotTree().isEquivalentTo (last)) << slot.getSlotTree().toXmlString();
        EXPECT_EQ (node->getValueTree()[Keys::Comment].toString(), lastComment);
        expectBoundAsTheTreeNames();

        network->setUndoEnabled (false);
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A script's thread sets the values of a slot's slider pack again and again while the message
// thread binds the slot to it again and again, as a forced update does: the bind only reads the
// pack's storage, and when both are done the node's view is the storage holding the last values.
TEST_F (SlotTest, ASliderPackEditedOnAScriptsThreadWhileItsSlotBindsIsHandedOverWhole)
{
    data::dynamic::sliderpack slot (view, 0);
    slot.initialise (node);
    auto* pack = dynamic_cast<norvo::SliderPackData*> (slot.getEmbeddedData());
    ASSERT_NE (pack, nullptr);
    const auto numSliders = pack->getNumSliders();

    constexpr int numWrites = 2000;
    const auto valueOf = [] (int i) { return (float) (i % 97) / 100.0f; };

    whileAScriptCalls (
        numWrites, [&] (int i) { pack->setValue (i % numSliders, valueOf (i), juce::dontSendNotification); },
        [&] (int) { slot.bindCurrentData(); });

    ASSERT_EQ (view.externalData.obj, pack);
    ASSERT_EQ (view.externalData.numSamples, numSliders);
    const auto* values = static_cast<const float*> (view.externalData.data);

    for (int i = numWrites - numSliders; i < numWrites; ++i)
        EXPECT_FLOAT_EQ (values[i % numSliders], valueOf (i)) << "slider " << i % numSliders;
}
} // namespace patchgraph::test

namespace patchgraph::test
{
namespace
{
/** Holds one table slot, as a table node does; passes the signal. */
struct TestTableNode : public data::base
{
    static juce::String getDescription() { return "test table"; }

    void initialise (NodeBase* n) { slot.initialise (n); }
    void prepare (const ProcessSpecs&) {}
    void reset() {}
    void process (BlockData&) {}
    void processFrame (FrameData&) {}

    data::dynamic::table slot { *this, 0 };
};

struct TableNodeFactory : public NodeFactory
{
    explicit TableNodeFactory (DspNetwork* n) : NodeFactory (n) { addMonoEntry (InterpretedNode::createNode<TestTableNode>, "test_table"); }
    juce::Identifier getId() const override { return FactoryIds::core; }
};

/** While it lives, the test factory makes "core.test_table" too. */
struct WithTableNodes
{
    WithTableNodes()
        : previous (NodeFactory::installMaker (FactoryIds::core, [] (DspNetwork* n) {
              return std::make_unique<TestFactory> (n, [] (DspNetwork* m) { return std::make_unique<TableNodeFactory> (m); });
          }))
    {
    }

    ~WithTableNodes() { NodeFactory::installMaker (FactoryIds::core, previous); }

    const NodeFactory::Maker previous;
};
} // namespace

// A script's thread sets the number of clones of a container whose clone holds a table node
// naming a script's module's first table, so each new clone's slot binds it inside the structural
// change, while the message thread has the module make its other tables under the audio lock, as
// a panel's or the menu's look-up does: when both are done, every clone's slot holds, and its node
// was handed, the module's first table.
TEST_F (SlotTest, ClonesMadeWhileTheModuleMakesTablesElsewhereBindTheTableListedThere)
{
    const WithTableNodes tableNodes;

    juce::ValueTree entry (Keys::Table);
    entry.setProperty (Keys::Index, 0, nullptr);
    entry.setProperty (Keys::EmbeddedData, -1, nullptr);
    juce::ValueTree tables ("Tables");
    tables.appendChild (entry, nullptr);
    auto tableNode = makeNode ("core.test_table", "t1");
    tableNode.getOrCreateChildWithName (Keys::ComplexData, nullptr).appendChild (tables, nullptr);

    auto* clones = load (makeChain ("clones", { container ("container.clone", "clone", { makeChain ("c1", { tableNode }) }) }));
    auto* cloneNode = dynamic_cast<CloneNode*> (clones->getNodeWithId ("clone"));
    ASSERT_NE (cloneNode, nullptr);

    norvo::ControlledObject owner (&mc);
    norvo::ProcessorWithDynamicExternalData objects { owner };
    ModuleDataHolder objectsHolder { objects };
    auto* first = objects.getDataObject (norvo::ComplexDataType::Table, 0);

    clones->setExternalDataHolder (&objectsHolder);

    struct LetsGoOfTheHolder
    {
        ~LetsGoOfTheHolder() { network.setExternalDataHolder (nullptr); }
        DspNetwork& network;
    } const letsGo { *clones };

    constexpr int numTables = norvo::ProcessorWithDynamicExternalData::maxObjectsPerType;

    whileAScriptCalls (
        200, [&] (int i) { cloneNode->duplicateClones (2 + i % 3); },
        [&] (int r) {
            const norvo::ScopedModelLock audioLock (mc, norvo::ProcessorModelHost::LockType::AudioLock, true);
            objects.getDataObject (norvo::ComplexDataType::Table, 1 + r % (numTables - 1));
        });

    auto* listed = objects.getDataObject (norvo::ComplexDataType::Table, 0);
    EXPECT_EQ (listed, first);
    const auto cloneTrees = cloneNode->getNodeTree();
    ASSERT_GE (cloneTrees.getNumChildren(), 2);

    // The first clone was made before the holder was set; the others, after it.
    for (int c = 1; c < cloneTrees.getNumChildren(); ++c)
    {
        auto* made = dynamic_cast<InterpretedNode*> (clones->getNodeForValueTree (cloneTrees.getChild (c).getChildWithName (Keys::Nodes).getChild (0)));
        ASSERT_NE (made, nullptr);
        auto* table = static_cast<TestTableNode*> (made->getOpaqueNode().getObjectPtr());
        EXPECT_EQ (table->slot.holdCurrentData().get(), listed) << "clone " << c;
        EXPECT_EQ (table->externalData.obj, listed) << "clone " << c;
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
namespace
{
/** A listener of a holder's forced updates that notes the object the holder lists at the index
    it is told of, and whether it was told after its removal returned. One that leaves on its
    first call removes itself inside that call. */
struct ForcedUpdateNotes : public plexo::ExternalDataHolderWithForcedUpdate::ForcedUpdateListener
{
    explicit ForcedUpdateNotes (bool leaveOnFirstCall) : leavesOnFirstCall (leaveOnFirstCall) {}

    void onForcedUpdate (plexo::ExternalDataHolderWithForcedUpdate* source, DataType t, int index) override
    {
        if (removed.load())
            toldAfterRemoval = true;

        heard = source->getComplexBaseType (t, index);
        ++numHeard;

        if (leavesOnFirstCall)
            leave (*source);
    }

    void leave (plexo::ExternalDataHolderWithForcedUpdate& source)
    {
        source.removeForcedUpdateListener (this);
        removed = true;
    }

    const bool leavesOnFirstCall;
    std::atomic<bool> removed { false }, toldAfterRemoval { false };
    std::atomic<norvo::ComplexDataUIBase*> heard { nullptr };
    std::atomic<int> numHeard { 0 };

    // How many links the script had made when the listener was listed: one made later is heard.
    int linksBeforeListed = 0;
};

/** A script's module with a table at index 0 that a script's thread links to another module's
    two tables in turn, each link a forced update of the module's holder. */
struct LinkedModule
{
    explicit LinkedModule (norvo::MainController& mc) : owner (&mc)
    {
        objects.getDataObject (norvo::ComplexDataType::Table, 0);

        for (int i = 0; i < 2; ++i)
            lender.getDataObject (norvo::ComplexDataType::Table, i);
    }

    void link (int i)
    {
        objects.linkTo (norvo::ComplexDataType::Table, lender, i % 2, 0);
        ++linksMade;
    }

    norvo::ComplexDataUIBase* listed() { return objects.getDataObject (norvo::ComplexDataType::Table, 0); }

    norvo::ControlledObject owner;
    norvo::ProcessorWithDynamicExternalData objects { owner }, lender { owner };
    ModuleDataHolder holder { objects };
    std::atomic<int> linksMade { 0 };
};

constexpr int numLinks = 2000;
} // namespace

// A script's thread links the module's table 2000 times while the message thread lists
// listeners with its holder and removes most again; some remove themselves inside their first
// call. None is told after its removal returned; each still listed heard the last link, with the
// object linked, and hears one made afterwards.
TEST_F (SlotTest, ForcedUpdatesWhileListenersComeAndGoReachExactlyTheListedOnes)
{
    LinkedModule linked (mc);
    std::vector<std::unique_ptr<ForcedUpdateNotes>> kept, leaving, selfLeaving;

    // Every other leaving one is removed at once, the rest a round later.
    whileAScriptCalls (
        numLinks, [&] (int i) { linked.link (i); },
        [&] (int r) {
            if (! leaving.empty() && ! leaving.back()->removed.load())
                leaving.back()->leave (linked.holder);

            auto notes = std::make_unique<ForcedUpdateNotes> (r % 5 == 1);
            linked.holder.addForcedUpdateListener (notes.get());
            notes->linksBeforeListed = linked.linksMade.load();

            if (notes->leavesOnFirstCall)
                selfLeaving.push_back (std::move (notes));
            else if (r % 5 == 0 && kept.size() < 200)
                kept.push_back (std::move (notes));
            else
                leaving.push_back (std::move (notes));

            if (r % 2 == 0 && ! leaving.empty() && ! leaving.back()->removed.load())
                leaving.back()->leave (linked.holder);
        });

    if (! leaving.empty() && ! leaving.back()->removed.load())
        leaving.back()->leave (linked.holder);

    for (auto* group : { &kept, &leaving, &selfLeaving })
        for (auto& l : *group)
            EXPECT_FALSE (l->toldAfterRemoval.load());

    for (auto& l : selfLeaving)
    {
        EXPECT_LE (l->numHeard.load(), 1);

        if (l->linksBeforeListed < numLinks - 1)
        {
            EXPECT_EQ (l->numHeard.load(), 1);
        }
    }

    ASSERT_FALSE (kept.empty());
    auto* last = linked.listed();

    for (auto& l : kept)
        if (l->linksBeforeListed < numLinks - 1)
        {
            EXPECT_EQ (l->heard.load(), last);
        }

    linked.link (numLinks);

    for (auto& l : kept)
        EXPECT_EQ (l->heard.load(), linked.listed());
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// Two slots naming the module's table bind it again and again, each on a thread of its own (the
// message thread and a script's), each bind handing the table the instance's undo manager and
// updater. When both are done, each slot and its node hold the table, which carries them.
TEST_F (SlotTest, SlotsBindingOneTableOnTwoThreadsLeaveItTheInstancesUndoManagerAndUpdater)
{
    module.addTables (1);
    auto* shared = module.tables[0].get();
    data::base otherView;
    data::dynamic::table first (view, 0), second (otherView, 1);

    for (auto* slot : { &first, &second })
    {
        slot->initialise (node);
        slot->getSlotTree().setProperty (Keys::Index, 0, nullptr);
    }

    constexpr int numBinds = 500;
    std::thread script ([&] {
        for (int i = 0; i < numBinds; ++i)
            second.setIndex (0, true);
    });

    for (int i = 0; i < numBinds; ++i)
        first.setIndex (0, true);

    script.join();

    EXPECT_EQ (first.holdCurrentData().get(), shared);
    EXPECT_EQ (second.holdCurrentData().get(), shared);
    EXPECT_EQ (view.externalData.obj, shared);
    EXPECT_EQ (otherView.externalData.obj, shared);
    EXPECT_EQ (shared->getUndoManager(), mc.getUndoManager());
    EXPECT_EQ (shared->getUpdater(), mc.getGlobalUIUpdater());
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// The message thread asks a slot naming the module's first table to bind again and again while
// it holds the network's lock, with no later binds open, while a script's thread links that
// table to another module's two in turn. When both are done and what was left for later has
// run, the slot and its node hold the table listed.
TEST_F (SlotTest, BindsAskedUnderTheNetworksLockWhileAScriptLinksTheModulesTableHoldTheTableListed)
{
    LinkedModule linked (mc);
    network->setExternalDataHolder (&linked.holder);

    struct LetsGoOfTheHolder
    {
        ~LetsGoOfTheHolder() { network.setExternalDataHolder (nullptr); }
        DspNetwork& network;
    } const letsGo { *network };

    data::dynamic::table slot (view, 0);
    slot.initialise (node);
    slot.getSlotTree().setProperty (Keys::Index, 0, nullptr);

    whileAScriptCalls (
        500, [&] (int i) { linked.link (i); },
        [&] (int) {
            const norvo::SpinReadWriteLock::WriteScope ws (holder.getNetworkLock());
            slot.setIndex (0, true);
        });

    auto* listed = linked.listed();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return slot.holdCurrentData().get() == listed && ! network->hasPendingUserEdits(); }, 20000));
    EXPECT_EQ (slot.holdCurrentData().get(), listed);
    EXPECT_EQ (view.externalData.obj, listed);
}
} // namespace patchgraph::test
