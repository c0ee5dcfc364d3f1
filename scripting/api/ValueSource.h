#pragma once

namespace norvo
{
/** Where a control's new value came from. It travels with the value from whoever set it to the
    control's callback and its host parameter, which sends every value to the host but the host's
    own and a learned MIDI controller's: a host never hears back what it set, nor records what a
    controller plays. */
enum class ValueSource
{
    /** The host automating or setting the control's parameter. */
    Host,
    /** A user's gesture on the interface. */
    Interface,
    /** A script; also a change that arrives as a plain module attribute, which names no source. */
    Script,
    /** A user preset or the host's saved state being restored. */
    Preset,
    /** A learned MIDI controller. */
    MidiLearn,
    /** A macro slot. */
    Macro
};
} // namespace norvo
