#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace norvo
{
/** C++ writes into an object that script runs write too (the globals), outside any run. The
    script engine, which keeps the debugger's reads of that object apart from its runs, installs
    how such a write counts among the runs; until it does, a write just goes. */
struct ScriptGlobalsWrite
{
    using CountedWrite = void (*) (const juce::DynamicObject& object, const std::function<void()>& write);

    /** Once, by the script engine, before it reads any object so. */
    static void install (CountedWrite counted) noexcept;

    /** Runs write counted as a run of object's engines. Off the audio thread; write must be short
        and must not wait. */
    static void write (const juce::DynamicObject& object, const std::function<void()>& write);
};

/** Runs what it is given once, while no script run on another thread writes the globals. */
using OutsideScriptRuns = std::function<void (const std::function<void()>& take)>;

/** Clears the globals at a preset's life cycle: takes their properties out as a counted write
    inside outsideRuns (at once without one), and lets go of them (nested ones too, as
    clearReleasingNestedValues does) after it, outside whatever outsideRuns holds. */
void clearScriptGlobals (juce::DynamicObject& globals, const OutsideScriptRuns& outsideRuns = {});
} // namespace norvo
