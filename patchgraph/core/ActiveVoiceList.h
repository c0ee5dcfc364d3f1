#pragma once

#include "engine/core/events/NorvoEvent.h"

#include <array>

namespace patchgraph
{
/** The voices a polyphonic host has started on its network, each with the event that started
    it, so that later events reach the voices they belong to. Every voice a generator can have
    fits: a voice that starts again replaces its own record.

    Audio thread: fixed storage, no lock; the host's rendering serialises the calls.
*/
class ActiveVoiceList
{
public:
    static constexpr int maxVoices = 256;

    /** Lists the voice with its start event, or replaces the event when it is listed already. */
    void add (int voiceIndex, const norvo::NorvoEvent& startEvent) noexcept;

    /** Drops the voice's record; a voice that is not listed changes nothing. */
    void remove (int voiceIndex) noexcept;

    void clear() noexcept;

    bool contains (int voiceIndex) const noexcept { return indexOf (voiceIndex) >= 0; }
    int size() const noexcept { return numVoices; }
    bool isEmpty() const noexcept { return numVoices == 0; }

    /** Hands a non-note-on event to the voices it belongs to: a note-off to the voice its event
        id started, controller, pitch-bend and aftertouch events to the voices of their channel
        (to the network once, without a voice, while none is listed), an all-notes-off to every
        voice as a note-off of velocity 0 built from its start event, anything else to every
        voice. Note-ons reach nobody here: they arrive with the voice start.
        toVoice (event, voiceIndex) and toNetwork (event) are called in list order; a voice that
        an earlier delivery ended gets nothing. */
    template <typename ToVoice, typename ToNetwork>
    void distribute (const norvo::NorvoEvent& e, ToVoice&& toVoice, ToNetwork&& toNetwork) const
    {
        if (e.isNoteOn())
            return;

        if (e.isController() || e.isPitchWheel() || e.isAftertouch())
        {
            if (numVoices == 0)
                toNetwork (e);

            forEachListed ([&] (const Record& r) {
                if (r.startEvent.getChannel() == e.getChannel())
                    toVoice (e, r.voiceIndex);
            });
        }
        else if (e.isNoteOff())
        {
            forEachListed ([&] (const Record& r) {
                if (r.startEvent.getEventId() == e.getEventId())
                    toVoice (e, r.voiceIndex);
            });
        }
        else if (e.isAllNotesOff())
        {
            forEachListed ([&] (const Record& r) {
                auto off = r.startEvent;
                off.setType (norvo::NorvoEvent::Type::NoteOff);
                off.setVelocity (0);
                toVoice (off, r.voiceIndex);
            });
        }
        else
        {
            forEachListed ([&] (const Record& r) { toVoice (e, r.voiceIndex); });
        }
    }

private:
    struct Record
    {
        int voiceIndex = 0;
        norvo::NorvoEvent startEvent;
    };

    int indexOf (int voiceIndex) const noexcept;

    /** Each voice listed when the walk begins and still listed when its turn comes. A delivery
        may end voices (a network ends them through its resetter), which moves the last record
        into the freed place: walking the records themselves would skip it. */
    template <typename Visit>
    void forEachListed (Visit&& visit) const
    {
        std::array<int, (size_t) maxVoices> walked;
        const auto numWalked = numVoices;

        for (int i = 0; i < numWalked; ++i)
            walked[(size_t) i] = records[(size_t) i].voiceIndex;

        for (int k = 0; k < numWalked; ++k)
        {
            const auto voice = walked[(size_t) k];
            const auto i = k < numVoices && records[(size_t) k].voiceIndex == voice ? k : indexOf (voice);

            if (i >= 0)
                visit (records[(size_t) i]);
        }
    }

    std::array<Record, (size_t) maxVoices> records {};
    int numVoices = 0;
};
} // namespace patchgraph
