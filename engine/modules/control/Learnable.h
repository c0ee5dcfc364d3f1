#pragma once

namespace norvo
{
/** The part that every control which MIDI learn can take shares: whether it offers itself.
    A widget clears the flag where learning makes no sense. */
class Learnable
{
public:
    virtual ~Learnable() = default;

    bool midiLearnEnabled = true;
};
} // namespace norvo
