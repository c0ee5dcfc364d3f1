#pragma once

#include "engine/core/controller/MPEListenerList.h"
#include "engine/modules/midi/HardcodedScriptProcessor.h"

namespace norvo
{

/** Lets through the events of one MIDI channel, or in MPE mode those of a channel range. */
class ChannelFilterScriptProcessor : public HardcodedScriptProcessor,
                                     public MPEListenerList::Listener
{
public:
    using HardcodedScriptProcessor::HardcodedScriptProcessor;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "MIDI Channel Filter"; }
    juce::String getDescription() const override { return "Filters messages that do not fit the given channel."; }

    void onInit() override;
    void onNoteOn() override { filterCurrentEvent(); }
    void onNoteOff() override { filterCurrentEvent(); }
    void onController() override { filterCurrentEvent(); }
    void onControl (int controlIndex, float newValue) override;

    /** Told by the MPE settings when the mode switches. */
    void mpeModeChanged (bool isEnabled) override { mpeEnabled = isEnabled; }

    bool passesChannel (int midiChannel) const noexcept;

private:
    void filterCurrentEvent() noexcept;

    int channelKnob = -1;
    int mpeStartKnob = -1;
    int mpeEndKnob = -1;

    std::atomic<int> channel { 1 };
    std::atomic<bool> mpeEnabled { false };
    std::atomic<juce::uint32> mpeChannels { 0 }; // bit c - 1 for channel c
};

} // namespace norvo
