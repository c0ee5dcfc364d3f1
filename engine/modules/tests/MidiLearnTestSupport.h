#pragma once

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace norvo::test
{
/** A learned controller as the table stores it: controller, module id, attribute (name or
    index) and the swept range. */
inline juce::ValueTree learnedController (int cc, const juce::String& module, const juce::var& attribute, double start, double end)
{
    namespace k = ControlKeys;
    juce::ValueTree c (k::Controller);
    c.setProperty (k::Controller, cc, nullptr);
    c.setProperty (ProcessorKeys::Processor, module, nullptr);
    c.setProperty (k::Start, start, nullptr);
    c.setProperty (k::End, end, nullptr);
    c.setProperty (k::Attribute, attribute, nullptr);
    return c;
}

/** An audio thread that renders host blocks through the instance, each with the controller at
    127 from the host, and keeps what the target attribute reads after each block; it reads the
    attribute on its own thread, so the test sees only what the audio thread applied. */
class ControllerAudioLoop
{
public:
    ControllerAudioLoop (MainController& mc, int cc, Processor& target, int attribute)
        : thread ([this, &mc, cc, &target, attribute] {
              juce::AudioSampleBuffer block (2, 256);
              juce::MidiBuffer midi;

              while (running.load())
              {
                  block.clear();
                  midi.clear();
                  midi.addEvent (juce::MidiMessage::controllerEvent (1, cc, 127), 0);
                  mc.processAudioBlock (block, midi);
                  seen.store (target.getAttribute (attribute));
              }
          })
    {
    }

    ~ControllerAudioLoop()
    {
        running.store (false);
        thread.join();
    }

    /** Runs the message loop until the audio thread applied the value. */
    bool waitFor (double expected, int timeoutMs = 5000)
    {
        return brindle::test::runMessageLoopUntil ([&] { return std::abs (seen.load() - (float) expected) < 1.0e-3f; }, timeoutMs);
    }

    float getLastSeen() const noexcept { return seen.load(); }

private:
    std::atomic<bool> running { true };
    std::atomic<float> seen { -1.0f };
    std::thread thread;
};
} // namespace norvo::test
