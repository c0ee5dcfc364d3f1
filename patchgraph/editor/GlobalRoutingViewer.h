#pragma once

#include "patchgraph/editor/SlotSelectorEditors.h"
#include "engine/core/processors/ControlledObject.h"

namespace patchgraph::routing
{
/** The "Global Routing Viewer", 500 × 300: every cable and every signal slot of the instance's
    manager, each with its connection count, the cables with a bar of their value. Rows follow
    the manager's slot-list announcements; the bars and counts are read anew at each repaint.
    Message thread; an announcement from another thread is carried over to it. */
class GlobalRoutingManager::DebugComponent : public juce::Component,
                                             public GlobalRoutingManager::EditorBase,
                                             public norvo::PooledUIUpdater::SimpleTimer,
                                             public norvo::ControlledObject,
                                             private juce::AsyncUpdater
{
public:
    /** One slot's row: its colour, id and connection count, and a "goto" button. */
    class Item : public juce::Component
    {
    public:
        explicit Item (GlobalRoutingManager::SlotBase& s);

        void resized() override;

        /** The text after the row's mark: the id and "(n connections)". */
        juce::String getText() const;

        GlobalRoutingManager::SlotBase& getSlot() const noexcept { return *slot; }

    protected:
        void paintItem (juce::Graphics& g);
        void paintBackground (juce::Graphics& g);

    private:
        // The slot's own reference count keeps it listed after the manager let it go.
        norvo::GlobalRoutingSlot::Ptr slotHolder;
        GlobalRoutingManager::SlotBase* slot;
        GlobalRoutingManager::RoutingIcons icons;
        norvo::NorvoShapeButton gotoButton;
    };

    class SignalItem : public Item
    {
    public:
        using Item::Item;
        void paint (juce::Graphics& g) override;
    };

    class CableItem : public Item
    {
    public:
        using Item::Item;
        void paint (juce::Graphics& g) override;

        /** Where the value bar is drawn in a row of this size. */
        static juce::Rectangle<float> getBarArea (int width, int height);
    };

    explicit DebugComponent (norvo::MainController* mc);
    ~DebugComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override { repaint(); }

    /** Replaces the rows of one kind by those of the announced list. */
    void rebuildItems (SlotType type, const juce::StringArray& ids);

    const juce::OwnedArray<SignalItem>& getSignalItems() const noexcept { return signalItems; }
    const juce::OwnedArray<CableItem>& getCableItems() const noexcept { return cableItems; }

private:
    // Announcements come one per new slot, each with the whole list: the rows are rebuilt once
    // for all that arrived, from the list as it is then.
    void handleAsyncUpdate() override;

    std::atomic<bool> cablesChanged { false }, signalsChanged { false };
    juce::OwnedArray<SignalItem> signalItems;
    juce::OwnedArray<CableItem> cableItems;
    juce::Rectangle<float> cableHeader, signalHeader;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DebugComponent)
};
} // namespace patchgraph::routing
