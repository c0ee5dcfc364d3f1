#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** A viewport that tells its listeners when it scrolls. Listeners are held weakly, each once.
    Message thread. */
class ViewportWithScrollCallback : public juce::Viewport
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void scrolled (juce::Rectangle<int> visibleArea) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Adds the listener unless it is listed already. */
    void addListener (Listener* l);
    void removeListener (Listener* l);
    int getNumListeners() const noexcept { return listeners.size(); }

    /** Tells the live listeners in order of registration and drops the dead ones. */
    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;

    juce::Rectangle<int> getLastVisibleArea() const noexcept { return lastVisibleArea; }

private:
    juce::Array<juce::WeakReference<Listener>> listeners;
    juce::Rectangle<int> lastVisibleArea;
};
} // namespace norvo
