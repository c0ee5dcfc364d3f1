#pragma once

#include "patchgraph/core/PolyHandler.h"

#include <array>

namespace patchgraph
{
/** One state per voice (NV 256) or one for the whole signal (NV 1). Processing uses the voice
    being rendered (voice 0 outside voice rendering); changes go to that voice, or to all of
    them when no voice is rendered or the all-voices thread calls. */
template <typename T, int NV>
struct PerVoiceState
{
    void prepare (plexo::Types::PolyHandler* h) noexcept { handler = h; }

    int getVoiceIndex() const noexcept { return handler != nullptr ? handler->getVoiceIndex() : -1; }

    T& get() noexcept
    {
        if constexpr (NV == 1)
            return states[0];
        else
            return states[(size_t) juce::jlimit (0, NV - 1, getVoiceIndex())];
    }

    template <typename F>
    void forEachCurrentVoice (F&& f)
    {
        const auto v = NV == 1 ? -1 : getVoiceIndex();

        if (v < 0)
        {
            for (auto& s : states)
                f (s);
        }
        else
        {
            f (states[(size_t) juce::jmin (v, NV - 1)]);
        }
    }

    T& operator[] (int voice) noexcept { return states[(size_t) voice]; }
    const T& operator[] (int voice) const noexcept { return states[(size_t) voice]; }

    std::array<T, NV> states {};
    plexo::Types::PolyHandler* handler = nullptr;
};
} // namespace patchgraph
