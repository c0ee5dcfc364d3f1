/*
 * Draws the dark base look of menus, menu bars, combo boxes and tooltips, and opens popup menus
 * asynchronously. Widget colours are searched for from the component up through its parents, so a
 * panel can recolour the widgets inside it; the constructor registers the defaults where that
 * search ends. Measuring and drawing of menu rows share one font source and one height ratio, and
 * have to change together. A combo box copies its panel's text colour when its label is built, and
 * a paint that finds the two different queues another copy.
 */
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"

#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/lookandfeel/WidgetColourIds.h"
#include "ui/toolkit/views/DrawingHelpers.h"

#include <cmath>

namespace norvo
{
namespace
{
const juce::Colour defaultGradientTop (0x66333333);
const juce::Colour defaultGradientBottom (0xFB111111);
const juce::Colour defaultOutline (0x4CFFFFFF);

juce::Colour widgetColour (juce::Component* c, int id, juce::Colour fallback)
{
    return c != nullptr ? c->findColour (id, true) : fallback;
}

juce::ColourGradient verticalGradient (juce::Colour top, juce::Colour bottom, float height)
{
    return juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, height, false);
}

// The up and down triangles of the combo box, in the units they were drawn in.
juce::Path makeComboBoxArrows()
{
    constexpr float fraction = 0.3621826f;
    juce::Path p;
    p.addTriangle (260.0f, 382.0f + fraction, 280.0f, 382.0f + fraction, 270.0f, 372.0f + fraction);
    p.addTriangle (260.0f, 387.0f + fraction, 280.0f, 387.0f + fraction, 270.0f, 397.0f + fraction);
    return p;
}

// Multiplies the scale of the component's own transform with that of each parent. A box scaled by
// 1.5 in a panel scaled by 2 gives 3; a null component gives 1. The absolute values keep a
// mirrored component from giving a negative scale.
float combinedScale (const juce::Component* c)
{
    float s = 1.0f;

    for (; c != nullptr; c = c->getParentComponent())
    {
        const auto t = c->getTransform();
        s *= (std::abs (t.mat00) + std::abs (t.mat11)) * 0.5f;
    }

    return s;
}
} // namespace

void drawWidgetBackground (juce::Graphics& g, int x, int y, int width, int height, juce::Component* c, bool highlighted)
{
    const auto top = widgetColour (c, widgetGradientTopColourId, defaultGradientTop);
    const auto bottom = widgetColour (c, widgetGradientBottomColourId, defaultGradientBottom);

    // The gradient ends 32 pixels below the given height, so the body stops short of the full
    // bottom colour. At a height of 28 it runs from 8 to 60, and y = 28 is 20/52, about 38
    // percent, of the way along.
    g.setGradientFill (juce::ColourGradient (top.withMultipliedBrightness (highlighted ? 1.6f : 1.1f), 64.0f, 8.0f,
                                             bottom.withMultipliedBrightness (highlighted ? 1.9f : 1.0f), 64.0f,
                                             (float) height + 32.0f, false));
    g.fillRect (x, y, width, height);

    g.setColour (widgetColour (c, widgetOutlineColourId, defaultOutline));

    if (width > 0 && height > 0)
        g.drawRect (x, y, width, height, 1);
}

void showPopupMenuAtComponent (juce::PopupMenu& m, juce::Component* target, bool underTheComponent,
                               std::function<void (int)> onResult)
{
    // Naming the target also sets the target area to its screen bounds. The empty rectangle at the
    // mouse replaces that area, so it has to be set afterwards.
    auto options = juce::PopupMenu::Options().withTargetComponent (target);

    if (! underTheComponent)
        options = options.withTargetScreenArea (
            juce::Rectangle<int> {}.withPosition (juce::Desktop::getMousePosition()));

    // The call returns before anything is chosen, so the callback is moved into the lambda to
    // outlive this function. With an empty callback the result is dropped.
    m.showMenuAsync (options, [onResult = std::move (onResult)] (int result) {
        if (onResult)
            onResult (result);
    });
}

//==============================================================================
PopupLookAndFeel::PopupLookAndFeel() : font (ToolkitFonts::latoBold (14.0f))
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFF333333));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xFFAAAAAA));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xFFAAAAAA));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xFF333333));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xFFAAAAAA));

    // A widget that never set its own colours draws with the defaults the widgets give them.
    setColour (buttonBackgroundColourId, juce::Colour (0x00000000));
    // A colour search that finds no component with the id set ends at these values. They are the
    // same constants drawWidgetBackground uses without a component, so both routes give the same
    // defaults.
    setColour (widgetGradientTopColourId, defaultGradientTop);
    setColour (widgetGradientBottomColourId, defaultGradientBottom);
    setColour (widgetOutlineColourId, defaultOutline);
    setColour (widgetTextColourId, juce::Colours::white);
}

void PopupLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto c = findColour (juce::PopupMenu::backgroundColourId);
    g.setGradientFill (verticalGradient (c.withMultipliedBrightness (1.1f), c.withMultipliedBrightness (0.9f), (float) height));
    g.fillRect (0, 0, width, height);
    g.setColour (juce::Colour (0xFF555555));
    g.drawRect (0, 0, width, height, 1);
}

// The steps depend on their order: the highlight comes first, then the layer that fades a disabled
// row, then the pieces cut from r. The icon column goes from the left, the arrow and a margin from
// the right, and the text gets what is left.
void PopupLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                          bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable* icon, const juce::Colour* textColour)
{
    if (isSeparator)
    {
        const int y = area.getY() + (area.getHeight() / 2 - 1);
        g.setColour (juce::Colour (0x55999999));
        g.fillRect (area.getX(), y, area.getWidth(), juce::jlimit (0, 1, area.getBottom() - y));
        return;
    }

    auto r = area.reduced (1);
    const auto normalText = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);

    if (isHighlighted)
    {
        const auto h = findColour (juce::PopupMenu::highlightedBackgroundColourId);
        g.setGradientFill (verticalGradient (h.withMultipliedBrightness (1.4f), h.withMultipliedBrightness (1.1f), (float) r.getHeight()));
        g.fillRect (r);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (normalText);
    }

    // The highlight is already painted, so only the icon, tick, arrow and texts fade to 30
    // percent. A layer opened here must be closed at the end of the method.
    const bool dimmed = ! isActive;

    if (dimmed)
        g.beginTransparencyLayer (0.3f);

    auto f = getPopupMenuFont();
    // The same 1.3 ratio as in getIdealPopupMenuItemSize: a row 13 high caps the font at 10, one
    // 26 high at 20.
    const float maxHeight = (float) area.getHeight() / 1.3f;

    if (f.getHeight() > maxHeight)
        f.setHeight (maxHeight);

    g.setFont (f);

    // The column is cut off even without an icon or tick, so texts in rows of equal height line
    // up. A row 20 high leaves r 18 high, which gives a column of 90 / 4 = 22 and, after the
    // inset, an icon area of 16 by 12.
    const auto iconArea = r.removeFromLeft (juce::jmin (r.getWidth(), (5 * r.getHeight()) / 4)).reduced (3).toFloat();

    if (icon != nullptr)
    {
        // A plain path is filled with the current text colour and so follows the highlight; other
        // drawables keep their own colours and are shrunk but not enlarged. A ticked item with an
        // icon shows the icon alone.
        if (auto* dp = dynamic_cast<const juce::DrawablePath*> (icon))
        {
            g.fillPath (getFittedCopy (dp->getPath(), iconArea));
        }
        else
        {
            icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        }
    }
    else if (isTicked)
    {
        g.fillPath (getFittedCopy (getTickShape (1.0f), iconArea));
    }

    if (hasSubMenu)
    {
        // The arrow is sized from the menu font before the row's cap: an ascent of 10 gives a
        // triangle 6 high and 3.6 wide. The strip taken off r is 6 wide, or what is left of r if
        // that is less.
        const float arrowH = 0.6f * getPopupMenuFont().getAscent();
        const int arrowW = juce::jmin (r.getWidth(), (int) arrowH);
        const float x = (float) (r.getRight() - arrowW);
        const float y = (float) r.getCentreY();

        juce::Path arrow;
        arrow.addTriangle (x, y - arrowH * 0.5f, x, y + arrowH * 0.5f, x + 0.6f * arrowH, y);
        g.fillPath (arrow);
        r.removeFromRight (arrowW);
    }

    r.removeFromRight (juce::jmin (3, r.getWidth()));
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto small = f.withHeight (f.getHeight() * 0.75f);
        small.setHorizontalScale (0.95f);
        g.setFont (small);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }

    if (dimmed)
        g.endTransparencyLayer();
}

void PopupLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& name)
{
    g.setFont (getPopupMenuFont());
    g.setColour (juce::Colours::white);
    g.drawFittedText (name, area.getX() + 12, area.getY(), area.getWidth() - 16, (int) ((float) area.getHeight() * 0.8f),
                      juce::Justification::bottomLeft, 1);
}

juce::Font PopupLookAndFeel::getPopupMenuFont()
{
    // Works on a copy, so the height set for one typeface leaves the shared font as it was.
    auto f = font;

    if (f.getTypefaceName() == "Oxygen")
        f.setHeight (16.0f);

    return f;
}

// The width adds twice the row height to the text, as room for the icon column, the arrow and the
// margins. A standard height of 20 adds 40, of which the icon column takes 22. Without a standard
// height, a font 14 high gives 18.2, rounded to 18, and adds 36.
void PopupLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                  int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
        return;
    }

    auto f = getPopupMenuFont();

    if (standardMenuItemHeight > 0)
    {
        if (f.getHeight() > (float) standardMenuItemHeight / 1.3f)
            f.setHeight ((float) standardMenuItemHeight / 1.3f);

        idealHeight = standardMenuItemHeight;
    }
    else
    {
        idealHeight = juce::roundToInt (f.getHeight() * 1.3f);
    }

    // The floor also raises a smaller standard height, and has to come before the width, which is
    // worked out from it.
    idealHeight = juce::jmax (idealHeight, 18);
    idealWidth = f.getStringWidth (text) + 2 * idealHeight;
}

void PopupLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    juce::Rectangle<int> r (width, height);
    g.setColour (juce::Colour (0xFF282828));
    // The two edge rows are taken off r first, so the gradient painted later does not cover them.
    g.fillRect (r.removeFromTop (1));
    g.fillRect (r.removeFromBottom (1));
    g.setGradientFill (verticalGradient (juce::Colour (0xFF282828), juce::Colour (0xFF232323), (float) height));
    g.fillRect (r);
    g.setColour (juce::Colour (0xFF959595));
    g.drawLine (0.0f, (float) height, (float) width, (float) height);
}

void PopupLookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int, const juce::String& itemText,
                                        bool isMouseOverItem, bool isMenuOpen, bool, juce::MenuBarComponent& bar)
{
    if (! bar.isEnabled())
    {
        g.setColour (bar.findColour (juce::PopupMenu::textColourId, false));
    }
    else if (isMenuOpen || isMouseOverItem)
    {
        const auto h = findColour (juce::PopupMenu::highlightedBackgroundColourId);
        g.setGradientFill (verticalGradient (h.withMultipliedBrightness (1.4f), h.withMultipliedBrightness (1.1f), (float) height));
        g.fillRect (0, 0, width, height);
        g.setColour (juce::Colour (0xFF444444));
    }
    else
    {
        g.setColour (juce::Colour (0xFFBDBDBD));
    }

    g.setFont (getPopupMenuFont());
    g.drawFittedText (itemText, 0, 0, width, height, juce::Justification::centred, 1);
}

juce::Component* PopupLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    // Null when the options name no parent; the menu then opens in a desktop window of its own.
    return options.getParentComponent();
}

bool PopupLookAndFeel::shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options&)
{
    return true;
}

void PopupLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                     juce::ComboBox& box)
{
    const auto textColour = box.findColour (widgetTextColourId, true);

    // The panel took another colour since the box took its look. A new colour builds the box's
    // label again, which a paint must leave in place: the box takes it after the paint.
    if (box.findColour (juce::ComboBox::textColourId) != textColour)
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::ComboBox> (&box)] {
            // The box may be deleted before the message arrives. Several paints can each queue a
            // call; the first to run makes the colours equal, and the others then change nothing.
            if (safe != nullptr)
                takePanelTextColour (*safe);
        });

    drawWidgetBackground (g, 0, 0, width, height - 2, &box, isButtonDown);

    static const juce::Path arrows = makeComboBoxArrows();
    const auto square = juce::Rectangle<float> (12.0f, 12.0f).withCentre ({ (float) width - 14.0f, (float) height * 0.5f });
    // The arrows use the colour just looked up rather than the box's copy, so they are right even
    // in the paint that finds the copy out of date.
    g.setColour (textColour);
    g.fillPath (getFittedCopy (arrows, square));
}

void PopupLookAndFeel::takePanelTextColour (juce::ComboBox& box)
{
    // An equal colour is left alone: a new one has the box build its label again, which asks here
    // once more.
    if (const auto c = box.findColour (widgetTextColourId, true); box.findColour (juce::ComboBox::textColourId) != c)
        box.setColour (juce::ComboBox::textColourId, c);
}

juce::Label* PopupLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    // Done before the label is made. If the colours differ, setting the new one enters this method
    // again; that inner call finds them equal, so the nesting ends there.
    takePanelTextColour (box);
    return LookAndFeel_V3::createComboBoxTextBox (box);
}

juce::Font PopupLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return font;
}

juce::Rectangle<int> PopupLookAndFeel::getComboBoxTextArea (juce::ComboBox& box)
{
    const int h = box.getHeight();
    // A box 28 high gives a text area 18 high at y = 5, one 18 high gives 14 at y = 2. The area
    // ends 20 pixels before the right edge, exactly where the arrow square of drawComboBox begins.
    return { 5, h < 20 ? 2 : 5, box.getWidth() - 25, h >= 20 ? h - 10 : h - 4 };
}

void PopupLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (getComboBoxTextArea (box));
    label.setFont (getComboBoxFont (box));
}

// Moves the menu's target area when the box carries a popupAlignment property; without one the
// base options go back unchanged. The area keeps its size, and an unknown value keeps its position
// too.
juce::PopupMenu::Options PopupLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    auto options = LookAndFeel_V3::getOptionsForComboBoxPopupMenu (box, label);
    const auto alignment = box.getProperties()["popupAlignment"].toString();

    if (alignment.isEmpty())
        return options;

    // The area is in screen coordinates but the box's size is in its own units, hence the scale.
    // For topRight, a box of 80 by 24 at scale 1.5 with its area at 100, 200 moves it to 220, 164.
    const float s = combinedScale (&box);
    const auto area = options.getTargetScreenArea();
    float x = (float) area.getX();
    float y = (float) area.getY();

    if (alignment == "topRight")
    {
        x += s * (float) box.getWidth();
        y -= s * (float) box.getHeight();
    }
    else if (alignment == "bottomRight")
    {
        x += s * (float) box.getWidth();
    }
    else if (alignment == "top")
    {
        y -= s * (float) box.getHeight();
    }

    return options.withTargetScreenArea (area.withPosition (juce::roundToInt (x), juce::roundToInt (y)));
}

void PopupLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    g.setColour (box.findColour (widgetTextColourId, false).withMultipliedAlpha (0.5f));
    g.setFont (label.getLookAndFeel().getLabelFont (label));
    g.drawFittedText (box.getTextWhenNothingSelected(), getComboBoxTextArea (box), label.getJustificationType(), 1);
}

void PopupLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (juce::Colour (0xFF444444));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xCC));
    g.drawRect (0, 0, width, height, 1);
    g.setFont (ToolkitFonts::latoBold (14.0f));
    g.drawText (text, 0, 0, width, height, juce::Justification::centred, true);
}

juce::Rectangle<int> PopupLookAndFeel::getPropertyComponentContentPosition (juce::PropertyComponent& c)
{
    // The label gets a third of the width, at most 200. A row of 300 by 30 gives it 100 and leaves
    // 300 - 100 - 30 - 2 = 168 for the content, with a square of the row's height kept free at the
    // right.
    const int textW = juce::jmin (200, c.getWidth() / 3);
    return { textW, 1, c.getWidth() - textW - c.getHeight() - 2, c.getHeight() - 3 };
}
} // namespace norvo
