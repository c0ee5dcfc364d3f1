/*
 * Shows a compiled script interface in a real view and lets a test wait until the view has caught
 * up. showInterface comes first, since the other view helpers dereference the view or module it
 * stores. After a script change, deliverUpdates runs the message loop, and then wrapper, widget
 * and pixelAt read what the view holds.
 */
#include "scripting/content/tests/ViewTestSupport.h"

#include "norvoscript/ApiClass.h"
#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
// Handled after every request queued before it: the dispatcher's queue keeps its order.
struct DispatchMarker : public UpdateDispatcher::Listener
{
    using UpdateDispatcher::Listener::Listener;
    void handleDispatch() override { handled = true; }
    bool handled = false;
};
} // namespace

PlainWidgetWrapper::PlainWidgetWrapper (ScriptContentComponent* view, int componentIndex) : ScriptCreatedComponentWrapper (view, componentIndex)
{
    // Made before initAllProperties: until then getWidget() is null, and a background colour
    // arriving in updateComponent would be recorded but not painted.
    component = std::make_unique<PlainWidget> (getScriptComponent()->getName().toString());
    initAllProperties();
}

void PlainWidgetWrapper::updateComponent (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponent (propertyIndex, newValue);

    if (auto* w = getWidget(); w != nullptr && propertyIndex == bgColourIndex)
        w->colour = juce::Colour (getColourValueFromVar (newValue));

    updates.add ({ propertyIndex, newValue });
}

//==============================================================================
ContentViewTest::~ContentViewTest()
{
    contentView.reset();
}

void ContentViewTest::usePlainWidgets()
{
    for (const auto* t : { &ComponentTypeIds::ScriptSlider, &ComponentTypeIds::ScriptButton, &ComponentTypeIds::ScriptLabel })
    {
        // The creator outlives this loop, so it captures its own copy of the identifier.
        const auto type = *t;
        ScriptingApi::Content::setComponentCreator (type, [type] (ScriptingApi::Content& c, const juce::Identifier& name, int x, int y) {
            return new PlainWidgetComponent (c, name, x, y, type);
        });
    }
}

ScriptContentComponent& ContentViewTest::showInterface (const juce::String& onInit)
{
    // On a repeated call the old view goes before interfaceModule changes, so no view of the
    // earlier module is left beside the new one.
    contentView.reset();
    interfaceModule = &addInterface (onInit);
    contentView = std::make_unique<ScriptContentComponent> (interfaceModule);
    contentView->setSize (shownContent().width, shownContent().height);
    return *contentView;
}

ScriptingApi::Content& ContentViewTest::shownContent()
{
    return *dynamic_cast<ScriptingApi::Content*> (interfaceModule->getScriptingContent());
}

void ContentViewTest::deliverUpdates()
{
    // Handlers in the first tick may request further dispatches; the second marker queues behind
    // those.
    for (int tick = 0; tick < 2; ++tick)
    {
        DispatchMarker marker (&shownContent().getUpdateDispatcher());
        marker.requestDispatch();
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return marker.handled; })) << "the content's dispatcher did not tick";
    }

    brindle::test::runMessageLoopFor (10);
}

ScriptCreatedComponentWrapper* ContentViewTest::wrapper (const char* name) const
{
    for (int i = 0; i < contentView->getNumWrappers(); ++i)
        if (auto* w = contentView->getWrapper (i); w != nullptr && w->getScriptComponent()->getName().toString() == name)
            return w;

    return nullptr;
}

juce::Component* ContentViewTest::widget (const char* name) const
{
    auto* w = wrapper (name);
    return w != nullptr ? w->getComponent() : nullptr;
}

juce::Colour ContentViewTest::pixelAt (int x, int y)
{
    // The snapshot covers only the wanted point, so for (30, 40) its pixel is at (0, 0). A point
    // outside the view gives an empty image, which reads as transparent.
    return contentView->createComponentSnapshot ({ x, y, 1, 1 }, true, 1.0f).getPixelAt (0, 0);
}
} // namespace norvo::test
