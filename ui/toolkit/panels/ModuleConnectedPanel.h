#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** What the components inside a panel that shows one module learn of its connection, so that
    looks drawing them can name the module. Message thread. */
class ModuleConnectedPanel
{
public:
    virtual ~ModuleConnectedPanel() = default;

    // Empty while no module is connected.
    virtual juce::String getConnectedProcessorId() const = 0;

    // The nearest such panel among the component's parents; null when there is none.
    static const ModuleConnectedPanel* findAbove (const juce::Component& c)
    {
        for (auto* p = c.getParentComponent(); p != nullptr; p = p->getParentComponent())
            if (auto* panel = dynamic_cast<const ModuleConnectedPanel*> (p))
                return panel;

        return nullptr;
    }
};
} // namespace norvo
