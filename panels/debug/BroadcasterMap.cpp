/*
 * Lays out a broadcaster's items as a row of columns, one for each source or target still alive,
 * and fills a column with bodies made from that item's child values. An item names its body kinds,
 * addBodyCreators turns them into creators, and the column runs its children through the resulting
 * factory. The map's timer compares the broadcaster's current items with the list taken at the
 * last rebuild and makes all columns anew when they differ. Columns and bodies are owned here,
 * while the layout is handed plain pointers to them, so the layout is emptied before its columns
 * are deleted.
 */
#include "panels/debug/BroadcasterMap.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/MainController.h"
#include "panels/debug/BroadcasterMapItems.h"
#include "panels/debug/DebugViewSupport.h"

namespace norvo
{
namespace
{
using Kind = ScriptingObjects::ScriptBroadcaster::ItemBase::BodyKind;
using Body = std::unique_ptr<ComponentWithPreferredSize>;

// Null for a value that holds no object or an object of another type, so callers test the result
// instead of the var.
ScriptingApi::Content::ScriptComponent* componentOf (const juce::var& v)
{
    return dynamic_cast<ScriptingApi::Content::ScriptComponent*> (v.getObject());
}

Body componentPropertiesBody (const juce::var& v)
{
    auto* c = componentOf (v.getProperty ("component", {}));

    if (c == nullptr || ! v.isObject())
        return nullptr;

    const auto properties = v.getProperty ("properties", {});
    juce::StringArray ids;

    // An array gives one id per element, a single value gives one id, and a void gives none: ["x",
    // "width"] becomes two rows, "width" alone becomes one.
    if (auto* a = properties.getArray())
        for (const auto& id : *a)
            ids.add (id.toString());
    else if (! properties.isVoid())
        ids.add (properties.toString());

    return std::make_unique<ComponentPropertyMapItem> (c, ids);
}
} // namespace

// The lambdas keep mc as a plain pointer, so the controller must outlive the factory. It may be
// null here; the array creator checks it before asking for the updater.
void BroadcasterMap::addBodyCreators (ComponentWithPreferredSize::BodyFactory& factory, const juce::Array<Kind>& kinds, MainController* mc)
{
    for (const auto kind : kinds)
    {
        // There is no default case: a kind without a case registers nothing, and an item that
        // names only such kinds ends up with the plain text body.
        switch (kind)
        {
            case Kind::componentProperties:
                factory.registerFunction ([] (juce::Component*, const juce::var& v) { return componentPropertiesBody (v); });
                break;
            case Kind::componentValue:
                factory.registerFunction ([] (juce::Component*, const juce::var& v) -> Body {
                    auto* c = componentOf (v);
                    return c != nullptr ? std::make_unique<ComponentValueDisplay> (c) : nullptr;
                });
                break;
            case Kind::radioButton:
                factory.registerFunction ([] (juce::Component*, const juce::var& v) -> Body {
                    auto* c = componentOf (v);
                    return c != nullptr ? std::make_unique<RadioButtonItem> (c) : nullptr;
                });
                break;
            case Kind::primitiveArray:
                // The return type has to be spelled out, since the nullptr and the unique_ptr
                // below would otherwise be deduced as two different types.
                factory.registerFunction ([mc] (juce::Component*, const juce::var& v) -> Body {
                    if (! PrimitiveArrayDisplay::canShow (v))
                        return nullptr;

                    return std::make_unique<PrimitiveArrayDisplay> (mc, mc != nullptr ? mc->getGlobalUIUpdater() : nullptr, v);
                });
                break;
            case Kind::moduleParameters:
                factory.registerFunction ([mc] (juce::Component*, const juce::var& v) -> Body { return ModuleConnectionViewer::create (mc, v); });
                break;
            case Kind::complexDataEditor:
                factory.registerFunction ([mc] (juce::Component*, const juce::var& v) { return createComplexDataEditorBody (mc, v); });
                break;
            case Kind::refreshBlink:
                factory.registerFunction ([] (juce::Component*, const juce::var& v) -> Body { return RefreshBlinkComponent::create (v); });
                break;
            case Kind::processingSpec:
                factory.registerFunction ([] (juce::Component*, const juce::var& v) -> Body { return std::make_unique<SpecViewer> (v); });
                break;
        }
    }
}

//==============================================================================
BroadcasterMap::ItemColumn::ItemColumn (Broadcaster::ItemBase& item, MainController* mc)
{
    direction = vertical;
    spacing = 5;
    // Keeps the bodies clear of the title, which paint draws into the same strip of titleHeight
    // pixels.
    topMargin = titleHeight;
    leftMargin = rightMargin = bottomMargin = 5;

    title = item.getItemType().toString();

    if (item.metadata.id.isValid())
        title << ": " << item.metadata.id.toString();

    juce::Array<Kind> kinds;
    item.registerSpecialBodyItems (kinds);

    ComponentWithPreferredSize::BodyFactory factory;
    addBodyCreators (factory, kinds, mc);

    // an item with no bodies of its own still shows what it holds
    if (factory.isEmpty())
        factory.registerFunction ([mc] (juce::Component*, const juce::var& v) -> Body { return std::make_unique<SimpleVarBody> (v, mc); });

    // A child for which the factory gives null takes no place in the column. The text body is
    // registered only when the factory is empty, so it does not step in for a child that an item's
    // own creators refuse.
    for (const auto& child : item.createChildArray())
        if (auto body = factory.create (this, child))
        {
            addChildWithPreferredSize (*this, body.get());
            // The layout got the raw pointer just before; moving the unique_ptr into the vector
            // leaves the body at the same address, so that pointer stays good.
            bodies.push_back (std::move (body));
        }

    // Comes last because the preferred size is worked out from the children added above.
    setSize (getPreferredWidth(), getPreferredHeight());
}

void BroadcasterMap::ItemColumn::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 4.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
    g.setFont (juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f));
    g.drawText (title, getLocalBounds().removeFromTop (titleHeight).reduced (5, 0), juce::Justification::centredLeft, true);
}

//==============================================================================
BroadcasterMap::BroadcasterMap (Broadcaster& b)
    : SimpleTimer (DebugViewSupport::getUpdater (&b)),
      broadcaster (&b),
      mc (b.getOwningProcessor() != nullptr ? b.getOwningProcessor()->getMainController() : nullptr)
{
    setName (b.getDebugName() + " Map");

    content.direction = ComponentWithPreferredSize::horizontal;
    content.spacing = 10;
    content.topMargin = content.bottomMargin = content.leftMargin = content.rightMargin = 10;

    // The false keeps ownership here: content is a member and must not be deleted by the viewport.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, true);
    addAndMakeVisible (viewport);

    rebuild();
    DebugViewSupport::addToRepaintUpdater (&b, *this);
}

BroadcasterMap::~BroadcasterMap()
{
    viewport.setViewedComponent (nullptr, false);
}

juce::Array<juce::WeakReference<BroadcasterMap::Broadcaster::ItemBase>> BroadcasterMap::getItems() const
{
    // The weak reference is to the base type, hence the cast back. A deleted broadcaster gives an
    // empty list, so the next tick clears a map that still had items.
    auto* b = dynamic_cast<Broadcaster*> (broadcaster.get());

    if (b == nullptr)
        return {};

    auto items = b->getSources();
    items.addArray (b->getTargets());
    return items;
}

void BroadcasterMap::rebuild()
{
    shownItems = getItems();
    // Both the layout's list and the component children let go of the columns before
    // columns.clear() deletes them; the other way round the list would hold dangling pointers.
    content.children.clear();
    content.removeAllChildren();
    columns.clear();

    for (auto& i : shownItems)
        if (auto* item = i.get())
            content.addChildWithPreferredSize (content, columns.add (new ItemColumn (*item, mc)));

    content.setSize (content.getPreferredWidth(), content.getPreferredHeight());
    // Only the map is capped, not the content: content of 1200 x 300 gives a map of 900 x 300 that
    // scrolls sideways.
    setSize (juce::jmin (maxWidth, content.getWidth()), juce::jmin (maxHeight, content.getHeight()));
}

void BroadcasterMap::timerCallback()
{
    // the bodies tick on their own; the map only follows items that come or go
    if (getItems() != shownItems)
        rebuild();
}

void BroadcasterMap::resized()
{
    viewport.setBounds (getLocalBounds());
}
} // namespace norvo
