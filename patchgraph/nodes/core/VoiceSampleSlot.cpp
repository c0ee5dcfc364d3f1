/*
 * Turns an event and a file's played content into the channel pointers, root note and loop a voice
 * reads. Each call first empties the slot, keeping only its round-robin group, so a failed call
 * leaves no pointer from an earlier one. A multi-sample source then searches its items, while a
 * plain file is shown whole with its loop clipped to the current range.
 */
#include "patchgraph/nodes/core/VoiceSampleSlot.h"

namespace patchgraph::core
{
bool VoiceSampleSlot::fill (const norvo::MultiChannelAudioBuffer::PlayedContent* file, const norvo::NorvoEvent& e) noexcept
{
    channels[0] = channels[1] = nullptr;
    numSamples[0] = numSamples[1] = 0;
    rootNote = -1.0;
    loopStart = loopEnd = 0;
    item = -1;
    noteNumber = (double) ((int) e.getNoteNumber() + (int) e.getTransposeAmount());
    velocity = (int) e.getVelocity();

    if (file == nullptr)
        return false;

    if (file->isXYZ())
    {
        const auto key = (int) noteNumber;
        const auto& items = file->getXYZItems();

        for (int i = 0; i < items.size(); ++i)
        {
            const auto& x = items.getReference (i);

            if (! x.veloRange.contains (velocity) || ! x.keyRange.contains (key) || x.rrGroup != roundRobinGroup || x.data == nullptr)
                continue;

            const auto& b = x.data->buffer;

            // A matching item without audio ends the search: later items are not tried and the
            // slot stays empty.
            if (b.getNumChannels() == 0 || b.getNumSamples() == 0)
                return false;

            item = i;
            rootNote = x.root;
            loopStart = x.data->loopRange.getStart();
            loopEnd = x.data->loopRange.getEnd();
            channels[0] = b.getReadPointer (0);
            channels[1] = b.getReadPointer (juce::jmin (1, b.getNumChannels() - 1));
            numSamples[0] = numSamples[1] = b.getNumSamples();
            return true;
        }

        return false;
    }

    rootNote = noteNumber;
    const auto& b = file->getBuffer();
    const auto range = file->getCurrentRange();
    const auto n = juce::jmin (range.getLength(), b.getNumSamples());

    if (b.getNumChannels() > 0 && n > 0)
    {
        channels[0] = b.getReadPointer (0);
        channels[1] = b.getReadPointer (juce::jmin (2, b.getNumChannels()) - 1);
        numSamples[0] = numSamples[1] = n;
    }

    const auto loop = file->getLoopRange();
    int start = range.getStart(), end = range.getEnd();

    if (! loop.isEmpty() && loop.getStart() < range.getEnd())
    {
        // The loop is cut to the range and below made relative to it: range 1000 to 5000 with loop
        // 2000 to 6000 gives 1000 to 4000. A loop that ends before the range becomes empty.
        start = juce::jmax (loop.getStart(), range.getStart());
        end = juce::jmax (juce::jmin (loop.getEnd(), range.getEnd()), start);
    }

    loopStart = start - range.getStart();
    loopEnd = end - range.getStart();
    // True even when the file holds no samples, so isEmpty() has to be asked separately.
    return true;
}
} // namespace patchgraph::core
