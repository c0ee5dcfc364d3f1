#pragma once

#include "engine/modules/effects/RoutableProcessor.h"
#include "norvoscript/ScriptingObject.h"
#include "scripting/api/ScriptModuleHandles.h"

namespace norvo
{
class ProcessorWithScriptingContent;

namespace ScriptingObjects
{
/** "RoutingMatrix": connects the source channels of a routable module to its destinations and
    sends. Writes go through the matrix's lock; peak reads never wait for it. A handle of a
    module that is gone or not routable gives every default.
*/
class ScriptRoutingMatrix : public ConstScriptingObject
{
public:
    ScriptRoutingMatrix (ProcessorWithScriptingContent* owner, Processor* module);

    juce::Identifier getObjectName() const override { return "RoutingMatrix"; }
    bool objectExists() const override { return linked.isLinked(); }
    bool objectDeleted() const override { return ! linked.isLinked(); }
    juce::String getDebugName() const override;

    /** Null once the module is gone, and for modules that do not route. For comparing: to use
        the matrix, hold its module, as another thread may delete it. */
    RoutableProcessor::MatrixData* getMatrix() const;

    /** The module held while the result lives; null once it is gone or going, or does not route. */
    HeldModuleOf<RoutableProcessor> holdRoutable() const;

    /** The effective destination of a source (-1 when unconnected or out of range); arrays map
        element by element. */
    juce::var getDestinationChannelForSource (const juce::var& source) const;

    /** The sources feeding a destination: -1 for none, an index for one, an array for several. */
    juce::var getSourceChannelsForDestination (const juce::var& destination) const;

private:
    juce::WeakReference<Processor> module;
    // What the methods read through: a script's audio callback too, while a builder may delete
    // the module on another thread.
    LinkedModule linked;
    mutable LastScriptRead<juce::String> debugName;
};
} // namespace ScriptingObjects
} // namespace norvo
