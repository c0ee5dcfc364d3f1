#pragma once

#include "patchgraph/core/PolyHandler.h"
#include "patchgraph/core/ProcessData.h"

#include <array>

namespace patchgraph
{
/** One state per voice, NumVoices 1 for the monophonic form. The polyphonic form asks the
    network's voice handler on every call: changes go to all voices outside voice rendering and
    to the rendered voice inside it; audio uses the rendered voice, or voice 0 outside voices.
    A handler index outside the voice range is clamped, so no call ever leaves the array.
    Audio thread: a few loads and one thread comparison, no allocation.
*/
template <typename T, int NumVoices>
class PerVoiceState
{
public:
    static_assert (NumVoices > 0);
    static constexpr bool isPolyphonic = NumVoices > 1;

    void prepare (const ProcessSpecs& specs) noexcept { handler = specs.voiceIndex; }

    /** -1 for all voices, else the voice that calls address. */
    int updateVoiceIndex() noexcept
    {
        if constexpr (! isPolyphonic)
            return 0;
        else
        {
            return handler != nullptr ? juce::jlimit (-1, NumVoices - 1, handler->getVoiceIndex()) : -1;
        }
    }

    /** Runs f on each state that a change addresses now. */
    template <typename F>
    void forEachSelected (F&& f)
    {
        const auto index = updateVoiceIndex();

        if (index < 0)
        {
            for (auto& s : states)
                f (s);
        }
        else
            f (states[(size_t) index]);
    }

    /** The state that audio runs through now. */
    T& getForAudio() noexcept { return states[(size_t) juce::jmax (0, updateVoiceIndex())]; }

    T& getFirst() noexcept { return states[0]; }
    const T& getFirst() const noexcept { return states[0]; }
    T& operator[] (int voice) noexcept { return states[(size_t) voice]; }
    const T& operator[] (int voice) const noexcept { return states[(size_t) voice]; }

    plexo::Types::PolyHandler* getHandler() const noexcept { return handler; }

private:
    plexo::Types::PolyHandler* handler = nullptr;
    std::array<T, (size_t) NumVoices> states {};
};
} // namespace patchgraph
