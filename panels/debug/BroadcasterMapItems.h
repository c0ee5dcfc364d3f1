#pragma once

#include "engine/core/controller/ScriptLockedRead.h"
#include "engine/core/updates/PooledUIUpdater.h"
#include "scripting/api/ScriptBroadcaster_Items.h"
#include "scripting/content/ScriptComponent.h"
#include "ui/toolkit/views/ComponentWithPreferredSize.h"

#include <functional>

namespace norvo
{
/* The bodies a broadcaster map shows for the child values of its items: small live views of
   components, properties and values, each with the size it asks for. All of them run on the
   message thread and tick with the instance's pooled UI updater (30 ms). */

/** The base of the bodies that watch one script component. They hold it counted: a recompile on
    the script's thread lets go of the components while they tick and paint on the message
    thread, and they show such a one as it was left until the map is made anew. */
class MapItemWithScriptComponentConnection : public juce::Component,
                                             public ComponentWithPreferredSize,
                                             public PooledUIUpdater::SimpleTimer
{
public:
    MapItemWithScriptComponentConnection (ScriptingApi::Content::ScriptComponent* c, int width, int height);
    ~MapItemWithScriptComponentConnection() override;

    int getPreferredWidth() const override { return preferredWidth; }
    int getPreferredHeight() const override { return preferredHeight; }

    /** How much a change lights a body up, and how fast it fades (20 ticks). */
    static constexpr float fadePerTick = 0.05f;

protected:
    ScriptingApi::Content::ScriptComponent* getComponent() const { return component.get(); }

    /** The component's "text": its stored property, else its default; empty without one. */
    juce::String getComponentText() const;

    int preferredWidth, preferredHeight;

private:
    const ScriptingApi::Content::ScriptComponent::Ptr component;
};

/** One value as text; a click on an object or array opens it in a JSON viewer of the nearest
    floating tile. */
class SimpleVarBody : public ComponentWithPreferredSize,
                      public juce::Component
{
public:
    /** The instance is that of the script whose value it shows, or null for a value no script
        writes. */
    explicit SimpleVarBody (const juce::var& v, const MainController* scriptInstance = nullptr);

    int getPreferredWidth() const override { return 128; }
    int getPreferredHeight() const override { return 32; }

    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;

    /** Opens the JSON viewer of an object or array in the tile's pop-up. */
    void mouseDown (const juce::MouseEvent& e) override;

    /** The copy of the value the JSON viewer shows, taken under the script lock when it is free
        at once, as the script changes its objects on its own thread under it; while a script
        holds it, the copy taken last (void before the first). */
    juce::var getViewerCopy();

    /** A debuggable object's value text, else the value as text. */
    static juce::String textOf (const juce::var& v);

protected:
    juce::var value;
    juce::String text;

private:
    const MainController* scriptInstance;
    LastScriptRead<juce::var> viewerCopy;
};

/** A property id and its value read from a getter on every tick: flashes on a change, and shows
    a check circle ("visible", "enabled", "on") or a colour dot (ids with "colour") instead of the
    text. */
class LiveUpdateVarBody : public SimpleVarBody,
                          public PooledUIUpdater::SimpleTimer
{
public:
    enum DisplayMode
    {
        Text = 0,
        Check,
        ColourDot
    };

    /** The getter answers false when the value cannot be read at this tick. */
    using Getter = std::function<bool (juce::var& value)>;

    LiveUpdateVarBody (PooledUIUpdater* pooledUpdater, const juce::Identifier& propertyLabel, Getter valueGetter);

    static DisplayMode getDisplayModeFor (const juce::Identifier& id);

    DisplayMode getDisplayMode() const noexcept { return displayMode; }
    float getFlash() const noexcept { return flash; }

    /** "label: " and, as text, the value. */
    juce::String getLabelText() const;

    int getPreferredWidth() const override;
    void timerCallback() override;
    void paint (juce::Graphics& g) override;

private:
    float flash = 0.0f;
    juce::Identifier label;
    Getter getter;
    DisplayMode displayMode;
};

/** A component's id above one live row per watched property. */
class ComponentPropertyMapItem : public MapItemWithScriptComponentConnection
{
public:
    ComponentPropertyMapItem (ScriptingApi::Content::ScriptComponent* c, const juce::StringArray& propertyIds);

    static constexpr int marginTop = 24;
    static constexpr int margin = 5;

    const juce::OwnedArray<LiveUpdateVarBody>& getRows() const noexcept { return rows; }

    int getPreferredWidth() const override { return getPreferredWidthOfChildren(); }
    int getPreferredHeight() const override { return getPreferredHeightOfChildren(); }

    void timerCallback() override {}
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::OwnedArray<LiveUpdateVarBody> rows;
};

/** A component's text, type and a meter of its value, lit when the value changes. */
class ComponentValueDisplay : public MapItemWithScriptComponentConnection
{
public:
    explicit ComponentValueDisplay (ScriptingApi::Content::ScriptComponent* c);

    static constexpr float meterInnerWidth = 39.0f;
    static constexpr float meterMinimumWidth = 8.0f;

    /** The width of the meter's fill for a value. */
    static float getMeterFillWidth (float value);

    float getLastValue() const noexcept { return lastValue; }
    float getFlash() const noexcept { return flash; }

    /** The meter's fill in the body's coordinates. */
    juce::Rectangle<float> getMeterFillArea() const;

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

private:
    juce::Rectangle<float> getMeterArea() const;

    float lastValue = 0.0f;
    float flash = 0.0f;
};

/** One button of a radio group: a circle, a dot when the button is on, and its text. */
class RadioButtonItem : public MapItemWithScriptComponentConnection
{
public:
    explicit RadioButtonItem (ScriptingApi::Content::ScriptComponent* c);

    bool isOn() const noexcept { return on; }
    const juce::String& getText() const noexcept { return text; }

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

private:
    juce::String text;
    bool on = false;
};

/** One component of a refresh target: a circle that flashes each time the target refreshes the
    component, and the refresh mode's name. It shares the target's time stamp, so it outlives
    the target safely. */
class RefreshBlinkComponent : public MapItemWithScriptComponentConnection
{
public:
    using RefreshTime = ScriptingObjects::ScriptBroadcaster::ComponentRefreshItem::RefCountedTime;

    RefreshBlinkComponent (ScriptingApi::Content::ScriptComponent* c, const juce::String& modeName, RefreshTime* time);

    /** The body of a refresh target's child value ([component, time stamp, mode name]); none
        for any other value. */
    static std::unique_ptr<RefreshBlinkComponent> create (const juce::var& childValue);

    float getHighlight() const noexcept { return highlight; }

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

private:
    const juce::String modeName;
    juce::ReferenceCountedObjectPtr<RefreshTime> time;
    juce::uint32 lastSeen = 0;
    float highlight = 0.0f;
};

/** The elements of an array of plain values, one line each: "data[i] = value". It holds the
    live array, reads a copy of it while the script lock is free and repaints when an element
    changed. */
class PrimitiveArrayDisplay : public SimpleVarBody,
                              public PooledUIUpdater::SimpleTimer
{
public:
    PrimitiveArrayDisplay (MainController* mc, PooledUIUpdater* pooledUpdater, const juce::var& liveArray);

    /** Whether the value is an array whose elements are neither objects nor arrays. */
    static bool canShow (const juce::var& v);

    int getPreferredWidth() const override { return preferredWidth; }
    int getPreferredHeight() const override { return preferredHeight; }

    const juce::Array<juce::var>& getShownValues() const noexcept { return shownValues; }

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

private:
    bool copyLiveArray (juce::Array<juce::var>& copy) const;

    MainController* mc;
    int preferredHeight = 0, preferredWidth = 0;
    const juce::String name { "data" };
    juce::Array<juce::var> shownValues;
};

/** A place for one value of a processing-spec source (its sample rate or block size) in the
    map; it keeps the value and draws nothing of its own. */
class SpecViewer : public juce::Component,
                   public ComponentWithPreferredSize
{
public:
    explicit SpecViewer (const juce::var& childValue) : value (childValue)
    {
        direction = none;
        stretch = true;
        setSize (getPreferredWidth(), getPreferredHeight());
    }

    const juce::var& getValue() const noexcept { return value; }

    int getPreferredWidth() const override { return 128; }
    int getPreferredHeight() const override { return 50; }

private:
    const juce::var value;
};

/** A content of a fixed preferred size, laid over the wrapper's whole bounds; without content
    it is an empty area of that size. */
template <class ContentType, int preferredWidth, int preferredHeight>
class PrefferedSizeWrapper : public juce::Component,
                             public ComponentWithPreferredSize
{
public:
    explicit PrefferedSizeWrapper (std::unique_ptr<ContentType> c) : content (std::move (c))
    {
        direction = none;

        if (auto* comp = getContentComponent())
            addAndMakeVisible (comp);

        setSize (preferredWidth, preferredHeight);
    }

    juce::Component* getContentComponent() const noexcept { return dynamic_cast<juce::Component*> (content.get()); }

    int getPreferredWidth() const override { return preferredWidth; }
    int getPreferredHeight() const override { return preferredHeight; }

    void resized() override
    {
        if (auto* comp = getContentComponent())
            comp->setBounds (getLocalBounds());
    }

private:
    std::unique_ptr<ContentType> content;
};

/** The body of a complex-data source's child value ("processorId", "type", "index"): the data
    object's own editor at 200 x 100, or an empty area for a type without one (filters, display
    buffers) and an index without an object; none when the module holds no complex data. */
std::unique_ptr<ComponentWithPreferredSize> createComplexDataEditorBody (MainController* mc, const juce::var& childValue);

/** One followed module parameter per row, with the live value, lit when it changes. */
class ModuleConnectionViewer : public juce::Component,
                               public ComponentWithPreferredSize
{
public:
    /** The viewer of a module-parameter source's child value ("processorId" and
        "parameterIds"); none when no module has the id or the ids are no array. */
    static std::unique_ptr<ModuleConnectionViewer> create (MainController* mc, const juce::var& childValue);

    class ParameterConnection : public juce::Component,
                                public ComponentWithPreferredSize,
                                public PooledUIUpdater::SimpleTimer
    {
    public:
        ParameterConnection (Processor& p, int attributeIndex);

        /** "module.parameter: value" with one decimal place; empty once the module has gone. */
        juce::String getText() const;

        float getHighlight() const noexcept { return highlight; }

        int getPreferredWidth() const override;
        int getPreferredHeight() const override { return 24; }

        void timerCallback() override;
        void paint (juce::Graphics& g) override;

    private:
        int index;
        juce::WeakReference<Processor> processor;
        float lastValue = 0.0f;
        float highlight = 0.0f;
    };

    ModuleConnectionViewer();

    static constexpr int marginTop = 10;

    const juce::OwnedArray<ParameterConnection>& getRows() const noexcept { return rows; }

    int getPreferredWidth() const override { return getPreferredWidthOfChildren(); }
    int getPreferredHeight() const override { return getPreferredHeightOfChildren(); }

    void resized() override;

private:
    juce::OwnedArray<ParameterConnection> rows;
};
} // namespace norvo
