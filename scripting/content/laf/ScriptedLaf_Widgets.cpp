/*
 * Draws widgets through functions a script may register, and falls back to a built-in look when
 * the script does not draw. The paint methods pack their arguments into a property object and hand
 * it to drawThroughScript, whose bool decides whether the default drawing runs. Buttons, combo
 * boxes and rotary sliders also record that outcome per component in fallbacks, because separate
 * calls for text, label or text box must agree with what was painted. Methods that return a size,
 * a style or an icon call the script for a value instead and use a default when there is none or
 * it cannot be read.
 */
#include "scripting/content/laf/ScriptedLaf.h"

#include "scripting/content/laf/LafProperties.h"
#include "scripting/content/laf/LafPropertyKeys.h"

namespace norvo::ScriptingObjects
{
namespace
{
namespace Names = LafFunctionNames;
namespace LP = LafProperties;

// Inside a preset browser panel buttons take the browser's own drawing.
bool isInPresetBrowser (const juce::Button& b)
{
    // The panel type is found by letting setParentTypeProperty write it into a scratch object, so
    // this test goes by the same parentType value that drawThroughScript puts into the script's
    // properties.
    juce::DynamicObject obj;
    Laf::setParentTypeProperty (&b, obj);
    return obj.getProperty (LafKeys::parentType).toString() == LafPanelTypes::PresetBrowser;
}

// Looks at direct children only and returns the first label, or nullptr when the box has none, so
// callers have to check the result.
juce::Label* findLabel (juce::ComboBox& box)
{
    for (auto* c : box.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (c))
            return l;

    return nullptr;
}
} // namespace

// Returns true only when the script did the drawing; on false the caller must paint the default
// itself. The component may be null, as for popup menus, and parentTypeOf is given only where the
// script should learn which kind of panel the widget sits in.
bool Laf::drawThroughScript (juce::Graphics& g, const juce::Identifier& name, juce::Component* c, const PropertyBuilder& build,
                             const juce::Component* parentTypeOf)
{
    auto* lock = getRenderLock();

    if (lock == nullptr)
        return false;

    // The object is read for its processor while the properties are built: inside the read side
    // it cannot be destroyed meanwhile.
    const SpinReadWriteLock::TryReadScope rl (*lock);

    // The lock is only tried, so a paint does not wait for a writer. When the try fails, this
    // paint uses the default look and a repaint is requested, so the script's drawing can still
    // appear afterwards.
    if (! rl.hasReadAccess())
    {
        drawAgainSoon (c);
        return false;
    }

    // Object and function are looked up under the read lock, so what is found here still holds
    // while the properties are built and the script draws.
    auto* object = getScriptLookAndFeel();

    if (object == nullptr || ! hasScriptFunction (name))
        return false;

    // The builder receives the owning processor for properties that depend on it. Popup menu items
    // pass it on, and the other builders here ignore it.
    auto obj = build (object->getOwningProcessor());

    if (parentTypeOf != nullptr)
        setParentTypeProperty (parentTypeOf, *obj);

    return drawWithScript (g, name, obj, c);
}

// The fallback goes straight to JUCE's V3 look, unlike most of the other widgets here, which fall
// back to GlobalNorvoLookAndFeel.
void Laf::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height, bool vertical, int thumbStart,
                         int thumbSize, bool over, bool down)
{
    if (! drawThroughScript (
            g, Names::drawScrollbar, &bar,
            [&] (Processor*) { return LP::scrollbar (bar, x, y, width, height, vertical, thumbStart, thumbSize, over, down); },
            &bar))
        juce::LookAndFeel_V3::drawScrollbar (g, bar, x, y, width, height, vertical, thumbStart, thumbSize, over, down);
}

void Laf::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& background, bool over, bool down)
{
    const bool drew = drawThroughScript (
        g, Names::drawDialogButton, &b,
        [&] (Processor*) { return LP::dialogButton (b, background, over, down, PresetBrowserLookAndFeelMethods::textColour); }, &b);

    // Has to be recorded before returning on either path: JUCE paints a text button's background
    // first and its text second, and drawButtonText reads this entry to decide whether the text is
    // still missing.
    fallbacks.record (b, drew);

    if (drew)
        return;

    if (isInPresetBrowser (b))
        PresetBrowserLookAndFeelMethods::drawDialogButtonBackground (g, b);
    else
        GlobalNorvoLookAndFeel::drawButtonBackground (g, b, background, over, down);
}

void Laf::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool over, bool down)
{
    // The script draws the text itself, unless its drawing fell back for this button.
    if (hasScriptFunction (Names::drawDialogButton) && ! fallbacks.fellBack (b))
        return;

    if (isInPresetBrowser (b))
        PresetBrowserLookAndFeelMethods::drawDialogButton (g, b, over, down);
    else
        GlobalNorvoLookAndFeel::drawButtonText (g, b, false, false);
}

void Laf::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool over, bool down)
{
    if (! drawThroughScript (
            g, Names::drawToggleButton, &b, [&] (Processor*) { return LP::toggleButton (b, over, down); }, &b))
        GlobalNorvoLookAndFeel::drawToggleButton (g, b, over, false);
}

void Laf::drawAlertBox (juce::Graphics& g, juce::AlertWindow& w, const juce::Rectangle<int>& textArea, juce::TextLayout& layout)
{
    if (! drawThroughScript (
            g, Names::drawAlertWindow, &w, [&] (Processor*) { return LP::alertWindow (w); }, &w))
        GlobalNorvoLookAndFeel::drawAlertBox (g, w, textArea, layout);
}

void Laf::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    if (! drawThroughScript (g, Names::drawPopupMenuBackground, nullptr, [&] (Processor*) { return LP::popupMenuBackground (width, height); }))
        GlobalNorvoLookAndFeel::drawPopupMenuBackground (g, width, height);
}

void Laf::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive, bool isHighlighted,
                             bool isTicked, bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                             const juce::Drawable* icon, const juce::Colour* itemTextColour)
{
    // The script is not given the shortcut text or the item's text colour; those two reach only
    // the default drawing.
    if (! drawThroughScript (g, Names::drawPopupMenuItem, nullptr, [&] (Processor* owner) {
            return LP::popupMenuItem (owner, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text, icon);
        }))
        GlobalNorvoLookAndFeel::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                                   shortcutKeyText, icon, itemTextColour);
}

// Section headers go through the script's drawPopupMenuItem function too, with a property object
// built for headers. A script that registers that function therefore draws both kinds of line.
void Laf::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& name)
{
    if (! drawThroughScript (g, Names::drawPopupMenuItem, nullptr, [&] (Processor*) { return LP::popupMenuSectionHeader (area, name); }))
        GlobalNorvoLookAndFeel::drawPopupMenuSectionHeader (g, area, name);
}

void Laf::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth,
                                     int& idealHeight)
{
    if (hasScriptFunction (Names::getIdealPopupMenuItemSize))
    {
        // The size is asked for as a return value and not drawn, so this path bypasses
        // drawThroughScript. A result that readIdealPopupMenuItemSize rejects leads to the default
        // size below.
        const auto result = callValueFunction (Names::getIdealPopupMenuItemSize,
                                               juce::var (LP::idealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight).get()));

        if (LP::readIdealPopupMenuItemSize (result, idealWidth, idealHeight))
            return;
    }

    GlobalNorvoLookAndFeel::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
}

void Laf::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH,
                        juce::ComboBox& box)
{
    const bool scripted = hasScriptFunction (Names::drawComboBox);
    const bool drew = scripted && drawThroughScript (
                          g, Names::drawComboBox, &box, [&] (Processor*) { return LP::comboBox (box); }, &box);

    // The outcome is recorded only when a script function exists. Without one,
    // positionComboBoxText never consults the record, since its test for the function fails first.
    if (scripted)
        fallbacks.record (box, drew);

    if (drew)
        return;

    GlobalNorvoLookAndFeel::drawComboBox (g, width, height, isButtonDown, buttonX, buttonY, buttonW, buttonH, box);

    // The label was hidden while the script drew the box: the default needs it back.
    if (auto* label = findLabel (box); label != nullptr && ! label->isVisible())
        positionComboBoxText (box, *label);
}

// Hides the label while the script is expected to draw the box with its text, and otherwise shows
// and places it. After a failed script paint drawComboBox calls this again, and by then fellBack
// is true, so the label comes back.
void Laf::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    if (hasScriptFunction (Names::drawComboBox) && ! fallbacks.fellBack (box))
    {
        label.setVisible (false);
        return;
    }

    // Needed because an earlier call may have hidden the label; positioning alone would leave the
    // default box without its text.
    label.setVisible (true);
    GlobalNorvoLookAndFeel::positionComboBoxText (box, label);
}

void Laf::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    if (hasScriptFunction (Names::drawComboBox) && ! fallbacks.fellBack (box))
    {
        label.setVisible (false);
        return;
    }

    GlobalNorvoLookAndFeel::drawComboBoxTextWhenNothingSelected (g, box, label);
}

void Laf::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                            float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& s)
{
    if (! drawThroughScript (
            g, Names::drawLinearSlider, &s, [&] (Processor*) { return LP::linearSlider (s, style); }, &s))
        GlobalNorvoLookAndFeel::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, s);
}

// Hides the text box only for a rotary slider whose script function exists and did not fall back.
// In every other case the box is restored before the default fitting runs, so that the default
// works on the slider's own box and not on the hidden state.
void Laf::fitRotaryTextBox (juce::Slider& s)
{
    if (s.isRotary() && hasScriptFunction (Names::drawRotarySlider) && ! fallbacks.fellBack (s))
    {
        rotaryTextBoxes.hide (s);
        return;
    }

    rotaryTextBoxes.restore (s);
    GlobalNorvoLookAndFeel::fitRotaryTextBox (s);
}

void Laf::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle, float endAngle,
                            juce::Slider& s)
{
    // The text box follows the outcome after this paint (the default drawing asks for its own):
    // hiding or giving it back replaces the slider's label, which a paint leaves in place.
    const bool drew = hasScriptFunction (Names::drawRotarySlider)
                      && drawThroughScript (
                          g, Names::drawRotarySlider, &s, [&] (Processor*) { return LP::rotarySlider (s); }, &s);
    fallbacks.record (s, drew);

    if (drew)
    {
        // The text box is hidden only after a paint the script really drew, and through a later
        // call, because replacing the slider's label in the middle of its own paint must not
        // happen.
        if (RotaryTextBoxKeeper::needsHiding (s))
            fitRotaryTextBoxLater (s);

        return;
    }

    GlobalNorvoLookAndFeel::drawRotarySlider (g, x, y, width, height, sliderPos, startAngle, endAngle, s);
}

void Laf::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    // The style is read once before drawing, so the script's properties and the default drawing
    // start from the same values.
    const auto style = LP::getTableHeaderStyle (header);

    if (! drawThroughScript (g, Names::drawTableHeaderBackground, &header,
                             [&] (Processor*) { return LP::tableHeaderBackground (style, header); }))
        LP::drawDefaultTableHeaderBackground (g, style);
}

void Laf::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName, int columnId,
                                 int width, int height, bool over, bool down, int)
{
    const auto style = LP::getTableHeaderStyle (header);

    if (! drawThroughScript (g, Names::drawTableHeaderColumn, &header, [&] (Processor*) {
            return LP::tableHeaderColumn (style, columnName, columnId, width, height, over, down);
        }))
        LP::drawDefaultTableHeaderColumn (g, style, columnName, columnId, width, height);
}

void Laf::drawNumberTag (juce::Graphics& g, juce::Component& tagged, juce::Colour c, juce::Rectangle<int> area, int offset, int size,
                         int number)
{
    // A number of -1 short-circuits the condition: the script is not asked and the default method
    // gets the call. Any other number is offered to the script first.
    if (number == -1
        || ! drawThroughScript (g, Names::drawNumberTag, nullptr, [&] (Processor*) { return LP::numberTag (tagged, area, number); }))
        NumberTag::LookAndFeelMethods::drawNumberTag (g, tagged, c, area, offset, size, number);
}

MarkdownDisplay::StyleData Laf::getStyleData()
{
    // The default style is both the starting point and what the script is shown, so without a
    // script function it is returned unchanged.
    auto style = LP::getDefaultAlertMarkdownStyle();

    if (hasScriptFunction (Names::getAlertWindowMarkdownStyleData))
        LP::applyMarkdownStyle (style, callValueFunction (Names::getAlertWindowMarkdownStyleData, juce::var (LP::markdownStyle (style).get())),
                                *getMainController());

    return style;
}

juce::Path Laf::createPresetBrowserIcons (const juce::String& id)
{
    juce::Path icon;

    // The script's path is used only if it can be read as an icon; otherwise the built-in icon
    // with the same id is returned.
    if (hasScriptFunction (Names::createPresetBrowserIcons)
        && LP::readPresetBrowserIcon (callValueFunction (Names::createPresetBrowserIcons, id), icon))
        return icon;

    return PresetBrowserLookAndFeelMethods::createPresetBrowserIcons (id);
}

// These overrides all return the one script font and ignore the component and height they are
// given.
juce::Font Laf::getTextButtonFont (juce::TextButton&, int) { return getScriptFont(); }
juce::Font Laf::getAlertWindowTitleFont() { return getScriptFont(); }
juce::Font Laf::getAlertWindowMessageFont() { return getScriptFont(); }
juce::Font Laf::getAlertWindowFont() { return getScriptFont(); }
juce::Font Laf::getPopupMenuFont() { return getScriptFont(); }
juce::Font Laf::getComboBoxFont (juce::ComboBox&) { return getScriptFont(); }
} // namespace norvo::ScriptingObjects
