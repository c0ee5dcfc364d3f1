#pragma once

#include "engine/core/processors/Chain.h"
#include "engine/core/processors/Processor.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "norvoscript/ScriptingObject.h"

namespace norvo
{
class ProcessorWithScriptingContent;

namespace ScriptingObjects
{
/** "Builder": builds a module tree from a script's onInit. Modules are addressed by build
    index, their place in the builder's own list; index 0 is the master chain. Modules go into
    their chains at once on the calling thread, which the compilation has suspended the audio
    for. Every failure is silent: -1, undefined or nothing.
*/
class ScriptBuilder : public ConstScriptingObject
{
public:
    explicit ScriptBuilder (ProcessorWithScriptingContent* owner);

    juce::Identifier getObjectName() const override { return "Builder"; }

    /** Removes every module under the master chain except the builder's own script processor
        and the sound generators that hold it. Not on the sample-loading thread. */
    void clear();

    /** The build index of a new module of the type with the id in the parent's chain (-1: the
        parent is the chain), or of the parent's existing module with that id. Only in onInit. */
    int create (const juce::var& type, const juce::var& id, int parentIndex, int chainIndex);

    /** A handle of the interface type for the module, or undefined when it is not of that kind. */
    juce::var get (int buildIndex, const juce::String& interfaceType);

    int getExisting (const juce::String& processorId);

    /** Sets the attributes named by the object's properties, in order, up to the first name the
        module lacks. */
    void setAttributes (int buildIndex, const juce::var& attributes);

    void flush();

    /** Removes the modules of one chain of the module (-1: the module itself as a chain) but
        the one that holds the builder's own script. */
    void clearChildren (int buildIndex, int chainIndex);
    void connectToScript (int buildIndex, const juce::String& path);

    /** The module at a valid build index, else null. For comparing: to use it, hold it. */
    Processor* getModule (int buildIndex) const;

    /** The module at a valid build index, held while the result lives; else null. */
    HeldModule holdModule (int buildIndex) const;

private:
    ProcessorWithScriptingContent* getScriptOwner() const;
    static void removeProcessor (Chain& chain, Processor* p);
    static void removeAllBut (Chain& chain, Processor* own);
    int list (Processor* module);

    // Linked, as a script's realtime callback may call the builder while another builder deletes
    // a listed module.
    juce::OwnedArray<LinkedModule> buildList;
};
} // namespace ScriptingObjects
} // namespace norvo
