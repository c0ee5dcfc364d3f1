#pragma once

#include "frontend/au/BrindleAU.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace norvo
{
/** One instance as the AU-style entry sees it: a plug-in processor behind the operations of the
    C interface (formats, initialisation, render, properties, parameters, state, transport).
    It knows nothing of threads: the entry runs everything but render and the parameter calls on
    its message thread. */
class AUInstance : private juce::AudioProcessorListener, private juce::AudioPlayHead
{
public:
    /** Restores a state blob, or says why it was refused. */
    using StateRestorer = std::function<juce::Result (const void* data, int size)>;

    static constexpr uint32_t defaultMaximumFrames = 1024;
    static constexpr double defaultSampleRate = 44100.0;
    static constexpr int elementNameSize = 64;

    AUInstance (std::unique_ptr<juce::AudioProcessor> processor, StateRestorer restorer, void* hostInstance);
    ~AUInstance() override;

    AUInstance (const AUInstance&) = delete;
    AUInstance& operator= (const AUInstance&) = delete;

    BrindleAUStatus initialize();
    BrindleAUStatus uninitialize();
    BrindleAUStatus reset();

    BrindleAUStatus getPropertyInfo (BrindleAUPropertyCall& call);
    BrindleAUStatus getProperty (BrindleAUPropertyCall& call);
    BrindleAUStatus setProperty (const BrindleAUPropertyCall& call);

    // Any thread.
    BrindleAUStatus getParameter (BrindleAUParameterCall& call);
    BrindleAUStatus setParameter (const BrindleAUParameterCall& call);

    /** Render thread; allocates nothing. */
    BrindleAUStatus render (const BrindleAURenderCall& call);

    BrindleAUStatus addPropertyListener (const BrindleAUPropertyListenerCall& call);
    BrindleAUStatus removePropertyListener (const BrindleAUPropertyListenerCall& call);

    juce::AudioProcessor& getProcessor() noexcept { return *processor; }
    bool isInitialised() const noexcept { return initialised; }

    /** The state dictionary that holds a state blob, and the blob of a dictionary. */
    static juce::MemoryBlock writeStateDictionary (const juce::MemoryBlock& state);
    static juce::Result readStateDictionary (const void* data, size_t size, juce::MemoryBlock& state);

private:
    struct Shape
    {
        BrindleAUStatus status = BrindleAUNoError;
        uint32_t size = 0;
        bool writable = false;
    };

    struct Listener
    {
        uint32_t property;
        BrindleAUPropertyListener function;
        void* userData;
    };

    Shape describe (const BrindleAUPropertyCall& call);
    BrindleAUStatus setStreamFormat (uint32_t scope, const BrindleAUStreamFormat& format);
    BrindleAUStatus setState (const void* data, uint32_t size);
    juce::AudioProcessorParameter* findParameter (uint32_t scope, uint32_t id) const;
    void prepare();
    void notify (uint32_t property);

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;

    juce::Optional<PositionInfo> getPosition() const override;

    std::unique_ptr<juce::AudioProcessor> processor;
    StateRestorer restorer;
    void* const hostInstance;

    BrindleAUStreamFormat inputFormat { defaultSampleRate, 2 };
    BrindleAUStreamFormat outputFormat { defaultSampleRate, 2 };
    uint32_t maximumFrames = defaultMaximumFrames;
    bool initialised = false;
    std::atomic<bool> bypassed { false };

    BrindleAUHostCallbacks hostCallbacks {};
    // Set for the length of one render call, read by the play head.
    const BrindleAUTimeStamp* renderTime = nullptr;
    juce::MidiBuffer midi;

    std::mutex listenerLock;
    std::vector<Listener> listeners;
};
} // namespace norvo
