#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** What the user-preset handler object asks of an interface's components: their ids, types,
    preset flags and module connections. The interface content implements it; the scripting
    thread or the message thread calls it, as the content's own script methods run. */
class PresetComponentSource
{
public:
    virtual ~PresetComponentSource() = default;

    struct ComponentInfo
    {
        juce::String id;
        bool savedInPreset = false;
        // Empty when the component drives no module parameter.
        juce::String connectedModuleId;
    };

    virtual int getNumPresetComponents() const = 0;
    virtual ComponentInfo getPresetComponentInfo (int index) const = 0;

    /** The "type" property of the component with that id; undefined without one. */
    virtual juce::var getPresetComponentType (const juce::String& id) const = 0;

    /** Every component takes its value from the module parameter it is connected to. */
    virtual void updateComponentsFromModuleConnections() = 0;
};
} // namespace norvo
