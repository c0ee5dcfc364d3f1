/*
 * Connects the content layer to FloatingTile through a hook, so that layer can create, fill and
 * query tiles as plain components.
 */
#include "panels/PanelTypes.h"

#include "scripting/content/views/FloatingTileWrapper.h"
#include "panels/FloatingTile.h"

namespace norvo
{
namespace
{
class TileHook : public FloatingTileHook
{
public:
    std::unique_ptr<juce::Component> createRootTile (MainController* mc) override { return std::make_unique<FloatingTile> (mc, nullptr); }

    void setContent (juce::Component& tile, const juce::var& description) override
    {
        // A component of another class is ignored.
        if (auto* t = dynamic_cast<FloatingTile*> (&tile))
            t->setContent (description);
    }

    void refreshRootLayout (juce::Component& tile) override
    {
        if (auto* t = dynamic_cast<FloatingTile*> (&tile))
            t->refreshRootLayout();
    }

    bool showsPanel (const juce::Component& tile) const override
    {
        auto* t = dynamic_cast<const FloatingTile*> (&tile);
        // False both for a foreign component and for a tile without a current panel.
        return t != nullptr && t->getCurrentFloatingPanel() != nullptr;
    }
};
} // namespace

void registerPanelTypes()
{
    static bool registered = false;

    if (registered)
        return;

    // Set before the hook is installed, so a nested call returns at once.
    registered = true;
    FloatingTileHook::install (std::make_unique<TileHook>());
}
} // namespace norvo
