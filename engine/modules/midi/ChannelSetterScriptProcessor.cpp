/*
 * Writes the channel chosen with the knob into the current event, with an atomic carrying the
 * number to the audio thread.
 */
#include "engine/modules/midi/ChannelSetterScriptProcessor.h"

#include "base/SaturatingCast.h"
#include "engine/modules/midi/MidiKeys.h"

namespace norvo
{

juce::Identifier ChannelSetterScriptProcessor::getType() const
{
    return MidiTypeIds::ChannelSetter;
}

void ChannelSetterScriptProcessor::onInit()
{
    addKnob (MidiKeys::channelNumber, 1.0f, 16.0f, 1.0f);
    channel = 1;
}

void ChannelSetterScriptProcessor::onControl (int, float newValue)
{
    // A value that is not a number keeps the channel set before.
    channel = saturatingCast<int> (newValue, channel.load());
}

// Audio thread.
void ChannelSetterScriptProcessor::setChannelOfCurrentEvent() noexcept
{
    getCurrentEvent()->setChannel (channel.load (std::memory_order_relaxed));
}

} // namespace norvo
