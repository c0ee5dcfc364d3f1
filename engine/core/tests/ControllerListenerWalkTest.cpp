#include "engine/core/controller/BufferPreviewListener.h"
#include "engine/core/controller/GlobalScriptCompileBroadcaster.h"
#include "engine/core/controller/TempoListener.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "tests/support/HeldListenerCall.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>

namespace norvo::test
{
namespace
{
using TC = MainController::TransportClock;

// Hears every walk of the controller; its first heard call may change the list.
struct WalkedListener : public TempoListener, public GlobalScriptCompileListener, public BufferPreviewListener
{
    void heard()
    {
        if (! counting)
            return;

        ++calls;

        if (auto f = std::exchange (onFirstCall, {}))
            f();
    }

    void tempoChanged (double) override { heard(); }
    void onGridChange (int, juce::uint16, bool) override { heard(); }
    void onScriptCompiled (Processor*) override { heard(); }
    void previewStateChanged (bool, const juce::AudioSampleBuffer&) override { heard(); }

    bool counting = false;
    int calls = 0;
    std::function<void()> onFirstCall;
};

struct Walk
{
    const char* name;
    std::function<void (TestController&, WalkedListener&)> add, remove;
    std::function<void (TestController&)> prepare;
    std::function<void (TestController&, WorkerThread&)> send;
};

void renderBlock (TestController& mc, WorkerThread& audio)
{
    auto b = makeOnes (2, 512);
    juce::MidiBuffer midi;
    audio.run ([&] { mc.processBlockInChunks (b, midi); });
}

std::atomic<double> userTempo { 100.0 };

const Walk walks[] = {
    { "tempo", [] (TestController& mc, WalkedListener& l) { mc.addTempoListener (&l); },
      [] (TestController& mc, WalkedListener& l) { mc.removeTempoListener (&l); },
      [] (TestController& mc) {
          userTempo = 100.0;
          mc.setGlobalTempoSource (&userTempo);
      },
      [] (TestController& mc, WorkerThread& audio) {
          userTempo = 90.0;
          renderBlock (mc, audio);
      } },
    { "grid", [] (TestController& mc, WalkedListener& l) { mc.addPulseListener (&l); },
      [] (TestController& mc, WalkedListener& l) { mc.removePulseListener (&l); },
      [] (TestController& mc) {
          auto& clock = mc.getMasterClock();
          clock.setSyncMode (TC::InternalOnly);
          clock.setGridEnabled (true, 5);
      },
      [] (TestController& mc, WorkerThread& audio) {
          mc.getMasterClock().startInternalClock (0);
          renderBlock (mc, audio);
      } },
    { "compile", [] (TestController& mc, WalkedListener& l) { mc.addGlobalScriptCompileListener (&l); },
      [] (TestController& mc, WalkedListener& l) { mc.removeGlobalScriptCompileListener (&l); }, [] (TestController&) {},
      [] (TestController& mc, WorkerThread&) { mc.notifyScriptCompiled (nullptr); } },
    { "preview", [] (TestController& mc, WalkedListener& l) { mc.addPreviewListener (&l); },
      [] (TestController& mc, WalkedListener& l) { mc.removePreviewListener (&l); }, [] (TestController&) {},
      [] (TestController& mc, WorkerThread&) { mc.setBufferToPlay (juce::AudioSampleBuffer (1, 16), 44100.0); } },
};
} // namespace

// Three listeners, the first of which removes itself or the one after it in its call: every
// listener still listed hears the walk once, the removed one not at all.
TEST (ControllerListenerWalkTest, AListenerRemovedInAWalkIsNotCalledAndNoListedOneIsSkipped)
{
    struct Removal
    {
        const char* name;
        int removed;
        std::array<int, 3> calls;
    };

    const Removal removals[] = { { "itself", 0, { 1, 1, 1 } }, { "the next one", 1, { 1, 0, 1 } } };

    for (const auto& walk : walks)
    {
        for (const auto& removal : removals)
        {
            SCOPED_TRACE (std::string (walk.name) + ", the first listener removes " + removal.name);
            TestController mc;
            WorkerThread audio;
            std::array<WalkedListener, 3> listeners;

            for (auto& l : listeners)
                walk.add (mc, l);

            mc.prepareToPlay (44100.0, 512);
            walk.prepare (mc);
            renderBlock (mc, audio);

            for (auto& l : listeners)
                l.counting = true;

            listeners[0].onFirstCall = [&] { walk.remove (mc, listeners[(size_t) removal.removed]); };
            walk.send (mc, audio);

            for (size_t i = 0; i < listeners.size(); ++i)
                EXPECT_EQ (listeners[i].calls, removal.calls[i]) << "listener " << i;

            for (auto& l : listeners)
                walk.remove (mc, l);

            mc.setGlobalTempoSource (nullptr);
        }
    }
}

// The walks that run off the message thread hold the list's lock over their calls: a removal on
// another thread returns only once the call left the listener, which may go right after.
TEST (ControllerListenerWalkTest, ARemovalOnAnotherThreadReturnsOnceTheCallInsideTheListenerLeft)
{
    using brindle::test::HeldListenerCall;

    for (const auto& walk : walks)
    {
        if (std::string (walk.name) == "compile")
            continue; // the message thread's only

        SCOPED_TRACE (walk.name);
        TestController mc;
        WorkerThread audio;
        WalkedListener listener;
        HeldListenerCall held;
        walk.add (mc, listener);
        mc.prepareToPlay (44100.0, 512);
        walk.prepare (mc);
        renderBlock (mc, audio);

        listener.counting = true;
        listener.onFirstCall = [&] { held.holdHere(); };

        EXPECT_EQ (held.removeWhileAWalkIsInside ([&] { walk.send (mc, audio); }, [&] { walk.remove (mc, listener); }),
                   HeldListenerCall::Removal::waitedForTheCall);
        EXPECT_EQ (listener.calls, 1);
        mc.setGlobalTempoSource (nullptr);
    }
}
} // namespace norvo::test
