#pragma once

#include "engine/core/processors/Processor.h"

#include <juce_core/juce_core.h>

namespace norvo
{
/** The interface components selected for editing: the controller keeps them (counted) for its
    editing helpers, and tells the selection's listeners when it changes. A rebuilt interface has
    new components, so a rebuild empties it. Message thread. */
class ScriptComponentSelection
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void selectionChanged() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    void add (juce::ReferenceCountedObject* component)
    {
        if (component != nullptr && ! selection.contains (component))
        {
            selection.add (component);
            sendChange();
        }
    }

    // Releases the selected components.
    void clear()
    {
        if (! selection.isEmpty())
        {
            selection.clear();
            sendChange();
        }
    }

    const juce::ReferenceCountedArray<juce::ReferenceCountedObject>& getSelection() const noexcept { return selection; }

    /** The script processor whose components the selection holds; null when it has gone. */
    Processor* getProcessor() const noexcept { return processor.get(); }
    void setProcessor (Processor* p) noexcept { processor = p; }

    void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l) { listeners.removeAllInstancesOf (l); }

    void removeDeadListeners()
    {
        listeners.removeIf ([] (const juce::WeakReference<Listener>& l) { return l.get() == nullptr; });
    }

    int getNumListeners() const noexcept { return listeners.size(); }

private:
    void sendChange()
    {
        for (auto& l : juce::Array<juce::WeakReference<Listener>> (listeners))
            if (auto* listener = l.get())
                listener->selectionChanged();
    }

    juce::ReferenceCountedArray<juce::ReferenceCountedObject> selection;
    juce::WeakReference<Processor> processor;
    juce::Array<juce::WeakReference<Listener>> listeners;
};
} // namespace norvo
