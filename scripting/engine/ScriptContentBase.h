#pragma once

namespace norvo
{
/** What the engine needs of the interface object that scripts reach as "Content": when the
    engine goes, each component is told first, so that it lets go of the script values it holds
    and no cycle keeps the old scripts alive. */
class ScriptContentBase
{
public:
    virtual ~ScriptContentBase() = default;

    virtual int getNumComponents() const = 0;

    /** The component's hook before the scripts are compiled again or released. */
    virtual void callPreRecompileHook (int componentIndex) = 0;
};
} // namespace norvo
