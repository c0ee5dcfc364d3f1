/*
 * Shows a script's floating tile through an installed hook, so that this code needs no knowledge
 * of the tile classes. The constructor takes a root tile from the hook, gives it its content and
 * then its layout, and passes the look on last. Later changes send the whole content again instead
 * of altering the panel in place. The hook is fetched anew at each use and may be null.
 */
#include "scripting/content/views/FloatingTileWrapper.h"

#include "scripting/content/ContentKeys.h"
#include "scripting/content/ScriptFloatingTile.h"
#include "scripting/content/views/ScriptContentComponent.h"

namespace norvo
{
namespace
{
// A static inside the function is made on first use, so the hook can be installed at any point of
// start-up.
std::unique_ptr<FloatingTileHook>& installedHook()
{
    static std::unique_ptr<FloatingTileHook> hook;
    return hook;
}
} // namespace

// Installing replaces and destroys the hook before it, so a pointer from get() must not be kept
// across a call. Null removes the hook.
void FloatingTileHook::install (std::unique_ptr<FloatingTileHook> hook)
{
    installedHook() = std::move (hook);
}

FloatingTileHook* FloatingTileHook::get()
{
    return installedHook().get();
}

ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptFloatingTile::createComponentWrapper (ScriptContentComponent* view, int index)
{
    return new ScriptCreatedComponentWrappers::FloatingTileWrapper (view, index);
}
} // namespace norvo

namespace norvo::ScriptCreatedComponentWrappers
{
namespace
{
ScriptingApi::Content::ScriptFloatingTile* floatingTileOf (ScriptCreatedComponentWrapper& w)
{
    return dynamic_cast<ScriptingApi::Content::ScriptFloatingTile*> (w.getScriptComponent());
}
} // namespace

FloatingTileWrapper::FloatingTileWrapper (ScriptContentComponent* view, int componentIndex)
    : ScriptCreatedComponentWrapper (view, componentIndex)
{
    auto* sc = floatingTileOf (*this);
    auto* hook = FloatingTileHook::get();

    if (hook != nullptr && sc != nullptr)
        component = hook->createRootTile (getMainController());
    else
    {
        // An empty widget keeps component non-null, so the naming and look set-up below work
        // without a hook.
        component = std::make_unique<juce::Component>();
    }

    if (sc == nullptr)
        return;

    component->setComponentID (sc->getName().toString());
    component->setName (sc->getName().toString());
    component->setOpaque (false);

    if (hook != nullptr)
    {
        hook->setContent (*component, sc->getContentData());
        hook->refreshRootLayout (*component);
    }

    addMouseCallbacks();
    // Comes after the content, so that the look reaches the panel built just above.
    updateLookAndFeel();
}

void FloatingTileWrapper::reloadContent()
{
    auto* sc = floatingTileOf (*this);

    if (auto* hook = FloatingTileHook::get(); hook != nullptr && sc != nullptr && component != nullptr)
        hook->setContent (*component, sc->getContentData());
}

void FloatingTileWrapper::updateComponent (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponent (propertyIndex, newValue);

    auto* sc = getScriptComponent();
    auto* hook = FloatingTileHook::get();

    // With no panel on show there is nothing to rebuild, and the change ends with the base's
    // handling.
    if (sc == nullptr || hook == nullptr || component == nullptr || ! hook->showsPanel (*component))
        return;

    namespace K = ContentKeys;
    const auto id = sc->getIdFor (propertyIndex);

    // itemColour3 and updateAfterInit change nothing the panel shows.
    if (id == K::bgColour || id == K::itemColour || id == K::itemColour2 || id == K::textColour || id == K::ContentType || id == K::Font
        || id == K::FontSize || id == K::Data)
    {
        reloadContent();
        // The rebuilt panel has new widgets, which have not been given the script's look yet.
        updateLookAndFeel();
    }
}

void FloatingTileWrapper::updateValue (const juce::var&)
{
    auto* sc = getScriptComponent();

    if (sc == nullptr || ! (bool) sc->getScriptObjectProperty (ContentKeys::updateAfterInit))
        return;

    reloadContent();

    if (auto* hook = FloatingTileHook::get(); hook != nullptr && component != nullptr)
        hook->refreshRootLayout (*component);
}
} // namespace norvo::ScriptCreatedComponentWrappers
