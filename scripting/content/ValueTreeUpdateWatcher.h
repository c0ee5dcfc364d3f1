#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{
/** Watches an interface tree for changes of its structure (components added, removed, moved or
    renamed) and tells one listener. */
class ValueTreeUpdateWatcher : public juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void treeChanged() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    ValueTreeUpdateWatcher (const juce::ValueTree& v, Listener* l);
    ~ValueTreeUpdateWatcher() override;

    /** While delayed a change is only remembered; ending the delay tells the listener once. */
    void setDelayed (bool shouldBeDelayed);

    /** While suspended changes are ignored. */
    void setSuspended (bool shouldBeSuspended) noexcept { suspended = shouldBeSuspended; }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { changed(); }

private:
    void changed();
    void tell();

    juce::ValueTree tree;
    juce::WeakReference<Listener> listener;
    bool delayed = false;
    bool pending = false;
    bool suspended = false;
    bool telling = false;
};
} // namespace norvo
