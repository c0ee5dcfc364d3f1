/*
 * Keeps the listed voices packed at the front of a fixed array, so that every search covers just
 * the first numVoices records and nothing allocates.
 */
#include "patchgraph/core/ActiveVoiceList.h"

namespace patchgraph
{
int ActiveVoiceList::indexOf (int voiceIndex) const noexcept
{
    for (int i = 0; i < numVoices; ++i)
        if (records[(size_t) i].voiceIndex == voiceIndex)
            return i;

    return -1;
}

// Audio thread.
void ActiveVoiceList::add (int voiceIndex, const norvo::NorvoEvent& startEvent) noexcept
{
    if (const auto i = indexOf (voiceIndex); i >= 0)
    {
        records[(size_t) i].startEvent = startEvent;
        return;
    }

    // Only reachable with more distinct voice indexes than a generator has.
    if (numVoices == maxVoices)
        return;

    records[(size_t) numVoices++] = { voiceIndex, startEvent };
}

// Audio thread.
void ActiveVoiceList::remove (int voiceIndex) noexcept
{
    const auto i = indexOf (voiceIndex);

    if (i < 0)
        return;

    // The last record fills the gap, so order is not kept: removing the first of A, B, C leaves C,
    // B. Removing the last copies it onto itself before it is blanked.
    --numVoices;
    records[(size_t) i] = records[(size_t) numVoices];
    records[(size_t) numVoices] = {};
}

// Audio thread.
void ActiveVoiceList::clear() noexcept
{
    for (int i = 0; i < numVoices; ++i)
        records[(size_t) i] = {};

    numVoices = 0;
}
} // namespace patchgraph
