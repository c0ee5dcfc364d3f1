#pragma once

#include "scripting/content/views/ScriptCreatedComponentWrapper.h"

#include <memory>

namespace norvo
{
/** What a script's floating tile needs of the tiles, which the panel layer above builds and
    installs once (registerPanelTypes()). Without one the wrapper's widget stays empty. Message
    thread. */
class FloatingTileHook
{
public:
    virtual ~FloatingTileHook() = default;

    /** A root tile with an empty panel. */
    virtual std::unique_ptr<juce::Component> createRootTile (MainController* mc) = 0;

    virtual void setContent (juce::Component& tile, const juce::var& description) = 0;
    virtual void refreshRootLayout (juce::Component& tile) = 0;

    /** Whether the tile shows a panel now. */
    virtual bool showsPanel (const juce::Component& tile) const = 0;

    static void install (std::unique_ptr<FloatingTileHook> hook);
    static FloatingTileHook* get();
};
} // namespace norvo

namespace norvo::ScriptCreatedComponentWrappers
{
/** Shows a script floating tile as a root tile whose panel its description builds: the panel is
    built again when the colours, type, font or data change, and the tile and everything in it
    take the script's look-and-feel. Message thread. */
class FloatingTileWrapper : public ScriptCreatedComponentWrapper
{
public:
    FloatingTileWrapper (ScriptContentComponent* view, int componentIndex);

    void updateComponent() override {}
    void updateComponent (int propertyIndex, const juce::var& newValue) override;

    /** With "updateAfterInit" on, each value builds the panel again. */
    void updateValue (const juce::var& newValue) override;

    void updateLookAndFeel() { updateWidgetLookAndFeel(); }

    bool passesLookAndFeelToChildren() const override { return true; }

private:
    void reloadContent();
};
} // namespace norvo::ScriptCreatedComponentWrappers
