#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
class Processor;

// A module whose processing is exchanged by name while audio runs: the slot effect and the
// modules that host compiled networks. Script handles reach it without knowing the module.
class HotswappableProcessor
{
public:
    virtual ~HotswappableProcessor() = default;

    // True when the type is held afterwards; an unknown or unusable type changes nothing.
    virtual bool setEffect (const juce::String& typeId, bool synchronously) = 0;

    // Exchanges the content with another module of the same kind; false when it refuses.
    virtual bool swap (HotswappableProcessor* other) = 0;

    virtual void clearEffect() = 0;
    virtual juce::StringArray getModuleList() const = 0;
    virtual Processor* getCurrentEffect() = 0;
    virtual const Processor* getCurrentEffect() const = 0;
    virtual juce::String getCurrentEffectId() const = 0;

    // One object per parameter: "text", "min", "max", "stepSize", "middlePosition",
    // "defaultValue".
    virtual juce::var getParameterProperties() const = 0;
};

// Held effects that run a script: a slot starts their compilation once they are in place. The
// script effects implement it.
class ScriptCompilingEffect
{
public:
    virtual ~ScriptCompilingEffect() = default;

    virtual void compileScript() = 0;
};
} // namespace norvo
