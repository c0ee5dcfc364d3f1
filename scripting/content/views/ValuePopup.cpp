/*
 * Draws the value box beside a control and manages its life. showValuePopup creates a popup, adds
 * it to the content view and places it; the popup then asks its wrapper for the text on a timer
 * and resizes itself to fit. The look comes from the widget's style sheet if that gives a size,
 * else from the view's Properties. The handler's one-shot timer takes the popup away from the
 * wrapper, fades it out and destroys it.
 */
#include "scripting/content/views/ValuePopup.h"

#include "base/NumberLiteralText.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/MainController.h"
#include "scripting/content/laf/CSSLaf.h"
#include "scripting/content/views/ScriptContentComponent.h"

namespace norvo
{
namespace
{
const juce::Identifier fontNameKey { "fontName" };
const juce::Identifier fontSizeKey { "fontSize" };
const juce::Identifier borderSizeKey { "borderSize" };
const juce::Identifier borderRadiusKey { "borderRadius" };
const juce::Identifier marginKey { "margin" };
const juce::Identifier bgColourKey { "bgColour" };
const juce::Identifier itemColourKey { "itemColour" };
const juce::Identifier itemColour2Key { "itemColour2" };
const juce::Identifier textColourKey { "textColour" };

const char* const defaultFontName = "Default";
constexpr float defaultFontSize = 14.0f;
constexpr float defaultBorderSize = 2.0f;
constexpr float defaultBorderRadius = 2.0f;
constexpr float defaultMargin = 3.0f;
constexpr juce::uint32 defaultBgColour = 0xFFFFFFFF;
constexpr juce::uint32 defaultItemColour = 0xAA222222;
constexpr juce::uint32 defaultTextColour = 0xFFFFFFFF;

constexpr int fadeOutMs = 200;
constexpr int textRefreshMs = 30;

// A number read from the object, else the default; NaN and infinities give the default too.
float readNumber (const juce::var& object, const juce::Identifier& key, float fallback)
{
    // Something that is not an object, such as an empty var, also yields the fallback here.
    const auto v = object.getProperty (key, fallback);
    const auto d = doubleFromVar (v);
    return std::isfinite (d) ? (float) d : fallback;
}

// Colours come as numbers (0xAARRGGBB) or as texts a colour parses from.
juce::Colour readColour (const juce::var& object, const juce::Identifier& key, juce::Colour fallback)
{
    const auto v = object.getProperty (key, {});

    // Only the low 32 bits count, so a colour stored as the signed number -1 becomes 0xFFFFFFFF,
    // opaque white. An absent key is neither number nor text and gives the fallback.
    if (v.isInt() || v.isInt64() || v.isDouble())
        return juce::Colour ((juce::uint32) saturatingInt64 (v));

    if (v.isString())
        return juce::Colour::fromString (v.toString());

    return fallback;
}

juce::int64 colourToNumber (juce::Colour c)
{
    // Widened to 64 bits so that the number stays positive: opaque white is 4294967295, which an
    // int cannot hold. readColour turns it back into the same colour.
    return (juce::int64) c.getARGB();
}

} // namespace

// The view a popup goes into: the wrapper's own, while the widget is shown inside it.
static juce::Component* findView (const ScriptCreatedComponentWrapper& w)
{
    juce::Component* view = w.getContentComponent();
    auto* widget = w.getComponent();
    // The widget may be nested at any depth. One that sits outside the view gives null, so no
    // popup is made for it and the view's style is not used.
    return view != nullptr && widget != nullptr && view->isParentOf (widget) ? view : nullptr;
}

using VP = ScriptCreatedComponentWrapper::ValuePopup;

//==============================================================================
VP::Properties::Properties (MainController* controller) : mc (controller)
{
    // An empty var sets each key to its default and also creates the font, which needs the
    // controller stored by the initialiser above.
    fromDynamicObject ({});
}

void VP::Properties::fromDynamicObject (const juce::var& object)
{
    fontName = object.getProperty (fontNameKey, defaultFontName).toString();
    // Sizes have a floor: a font size of 0 becomes 1 and a margin of -4 becomes 0. A key missing
    // from the object goes back to its default rather than keeping its previous value.
    fontSize = juce::jmax (1.0f, readNumber (object, fontSizeKey, defaultFontSize));
    borderSize = juce::jmax (0.0f, readNumber (object, borderSizeKey, defaultBorderSize));
    borderRadius = juce::jmax (0.0f, readNumber (object, borderRadiusKey, defaultBorderRadius));
    margin = juce::jmax (0.0f, readNumber (object, marginKey, defaultMargin));
    bgColour = readColour (object, bgColourKey, juce::Colour (defaultBgColour));
    itemColour = readColour (object, itemColourKey, juce::Colour (defaultItemColour));
    itemColour2 = readColour (object, itemColour2Key, juce::Colour (defaultItemColour));
    textColour = readColour (object, textColourKey, juce::Colour (defaultTextColour));

    // The engine hands out its default font at its own height; the popup's size still applies.
    font = (mc != nullptr ? mc->getFontByName (fontName, fontSize) : juce::Font()).withHeight (fontSize);
}

juce::var VP::Properties::toDynamicObject() const
{
    // The returned var takes a counted reference to the object, which frees it with its last
    // holder.
    auto* obj = new juce::DynamicObject();
    obj->setProperty (fontNameKey, fontName);
    obj->setProperty (fontSizeKey, fontSize);
    obj->setProperty (borderSizeKey, borderSize);
    obj->setProperty (borderRadiusKey, borderRadius);
    obj->setProperty (marginKey, margin);
    obj->setProperty (bgColourKey, colourToNumber (bgColour));
    obj->setProperty (itemColourKey, colourToNumber (itemColour));
    obj->setProperty (itemColour2Key, colourToNumber (itemColour2));
    obj->setProperty (textColourKey, colourToNumber (textColour));
    return juce::var (obj);
}

juce::Rectangle<int> VP::Properties::getBoxFor (const juce::String& t) const
{
    // With margin 3, a text 40.2 pixels wide in a 14 pixel font gives 41 + 6 + 5 = 52 by 14 + 6 =
    // 20. A margin of 3.7 counts as 3.
    const int m = (int) margin;
    const int textWidth = (int) std::ceil (font.getStringWidthFloat (t));
    return { textWidth + 2 * m + 5, (int) font.getHeight() + 2 * m };
}

void VP::Properties::draw (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& t) const
{
    const auto bounds = area.toFloat();
    // A stroke is centred on its path, so half the border is taken off each side to keep the
    // outline inside the area. The inset stops at half the width or height: a border of 30 in a
    // box 10 high insets by 5, not 15, and the height ends at zero instead of below it.
    const auto inset = borderSize * 0.5f;
    const auto box = bounds.reduced (juce::jmin (inset, bounds.getWidth() * 0.5f), juce::jmin (inset, bounds.getHeight() * 0.5f));

    g.setGradientFill (juce::ColourGradient (itemColour, 0.0f, bounds.getY(), itemColour2, 0.0f, bounds.getBottom(), false));
    g.fillRoundedRectangle (box, borderRadius);

    g.setColour (bgColour);
    g.drawRoundedRectangle (box, borderRadius, borderSize);

    g.setColour (textColour);
    g.setFont (font);
    g.drawText (t, area, juce::Justification::centred, true);
}

//==============================================================================
VP::ValuePopup (ScriptCreatedComponentWrapper& p) : parent (p)
{
    // The shadow exists before the first updateText, which may drop it again for a style sheet.
    // That call also gives the popup its text and size before the first timer tick.
    shadower = std::make_unique<juce::DropShadower> (juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x66), 5, {}));
    shadower->setOwner (this);
    updateText();
    startTimer (textRefreshMs);
}

VP::~ValuePopup()
{
    stopTimer();
    // Released here, while the component it watches is still whole.
    shadower.reset();
}

VP::Properties* VP::getProperties() const
{
    auto* view = parent.getContentComponent();
    return view != nullptr && findView (parent) != nullptr ? view->getValuePopupProperties() : nullptr;
}

ScriptingObjects::CSSLaf* VP::getStyleSheetLook() const
{
    auto* widget = parent.getComponent();
    return widget != nullptr ? dynamic_cast<ScriptingObjects::CSSLaf*> (&widget->getLookAndFeel()) : nullptr;
}

// With a style sheet the size is asked for and the box repainted on each tick, even if the text is
// the same. In the view's style an unchanged text ends the update; as a new popup starts with an
// empty text, an empty first answer leaves it without a size.
void VP::updateText()
{
    const auto t = parent.getTextForValuePopup();

    if (auto* laf = getStyleSheetLook())
    {
        const auto size = laf->getValuePopupSize (*parent.getComponent(), t);

        // An empty size means that the sheet has no box to offer, and the view's style below takes
        // over.
        if (size.getWidth() > 0 && size.getHeight() > 0)
        {
            // The sheet draws its own shadow.
            shadower.reset();
            text = t;
            setSize (size.getWidth(), size.getHeight());
            repaint();
            return;
        }
    }

    auto* style = getProperties();

    if (style == nullptr || t == text)
        return;

    text = t;
    const auto box = style->getBoxFor (text);
    setSize (box.getWidth(), box.getHeight());
    repaint();
}

void VP::paint (juce::Graphics& g)
{
    // A look without a "label" sheet (or locked by the script) leaves the box to the view's style.
    if (auto* laf = getStyleSheetLook(); laf != nullptr && laf->drawValuePopup (g, *this, *parent.getComponent(), text))
        return;

    if (auto* style = getProperties())
        style->draw (g, getLocalBounds(), text);
}

//==============================================================================
void ScriptCreatedComponentWrapper::showValuePopup()
{
    auto* view = findView (*this);

    if (view == nullptr)
        return;

    // Replaces and destroys an earlier popup, which leaves its view as it goes. The wrapper owns
    // the popup; addChildComponent neither takes ownership nor makes it visible, hence setVisible.
    currentPopup = std::make_unique<ValuePopup> (*this);
    currentPopup->setVisible (true);
    view->addChildComponent (currentPopup.get());
    currentPopup->setAlwaysOnTop (true);
    updatePopupPosition();
}

void ScriptCreatedComponentWrapper::updatePopupPosition()
{
    auto* view = findView (*this);

    if (currentPopup == nullptr || view == nullptr)
        return;

    // The widget's area is converted to view coordinates first, and the wrapper type picks the
    // spot from it.
    auto p = getValuePopupPosition (view->getLocalArea (component.get(), component->getLocalBounds()));

    // A component's transform is applied after its position, so the inverse is applied beforehand.
    // At a scale of 2, the target (100, 60) is set as (50, 30) and appears at (100, 60).
    if (currentPopup->isTransformed())
        p = p.toFloat().transformedBy (currentPopup->getTransform().inverted()).roundToInt();

    currentPopup->setTopLeftPosition (p);
}

void ScriptCreatedComponentWrapper::ValuePopupHandler::timerCallback()
{
    stopTimer();

    if (parent.getComponent() == nullptr)
        return;

    // The wrapper lets go of the popup here, so the local pointer destroys it on return.
    auto popup = std::move (parent.currentPopup);

    if (popup == nullptr)
        return;

    // The fade runs on a picture of the popup that the animator keeps, so it can go on after the
    // popup itself is gone.
    if (popup->isShowing())
        juce::Desktop::getInstance().getAnimator().fadeOut (popup.get(), fadeOutMs);

    popup->setVisible (false);

    if (auto* holder = popup->getParentComponent())
        holder->removeChildComponent (popup.get());
}
} // namespace norvo
