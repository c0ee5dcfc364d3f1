/*
 * Builds small processor trees, changes, walks, saves, restores or deletes them, and checks what
 * listeners, weak references and the host saw of it. In most tests a synth with two modulation
 * chains is the root, and modulators enter a chain through its factory and handler, after which
 * the chain owns them. Synchronous notifications are checked straight after the call, while queued
 * ones need the host's flushAsync or runMessageJobs first. The threaded tests share state through
 * atomics or read it after a join, so a failed check comes from the code under test and not from
 * the test's own race.
 */
#include "engine/core/modulation/ModulatorChainCollection.h"
#include "engine/core/processors/ControlledObject.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/core/tests/ProcessorTestHost.h"
#include "engine/core/tests/RemovalRace.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace norvo::test
{
namespace
{

/** A module with two internal modulation chains, as sound generators and effects hold them. */
class TestSynth : public Processor
{
public:
    // Both descriptors must be added before createChains builds the chains from them. Their order
    // fixes the indexes: gain is child 0 and pitch child 1, which gainChain(), pitchChain() and
    // the tests that index into exported trees rely on.
    TestSynth (ProcessorModelHost* mc, const juce::String& id) : Processor (mc, id), chains (*this, 4)
    {
        // The first name added gets parameter index 0, which the lookup of "Gain" expects further
        // down.
        addParameterName ("Gain");
        chains.addDescriptor ("GainModulation", ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);
        chains.addDescriptor ("PitchModulation", ModulatorChainBuffer::Kind::Ordinary, Modulation::PitchMode);
        chains.createChains();
    }

    juce::Identifier getType() const override { return "TestSynth"; }
    // The index is ignored here and in the setter, because the synth has a single value to hold.
    float getAttribute (int) const override { return gain; }
    void setInternalAttribute (int, float v) override { gain = v; }

    using Processor::getChildProcessor;
    // Overriding one overload hides the base's others of that name, so the using-declaration above
    // brings them back. The direct children are the chains; modulators sit one level deeper, as
    // children of a chain.
    Processor* getChildProcessor (int index) override { return chains.getChain (index); }
    int getNumChildProcessors() const override { return chains.size(); }
    int getNumInternalChains() const override { return chains.size(); }

    ModulatorChain& gainChain() { return *chains.getChain (0); }
    ModulatorChain& pitchChain() { return *chains.getChain (1); }

    float gain = 1.0f;
    // Members are destroyed before the base class, so the chains go while the Processor part of
    // the synth they refer to still exists.
    ModulatorChainCollection chains;
};

class ProcessorTest : public ::testing::Test
{
protected:
    // Declared first and therefore destroyed last among the members. Modules that are locals of a
    // test body are gone before the fixture is, so they can use the host up to their own
    // destructor.
    ProcessorTestHost host;
    ScopedTestModulatorTypes types;

    // Creates a module by its type's index in the chain's own factory and hands it to the chain.
    // The returned pointer does not own: it dangles once the chain removes the module or goes
    // itself.
    Modulator* addModulator (ModulatorChain& chain, const juce::Identifier& type, const juce::String& id)
    {
        auto* factory = chain.getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (type), id);
        EXPECT_NE (p, nullptr);
        // A null second argument names no sibling to insert before, and the tests below rely on
        // modules then standing in the order they were added.
        EXPECT_TRUE (chain.getHandler()->add (p, nullptr));
        return dynamic_cast<Modulator*> (p);
    }

    // Keeps the stored order, so a comparison with a literal list checks the order of the keys as
    // well as their presence.
    static juce::StringArray propertyNames (const juce::ValueTree& v)
    {
        juce::StringArray names;

        for (int i = 0; i < v.getNumProperties(); ++i)
            names.add (v.getPropertyName (i).toString());

        return names;
    }
};

// Stores the indexes in order of arrival instead of a bare count, so a wrong index, a duplicate or
// a swapped order shows up in one comparison.
struct CountingAttributeListener : Processor::AttributeListener
{
    using Processor::AttributeListener::AttributeListener;
    void onAttributeChange (Processor*, juce::uint16 index) override { received.add (index); }
    juce::Array<int> received;
};

// Stores the state sent each time, which tells a repeated "true" apart from a real change back to
// "false".
struct CountingBypassListener : Processor::BypassListener
{
    using Processor::BypassListener::BypassListener;
    void onBypassChange (Processor*, bool bypassed) override { states.add (bypassed); }
    juce::Array<bool> states;
};

} // namespace

TEST_F (ProcessorTest, IdKeepsItsTextAndHasAnIdentifierOnlyWhenEveryCharacterIsAllowed)
{
    TestSynth synth (&host, "Synth");
    // The space is not allowed in an identifier, so the identifier form is null. The search still
    // finds the module, since it can match the plain text.
    synth.setId ("Gain UIMod");

    EXPECT_EQ (synth.getId(), "Gain UIMod");
    EXPECT_TRUE (synth.getIdAsIdentifier().isNull());
    EXPECT_EQ (findFirstProcessorWithId (&synth, "Gain UIMod"), &synth);

    // Letters, digits and each of the marks _ - : # @ $ % are allowed, so this id survives the
    // conversion unchanged.
    synth.setId ("Osc_1-a:#@$%");
    EXPECT_EQ (synth.getIdAsIdentifier().toString(), "Osc_1-a:#@$%");
}

TEST_F (ProcessorTest, AttributeChangesReachListenersByIndexAndBeyondTheSlotsNothingIsSent)
{
    TestLevelModulator mod (&host, "Mod", Modulation::GainMode);

    // The modulator already has one parameter, at index 0, so 39 more names give 40 parameters
    // with indexes 0 to 39.
    for (int i = 1; i < 40; ++i)
        mod.addParameterName ("P" + juce::String (i));

    // One slot per parameter makes 39 the last index that can be sent and 40 the first one beyond
    // the slots.
    mod.setNumAttributeSlots (mod.getNumParameters());
    ASSERT_EQ (mod.getNumParameters(), 40);

    CountingAttributeListener listener (host.root);
    // The first and the last valid index, the two where a slot calculation would most likely be
    // off by one.
    const juce::uint16 indexes[] = { 39, 0 };
    listener.listenTo (&mod, indexes, 2, dispatch::DispatchType::sendNotificationSync);

    mod.setAttribute (39, 0.5f, juce::sendNotificationSync);
    mod.setAttribute (0, 0.25f, juce::sendNotificationSync);
    // A silent change still stores its value: the level ends at 0.75, yet the listener gets no
    // third entry.
    mod.setAttribute (0, 0.75f, juce::dontSendNotification);
    // Index 40 has no slot, so the message must vanish without reaching the listener or touching
    // memory past the slots.
    mod.sendAttributeChangeMessage (40, dispatch::DispatchType::sendNotificationSync);

    EXPECT_EQ (listener.received, juce::Array<int> ({ 39, 0 }));
    EXPECT_FLOAT_EQ (mod.level, 0.75f);
}

TEST_F (ProcessorTest, BypassChangesOnceAndOutlivedListenersAreSafe)
{
    auto mod = std::make_unique<TestLevelModulator> (&host, "Mod", Modulation::GainMode);
    auto listener = std::make_unique<CountingBypassListener> (host.root);
    listener->listenTo (mod.get(), dispatch::DispatchType::sendNotificationSync);

    mod->setBypassed (true, juce::sendNotificationSync);
    // The module is bypassed already, so setting the same state again sends nothing and the list
    // keeps a single entry.
    mod->setBypassed (true, juce::sendNotificationSync);
    // The state changes now, but the listener hears of it at the flush below. That is why the
    // first check still expects one entry.
    mod->setBypassed (false, juce::sendNotificationAsync);
    EXPECT_EQ (listener->states, juce::Array<bool> ({ true }));

    host.flushAsync();
    EXPECT_EQ (listener->states, juce::Array<bool> ({ true, false }));

    // The module goes first on purpose: the listener's destructor then has to cope with a
    // registration whose source no longer exists.
    mod = nullptr;
    listener = nullptr;
}

// A listener whose module went first, deleted here or on another thread, still hears the next
// module it follows: nothing of the old registrations is left to hide or crowd out the new one.
TEST_F (ProcessorTest, AListenerWhoseModulesGoFirstHearsEachNextModuleItFollows)
{
    enum class Deleter
    {
        thisThread,
        anotherThread
    };

    for (auto deleter : { Deleter::thisThread, Deleter::anotherThread })
    {
        SCOPED_TRACE ((int) deleter);
        // Both listeners live across the whole inner loop, so registrations left behind by earlier
        // modules would pile up in them and finally block a later one.
        CountingBypassListener bypass (host.root);
        CountingAttributeListener attribute (host.root);
        const juce::uint16 gain[] = { 0 };

        // More modules than a listener has registration records.
        for (int i = 0; i < 2 * dispatch::Listener::maxNumRecords; ++i)
        {
            auto mod = std::make_unique<TestLevelModulator> (&host, "Mod" + juce::String (i), Modulation::GainMode);
            // The slots have to exist before the change of attribute 0 below, since a change
            // without a slot is not sent.
            mod->setNumAttributeSlots (mod->getNumParameters());
            bypass.listenTo (mod.get(), dispatch::DispatchType::sendNotificationSync);
            attribute.listenTo (mod.get(), gain, 1, dispatch::DispatchType::sendNotificationSync);

            mod->setBypassed (true, juce::sendNotificationSync);
            mod->setAttribute (0, 0.5f, juce::sendNotificationSync);
            // Each module adds one entry to each listener: after module 0 the size is 1, after
            // module 1 it is 2. A missed or doubled message stops the test at the module that
            // caused it.
            ASSERT_EQ (bypass.states.size(), i + 1) << "module " << i;
            ASSERT_EQ (attribute.received.size(), i + 1) << "module " << i;

            if (deleter == Deleter::thisThread)
            {
                // The listeners are still registered here. They find out that their module is gone
                // when listenTo is called for the next one.
                mod = nullptr;
            }
            else
            {
                // The listeners leave while the module goes.
                std::thread t ([&mod] { mod = nullptr; });
                // Following nothing drops the current registration. It runs at the same time as
                // the module's destructor, and either side may get there first.
                bypass.listenTo (nullptr, dispatch::DispatchType::sendNotificationSync);
                attribute.listenTo (nullptr, nullptr, 0, dispatch::DispatchType::sendNotificationSync);
                // The thread uses mod by reference, so it must end before this iteration destroys
                // that variable.
                t.join();
            }
        }
    }
}

// An other-change listener destroyed while its module goes on another thread.
TEST_F (ProcessorTest, AnOtherListenerLeavingWhileItsModuleGoesElsewhereLeavesTheNextOneTold)
{
    struct Counter : Processor::OtherListener
    {
        using Processor::OtherListener::OtherListener;
        void otherChange (Processor*) override { ++calls; }
        int calls = 0;
    };

    for (int i = 0; i < 2 * dispatch::Listener::maxNumRecords; ++i)
    {
        auto synth = std::make_unique<TestSynth> (&host, "Synth");
        // Slot 0 stands for every kind of change, so this listener is registered as broadly as
        // possible when the race begins.
        auto leaving = std::make_unique<Counter> (synth.get(), 0);
        // The module's destructor runs on the new thread while the next line destroys the listener
        // here. Both have to unregister from each other, in an order that differs from run to run.
        std::thread t ([&synth] { synth = nullptr; });
        leaving = nullptr;
        t.join();
    }

    // A fresh module and listener show whether the races left anything damaged behind: one message
    // must arrive exactly once.
    TestSynth synth (&host, "Kept");
    Counter kept (&synth, 0);
    synth.sendOtherChangeMessage (Processor::ContentChanged);
    host.flushAsync();
    EXPECT_EQ (kept.calls, 1);
}

TEST_F (ProcessorTest, OtherListenersFollowTheirSlotOrEverySlot)
{
    struct Counter : Processor::OtherListener
    {
        using Processor::OtherListener::OtherListener;
        void otherChange (Processor*) override { ++calls; }
        int calls = 0;
    };

    TestSynth synth (&host, "Synth");
    Counter macroOnly (&synth, Processor::MacroChanged), everything (&synth, 0);

    synth.sendOtherChangeMessage (Processor::ContentChanged);
    // Flushing after each send keeps the two changes apart as separate deliveries. The macro
    // listener then counts 1 and the one on slot 0 counts 2.
    host.flushAsync();
    synth.sendOtherChangeMessage (Processor::MacroChanged);
    host.flushAsync();

    EXPECT_EQ (macroOnly.calls, 1);
    EXPECT_EQ (everything.calls, 2);
}

// A follower told of a change may delete another follower of the same module: the deleted one
// hears nothing more, the others hear the message once, whichever of them goes.
TEST_F (ProcessorTest, AnOtherListenerThatDeletesAnotherWhileToldLeavesTheRestToldOnce)
{
    // Counts first and runs its action afterwards, so the count is already right when the action
    // deletes a sibling in the middle of a delivery.
    struct Follower : Processor::OtherListener
    {
        using Processor::OtherListener::OtherListener;

        void otherChange (Processor*) override
        {
            ++calls;

            if (action)
                action();
        }

        int calls = 0;
        std::function<void()> action;
    };

    // Each position is the victim once: follower 1 deletes 0, follower 2 deletes 1, and follower 0
    // deletes 2. This covers a victim before its killer in creation order as well as one after it.
    for (int victim = 0; victim < 3; ++victim)
    {
        TestSynth synth (&host, "Synth");
        std::unique_ptr<Follower> followers[3];
        // Holds the victim's count beyond its life, as the object can no longer be asked after the
        // reset.
        int calls[3] = {};

        for (auto& f : followers)
            f = std::make_unique<Follower> (&synth, 0);

        // The follower after the victim deletes it (the first one, the last).
        auto& killer = followers[(victim + 1) % 3];
        killer->action = [&followers, &calls, victim] {
            calls[victim] = followers[victim]->calls;
            followers[victim].reset();
        };

        synth.sendOtherChangeMessage (Processor::ContentChanged);
        host.flushAsync();

        // The victim hears the message once or not at all, depending on whether its turn comes
        // before that of its killer. Both are right; a second call would not be.
        EXPECT_LE (calls[victim], 1) << "victim " << victim;

        for (int i = 0; i < 3; ++i)
        {
            if (i != victim)
            {
                EXPECT_EQ (followers[i]->calls, 1) << "victim " << victim << ", follower " << i;
            }
        }

        // Without this the second message would run the action again, which would read through the
        // victim's pointer that is now null.
        killer->action = nullptr;
        synth.sendOtherChangeMessage (Processor::ContentChanged);
        host.flushAsync();

        for (int i = 0; i < 3; ++i)
        {
            if (i != victim)
            {
                // A count of 2 shows that the survivors are still registered after the deletion
                // and that the second message reached each of them once.
                EXPECT_EQ (followers[i]->calls, 2) << "victim " << victim << ", follower " << i;
            }
        }
    }
}

TEST_F (ProcessorTest, ExportedTreeHasItsKeysAndChildrenInOrderAndRestoresToAnEqualTree)
{
    TestSynth synth (&host, "Synth");
    // The values set from here on differ from the defaults where possible, so that a key lost on
    // the way out or back in makes the trees differ.
    addModulator (synth.gainChain(), ModulatorTypeIds::Velocity, "Velocity1")->setIntensity (0.5f);
    // The static casts to the test classes depend on what the registered test types create: a
    // TestLevelModulator for the LFO id and a TestEnvelope for the simple envelope id.
    auto* lfo = static_cast<TestLevelModulator*> (addModulator (synth.gainChain(), ModulatorTypeIds::LFO, "LFO1"));
    lfo->level = 0.25f;
    lfo->setBypassed (true, juce::dontSendNotification);
    auto* env = static_cast<TestEnvelope*> (addModulator (synth.pitchChain(), ModulatorTypeIds::SimpleEnvelope, "Env1"));
    env->setInternalAttribute (EnvelopeModulator::Monophonic, 1.0f);
    env->setIsBipolar (false);
    synth.setEditorState (Processor::Folded, true);

    const auto exported = synth.exportAsValueTree();

    EXPECT_EQ (exported.getType(), ProcessorKeys::Processor);
    // The synth writes no value for its gain, so its properties end after the common ones.
    EXPECT_EQ (propertyNames (exported), juce::StringArray ({ "Type", "ID", "Bypassed" }));
    ASSERT_EQ (exported.getNumChildren(), 2);
    EXPECT_EQ (exported.getChild (0).getType(), ProcessorKeys::EditorStates);
    EXPECT_EQ (exported.getChild (1).getType(), ProcessorKeys::ChildProcessors);
    // One state was set, yet all four are written, in a fixed order.
    EXPECT_EQ (propertyNames (exported.getChild (0)), juce::StringArray ({ "Folded", "BodyShown", "Visible", "Solo" }));

    // Child 1 of a module's tree holds its children. For the synth these are the chains, gain at 0
    // and pitch at 1, and each chain keeps its modulators in a child list of its own.
    const auto gainTree = exported.getChild (1).getChild (0);
    const auto velocityTree = gainTree.getChildWithName (ProcessorKeys::ChildProcessors).getChild (0);
    const auto lfoTree = gainTree.getChildWithName (ProcessorKeys::ChildProcessors).getChild (1);
    const auto envTree = exported.getChild (1).getChild (1).getChildWithName (ProcessorKeys::ChildProcessors).getChild (0);

    EXPECT_EQ (propertyNames (velocityTree), juce::StringArray ({ "Type", "ID", "Bypassed", "Intensity" }));
    EXPECT_EQ (propertyNames (lfoTree), juce::StringArray ({ "Type", "ID", "Bypassed", "Intensity", "Level" }));
    // The envelope's own two keys stand before Intensity, whereas the LFO's Level comes after it.
    // The position depends on when a class calls its base while exporting, so moving that call
    // changes the saved format.
    EXPECT_EQ (propertyNames (envTree), juce::StringArray ({ "Type", "ID", "Bypassed", "Monophonic", "Retrigger", "Intensity", "Bipolar" }));

    // It has the same id as the source, so an id that is not restored could not make the
    // comparison fail.
    TestSynth restored (&host, "Synth");
    restored.restoreFromValueTree (exported);

    // Equivalence compares types, properties and children through the whole depth, so this covers
    // the modulators inside the chains too.
    EXPECT_TRUE (restored.exportAsValueTree().isEquivalentTo (exported))
        << restored.exportAsValueTree().toXmlString() << "\n"
        << exported.toXmlString();
    // An empty console means that each saved type was found again and no module was skipped.
    EXPECT_TRUE (host.consoleMessages.isEmpty());
}

TEST_F (ProcessorTest, RestoreSkipsUnknownTypesAndReadsDefaultsForMissingKeys)
{
    // The chain's tree has an id but no type: the synth creates its chains itself, so restoring
    // fills an existing chain and need not create one.
    juce::ValueTree gainChain (ProcessorKeys::Processor);
    gainChain.setProperty (ProcessorKeys::ID, "GainModulation", nullptr);
    juce::ValueTree members (ProcessorKeys::ChildProcessors);

    juce::ValueTree unknown (ProcessorKeys::Processor);
    unknown.setProperty (ProcessorKeys::Type, "NoSuchModulator", nullptr);
    unknown.setProperty (ProcessorKeys::ID, "Ghost", nullptr);
    members.addChild (unknown, -1, nullptr);

    juce::ValueTree bare (ProcessorKeys::Processor); // only type and id
    bare.setProperty (ProcessorKeys::Type, ModulatorTypeIds::SimpleEnvelope.toString(), nullptr);
    bare.setProperty (ProcessorKeys::ID, "Env", nullptr);
    members.addChild (bare, -1, nullptr);

    // A child of a foreign tree type is handled like a module without type and id. Its message
    // therefore has empty brackets and two spaces where the id would stand.
    members.addChild (juce::ValueTree ("NotAProcessor"), -1, nullptr);
    gainChain.addChild (members, -1, nullptr);

    juce::ValueTree synthTree (ProcessorKeys::Processor);
    juce::ValueTree children (ProcessorKeys::ChildProcessors);
    // There is no tree for the pitch chain, so restoring also has to cope with fewer saved
    // children than the synth has chains.
    children.addChild (gainChain, -1, nullptr);
    synthTree.addChild (children, -1, nullptr);

    TestSynth synth (&host, "Synth");
    // Set before restoring, to tell "left alone" from "reset to false" in the check further down.
    synth.setEditorState (Processor::Solo, true);
    synth.restoreFromValueTree (synthTree);

    EXPECT_EQ (host.consoleMessages, juce::StringArray ({ "The Processor (NoSuchModulator) Ghost could not be generated. Skipping!",
                                                          "The Processor ()  could not be generated. Skipping!" }));
    EXPECT_EQ (host.lastConsoleLevel, ProcessorModelHost::ConsoleLevel::Error);

    // Skipping closes the gap: the envelope is second in the saved list but stands at index 0 in
    // the chain.
    ASSERT_EQ (synth.gainChain().getHandler()->getNumProcessors(), 1);
    auto* env = dynamic_cast<TestEnvelope*> (synth.gainChain().getHandler()->getProcessor (0));
    ASSERT_NE (env, nullptr);
    EXPECT_EQ (env->getId(), "Env");
    // With just a type and an id saved, the rest comes from defaults: not bypassed, intensity 1,
    // not monophonic, retriggering and not bipolar.
    EXPECT_FALSE (env->isBypassed());
    EXPECT_FLOAT_EQ (env->getIntensity(), 1.0f);
    EXPECT_FALSE (env->isMonophonic());
    EXPECT_TRUE (env->shouldRetrigger());
    EXPECT_FALSE (env->isBipolar());
    EXPECT_TRUE (synth.getEditorState (Processor::Solo)) << "a tree without editor states changes none";
    EXPECT_EQ (synth.getId(), "Synth");

    // Trees of another shape and invalid trees restore nothing and break nothing.
    synth.restoreFromValueTree (juce::ValueTree ("Garbage").setProperty (ProcessorKeys::Bypassed, "yes?", nullptr));
    synth.restoreFromValueTree (juce::ValueTree());
    // The one envelope from the first restore is still there, so a rejected tree must not clear
    // the chain before it is rejected.
    EXPECT_EQ (synth.gainChain().getHandler()->getNumProcessors(), 1);
}

TEST_F (ProcessorTest, ModuleStateTextRestoresTheStateButKeepsTheId)
{
    TestSynth source (&host, "Source");
    source.setBypassed (true, juce::dontSendNotification);
    addModulator (source.gainChain(), ModulatorTypeIds::LFO, "LFO");

    TestSynth target (&host, "Target");
    // The state goes through its text form. The target takes over bypass and modulators, while its
    // id stays, as two modules in one tree should not end up with the same id through a paste.
    ASSERT_TRUE (restoreModuleState (target, exportModuleState (source)).wasOk());

    EXPECT_EQ (target.getId(), "Target");
    EXPECT_TRUE (target.isBypassed());
    EXPECT_EQ (target.gainChain().getHandler()->getNumProcessors(), 1);

    EXPECT_TRUE (restoreModuleState (target, "not base64 !!").failed());
    // Two different failures: the text above cannot be decoded, whereas this one decodes properly
    // but its 7 bytes hold no module state.
    EXPECT_TRUE (restoreModuleState (target, juce::MemoryBlock ("garbage", 7).toBase64Encoding()).failed());
}

TEST_F (ProcessorTest, IteratorWalksDepthFirstAndTypedIteratorsStillVisitEveryChild)
{
    TestSynth synth (&host, "Synth");
    addModulator (synth.gainChain(), ModulatorTypeIds::Velocity, "V");
    addModulator (synth.gainChain(), ModulatorTypeIds::SimpleEnvelope, "E1");
    addModulator (synth.pitchChain(), ModulatorTypeIds::SimpleEnvelope, "E2");

    juce::StringArray order;
    Processor::Iterator<Processor> all (&synth);

    while (auto* p = all.getNextProcessor())
        order.add (p->getId());

    // A parent comes before its children, and the whole gain branch is finished before the pitch
    // chain starts.
    EXPECT_EQ (order, juce::StringArray ({ "Synth", "GainModulation", "V", "E1", "PitchModulation", "E2" }));

    // Every chain is itself an envelope modulator, so the typed walk finds them as well.
    juce::StringArray envelopes;
    Processor::Iterator<TestEnvelope> typed (&synth);

    while (auto* e = typed.getNextProcessor())
        envelopes.add (e->getId());

    EXPECT_EQ (envelopes, juce::StringArray ({ "E1", "E2" }));
    // Two iterators were created so far, and each took the lock once however many modules it went
    // through.
    EXPECT_EQ (host.lockCounts[(int) ProcessorModelHost::LockType::IteratorLock], 2);

    // The iterator collects its list when it is created. The removal afterwards takes "V" from the
    // chain, so five of the six collected modules are left to yield.
    Processor::Iterator<Processor> later (&synth);
    synth.gainChain().getHandler()->remove (synth.gainChain().getHandler()->getProcessor (0));
    int live = 0;

    while (later.getNextProcessor() != nullptr)
        ++live;

    EXPECT_EQ (live, 5) << "a module deleted after collection is skipped";

    Processor::Iterator<Processor> empty (nullptr);
    EXPECT_EQ (empty.getNextProcessor(), nullptr);
}

// A walk holds the module it yields until its next step: a builder that deletes it meanwhile on
// its own thread leaves it whole for the walk, and the walk never yields a module being deleted.
TEST_F (ProcessorTest, AModuleAWalkYieldsStaysWholeUntilTheNextStepThoughItIsDeletedMeanwhile)
{
    using AtDoomed = std::function<void (Processor&)>;

    // Walks the tree under root, calls atDoomed when it reaches the module named "Doomed" and
    // returns the ids it yielded. The iterator is local to the walk, so whatever it holds is
    // released by the time the order is returned.
    struct WalkCase
    {
        const char* name;
        std::function<juce::StringArray (Processor& root, const AtDoomed& atDoomed)> walk;
        juce::StringArray expectedOrder;
    };

    const auto collect = [] (auto& it, const AtDoomed& atDoomed, const std::function<void (Processor&)>& also = {}) {
        juce::StringArray order;

        while (auto* p = it.getNextProcessor())
        {
            // The id is read before atDoomed runs, because that call may delete the module at
            // once.
            order.add (p->getId());

            if (p->getId() == "Doomed")
                atDoomed (*p);

            // Runs after atDoomed and gets the same module, so a caller must not pass both an
            // atDoomed that deletes on this thread and a function here. The nested case passes an
            // atDoomed that does nothing.
            if (also)
                also (*p);
        }

        return order;
    };

    const WalkCase cases[] = {
        { "a walk of every module",
          [&] (Processor& root, const AtDoomed& atDoomed) {
              Processor::Iterator<Processor> it (&root);
              return collect (it, atDoomed);
          },
          { "Synth", "GainModulation", "Before", "Doomed", "After", "PitchModulation", "Pitch" } },
        { "a walk of one type",
          [&] (Processor& root, const AtDoomed& atDoomed) {
              Processor::Iterator<TestLevelModulator> it (&root);
              return collect (it, atDoomed);
          },
          { "Before", "Doomed", "After", "Pitch" } },
        // The outer walk listed the module before the inner one yielded it, and must skip it after.
        { "a walk inside a walk",
          [&] (Processor& root, const AtDoomed& atDoomed) {
              // The inner walk runs to its end while the outer one stands at "Before". By the
              // outer walk's next step "Doomed" has gone, although it is in the list the outer
              // walk collected.
              const auto innerWalkAtBefore = [&] (Processor& p) {
                  if (p.getId() == "Before")
                  {
                      Processor::Iterator<Processor> inner (&root);
                      collect (inner, atDoomed);
                  }
              };

              Processor::Iterator<Processor> outer (&root);
              // The outer walk gets an empty atDoomed, so the deletion happens once, in the inner
              // walk.
              return collect (
                  outer, [] (Processor&) {}, innerWalkAtBefore);
          },
          { "Synth", "GainModulation", "Before", "After", "PitchModulation", "Pitch" } },
    };

    for (const auto& c : cases)
    {
        // The three walks run once with each kind of deleter, six runs in all, and each builds its
        // own tree because the deletion changes it.
        for (const bool byTheWalker : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (byTheWalker ? ", deleted by the walk's own thread" : ", deleted by a builder elsewhere"));
            TestSynth synth (&host, "Synth");
            addModulator (synth.gainChain(), ModulatorTypeIds::LFO, "Before");
            auto* doomed = addModulator (synth.gainChain(), ModulatorTypeIds::LFO, "Doomed");
            addModulator (synth.gainChain(), ModulatorTypeIds::LFO, "After");
            addModulator (synth.pitchChain(), ModulatorTypeIds::LFO, "Pitch");
            // Taken while the module is alive. The raw pointer cannot tell whether its target
            // still exists, while this reference can be asked at any time.
            const juce::WeakReference<Processor> read (doomed);

            int reached = 0;
            bool wholeAfterRemoval = false;
            juce::String idReadAfterRemoval;

            const auto deleteIt = [&] (Processor& p) {
                ++reached;

                if (byTheWalker)
                {
                    synth.gainChain().getHandler()->remove (&p, true);
                    // The walking thread cannot wait for itself to let go, so its own removal
                    // deletes the module within the call.
                    wholeAfterRemoval = ! isDeleted (read);
                    return;
                }

                wholeAfterRemoval = removedElsewhereLeftWhole ([&] { synth.gainChain().getHandler()->remove (&p, true); }, read);

                // The module may be touched only if it was left whole; otherwise p refers to a
                // deleted object and reading the id would crash the test instead of failing it.
                if (wholeAfterRemoval)
                    idReadAfterRemoval = p.getId();
            };

            const auto order = c.walk (synth, deleteIt);

            EXPECT_EQ (reached, 1);
            EXPECT_EQ (order, c.expectedOrder);

            if (byTheWalker)
            {
                EXPECT_FALSE (wholeAfterRemoval) << "a module its own walker deletes goes at once";
            }
            else
            {
                EXPECT_TRUE (wholeAfterRemoval) << "the module was deleted while the walk held it";
                // If the module was not left whole, the id was never read and the empty text is
                // expected, so one cause is reported once, by the check above.
                EXPECT_EQ (idReadAfterRemoval, wholeAfterRemoval ? "Doomed" : "");
            }

            EXPECT_TRUE (isDeleted (read)) << "the walk's end let the deletion happen";
            // "Before" and "After" are left in the gain chain; "Pitch" belongs to the other chain
            // and is not counted.
            EXPECT_EQ (synth.gainChain().getHandler()->getNumProcessors(), 2);
        }
    }
}

TEST_F (ProcessorTest, FindFirstProcessorWithIdTakesTheRootWithoutALockAndTheFirstDuplicate)
{
    TestSynth synth (&host, "Synth");
    auto* first = addModulator (synth.gainChain(), ModulatorTypeIds::LFO, "Twin");
    addModulator (synth.pitchChain(), ModulatorTypeIds::LFO, "Twin");

    EXPECT_EQ (findFirstProcessorWithId (&synth, "Synth"), &synth);
    // The root is compared before an iterator is made, so finding it leaves the lock count at 0.
    EXPECT_EQ (host.lockCounts[(int) ProcessorModelHost::LockType::IteratorLock], 0);
    // Of two modules with the same id the first in walking order wins, here the one in the gain
    // chain.
    EXPECT_EQ (findFirstProcessorWithId (&synth, "Twin"), first);
    // The comparison is case-sensitive. An empty id matches nothing, and a null root gives a null
    // result.
    EXPECT_EQ (findFirstProcessorWithId (&synth, "twin"), nullptr);
    EXPECT_EQ (findFirstProcessorWithId (&synth, ""), nullptr);
    EXPECT_EQ (findFirstProcessorWithId (nullptr, "Synth"), nullptr);

    // The parent is the chain that holds the modulator and not the synth above it. A root has no
    // parent to find.
    EXPECT_EQ (findParentProcessor (first, false), &synth.gainChain());
    EXPECT_EQ (findParentProcessor (&synth, false), nullptr);
}

TEST_F (ProcessorTest, UniqueNamesNumberDuplicatesAndKeepTheMainChainsId)
{
    // The host owns the main chain, so this tree outlives the test body and goes with the host.
    host.mainChain = std::make_unique<TestSynth> (&host, "Master");
    auto& master = static_cast<TestSynth&> (*host.mainChain);
    addModulator (master.gainChain(), ModulatorTypeIds::LFO, "LFO");
    auto* second = addModulator (master.gainChain(), ModulatorTypeIds::LFO, "LFO2");

    // "LFO" belongs to the first modulator, so the second one gets a number: "LFO1". Without a
    // suggested name its own id is the candidate, and "LFO2" stays, since a module does not clash
    // with itself.
    EXPECT_EQ (host.getUniqueProcessorName (second, "LFO"), "LFO1");
    EXPECT_EQ (host.getUniqueProcessorName (second), "LFO2");
    // The main chain keeps its id whatever name is suggested.
    EXPECT_EQ (host.getUniqueProcessorName (&master, "Other"), "Master");
}

TEST_F (ProcessorTest, ControlParameterIndexKnowsTheSpecialNames)
{
    TestSynth synth (&host, "Synth");

    EXPECT_EQ (getControlParameterIndex (&synth, "Intensity"), -2);
    // The special names are resolved before the module is looked at, so even a null module gives
    // an answer here.
    EXPECT_EQ (getControlParameterIndex (nullptr, "Bypass"), -3);
    EXPECT_EQ (getControlParameterIndex (&synth, "Enabled"), -4);
    EXPECT_EQ (getControlParameterIndex (&synth, {}), -1);
    EXPECT_EQ (getControlParameterIndex (&synth, "Gain"), 0);
    // -1 means "not found" for an empty name as well as an unknown one. The special names
    // therefore use -2 to -4, which can be confused neither with it nor with a real index.
    EXPECT_EQ (getControlParameterIndex (&synth, "Nope"), -1);
    // The special names belong to the helper function. The module's own lookup knows just its
    // parameters.
    EXPECT_EQ (synth.getParameterIndexForIdentifier ("Intensity"), -1);
}

TEST_F (ProcessorTest, RebuildMessagesOfAModuleAndItsChildGiveOneJob)
{
    struct Counter : Processor::RebuildListener
    {
        void rebuildRequested (bool force) override { calls.add (force); }
        juce::Array<bool> calls;
    };

    TestSynth synth (&host, "Synth");
    Counter counter;
    synth.addRebuildListener (&counter);

    synth.sendRebuildMessage (true);
    // Both messages are sent before a job runs. The child's request is covered by that of its
    // pending parent, so one job is left, and the listener gets the parent's force value, true.
    synth.gainChain().sendRebuildMessage (false);

    EXPECT_EQ (host.runMessageJobs(), 1);
    EXPECT_EQ (counter.calls, juce::Array<bool> ({ true }));
    EXPECT_FALSE (synth.isRebuildPending());

    // Now the child alone is pending and is the topmost such module. The listener is registered at
    // the synth, so its count stays at 1.
    synth.gainChain().sendRebuildMessage (false);
    host.runMessageJobs();
    EXPECT_EQ (counter.calls.size(), 1) << "only the topmost pending module's listeners are told";
}

TEST_F (ProcessorTest, SafeFunctionCallSkipsGoneAndDoomedModules)
{
    auto mod = std::make_unique<TestLevelModulator> (&host, "Mod", Modulation::GainMode);
    auto ok = [] (Processor*) { return SafeFunctionCall::Status::OK; };

    EXPECT_EQ (SafeFunctionCall (mod.get(), ok).call(), SafeFunctionCall::Status::OK);
    EXPECT_EQ (SafeFunctionCall (nullptr, ok).call(), SafeFunctionCall::Status::nullPointerCall);
    // Throwing the abort signal is the way for a function to stop early: call() catches it and
    // turns it into a status, so it does not reach the caller.
    EXPECT_EQ (SafeFunctionCall (mod.get(), [] (Processor*) -> SafeFunctionCall::Status { throw SafeFunctionCall::AbortSignal(); }).call(),
               SafeFunctionCall::Status::cancelled);

    // Made while the module is fine, then called in two later states. Marked for deletion, the
    // module still exists but is refused like a null one; once destroyed, it gives a status of its
    // own.
    SafeFunctionCall pending (mod.get(), ok);
    mod->setMarkedForDeletion();
    EXPECT_EQ (pending.call(), SafeFunctionCall::Status::nullPointerCall);

    mod = nullptr;
    EXPECT_EQ (pending.call(), SafeFunctionCall::Status::processorWasDeleted);
}

// A module that its chain deletes while a job on another thread runs on it stays whole until the
// job ended and goes then. The deleter does not wait for the job: a job may itself wait on the
// deleting thread, here on its return or on the message-manager lock while the message thread
// deletes, and neither hangs.
TEST_F (ProcessorTest, ADeletedModuleOutlivesTheJobRunningOnIt)
{
    struct Watched : TestLevelModulator
    {
        // Modulation is a virtual base, so the most derived class has to initialise it itself. The
        // initialiser that TestLevelModulator has for it is not used here.
        Watched (ProcessorModelHost* h, std::atomic<bool>& w)
            : Modulation (Modulation::GainMode), TestLevelModulator (h, "Watched", Modulation::GainMode), whole (w)
        {
        }

        // Runs before the destructors of the bases, so the flag falls as soon as destruction
        // begins.
        ~Watched() override { whole.store (false); }

        // Refers to a flag outside the module, because the test reads it after the module is gone.
        std::atomic<bool>& whole;
    };

    enum class Wait
    {
        forTheDeleterToReturn,
        forTheMessageManagerLock
    };

    for (auto wait : { Wait::forTheDeleterToReturn, Wait::forTheMessageManagerLock })
    {
        SCOPED_TRACE ((int) wait);

        TestSynth synth (&host, "Synth");
        std::atomic<bool> whole { true }, started { false }, removed { false }, ended { false };
        // -1 means that the job never came to its check, which a failure report can then tell from
        // the 0 of a failed check.
        std::atomic<int> sawWhole { -1 };
        auto* mod = new Watched (&host, whole);
        ASSERT_TRUE (synth.gainChain().getHandler()->add (mod, nullptr));

        SafeFunctionCall job (mod, [&] (Processor*) {
            started.store (true);

            if (wait == Wait::forTheDeleterToReturn)
            {
                // Waits until the removal has returned. The limit of 10000 sleeps of 1 ms, about
                // ten seconds, lets the test fail instead of hanging if the deleter waits for the
                // job.
                for (int i = 0; i < 10000 && ! removed.load(); ++i)
                    juce::Thread::sleep (1);
            }
            else
            {
                // The message thread grants this lock once it runs its loop again, which it does
                // below after setting removed. So here too the removal has returned before the job
                // goes on.
                const juce::MessageManagerLock mm;
            }

            // 1 needs both facts at once: the removal has returned while the job was still
            // running, and the destructor has not started.
            sawWhole.store (removed.load() && whole.load() ? 1 : 0);
            return SafeFunctionCall::Status::OK;
        });

        std::thread worker ([&] {
            job.call();
            // Set after call() has returned, so once it is true the job no longer keeps the module
            // alive.
            ended.store (true);
        });

        // The removal must meet a running job. Without this wait it could come first, and the job
        // would find no module to run on.
        for (int i = 0; i < 10000 && ! started.load(); ++i)
            juce::Thread::sleep (1);

        EXPECT_TRUE (started.load());
        synth.gainChain().getHandler()->remove (mod);
        removed.store (true);

        // Joining directly would block the message thread while the job waits for its lock, and
        // neither would continue. Running the loop until the job has ended lets the lock be
        // granted.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ended.load(); }, 10000));
        worker.join();

        EXPECT_EQ (sawWhole.load(), 1) << "the job saw its module go, or the deleter waited for the job";
        EXPECT_FALSE (whole.load()) << "the module goes when its job ended";
        EXPECT_EQ (job.call(), SafeFunctionCall::Status::processorWasDeleted);
    }
}

// A job that keeps looking its module up on another thread while the module is deleted finds it
// whole or gone, and in the end gone. The race shows under ThreadSanitizer.
TEST_F (ProcessorTest, AJobLookingItsModuleUpWhileItGoesFindsItWholeOrGone)
{
    TestSynth synth (&host, "Synth");
    auto* mod = new TestLevelModulator (&host, "Mod", Modulation::GainMode);
    ASSERT_TRUE (synth.gainChain().getHandler()->add (mod, nullptr));

    SafeFunctionCall job (mod, [] (Processor*) { return SafeFunctionCall::Status::OK; });
    std::atomic<bool> looking { false };
    std::atomic<int> last { -1 };

    std::thread worker ([&] {
        auto status = SafeFunctionCall::Status::OK;

        // The loop normally ends with the status for a deleted module. The limit of one million
        // turns ends it if that status never comes, and the last check then fails.
        for (int i = 0; i < 1000000 && status != SafeFunctionCall::Status::processorWasDeleted; ++i)
        {
            status = job.call();
            // Set after the first call, so the removal below starts while the worker is in the
            // middle of its lookups.
            looking.store (true);
        }

        last.store ((int) status);
    });

    for (int i = 0; i < 10000 && ! looking.load(); ++i)
        juce::Thread::sleep (1);

    synth.gainChain().getHandler()->remove (mod);
    worker.join();
    EXPECT_EQ (last.load(), (int) SafeFunctionCall::Status::processorWasDeleted);
}

TEST_F (ProcessorTest, ShutdownHookRunsOnceAndDestroyedObjectsLeaveTheList)
{
    struct Hooked : ControlledObject
    {
        // Passing true registers the object with the host. The constructor without that argument
        // does not, so the three objects below give a count of 2.
        Hooked (ProcessorModelHost* h, int& c) : ControlledObject (h, true), count (c) {}
        void controllerHook() override { ++count; }
        int& count;
    };

    // Shared by both hooked objects, so a hook that runs for the destroyed one would show in the
    // same total.
    int calls = 0;
    auto gone = std::make_unique<Hooked> (&host, calls);
    Hooked kept (&host, calls);
    ControlledObject unregistered (&host);

    EXPECT_EQ (host.getNumRegisteredControlledObjects(), 2);
    gone = nullptr;
    EXPECT_EQ (host.getNumRegisteredControlledObjects(), 1);

    host.notifyControlledObjectsOfShutdown();
    // The second notification finds nothing left to do. The destroyed object has left the list and
    // the kept one was told already, so the total stays at 1.
    host.notifyControlledObjectsOfShutdown();
    EXPECT_EQ (calls, 1);
}

// Worker threads build and destroy registered objects while the message thread does the same.
TEST_F (ProcessorTest, ObjectsRegisterAndLeaveFromAnyThread)
{
    // Stays registered throughout, so the final count must be exactly 1: a lost removal would give
    // more, and one that took the wrong entry would give less.
    ControlledObject kept (&host, true);
    std::vector<std::thread> workers;

    // Four workers with 2000 objects each and 2000 more on this thread make 10000 registrations,
    // each undone at the end of its loop turn while others are in progress.
    for (int w = 0; w < 4; ++w)
        workers.emplace_back ([this] {
            for (int i = 0; i < 2000; ++i)
                ControlledObject temporary (&host, true);
        });

    for (int i = 0; i < 2000; ++i)
        ControlledObject temporary (&host, true);

    for (auto& t : workers)
        t.join();

    EXPECT_EQ (host.getNumRegisteredControlledObjects(), 1);
}

TEST_F (ProcessorTest, FirstWeakReferencesMadeOnTwoThreadsAtOnceAllLoseTheModuleWithIt)
{
    for (int round = 0; round < 20; ++round)
    {
        // The race is about the very first references to an object, when the record they share is
        // created, so each round needs a new module.
        auto mod = std::make_unique<TestLevelModulator> (&host, "Mod", Modulation::GainMode);
        juce::WeakReference<Processor> first, second;
        std::thread a ([&] { first = mod.get(); });
        std::thread b ([&] { second = mod.get(); });
        a.join();
        b.join();

        EXPECT_EQ (first.get(), mod.get());
        EXPECT_EQ (second.get(), mod.get());

        mod = nullptr;
        // If each thread had made its own record, one reference would miss the deletion and still
        // point at the old address.
        EXPECT_EQ (first.get(), nullptr);
        EXPECT_EQ (second.get(), nullptr);
    }
}

TEST_F (ProcessorTest, AudioThreadGuardReportsTreeOperations)
{
    TestSynth synth (&host, "Synth");
    // The host is told which thread it is on, so no real audio thread is needed. The value is set
    // back before the checks and before the synth is destroyed, so that just these two operations
    // run under it.
    host.currentThread = ProcessorModelHost::TargetThread::AudioThread;
    synth.exportAsValueTree();
    Processor::Iterator<Processor> it (&synth);
    host.currentThread = ProcessorModelHost::TargetThread::MessageThread;

    EXPECT_TRUE (host.guardReports.contains ("Illegal call in audio thread detected: \nValueTree operation"));
    EXPECT_TRUE (host.guardReports.contains ("Illegal call in audio thread detected: \nIterator creation"));
}

TEST_F (ProcessorTest, SilenceIsBelowMinus90Decibels)
{
    // -90 dB is a factor of about 3.16e-5. A peak of 3.0e-5 lies just below it at about -90.5 dB,
    // and 4.0e-5 just above at about -88 dB. The negative samples show that the magnitude counts
    // and not the sign.
    float quiet[4] = { 0.0f, 3.0e-5f, -3.0e-5f, 0.0f };
    float loud[4] = { 0.0f, 0.0f, -4.0e-5f, 0.0f };
    const float* channels[] = { quiet, loud };

    EXPECT_TRUE (isSilent (channels, 1, 4));
    // With the second channel included, a single loud sample in it is enough to make the whole
    // block not silent.
    EXPECT_FALSE (isSilent (channels, 2, 4));
}

} // namespace norvo::test
