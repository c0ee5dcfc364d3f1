#include "engine/core/updates/ComplexDataUIBase.h"

namespace norvo
{
ComplexDataUIBase::~ComplexDataUIBase()
{
    masterReference.clear();
}

void ComplexDataUIBase::EditorBase::setEditorLookAndFeel (juce::LookAndFeel* l, bool takeOwnership)
{
    currentLookAndFeel = l;

    // The previous look-and-feel goes only after the component has let go of it.
    std::unique_ptr<juce::LookAndFeel> previous;

    if (takeOwnership && l != ownedLookAndFeel.get())
    {
        previous = std::move (ownedLookAndFeel);
        ownedLookAndFeel.reset (l);
    }

    if (auto* c = dynamic_cast<juce::Component*> (this))
        c->setLookAndFeel (l);
}

void ComplexDataUIBase::SourceTracker::addSourceListener (SourceListener* l)
{
    for (auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

void ComplexDataUIBase::SourceTracker::removeSourceListener (SourceListener* l)
{
    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);
}

void ComplexDataUIBase::SourceTracker::setSource (ComplexDataUIBase* newSource)
{
    auto* old = currentSource.get();

    if (old == newSource)
        return;

    for (int i = 0; i < listeners.size(); ++i)
        if (auto* l = listeners.getReference (i).get())
            l->sourceHasChanged (old, newSource);

    currentSource = newSource;
}
} // namespace norvo
