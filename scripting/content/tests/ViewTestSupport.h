#pragma once

#include "scripting/content/tests/ContentTestSupport.h"
#include "scripting/content/views/ScriptContentComponent.h"
#include "scripting/content/views/ScriptCreatedComponentWrapper.h"

#include <memory>

namespace norvo::test
{
/** The widget of a plain test component: it fills itself with the component's "bgColour". */
class PlainWidget : public juce::Component
{
public:
    explicit PlainWidget (const juce::String& name) : juce::Component (name) {}
    void paint (juce::Graphics& g) override { g.fillAll (colour); }

    juce::Colour colour;
};

/** The wrapper of a plain test component: the base does the common properties; it keeps every
    property update and value it is given, in order. */
class PlainWidgetWrapper : public ScriptCreatedComponentWrapper
{
public:
    PlainWidgetWrapper (ScriptContentComponent* view, int componentIndex);

    void updateComponent() override {}
    void updateComponent (int propertyIndex, const juce::var& newValue) override;
    void updateValue (const juce::var& newValue) override { values.add (newValue); }

    PlainWidget* getWidget() const { return dynamic_cast<PlainWidget*> (getComponent()); }

    static constexpr int bgColourIndex = 12;

    juce::Array<std::pair<int, juce::var>> updates;
    juce::Array<juce::var> values;
};

/** A test component that shows a PlainWidget. */
class PlainWidgetComponent : public TestComponent
{
public:
    using TestComponent::TestComponent;

    ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int componentIndex) override
    {
        return new PlainWidgetWrapper (view, componentIndex);
    }
};

/** A compiled interface script shown in a real content view (under Xvfb for what needs a
    display), with the message loop run until the content's dispatcher delivered. */
class ContentViewTest : public PooledContentTest
{
protected:
    ~ContentViewTest() override;

    // Compiles a front interface with this onInit text and shows it in a new view, sized to
    // the content; the view and module stay in the fixture.
    ScriptContentComponent& showInterface (const juce::String& onInit);

    // Returns once the content's update dispatcher has ticked twice after the call, and the
    // calls that those ticks posted ran.
    void deliverUpdates();

    // From now on knobs, buttons and labels are plain test components (until the next test).
    static void usePlainWidgets();

    ScriptContentComponent& view() { return *contentView; }
    JavascriptMidiProcessor& module() { return *interfaceModule; }
    ScriptingApi::Content& shownContent();

    ScriptCreatedComponentWrapper* wrapper (const char* name) const;
    juce::Component* widget (const char* name) const;

    // The view's pixel in its own coordinates.
    juce::Colour pixelAt (int x, int y);

    std::unique_ptr<ScriptContentComponent> contentView;
    JavascriptMidiProcessor* interfaceModule = nullptr;
};
} // namespace norvo::test
