#include "engine/core/updates/ComplexDataUIBase.h"

#include <algorithm>
#include <vector>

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

ComplexDataUIBase::SourceTracker::~SourceTracker()
{
    // A listener may let the tracker's owner go inside its call: the swap then ends there.
    OwnerWalk::ownerGoes (this);
}

void ComplexDataUIBase::SourceTracker::addSourceListener (SourceListener* l)
{
    const juce::ScopedLock sl (lock);

    for (auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

void ComplexDataUIBase::SourceTracker::removeSourceListener (SourceListener* l)
{
    {
        const juce::ScopedLock sl (lock);

        for (int i = listeners.size(); --i >= 0;)
            if (listeners.getReference (i).get() == l)
                listeners.remove (i);
    }

    if (l != nullptr)
        calls.waitUntilLeft (l, "data source changes");
}

ComplexDataUIBase* ComplexDataUIBase::SourceTracker::getSource() const
{
    const juce::ScopedLock sl (lock);
    return currentSource.get();
}

void ComplexDataUIBase::SourceTracker::setSource (ComplexDataUIBase* newSource, bool currentMayBeGone)
{
    ComplexDataUIBase* old = nullptr;
    std::vector<SourceListener*> toCall;

    // The weak references are read under the lock only: a listener leaves the list under it
    // before it goes. The current source's reference is not read at all when its owner may be
    // clearing it on another thread.
    {
        const juce::ScopedLock sl (lock);
        old = currentMayBeGone ? nullptr : currentSource.get();

        if (! currentMayBeGone && old == newSource)
            return;

        currentSource = newSource;

        for (auto& l : listeners)
            if (auto* live = l.get())
                toCall.push_back (live);
    }

    const OwnerWalk walk (this);

    callEachStillListed (
        toCall,
        [this] (auto&& f) {
            const juce::ScopedLock sl (lock);
            f();
        },
        [this] (SourceListener* l) { return std::any_of (listeners.begin(), listeners.end(), [l] (auto& ref) { return ref.get() == l; }); },
        calls, [old, newSource] (SourceListener& l) { l.sourceHasChanged (old, newSource); }, [&walk] { return ! walk.ownerWent(); });
}
} // namespace norvo
