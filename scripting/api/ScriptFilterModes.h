#pragma once

#include "scripting/api/ScriptModuleHandles.h"

namespace norvo::ScriptingObjects
{
/** "FilterModes": the numbers of the filter effects' modes by name, so that a script sets a
    filter's mode attribute as FilterModes.Peak rather than 4. Constants only; any thread. */
class ScriptingEffect::FilterModeObject : public ConstScriptingObject
{
public:
    explicit FilterModeObject (Processor* owner);
    ~FilterModeObject() override;

    juce::Identifier getObjectName() const override { return "FilterModes"; }
};
} // namespace norvo::ScriptingObjects
