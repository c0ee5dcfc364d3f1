#pragma once

#include "engine/modules/tests/MidiTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <vector>

namespace norvo::test
{
/** An event that reached the master chain, with its position counted from the first rendered block. */
struct Played
{
    NorvoEvent event;
    juce::int64 sample;
};

/** Whole host blocks rendered through the instance on an audio thread, and the notes, controllers,
    pitch bends, aftertouch and all-notes-offs that reached the master chain collected with their
    positions. The executable lists tests/support/AllocationCounter.cpp among its sources. */
class MidiRenderFixture : public MidiChainTest
{
protected:
    // An event at an absolute sample, given to the block it falls into.
    void at (juce::int64 sample, NorvoEvent::Type type, int number, int value = 100, int channel = 1)
    {
        queued.push_back ({ makeEvent (type, number, value, channel), sample });
    }

    std::vector<Played> renderUntil (juce::int64 endSample)
    {
        std::vector<Played> out;

        while (renderedSamples < endSample)
        {
            const auto blockStart = renderedSamples;
            renderBlock();

            for (const auto& e : eventsIn (mc.chain->getEventBuffer()))
                if (isCollected (e))
                    out.push_back ({ e, blockStart + e.getTimeStamp() });
        }

        return out;
    }

    std::vector<Played> render (int numBlocks) { return renderUntil (renderedSamples + numBlocks * blockSize); }

    // Renders without collecting; answers how many allocations the audio thread made meanwhile.
    int renderCountingAllocations (int numBlocks)
    {
        int allocations = 0;

        for (int b = 0; b < numBlocks; ++b)
            allocations += renderBlock();

        return allocations;
    }

    static std::vector<Played> only (const std::vector<Played>& all, NorvoEvent::Type t)
    {
        std::vector<Played> r;

        for (const auto& p : all)
            if (p.event.getType() == t)
                r.push_back (p);

        return r;
    }

    WorkerThread audio;
    juce::int64 renderedSamples = 0;

private:
    // Timer events and the like stay out: tests compare what a player would hear.
    static bool isCollected (const NorvoEvent& e)
    {
        return e.isNoteOnOrOff() || e.isController() || e.isPitchWheel() || e.isAftertouch() || e.isAllNotesOff();
    }

    // One block, with the queued events that fall into it; answers the audio thread's allocations.
    int renderBlock()
    {
        for (auto it = queued.begin(); it != queued.end();)
        {
            if (it->sample < renderedSamples + blockSize)
            {
                auto e = it->event;
                e.setTimeStamp ((int) (it->sample - renderedSamples));
                mc.addEventToNextBlock (e);
                it = queued.erase (it);
            }
            else
                ++it;
        }

        juce::AudioSampleBuffer audioBuffer (2, blockSize);
        audioBuffer.clear();
        juce::MidiBuffer midi;
        int allocations = 0;
        audio.run ([&] { allocations = countAllocations ([&] { mc.processAudioBlock (audioBuffer, midi); }); });
        renderedSamples += blockSize;
        return allocations;
    }

    std::vector<Played> queued;
};
} // namespace norvo::test
