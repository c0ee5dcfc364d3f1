#pragma once

#include "engine/core/updates/PooledUIUpdater.h"
#include "scripting/api/ScriptBroadcaster.h"
#include "ui/toolkit/views/ComponentWithPreferredSize.h"

namespace norvo
{
class MainController;

/** A broadcaster's sources and targets side by side, each a column of the bodies of its child
    values, in a viewport. Every item is asked which bodies it has; an item without any shows its
    values as text. The columns are built again when items come or go. Message thread. */
class BroadcasterMap : public juce::Component,
                       public PooledUIUpdater::SimpleTimer
{
public:
    using Broadcaster = ScriptingObjects::ScriptBroadcaster;

    explicit BroadcasterMap (Broadcaster& b);
    ~BroadcasterMap() override;

    /** The largest size the map asks for; a larger set of items scrolls. */
    static constexpr int maxWidth = 900, maxHeight = 600;

    /** The creators of the kinds of body an item names, appended to the factory. */
    static void addBodyCreators (ComponentWithPreferredSize::BodyFactory& factory, const juce::Array<Broadcaster::ItemBase::BodyKind>& kinds,
                                 MainController* mc);

    /** One item: its kind and id above the bodies of its child values. */
    class ItemColumn : public juce::Component,
                       public ComponentWithPreferredSize
    {
    public:
        ItemColumn (Broadcaster::ItemBase& item, MainController* mc);

        static constexpr int titleHeight = 24;

        const juce::String& getTitle() const noexcept { return title; }
        const std::vector<std::unique_ptr<ComponentWithPreferredSize>>& getBodies() const noexcept { return bodies; }

        int getPreferredWidth() const override { return juce::jmax (minimumWidth, getPreferredWidthOfChildren()); }
        int getPreferredHeight() const override { return juce::jmax (titleHeight, getPreferredHeightOfChildren()); }

        void paint (juce::Graphics& g) override;
        void resized() override { layoutChildren (*this); }

    private:
        static constexpr int minimumWidth = 128;

        juce::String title;
        std::vector<std::unique_ptr<ComponentWithPreferredSize>> bodies;
    };

    const juce::OwnedArray<ItemColumn>& getColumns() const noexcept { return columns; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    void timerCallback() override;
    void resized() override;

private:
    /** The sources, then the targets. */
    juce::Array<juce::WeakReference<Broadcaster::ItemBase>> getItems() const;
    void rebuild();

    struct Content : public juce::Component,
                     public ComponentWithPreferredSize
    {
        int getPreferredWidth() const override { return getPreferredWidthOfChildren(); }
        int getPreferredHeight() const override { return getPreferredHeightOfChildren(); }
        void resized() override { layoutChildren (*this); }
    };

    juce::WeakReference<DebugableObjectBase> broadcaster;
    MainController* mc;
    juce::Array<juce::WeakReference<Broadcaster::ItemBase>> shownItems;
    juce::OwnedArray<ItemColumn> columns;
    Content content;
    juce::Viewport viewport;
};
} // namespace norvo
