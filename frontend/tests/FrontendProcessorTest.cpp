#include <gtest/gtest.h>

#include "frontend/FrontendProcessor.h"
#include "frontend/tests/CompiledInterface.h"
#include "tests/support/HeldListenerCall.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ReleasedWhileATickRuns.h"
#include "tests/support/ScratchHome.h"

#include "engine/core/controller/ControlUndo.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/ProcessorChangeHandler.h"
#include "engine/core/controller/SampleManager.h"
#include "engine/core/threading/SampleThreadPool.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "engine/core/updates/SuspendableTimer.h"
#include "engine/modules/effects/fx/ConvolutionEffect.h"
#include "engine/modules/effects/fx/FxKeys.h"
#include "engine/resources/UserPresetHandler.h"
#include "engine/sampler/ModulatorSampler.h"
#include "scripting/content/laf/ScriptedLaf.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace
{
juce::AudioBuffer<float> makeRamp (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, (float) (i + 1) / (float) samples * (ch == 0 ? 1.0f : -0.5f));
    return buffer;
}
} // namespace

// It takes MIDI for learned controllers and gives none.
TEST (FrontendProcessor, DeclaresStereoInputAndOutputAndTakesMidiIn)
{
    norvo::FrontendProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
}

TEST (FrontendProcessor, SupportsMatchingMonoAndStereoLayoutsOnly)
{
    norvo::FrontendProcessor processor;
    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set in, out;
        bool supported;
    };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (FrontendProcessor, PassesAudioThroughAndClearsMidi)
{
    norvo::FrontendProcessor processor;
    processor.prepareToPlay (44100.0, 512);

    auto buffer = makeRamp (2, 512);
    const auto expected = makeRamp (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);

    processor.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i));

    EXPECT_TRUE (midi.isEmpty());
}

TEST (FrontendProcessor, StateRoundTripsAndIgnoresGarbage)
{
    norvo::FrontendProcessor source;
    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    ASSERT_GT (blob.getSize(), 0u);

    norvo::FrontendProcessor target;
    target.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (target.getStateTree().isEquivalentTo (source.getStateTree()));

    const auto before = target.getStateTree();
    juce::Random random (42);
    for (int size : { 0, 1, 7, 8, 64, 4096 })
    {
        juce::MemoryBlock garbage ((size_t) size);
        for (size_t i = 0; i < garbage.getSize(); ++i)
            garbage[i] = (char) random.nextInt (256);

        target.setStateInformation (garbage.getData(), size);
        EXPECT_TRUE (target.getStateTree().isEquivalentTo (before)) << "garbage of " << size << " bytes";
    }

    // A well-formed blob that holds some other tree changes nothing either.
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomethingElse"), foreign);
    target.setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_TRUE (target.getStateTree().isEquivalentTo (before));
}

TEST (FrontendProcessor, RootsItsModuleTreeInTheMasterChain)
{
    norvo::FrontendProcessor processor;

    auto* root = processor.getMainSynthChain();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getId(), "Master Chain");
    EXPECT_EQ (root->getType().toString(), "SynthChain");
    EXPECT_EQ (static_cast<const void*> (processor.getMainAudioChain()),
               static_cast<const void*> (dynamic_cast<norvo::AudioChain*> (root)));
}

TEST (FrontendProcessor, EachInstanceStartsWithWhatTheLastOneToCloseWrote)
{
    const brindle::test::ScratchHome home;

    {
        norvo::FrontendProcessor first;
        EXPECT_EQ (first.getSettingsObject()->getSetting ("CodeFontSize"), juce::var (17.0));
        first.setVoiceAmountMultiplier (4);
        first.setDiskMode (1);
        first.globalBPM = 90.0;
        EXPECT_EQ (first.getGlobalTempo(), 90.0);
        EXPECT_EQ (first.getSampleManager().getDiskMode(), 1);
        // Channel 1 only.
        dynamic_cast<norvo::ModulatorSynthChain&> (*first.getMainSynthChain()).getChannelFilter().restoreFromData (1 << 1);
    }

    const auto written = norvo::GlobalSettingManager::getGeneralSettingsFile().loadFileAsString();
    EXPECT_TRUE (written.contains ("MIDI_CHANNELS=\"2\"")) << written;
    EXPECT_FALSE (norvo::GlobalSettingManager::getGeneralSettingsFile().getSiblingFile ("DeviceSettings.xml").exists())
        << "a plug-in holds no device manager";
    EXPECT_TRUE (written.contains ("VOICE_AMOUNT_MULTIPLIER=\"4\""));
    EXPECT_TRUE (written.contains ("DISK_MODE=\"1\""));
    EXPECT_TRUE (written.contains ("SAMPLES_FOUND=\"1\"")) << "no sample map misses a sample";

    norvo::FrontendProcessor second;
    EXPECT_EQ (second.getVoiceAmountMultiplier(), 4);
    EXPECT_TRUE (second.getFrontendHandler().areSamplesFound());

    // The engine has them: the sample manager, the master chain and a sampler made now.
    EXPECT_EQ (second.getSampleManager().getDiskMode(), 1);
    auto& chain = dynamic_cast<norvo::ModulatorSynth&> (*second.getMainSynthChain());
    EXPECT_EQ (chain.getSoftVoiceLimit(), juce::jmax (8, (int) chain.getAttribute (norvo::ModulatorSynth::VoiceLimit) / 4));
    norvo::ModulatorSampler sampler (&second, "Sampler", 2);
    EXPECT_EQ (sampler.getPreloadMultiplier(), 2);
}

namespace
{
// A decaying noise impulse, long enough that the convolver computes tails.
juce::File writeImpulse (const juce::File& folder)
{
    const auto f = folder.getChildFile ("impulse.wav");
    juce::AudioBuffer<float> ir (2, 30000);
    juce::Random random (7);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-(float) i / 6000.0f));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (f), 44100.0, 2, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples());
    return f;
}

struct ConvolutionRender
{
    juce::AudioBuffer<float> output;
    bool threadDetachedWhileOffline = false;
    bool threadBackAfterwards = false;
    int numLateTails = 0;
};

// A burst of noise through an instance whose master chain holds a convolution reverb, rendered
// in host blocks on a thread of its own.
ConvolutionRender renderThroughConvolution (const juce::File& impulse, bool useBackgroundThread, bool offline)
{
    constexpr int blockSize = 256, numBlocks = 160;
    norvo::FrontendProcessor processor;
    auto& chain = dynamic_cast<norvo::ModulatorSynth&> (*processor.getMainSynthChain());
    auto* conv = new norvo::ConvolutionEffect (&processor, "Reverb");
    EXPECT_TRUE (chain.getEffectChain().getHandler()->add (conv, nullptr));

    // The whole file: the empty slot's range would cut it to nothing.
    auto state = conv->exportAsValueTree();
    for (auto* key : { &norvo::FxKeys::SampleMin, &norvo::FxKeys::SampleMax, &norvo::FxKeys::LoopStart, &norvo::FxKeys::LoopEnd })
        state.removeProperty (*key, nullptr);

    state.setProperty (norvo::FxKeys::FileName, impulse.getFullPathName(), nullptr);
    state.setProperty (norvo::FxKeys::DryGain, 0.0f, nullptr);
    state.setProperty (norvo::FxKeys::UseBackgroundThread, useBackgroundThread ? 1.0f : 0.0f, nullptr);
    conv->restoreFromValueTree (state);

    processor.setNonRealtime (offline);
    processor.prepareToPlay (44100.0, blockSize);

    ConvolutionRender result;
    result.output.setSize (2, blockSize * numBlocks);
    result.output.clear();
    juce::Random random (3);

    for (int i = 0; i < 4096; ++i)
        for (int ch = 0; ch < 2; ++ch)
            result.output.setSample (ch, i, random.nextFloat() - 0.5f);

    std::thread audio ([&] {
        for (int k = 0; k < numBlocks; ++k)
        {
            juce::AudioBuffer<float> block (result.output.getArrayOfWritePointers(), 2, k * blockSize, blockSize);
            juce::MidiBuffer midi;
            processor.processBlock (block, midi);
        }

        result.threadDetachedWhileOffline = conv->getAttribute (norvo::ConvolutionEffect::UseBackgroundThread) == 0.0f;
        result.numLateTails = conv->getNumLateTails();

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        processor.setNonRealtime (false);
        processor.processBlock (block, midi);
        result.threadBackAfterwards = conv->getAttribute (norvo::ConvolutionEffect::UseBackgroundThread) == 1.0f;
    });

    audio.join();
    return result;
}
} // namespace

TEST (FrontendProcessor, OfflineRendersComputeEveryConvolutionTailInline)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto impulse = writeImpulse (folder.getFile());

    const auto inline_ = renderThroughConvolution (impulse, false, false);
    ASSERT_GT (inline_.output.getMagnitude (0, 8192, 8192), 0.01f) << "the reverb tail rings after the burst";

    for (int run = 0; run < 2; ++run)
    {
        const auto offline = renderThroughConvolution (impulse, true, true);
        EXPECT_TRUE (offline.threadDetachedWhileOffline) << run;
        EXPECT_TRUE (offline.threadBackAfterwards) << run;
        EXPECT_EQ (offline.numLateTails, 0) << run;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < offline.output.getNumSamples(); ++i)
                ASSERT_EQ (offline.output.getSample (ch, i), inline_.output.getSample (ch, i)) << run << " " << ch << " " << i;
    }

    folder.getFile().deleteRecursively();
}

namespace
{
// What an instance's teardown looked like to the objects it holds.
struct TeardownLog
{
    bool told = false;
    bool treeStoodWhenTold = false;
    bool deletingWhenTold = true;
    bool treeGone = false;
    norvo::MainController::KillStateHandler::State stateWhenTreeWent {};
    bool deletingWhenTreeWent = false;
    // Asked as the tree goes, when set: whether a held message-thread call was inside then.
    std::function<bool()> isCallInside;
    bool callInsideWhenTreeWent = false;
};

// Registered with the instance; it goes when it is told, as an object that lives as long as its
// instance would.
struct ShutdownWitness : public norvo::ControlledObject
{
    ShutdownWitness (norvo::FrontendProcessor& p, TeardownLog& l) : ControlledObject (&p, true), processor (p), log (l) {}

    void controllerHook() override
    {
        log.told = true;
        log.treeStoodWhenTold = processor.getMainSynthChain() != nullptr && ! log.treeGone;
        log.deletingWhenTold = processor.isBeingDeleted();
        delete this;
    }

    norvo::FrontendProcessor& processor;
    TeardownLog& log;
};

// A master effect that notes the instance's state when the module tree deletes it.
struct TeardownEffect : public norvo::MasterEffectProcessor
{
    TeardownEffect (norvo::FrontendProcessor& p, TeardownLog& l) : MasterEffectProcessor (&p, "Witness"), processor (p), log (l)
    {
        finaliseEffectConstruction();
    }

    ~TeardownEffect() override
    {
        log.treeGone = true;
        log.stateWhenTreeWent = processor.getKillStateHandler().getState();
        log.deletingWhenTreeWent = processor.isBeingDeleted();

        if (log.isCallInside)
            log.callInsideWhenTreeWent = log.isCallInside();
    }

    juce::Identifier getType() const override { return "TeardownWitness"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }
    void applyEffect (juce::AudioSampleBuffer&, int, int) override {}

    norvo::FrontendProcessor& processor;
    TeardownLog& log;
};
} // namespace

TEST (FrontendProcessor, TeardownTellsItsObjectsBeforeTheTreeGoesAndWindsTheAudioDown)
{
    TeardownLog log;

    {
        norvo::FrontendProcessor processor;
        auto& chain = dynamic_cast<norvo::ModulatorSynth&> (*processor.getMainSynthChain());
        ASSERT_TRUE (chain.getEffectChain().getHandler()->add (new TeardownEffect (processor, log), nullptr));
        new ShutdownWitness (processor, log);

        processor.prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        juce::MidiBuffer midi;
        std::thread ([&] { processor.processBlock (block, midi); }).join();
    }

    EXPECT_TRUE (log.told);
    EXPECT_TRUE (log.treeStoodWhenTold);
    EXPECT_FALSE (log.deletingWhenTold);
    EXPECT_TRUE (log.treeGone);
    EXPECT_EQ (log.stateWhenTreeWent, norvo::MainController::KillStateHandler::State::ShutdownRequested);
    EXPECT_TRUE (log.deletingWhenTreeWent);
}

TEST (FrontendProcessor, ASampleThreadThatOverrunsItsStopTimeIsWaitedForNotKilled)
{
    struct SlowJob : norvo::SampleThreadPool::Job
    {
        SlowJob() : Job ("slow") {}
        ~SlowJob() override { detachFromPool(); }

        JobStatus runJob() override
        {
            started = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (400));
            finished = true;
            return jobHasFinished;
        }

        std::atomic<bool> started { false }, finished { false };
    };

    norvo::FrontendProcessor processor;
    auto& pool = processor.getSampleManager().getGlobalSampleThreadPool();
    SlowJob job;
    ASSERT_TRUE (pool.addJob (&job));

    while (! job.started)
        std::this_thread::yield();

    processor.getSampleManager().stopLoadingThread (20);
    EXPECT_TRUE (job.finished);
    EXPECT_FALSE (pool.isThreadRunning());
}

namespace
{
// Counts the pooled ticks it gets, and those that come once its instance is being deleted.
struct TickWitness : public norvo::PooledUIUpdater::SimpleTimer
{
    explicit TickWitness (norvo::FrontendProcessor& p) : SimpleTimer (p.getGlobalUIUpdater(), true), processor (p) {}

    void timerCallback() override
    {
        ticks.fetch_add (1);

        if (processor.isBeingDeleted())
            lateTicks.fetch_add (1);
    }

    norvo::FrontendProcessor& processor;
    std::atomic<int> ticks { 0 }, lateTicks { 0 };
};
} // namespace

// A Linux host makes and deletes the instance on its own thread while the plug-in's message
// thread runs on: once the instance is torn down there, the message thread ticks none of what
// the host thread goes on destroying.
TEST (FrontendProcessor, AnInstanceAHostDeletesOnItsThreadIsTickedNoMoreOnceTornDown)
{
    const brindle::test::ScratchHome home;

    for (int round = 0; round < 6; ++round)
    {
        std::unique_ptr<norvo::FrontendProcessor> instance;
        std::unique_ptr<TickWitness> witness;
        std::atomic<bool> made { false }, deleted { false };

        std::thread host ([&] {
            norvo::FrontendProcessor::callOnMessageThread ([&] {
                instance = std::make_unique<norvo::FrontendProcessor>();
                witness = std::make_unique<TickWitness> (*instance);
            });
            instance->tearDownOnMessageThread();
            made.store (true);

            while (witness->ticks.load() < 2)
                juce::Thread::sleep (5);

            instance.reset();
            deleted.store (true);
        });

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return deleted.load(); }, 10000));
        host.join();
        EXPECT_TRUE (made.load());
        EXPECT_GE (witness->ticks.load(), 2);
        EXPECT_EQ (witness->lateTicks.load(), 0) << "round " << round;
    }
}

namespace
{
// Counts its deliveries, and those that come once its instance is being deleted.
struct DeliveryWitness : public norvo::LockfreeAsyncUpdater
{
    explicit DeliveryWitness (norvo::FrontendProcessor& p) : LockfreeAsyncUpdater (&p), processor (p) {}

    void handleAsyncUpdate() override
    {
        calls.fetch_add (1);

        if (processor.isBeingDeleted())
            lateCalls.fetch_add (1);
    }

    norvo::FrontendProcessor& processor;
    std::atomic<int> calls { 0 }, lateCalls { 0 };
};
} // namespace

// Lock-free updaters (the console's among them) ride the instance's own tick: while a host thread
// deletes the instance, the message thread delivers none of them, though the host thread keeps
// triggering them until they are gone.
TEST (FrontendProcessor, LockFreeUpdatersOfAnInstanceAHostDeletesGetNoDeliveryOnceTornDown)
{
    const brindle::test::ScratchHome home;

    for (int round = 0; round < 6; ++round)
    {
        std::unique_ptr<norvo::FrontendProcessor> instance;
        std::unique_ptr<DeliveryWitness> witness;
        std::atomic<bool> deleted { false }, stopTriggers { false };

        std::thread host ([&] {
            norvo::FrontendProcessor::callOnMessageThread ([&] {
                instance = std::make_unique<norvo::FrontendProcessor>();
                witness = std::make_unique<DeliveryWitness> (*instance);
            });
            instance->tearDownOnMessageThread();

            // The witness goes after the instance, so it is triggered all through the deletion.
            auto* const kept = witness.get();

            std::thread trigger ([&] {
                while (! stopTriggers.load())
                {
                    kept->triggerAsyncUpdate();
                    juce::Thread::sleep (1);
                }
            });

            while (kept->calls.load() < 2)
                juce::Thread::sleep (5);

            instance.reset();
            stopTriggers.store (true);
            trigger.join();
            EXPECT_EQ (kept->lateCalls.load(), 0) << "round " << round;
            witness.reset();
            deleted.store (true);
        });

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return deleted.load(); }, 10000));
        host.join();
    }
}

namespace
{
// Holds the load or save call it hears first.
struct HeldPresetCall : public norvo::UserPresetHandler::Listener
{
    void presetLoaded (const juce::File&) override { held.holdHere(); }
    void presetSaved (const juce::File&) override { held.holdHere(); }
    void presetListUpdated() override {}

    brindle::test::HeldListenerCall held;
};
} // namespace

// A host deletes the instance on its own thread while the message thread is inside a call of the
// instance's user preset handler that came there later on its own: the deletion goes on only once
// that call left the handler.
TEST (FrontendProcessor, AnInstanceAHostDeletesOnItsThreadWaitsForAPresetCallInsideOnTheMessageThread)
{
    const brindle::test::ScratchHome home;
    using Removal = brindle::test::HeldListenerCall::Removal;
    using Ask = std::function<void (norvo::UserPresetHandler&)>;

    const std::vector<std::pair<const char*, Ask>> cases {
        { "a load message queued from another thread", [] (auto& h) { std::thread ([&h] { h.postPresetLoad(); }).join(); } },
        { "the delayed save", [] (auto& h) { h.savePreset ({}); } },
    };

    for (const auto& [name, ask] : cases)
    {
        HeldPresetCall listener;
        auto instance = std::make_unique<norvo::FrontendProcessor>();
        instance->getUserPresetHandler()->addListener (&listener);
        ask (*instance->getUserPresetHandler());

        std::atomic<bool> decided { false };

        std::thread host ([&] {
            EXPECT_EQ (listener.held.removeOnceACallIsInside ([&] { instance.reset(); }), Removal::waitedForTheCall) << name;
            decided = true;
        });

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return decided.load(); }, 120000)) << name;
        host.join();
    }
}

namespace
{
using Removal = brindle::test::HeldListenerCall::Removal;

// Deletes the instance on a host's thread of its own once a call is held inside on the message
// thread, whose loop runs meanwhile; says whether the deletion waited for the call.
Removal deleteOnAHostThreadOnceACallIsHeld (brindle::test::HeldListenerCall& held, std::unique_ptr<norvo::FrontendProcessor>& instance)
{
    std::atomic<bool> decided { false };
    auto outcome = Removal::noCallCame;

    std::thread host ([&] {
        outcome = held.removeOnceACallIsInside ([&] { instance.reset(); });
        decided = true;
    });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return decided.load(); }, 120000));
    host.join();
    return outcome;
}

// Holds the first tree change it hears on the message thread.
struct HeldTreeChange : public norvo::MainController::ProcessorChangeHandler::Listener
{
    void processorTreeChanged (norvo::Processor*, norvo::MainController::ProcessorChangeHandler::EventType) override
    {
        inside = true;
        held.holdHere();
        inside = false;
    }

    std::atomic<bool> inside { false };
    brindle::test::HeldListenerCall held;
};
} // namespace

// A host deletes the instance on its own thread while the message thread tells a tree change
// posted before: the module tree goes only once that delivery left.
TEST (FrontendProcessor, AnInstanceAHostDeletesOnItsThreadLetsATreeChangeUnderWayEndBeforeTheTreeGoes)
{
    const brindle::test::ScratchHome home;
    HeldTreeChange listener;
    TeardownLog log;
    log.isCallInside = [&] { return listener.inside.load(); };

    auto instance = std::make_unique<norvo::FrontendProcessor>();
    auto& chain = dynamic_cast<norvo::ModulatorSynth&> (*instance->getMainSynthChain());
    ASSERT_TRUE (chain.getEffectChain().getHandler()->add (new TeardownEffect (*instance, log), nullptr));

    auto& changes = instance->getProcessorChangeHandler();
    changes.addProcessorChangeListener (&listener);
    changes.sendProcessorChangeMessage (&chain, norvo::MainController::ProcessorChangeHandler::EventType::TreeRebuilt, false);

    ASSERT_NE (deleteOnAHostThreadOnceACallIsHeld (listener.held, instance), Removal::noCallCame);
    EXPECT_TRUE (log.treeGone);
    EXPECT_FALSE (log.callInsideWhenTreeWent);
}

namespace
{
// What a module whose suspension call the message thread's tick holds saw, kept past the module.
struct SuspensionLog
{
    std::atomic<bool> suspended { false }, inside { false }, gone { false }, insideWhenGone { false };
};

struct HeldSuspension : public norvo::MasterEffectProcessor, public norvo::SuspendableTimer::Manager
{
    HeldSuspension (norvo::FrontendProcessor& p, norvo::test::ReleasedWhileATickRuns& r, SuspensionLog& l)
        : MasterEffectProcessor (&p, "HeldSuspension"), release (r), log (l)
    {
        finaliseEffectConstruction();
    }

    ~HeldSuspension() override
    {
        log.insideWhenGone = log.inside.load();
        log.gone = true;
    }

    void suspendStateChanged (bool shouldBeSuspended) override
    {
        log.inside = true;
        log.suspended = shouldBeSuspended;
        release.holdOnce();
        log.inside = false;
    }

    juce::Identifier getType() const override { return "HeldSuspension"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }
    void applyEffect (juce::AudioSampleBuffer&, int, int) override {}

    norvo::test::ReleasedWhileATickRuns& release;
    SuspensionLog& log;
};
} // namespace

// A host deletes the instance on its own thread while the message thread's suspension tick, the
// first one after the instance was made without an editor, is inside a module: the tree goes only
// once the tick left, and the suspension reached the module.
TEST (FrontendProcessor, AnInstanceAHostDeletesOnItsThreadLetsASuspensionTickUnderWayEndBeforeTheTreeGoes)
{
    const brindle::test::ScratchHome home;
    norvo::test::ReleasedWhileATickRuns release;
    SuspensionLog log;

    auto instance = std::make_unique<norvo::FrontendProcessor>();
    auto& chain = dynamic_cast<norvo::ModulatorSynth&> (*instance->getMainSynthChain());
    ASSERT_TRUE (chain.getEffectChain().getHandler()->add (new HeldSuspension (*instance, release, log), nullptr));

    release.startReleasing ([&] { instance.reset(); });
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return release.hasReturned(); }, 30000));
    EXPECT_TRUE (release.wasHeld());
    EXPECT_FALSE (release.returnedWhileTheTickWasInside());
    EXPECT_TRUE (log.suspended.load());
    EXPECT_TRUE (log.gone.load());
    EXPECT_FALSE (log.insideWhenGone.load());
}

// Another thread asks the message thread to make the look-and-feel follow the interface script,
// again and again, right before a host deletes the instance on that thread: each change carried
// out there finds the instance whole, and one asked for before is carried out. The race shows
// under ThreadSanitizer, so the deletion is repeated to give it room.
TEST (FrontendProcessor, LookAndFeelChangesPostedBesideAHostDeletingTheInstanceOnItsThreadFindItWhole)
{
    const brindle::test::ScratchHome home;

    for (int round = 0; round < 6; ++round)
    {
        auto instance = std::make_unique<norvo::FrontendProcessor>();
        ASSERT_NE (brindle::test::compileInterface (*instance, "const laf = Engine.createGlobalScriptLookAndFeel();\n"), nullptr);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return dynamic_cast<norvo::ScriptingObjects::Laf*> (instance->getGlobalLookAndFeel()) != nullptr; }))
            << "round " << round;

        std::atomic<bool> deleted { false };

        std::thread host ([&] {
            for (int i = 0; i < 50; ++i)
                norvo::ScriptingObjects::updateGlobalLookAndFeel (*instance);

            instance.reset();
            deleted = true;
        });

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return deleted.load(); }, 20000));
        host.join();
    }
}

namespace
{
struct SetValue : public juce::UndoableAction
{
    SetValue (int& v, int to) : value (v), next (to) {}

    bool perform() override
    {
        previous = std::exchange (value, next);
        return true;
    }

    bool undo() override
    {
        value = previous;
        return true;
    }

    int& value;
    const int next;
    int previous = 0;
};
} // namespace

// A host deletes the instance on its own thread while the message thread walks the control
// history's listeners to tell them of an edit: the controller's listener is taken off, and the
// history goes, only once that walk left.
TEST (FrontendProcessor, AnInstanceAHostDeletesOnItsThreadLetsAControlHistoryDeliveryUnderWayEndFirst)
{
    // Holds the first delivery of the history's change messages on the message thread.
    struct HeldHistoryChange : public juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { held.holdHere(); }
        brindle::test::HeldListenerCall held;
    };

    const brindle::test::ScratchHome home;
    HeldHistoryChange listener;
    int value = 0;
    auto instance = std::make_unique<norvo::FrontendProcessor>();
    instance->getControlUndoManager()->addChangeListener (&listener);

    {
        const norvo::ScopedControlUndo undo (*instance);
        undo->perform (new SetValue (value, 1));
    }

    EXPECT_EQ (deleteOnAHostThreadOnceACallIsHeld (listener.held, instance), Removal::waitedForTheCall);
    EXPECT_EQ (value, 1);
}
