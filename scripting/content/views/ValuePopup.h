#pragma once

#include "scripting/content/views/ScriptCreatedComponentWrapper.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
namespace ScriptingObjects
{
class CSSLaf;
}

/** The box next to a dragged control that shows its value as text, placed by the wrapper type
    and refreshed every 30 ms. A widget styled by a sheet with a "label" rule gets the sheet's
    box; any other draws in the view's popup style. Message thread: its text comes from the
    wrapper's getTextForValuePopup, which must not wait for the script lock. */
class ScriptCreatedComponentWrapper::ValuePopup : public juce::Component,
                                                  public juce::Timer
{
public:
    /** The popup style of one content view, from the script's "setValuePopupData". */
    class Properties : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Properties>;

        explicit Properties (MainController* mc);

        /** Every style key of the object (its default where absent); the font follows. */
        void fromDynamicObject (const juce::var& object);
        juce::var toDynamicObject() const;

        /** The box for a text: its width in the font, the margin on both sides and 5 more;
            the font's height and the margin above and below (margin and height cut down to
            whole pixels). */
        juce::Rectangle<int> getBoxFor (const juce::String& text) const;

        /** The box in the area: filled from itemColour (top) to itemColour2 (bottom) inside
            the outline of bgColour, the text centred in textColour, all inset by half the
            border. */
        void draw (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text) const;

        // The constructor sets the defaults: "Default" 14, border 2, radius 2, margin 3, a
        // white outline and text on 0xAA222222.
        juce::Font font;
        juce::String fontName;
        float fontSize = 0.0f;
        float borderSize = 0.0f;
        float borderRadius = 0.0f;
        float margin = 0.0f;
        juce::Colour bgColour, itemColour, itemColour2, textColour;

    private:
        MainController* mc = nullptr;
    };

    explicit ValuePopup (ScriptCreatedComponentWrapper& parent);
    ~ValuePopup() override;

    void updateText();
    void paint (juce::Graphics& g) override;
    void timerCallback() override { updateText(); }

    const juce::String& getText() const noexcept { return text; }

private:
    Properties* getProperties() const;
    ScriptingObjects::CSSLaf* getStyleSheetLook() const;

    juce::String text;
    ScriptCreatedComponentWrapper& parent;
    std::unique_ptr<juce::DropShadower> shadower;
};
} // namespace norvo
