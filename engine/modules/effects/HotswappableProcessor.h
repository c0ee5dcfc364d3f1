#pragma once

#include "engine/core/processors/Processor.h"

namespace norvo
{
// A module that holds one exchangeable effect, chosen by its type id.
class HotswappableProcessor
{
public:
    virtual ~HotswappableProcessor() = default;

    // True when the type is held afterwards; an unknown or unusable type changes nothing.
    virtual bool setEffect(const juce::String& typeId, bool synchronously) = 0;
    virtual bool swap(HotswappableProcessor* other) = 0;
    virtual void clearEffect() = 0;
    virtual juce::StringArray getModuleList() const = 0;
    virtual Processor* getCurrentEffect() = 0;
    virtual const Processor* getCurrentEffect() const = 0;
    virtual juce::String getCurrentEffectId() const = 0;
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
