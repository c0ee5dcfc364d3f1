#pragma once

#include "norvoscript/ApiClass.h"

namespace norvo
{
class ModulatorSynth;

namespace ScriptingApi
{
/** "ModuleIds": one text constant per module type that the owner's internal chains accept,
    sorted case-sensitively, each once. Fixed at construction. */
class ModuleIds : public ApiClass
{
public:
    explicit ModuleIds (ModulatorSynth* owner);
    ~ModuleIds() override;

    juce::Identifier getObjectName() const override;

    /** The allowed types of every internal chain of the owner, each once, sorted. */
    static juce::Array<juce::Identifier> getTypeIds (ModulatorSynth* owner);
};
} // namespace ScriptingApi
} // namespace norvo
