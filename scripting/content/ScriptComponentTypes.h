#pragma once

#include "base/SaturatingCast.h"
#include "scripting/api/PluginParameterConnector.h"
#include "scripting/content/ContentImagePool.h"
#include "scripting/content/ScriptComponent.h"

#include <array>
#include <atomic>
#include <optional>

namespace norvo::ScriptingApi
{
/** A knob or slider: a number between `min` and `max`, shaped by its display mode and skew. */
class Content::ScriptSlider : public Content::ScriptComponent,
                              public PluginParameterConnector
{
public:
    ScriptSlider (Content& owner, const juce::Identifier& name, int x, int y);
    ~ScriptSlider() override;

    juce::Identifier getObjectName() const override { return ComponentTypeIds::ScriptSlider; }

    ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int index) override;
    bool isAutomatable() const override { return true; }
    ValueToTextConverter getValueToTextConverter() const override;
    juce::Array<LinkProperty> getLinkProperties() const override;
    void deactivateDefaultProperties() override { deactivatedProperties.removeAllInstancesOf (ContentKeys::isPluginParameter); }
    void resetValueToDefault() override;
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue) override;
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void setMode (const juce::String& modeName);
    void setStyle (const juce::String& styleName);
    void setMidPoint (double newMiddle);
    void setValueNormalized (double normalised) override;
    double getValueNormalized() const override;

    int getModeIndex() const noexcept { return modeIndex; }
    bool isRangeStyle() const noexcept { return sliderStyle == rangeStyleCode; }

    /** The two thumbs of the "Range" style; 0 and 1 for the other styles. */
    double getRangeMinimum() const noexcept { return isRangeStyle() ? minimum.load() : 0.0; }
    double getRangeMaximum() const noexcept { return isRangeStyle() ? maximum.load() : 1.0; }

    /** The widget style the `style` property selected last (a juce::Slider style number). */
    int getStyleCode() const noexcept { return sliderStyle; }

    /** A user moved the thumbs of the "Range" style: both values are taken, the views hear of
        it and the control callback runs once with the unchanged value. Message thread. */
    void setRangeValuesFromInterface (double newMinimum, double newMaximum);

    /** The range, step and skew a new slider of the mode gets. */
    static juce::NormalisableRange<double> getRangeForMode (int index);

    /** The script object that names the mouse actions ("TextInput", "FineTune",
        "ResetToDefault", "ContextMenu") and the flags that trigger them. */
    class ModifierObject : public juce::DynamicObject
    {
    public:
        ModifierObject();
    };

    /** The three flag groups of a mouse action as the widget takes them: all groups that are
        not 0 must share a bit with the event's flags. Without a stored setting, null. */
    std::optional<std::array<int, 3>> getModifierGroups (const juce::String& actionName) const;

    /** The script function that writes the value popup's text, or void. */
    const juce::var& getValuePopupFunction() const noexcept { return valuePopupFunction; }
    void preRecompileCallback() override;

    juce::StringArray getOptionsFor (const juce::Identifier& id) const override;

    /** The filmstrip the slider is drawn from, or an invalid image for the default drawing. */
    juce::Image getFilmstrip() const { return filmstrip.get(); }

    /** Stores the modifiers of one mouse action; any name and value are kept. */
    void setModifiers (const juce::String& actionName, const juce::var& flags);

private:
    static constexpr int rangeStyleCode = 9;

    juce::var modifiers;
    juce::var valuePopupFunction;
    FilmstripImage filmstrip;
    int modeIndex = 4;
    int sliderStyle = 7;
    // The message thread writes them while a script reads them.
    std::atomic<double> minimum { 0.0 }, maximum { 1.0 };
};

/** An on/off button: 0 or 1, toggled, momentary or one of a radio group. */
class Content::ScriptButton : public Content::ScriptComponent,
                              public PluginParameterConnector
{
public:
    ScriptButton (Content& owner, const juce::Identifier& name, int x, int y);
    ~ScriptButton() override;

    juce::Identifier getObjectName() const override { return ComponentTypeIds::ScriptButton; }

    ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int index) override;
    bool isAutomatable() const override { return true; }
    ValueToTextConverter getValueToTextConverter() const override;
    void deactivateDefaultProperties() override;
    void resetValueToDefault() override { setValue (saturatingInt (getScriptObjectProperty (ContentKeys::defaultValue))); }

    juce::StringArray getOptionsFor (const juce::Identifier& id) const override;

    /** The 20 standard mouse-cursor names, in the order of juce::MouseCursor's standard types. */
    static const juce::StringArray& getStandardCursorNames();

    /** The standard cursor of that exact name; any other name gives the normal cursor (2). */
    static int getStandardCursorIndex (const juce::String& cursorName);

    juce::var getPopupData() const { return popupData; }
    juce::Rectangle<int> getPopupPosition() const { return popupPosition; }

    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue) override;

    /** The filmstrip the button is drawn from, or an invalid image for the default drawing. */
    juce::Image getFilmstrip() const { return filmstrip.get(); }

private:
    FilmstripImage filmstrip;
    juce::var popupData;
    juce::Rectangle<int> popupPosition;
};

/** A drop-down list: the value is the 1-based index of the selected item. */
class Content::ScriptComboBox : public Content::ScriptComponent,
                                public PluginParameterConnector
{
public:
    ScriptComboBox (Content& owner, const juce::Identifier& name, int x, int y);

    juce::Identifier getObjectName() const override { return ComponentTypeIds::ScriptComboBox; }

    ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int index) override;
    bool isAutomatable() const override { return true; }
    ValueToTextConverter getValueToTextConverter() const override;
    juce::Array<LinkProperty> getLinkProperties() const override;
    void deactivateDefaultProperties() override;
    void resetValueToDefault() override { setValue (saturatingInt (getScriptObjectProperty (ContentKeys::defaultValue))); }
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue) override;
    juce::StringArray getOptionsFor (const juce::Identifier& id) const override;

    /** The items, split at LF, CR LF or CR, without empty or blank lines. */
    juce::StringArray getItemList() const;
    juce::String getItemText() const;
    void addItem (const juce::String& itemText);
};

/** A line or block of text: its value is its text. */
class Content::ScriptLabel : public Content::ScriptComponent
{
public:
    ScriptLabel (Content& owner, const juce::Identifier& name, int x, int y);

    juce::Identifier getObjectName() const override { return ComponentTypeIds::ScriptLabel; }

    ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int index) override;
    void deactivateDefaultProperties() override;
    bool keepsTextValues() const override { return true; }
    juce::var getValue() const override;
    /** Texts only: anything else leaves the text as it is. */
    void setValue (const juce::var& newValue) override;
    void resetValueToDefault() override { setValue (juce::String()); }
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue) override;
    juce::StringArray getOptionsFor (const juce::Identifier& id) const override;

    /** An enabled label takes clicks only while it is editable. */
    bool isClickable() const override { return ScriptComponent::isClickable() && (bool) getScriptObjectProperty (ContentKeys::editable); }
};
} // namespace norvo::ScriptingApi
