/*
 * Marks events as ignored when their channel does not pass. onControl() turns the knobs into one
 * channel number and a bit mask of channels, and passesChannel() reads one or the other for each
 * event, depending on the MPE mode. Both are atomics, so the audio thread reads them without a
 * lock.
 */
#include "engine/modules/midi/ChannelFilterScriptProcessor.h"

#include "base/SaturatingCast.h"
#include "engine/modules/midi/MidiKeys.h"

namespace norvo
{

juce::Identifier ChannelFilterScriptProcessor::getType() const
{
    return MidiTypeIds::ChannelFilter;
}

void ChannelFilterScriptProcessor::onInit()
{
    channelKnob = addKnob (MidiKeys::channelNumber, 1.0f, 16.0f, 1.0f);
    mpeStartKnob = addKnob (MidiKeys::mpeStart, 2.0f, 16.0f, 1.0f);
    mpeEndKnob = addKnob (MidiKeys::mpeEnd, 2.0f, 16.0f, 1.0f);
    setInitialValue (mpeEndKnob, 16.0f);
    channel = 1;
    mpeChannels = 0xFFFFu; // channels 2 to 16 and the zone's channel 1, as any range change gives
    followMpeData (getMainController());
}

void ChannelFilterScriptProcessor::onControl (int controlIndex, float newValue)
{
    if (controlIndex == channelKnob)
    {
        channel = saturatingCast<int> (newValue, channel.load());
        return;
    }

    const int start = saturatingCast<int> (getControlValue (mpeStartKnob));
    const int end = saturatingCast<int> (getControlValue (mpeEndKnob));
    juce::uint32 bits = 0;

    // The limits 1 and 32 keep the shift within the 32 bits. Start 2 and end 4 set bits 1 to 3,
    // and with channel 1 added below the mask is 0xF; a start above the end leaves channel 1
    // alone.
    for (int c = juce::jmax (1, start); c <= juce::jmin (32, end); ++c)
        bits |= 1u << (c - 1);

    // Channel 1 carries the MPE zone's common messages.
    mpeChannels = bits | 1u;
}

bool ChannelFilterScriptProcessor::passesChannel (int midiChannel) const noexcept
{
    if (mpeEnabled.load (std::memory_order_relaxed))
        return midiChannel >= 1 && midiChannel <= 32 && (mpeChannels.load (std::memory_order_relaxed) & (1u << (midiChannel - 1))) != 0;

    return midiChannel == channel.load (std::memory_order_relaxed);
}

// Audio thread.
void ChannelFilterScriptProcessor::filterCurrentEvent() noexcept
{
    auto& e = *getCurrentEvent();

    if (! passesChannel (e.getChannel()))
        e.ignoreEvent (true);
}

} // namespace norvo
