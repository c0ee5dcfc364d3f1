#include "scripting/content/tests/ContentTestSupport.h"

#include "scripting/api/ScriptBroadcaster_Items.h"

#include "engine/core/controller/LockHelpers.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"

#include <algorithm>
#include <array>
#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

class ValueThreadsTest : public ContentTest
{
};
} // namespace

// What a MIDI callback does on the audio thread, setting a plain value and asking for the
// control callback, allocates nothing once the thread has sent its first message.
TEST_F (ValueThreadsTest, AudioThreadValueChangesAllocateNothing)
{
    auto& p = addScript ({ { CB::onInit, "const k = Content.addKnob(\"K\");\nconst l = Content.addKnob(\"L\");\nl.set(\"linkedTo\", \"K\");" } });
    auto* k = component (p, "K");
    renderHostBlock();
    audio.run ([&] { k->setValue (0.1); k->changed(); });

    int allocations = -1;
    audio.run ([&] { allocations = countAllocations ([&] { k->setValue (0.5); k->changed(); k->setValue (0.75); }); });
    EXPECT_EQ (allocations, 0);
    EXPECT_DOUBLE_EQ ((double) component (p, "L")->getValue(), 0.75);
    brindle::test::runMessageLoopFor (100);
}

// The host turns on buttons of a radio group on its audio thread: each turn-on clears the one
// on before it and allocates nothing.
TEST_F (ValueThreadsTest, AudioThreadRadioTurnOnsAllocateNothing)
{
    juce::String onInit;

    for (int i = 0; i < 4; ++i)
        onInit << "Content.addButton(\"B" << i << "\").set(\"radioGroup\", 2);\nContent.addKnob(\"K" << i << "\");\n";

    auto& p = addScript ({ { CB::onInit, onInit } });
    renderHostBlock();
    p.setAttribute (0, 1.0f, juce::dontSendNotification);
    audio.run ([&] { p.setAttribute (2, 1.0f, juce::dontSendNotification); });

    int allocations = -1;
    audio.run ([&] {
        allocations = countAllocations ([&] {
            p.setAttribute (4, 1.0f, juce::dontSendNotification);
            p.setAttribute (6, 1.0f, juce::dontSendNotification);
        });
    });

    EXPECT_EQ (allocations, 0);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ ((double) component (p, ("B" + juce::String (i)).toRawUTF8())->getValue(), i == 3 ? 1.0 : 0.0) << i;

    brindle::test::runMessageLoopFor (100);
}

// The interface is rebuilt or restored over its own tree under the script lock again and again
// while another thread, holding a later engine lock and so going on without the script lock, sets
// a property of a control: its last value reaches the control made last and the content's tree.
TEST_F (ValueThreadsTest, ContentWideTreeWritesGoInTurnWithAPropertySetWithoutTheScriptLock)
{
    using Write = void (*) (ScriptingApi::Content&);
    const std::array<std::pair<const char*, Write>, 2> writers { {
        { "rebuild", [] (ScriptingApi::Content& c) { c.rebuildComponentsFromValueTree(); } },
        { "restore", [] (ScriptingApi::Content& c) { c.restoreInterfaceData (c.contentPropertyTree, true); } },
    } };

    for (const auto& [name, write] : writers)
    {
        SCOPED_TRACE (name);
        auto& p = addScript ({ { CB::onInit, "Content.addKnob(\"K\");\nContent.addKnob(\"L\");" } });
        const auto k = ScriptingApi::Content::ScriptComponent::Ptr (component (p, "K"));
        std::atomic<bool> written { false };

        std::thread holdingTheSampleLock ([&] {
            const LockHelpers::SafeLock sampleLock (mc, LockHelpers::Type::SampleLock);

            for (int i = 0; ! written.load(); ++i)
                k->setScriptObjectProperty (ContentKeys::tooltip, "Tip" + juce::String (i));

            k->setScriptObjectProperty (ContentKeys::tooltip, "Tiplast");
        });

        for (int i = 0; i < 100; ++i)
        {
            const LockHelpers::SafeLock scriptLock (mc, LockHelpers::Type::ScriptLock);
            write (content (p));
        }

        written = true;
        holdingTheSampleLock.join();

        const auto* last = component (p, "K");
        ASSERT_NE (last, nullptr);
        EXPECT_EQ (last->getScriptObjectProperty (ContentKeys::tooltip).toString(), "Tiplast");
        EXPECT_EQ (ScriptingApi::Content::ScriptComponent::findComponentTreeById (content (p).contentPropertyTree, "K").getProperty (ContentKeys::tooltip).toString(), "Tiplast");
        brindle::test::runMessageLoopFor (50);
    }
}

// While another thread, holding a later engine lock and so going on without the script lock,
// sets a property of a control, a broadcaster's tree listeners join and leave the trees, and the
// processor restores its interface over a new tree: the control keeps its last value, and the
// restored interface the stored one.
TEST_F (ValueThreadsTest, TreeListenersAndTheInterfaceHandleChangeInTurnWithAPropertySetWithoutTheScriptLock)
{
    using SB = ScriptingObjects::ScriptBroadcaster;
    using Change = void (*) (JavascriptMidiProcessor&, SB&, const juce::var&, const juce::ValueTree&);
    const std::array<std::pair<const char*, Change>, 3> changes { {
        { "property listener", [] (JavascriptMidiProcessor& p, SB& b, const juce::var& k, const juce::ValueTree&) {
             const LockHelpers::SafeLock scriptLock (*p.getMainController(), LockHelpers::Type::ScriptLock);
             SB::ComponentPropertyListener l (juce::var ("joins"), { ContentKeys::text });
             l.addComponent (b, k);
         } },
        { "visibility listener", [] (JavascriptMidiProcessor& p, SB& b, const juce::var& k, const juce::ValueTree&) {
             const LockHelpers::SafeLock scriptLock (*p.getMainController(), LockHelpers::Type::ScriptLock);
             const SB::ComponentVisibilityListener l (b, juce::var ("joins"), { k });
         } },
        { "interface restore", [] (JavascriptMidiProcessor& p, SB&, const juce::var&, const juce::ValueTree& saved) { p.restoreScript (saved); } },
    } };

    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        auto& p = addScript ({ { CB::onInit, "const k = Content.addKnob(\"K\");\n"
                                             "k.set(\"text\", \"Stored\");\n"
                                             "Globals.b = Engine.createBroadcaster([\"component\", \"property\", \"value\"]);" } });
        const auto k = ScriptingApi::Content::ScriptComponent::Ptr (component (p, "K"));
        ASSERT_NE (k, nullptr);
        auto* b = dynamic_cast<SB*> (global ("b").getObject());
        ASSERT_NE (b, nullptr);
        juce::ValueTree saved ("Processor");
        p.saveScript (saved);
        const juce::var kv (k.get());
        std::atomic<bool> changed { false };

        std::thread holdingTheSampleLock ([&] {
            const LockHelpers::SafeLock sampleLock (mc, LockHelpers::Type::SampleLock);

            for (int i = 0; ! changed.load(); ++i)
                k->setScriptObjectProperty (ContentKeys::tooltip, "Tip" + juce::String (i));

            k->setScriptObjectProperty (ContentKeys::tooltip, "Tiplast");
        });

        for (int i = 0; i < 100; ++i)
            change (p, *b, kv, saved);

        changed = true;
        holdingTheSampleLock.join();

        EXPECT_EQ (k->getScriptObjectProperty (ContentKeys::tooltip).toString(), "Tiplast");
        const auto* last = component (p, "K");
        ASSERT_NE (last, nullptr);
        EXPECT_EQ (last->getScriptObjectProperty (ContentKeys::text).toString(), "Stored");
        brindle::test::runMessageLoopFor (50);
    }
}

// Object and plain values replace each other from several threads while others copy them: a
// reader sees a whole old or new value, never a torn or released one (run under TSan too).
TEST_F (ValueThreadsTest, ValueSwapsAcrossThreads)
{
    auto& p = addScript ({ { CB::onInit, "Content.addKnob(\"K\");" } });
    auto* k = component (p, "K");
    std::atomic<bool> stop { false };
    std::atomic<int> badReads { 0 };

    auto makeArray = [] (int n) {
        juce::Array<juce::var> a;

        for (int i = 0; i < n; ++i)
            a.add (n);

        return juce::var (a);
    };

    std::vector<std::thread> threads;

    for (int w = 0; w < 2; ++w)
        threads.emplace_back ([&, w] {
            for (int i = 0; i < 2000; ++i)
                k->setValue (i % 3 == 0 ? juce::var ((double) i) : makeArray (1 + (i + w) % 7));
        });

    for (int r = 0; r < 2; ++r)
        threads.emplace_back ([&] {
            while (! stop.load())
            {
                const auto v = k->getValue();

                // Every array holds its own length in each slot.
                if (const auto* a = v.getArray())
                    for (const auto& e : *a)
                        if ((int) e != a->size())
                            ++badReads;
            }
        });

    threads[0].join();
    threads[1].join();
    stop = true;
    threads[2].join();
    threads[3].join();

    EXPECT_EQ (badReads.load(), 0);
    brindle::test::runMessageLoopFor (50);
}

// Two threads set properties of one control at once: one under the script lock, the other while
// it holds a later engine lock, so its own script lock is refused and it goes on without. Each
// property keeps the last value its thread set.
TEST_F (ValueThreadsTest, TwoThreadsSettingPropertiesOfOneControlEachLeaveTheirLastValue)
{
    auto& p = addScript ({ { CB::onInit, "Content.addKnob(\"K\");" } });
    auto* k = component (p, "K");
    constexpr int rounds = 2000;

    // Each thread adds its property and takes it off again, so the tree's list grows and shrinks.
    const auto writeRounds = [k] (const juce::Identifier& id, const juce::String& prefix) {
        const auto unset = k->getScriptObjectProperty (id);

        for (int i = 0; i < rounds; ++i)
        {
            k->setScriptObjectProperty (id, prefix + juce::String (i));
            k->setScriptObjectProperty (id, unset);
        }

        k->setScriptObjectProperty (id, prefix + "last");
    };

    std::thread underTheScriptLock ([&] { writeRounds (ContentKeys::text, "T"); });
    std::thread holdingTheSampleLock ([&] {
        const LockHelpers::SafeLock sampleLock (mc, LockHelpers::Type::SampleLock);
        writeRounds (ContentKeys::tooltip, "Tip");
    });

    underTheScriptLock.join();
    holdingTheSampleLock.join();

    EXPECT_EQ (k->getScriptObjectProperty (ContentKeys::text).toString(), "Tlast");
    EXPECT_EQ (k->getScriptObjectProperty (ContentKeys::tooltip).toString(), "Tiplast");
    EXPECT_EQ (k->getComponentPropertyTree().getProperty (ContentKeys::text).toString(), "Tlast");
    EXPECT_EQ (k->getComponentPropertyTree().getProperty (ContentKeys::tooltip).toString(), "Tiplast");
    brindle::test::runMessageLoopFor (50);
}

// A thread sets a property in a tight loop while two others read it: each read gets into the
// stored properties at its first try, and gives one of the texts set, whole.
TEST_F (ValueThreadsTest, PropertyReadsGetInAtTheirFirstTryWhileAThreadSetsThemWithoutPause)
{
    auto& p = addScript ({ { CB::onInit, "Content.addKnob(\"K\").set(\"text\", \"T0\");" } });
    auto* k = component (p, "K");
    const std::array<juce::String, 4> texts { "T0", "T1", "T2", "T3" };
    std::atomic<bool> stop { false };

    std::thread writer ([&] {
        for (size_t i = 0; ! stop.load(); ++i)
            k->setScriptObjectProperty (ContentKeys::text, texts[i % texts.size()]);
    });

    struct Seen
    {
        int mostTries = 0;
        juce::String unknownText;
    };

    std::array<Seen, 2> seen;
    std::vector<std::thread> readers;

    for (auto& s : seen)
        readers.emplace_back ([&] {
            for (int i = 0; i < 100000; ++i)
            {
                juce::var v;
                s.mostTries = std::max (s.mostTries, k->readScriptObjectProperty (ContentKeys::text, v));

                if (std::find (texts.begin(), texts.end(), v.toString()) == texts.end())
                    s.unknownText = v.toString();
            }
        });

    for (auto& r : readers)
        r.join();

    stop = true;
    writer.join();

    for (const auto& s : seen)
    {
        EXPECT_EQ (s.mostTries, 1);
        EXPECT_EQ (s.unknownText, juce::String());
    }

    brindle::test::runMessageLoopFor (50);
}

// The host automates the interface on its audio thread between blocks while the message thread
// rebuilds the components from their tree: every read comes from a component of a list that was
// published, old or new, and the value the host sets last reaches the rebuilt component.
TEST_F (ValueThreadsTest, HostValuesMeetRebuiltComponentsWhole)
{
    constexpr int numKnobs = 8;
    juce::String onInit;

    for (int i = 0; i < numKnobs; ++i)
        onInit << "Content.addKnob(\"K" << i << "\");\n";

    auto& p = addScript ({ { CB::onInit, onInit } });
    renderHostBlock();

    static constexpr std::array<float, 4> levels { 0.0f, 0.25f, 0.5f, 0.75f };
    std::atomic<bool> done { false };
    std::atomic<int> numRounds { 0 }, numForeign { 0 };

    std::thread host ([&] {
        audio.run ([&] {
            for (int round = 0; ! done.load(); numRounds = ++round)
            {
                mc.processBlockInChunks (hostAudio, hostMidi);

                for (int i = 0; i < numKnobs; ++i)
                {
                    p.setAttribute (i, levels[(size_t) ((round + i) % 4)], juce::dontSendNotification);

                    // A control the rebuild has not made again yet reads as 1.
                    if (const auto v = p.getAttribute (i); v != 1.0f && std::find (levels.begin(), levels.end(), v) == levels.end())
                        ++numForeign;
                }
            }
        });
    });

    for (int rebuild = 0; rebuild < 100 || numRounds.load() < 100; ++rebuild)
        content (p).rebuildComponentsFromValueTree();

    done.store (true);
    host.join();
    audio.run ([&] { p.setAttribute (3, 0.75f, juce::dontSendNotification); });

    EXPECT_EQ (numForeign.load(), 0);
    EXPECT_EQ (content (p).getNumComponents(), numKnobs);
    EXPECT_EQ ((float) (double) component (p, "K3")->getValue(), 0.75f);
    brindle::test::runMessageLoopFor (50);
}
} // namespace norvo::test

namespace norvo::test
{
// The script's thread replaces a knob's control callback again and again while the host sets the
// knob on its audio thread and a loading thread sets it too: each call reaches one of the
// callbacks the script set, with a value that was sent, and the last value sent arrives.
TEST_F (ValueThreadsTest, ControlCallbacksReplacedWhileTheAudioAndLoadingThreadsSetTheControl)
{
    auto& p = addScript ({ { CB::onInit, "const k = Content.addKnob(\"K\");\n"
                                         "Globals.heard = [];\n"
                                         "function onA(c, v) { Globals.heard.push(v); }\n"
                                         "function onB(c, v) { Globals.heard.push(-v); }\n"
                                         "k.setControlCallback(onA);\n" } });
    auto* k = component (p, "K");
    renderHostBlock();
    const auto onA = eval (p, "onA"), onB = eval (p, "onB");
    brindle::test::runMessageLoopFor (50);
    eval (p, "Globals.heard = [];");
    constexpr int rounds = 400;
    std::atomic<int> finished { 0 };

    std::thread script ([&] {
        for (int i = 0; i < rounds; ++i)
        {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            k->setControlCallback (i % 2 == 0 ? onB : onA);
        }

        ++finished;
    });

    const auto sets = [&] (float first) {
        for (int i = 0; i < rounds; ++i)
            p.setAttribute (0, first + 0.001f * (float) i, juce::dontSendNotification);
    };

    std::thread host ([&] {
        audio.run ([&] { sets (0.1f); });
        ++finished;
    });
    std::thread loader ([&] {
        sets (0.5f);
        ++finished;
    });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return finished.load() == 3; }, 20000));
    script.join();
    host.join();
    loader.join();
    {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        k->setControlCallback (onA);
    }
    audio.run ([&] { p.setAttribute (0, 0.25f, juce::dontSendNotification); });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        const auto heard = global ("heard");
        return heard.size() > 0 && (float) (double) heard[heard.size() - 1] == 0.25f;
    },
                                                     5000));

    const auto heard = global ("heard");
    ASSERT_TRUE (heard.isArray());

    for (const auto& v : *heard.getArray())
    {
        const auto sent = std::abs ((float) (double) v);
        const bool fromTheHost = sent >= 0.1f - 1.0e-4f && sent <= 0.1f + 0.001f * rounds;
        const bool fromTheLoader = sent >= 0.5f - 1.0e-4f && sent <= 0.5f + 0.001f * rounds;
        EXPECT_TRUE (fromTheHost || fromTheLoader || sent == 0.25f) << (double) v;
    }
}
} // namespace norvo::test
