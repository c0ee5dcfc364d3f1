#pragma once

#include "engine/core/controller/CodeHandler.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/LockFreeDispatcher.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/PassThroughChain.h"
#include "engine/core/controller/SampleManager.h"
#include "engine/core/controller/TransportClock.h"
#include "engine/core/processors/NonRealtimeProcessor.h"
#include "tests/support/StubAudioProcessor.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace norvo::test
{
/** A chain that records the sub-blocks it renders and the offline modes it is told, and can
    stand for one with more internal channels; each internal channel renders a constant of its
    index + 1 when asked to. */
class RecordingChain : public PassThroughChain, public NonRealtimeProcessor
{
public:
    RecordingChain (MainController& mc, int numSources) : PassThroughChain (mc), controller (mc), numSourceChannels (numSources)
    {
        for (int i = 0; i < 16; ++i)
            routing[(size_t) i] = i < 2 ? i : -1;
    }

    // Audio thread: only fixed storage is written.
    void renderNextBlock (juce::AudioSampleBuffer& b, NorvoEventBuffer&) override
    {
        if (numRendered < (int) offsets.size())
        {
            offsets[(size_t) numRendered] = controller.getChunkOffset();
            sizes[(size_t) numRendered] = b.getNumSamples();
        }

        ++numRendered;

        if (onRender)
            onRender (numRendered);

        if (writeChannelNumbers)
            for (int c = 0; c < b.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), (float) (c + 1), b.getNumSamples());
    }

    int getNumSourceChannels() const override { return numSourceChannels; }
    int getConnectedDestination (int source) const override { return routing[(size_t) source]; }

    void setNonRealtimeMode (bool isNonRealtime) override { modesTold.push_back (isNonRealtime); }

    MainController& controller;
    int numSourceChannels;
    std::array<int, 16> routing {};
    bool writeChannelNumbers = false;
    // Called inside the render with the count of blocks rendered, where another thread's change
    // would meet the block under way.
    std::function<void (int)> onRender;
    std::array<int, 64> offsets {};
    std::array<int, 64> sizes {};
    int numRendered = 0;
    std::vector<bool> modesTold;
};

/** A controller whose module tree is one RecordingChain. It stops its background threads before the
    chain goes. */
class TestController : public MainController
{
public:
    explicit TestController (int numSourceChannels = 2)
        : chain (std::make_unique<RecordingChain> (*this, numSourceChannels))
    {
    }

    ~TestController() override
    {
        shutdownBackgroundThreads();
        chain.reset();
    }

    Processor* getMainSynthChain() override { return chain.get(); }
    const Processor* getMainSynthChain() const override { return chain.get(); }
    AudioChain* getMainAudioChain() override { return chain.get(); }
    const AudioChain* getMainAudioChain() const override { return chain.get(); }

    std::unique_ptr<RecordingChain> chain;
};

/** A controller that is its own host processor, as the plug-in is. */
template <typename ControllerType>
class HostProcessor : public StubAudioProcessor, public ControllerType
{
public:
    void prepareToPlay (double sr, int bs) override { MainController::prepareToPlay (sr, bs); }
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) override { this->processBlockInChunks (b, m); }
};

/** One long-lived thread that runs what it is given, as a host's audio thread would: the
    kill-state handler registers it once. */
class WorkerThread
{
public:
    WorkerThread() : thread ([this] { loop(); }) {}

    ~WorkerThread()
    {
        {
            std::lock_guard<std::mutex> l (mutex);
            quit = true;
        }

        cv.notify_all();
        thread.join();
    }

    // Runs f on the worker and returns when it is done.
    void run (std::function<void()> f)
    {
        std::unique_lock<std::mutex> l (mutex);
        task = std::move (f);
        cv.notify_all();
        cv.wait (l, [this] { return ! task; });
    }

    std::thread::id getId() const { return thread.get_id(); }

private:
    void loop()
    {
        std::unique_lock<std::mutex> l (mutex);

        for (;;)
        {
            cv.wait (l, [this] { return quit || task != nullptr; });

            if (quit)
                return;

            task();
            task = nullptr;
            cv.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable cv;
    std::function<void()> task;
    bool quit = false;
    std::thread thread;
};

/** A callback's body for lock-order tests: tells that the callback has begun, then reads under
    the script lock a value that another thread writes while it holds that lock. */
struct ScriptLockRead
{
    ScriptLockRead (MainController& m, const int& v) : mc (m), value (v) {}

    void run()
    {
        begun.signal();
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        seen = value;
    }

    MainController& mc;
    const int& value;
    juce::WaitableEvent begun;
    int seen = 0;
};

/** Feeds blocks to the controller from its own thread, as a running host does. */
class BlockFeeder
{
public:
    BlockFeeder (MainController& mc, int blockSize)
        : thread ([this, &mc, blockSize] {
              juce::AudioSampleBuffer buffer (2, blockSize);
              juce::MidiBuffer midi;

              while (! stop.load())
              {
                  buffer.clear();
                  mc.processAudioBlock (buffer, midi);
                  ++numBlocks;
                  std::this_thread::sleep_for (std::chrono::milliseconds (1));
              }
          })
    {
    }

    ~BlockFeeder()
    {
        stop.store (true);
        thread.join();
    }

    std::atomic<int> numBlocks { 0 };

    /** Waits until that many blocks have been fed (or a generous cap passed); the count then. */
    int waitForBlocks (int n) const
    {
        for (int k = 0; k < 4000 && numBlocks.load() < n; ++k)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        return numBlocks.load();
    }

private:
    std::atomic<bool> stop { false };
    std::thread thread;
};

/** Runs the remover on a thread of its own, as a script's builder does, while blocks are fed
    from another: 20 before it and 20 after it. The blocks fed before it. */
inline int removeElsewhereWhileBlocksRender (MainController& mc, int blockSize, const std::function<void()>& remover)
{
    BlockFeeder feeder (mc, blockSize);
    const int before = feeder.waitForBlocks (20);
    std::thread builder (remover);
    builder.join();
    feeder.waitForBlocks (feeder.numBlocks.load() + 20);
    return before;
}

inline juce::AudioSampleBuffer makeOnes (int numChannels, int numSamples)
{
    juce::AudioSampleBuffer b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, numSamples);

    return b;
}
} // namespace norvo::test
