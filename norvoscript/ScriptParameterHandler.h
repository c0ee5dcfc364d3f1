#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** Maps a script processor's attribute indexes to parameters: its own content controls, or the
    parameters of the network it runs. The value calls may come from any thread that sets
    attributes; implementations do not lock.
*/
class ScriptParameterHandler
{
public:
    virtual ~ScriptParameterHandler() = default;

    virtual juce::String getParameterId (int index) const = 0;

    /** The id as an identifier, null when there is none. Any thread, the audio thread too: the
        identifier was made when the id was set, so no call reaches the name pool. */
    virtual juce::Identifier getParameterIdentifier (int index) const = 0;

    /** The index of the parameter with this id, -1 when there is none. */
    virtual int findParameterIndex (const juce::String& id) const = 0;

    virtual int countParameters() const = 0;
    virtual void setParameterValue (int index, float newValue) = 0;
    virtual float getParameterValue (int index) const = 0;
};
} // namespace norvo
