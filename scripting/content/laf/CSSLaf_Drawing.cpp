/*
 * Draws a component through the style sheets of its root while the script object's lock can be
 * read. A typical drawing opens a DrawScope, looks up a sheet in root.css, publishes changing
 * values such as paths or positions as variables of that sheet, and paints with drawBox or
 * drawTextPopup. When the scope is refused or no rule matches, most drawings hand over to the
 * toolkit's default. The helpers drawBox, drawPlayhead and drawTextPopup take no scope themselves,
 * so their callers must hold one. Variables have to be set before the painting that reads them.
 */
#include "scripting/content/laf/CSSLaf.h"

#include "ui/css/ComponentPropertyIds.h"
#include "ui/toolkit/views/MultiChannelAudioBufferDisplay.h"

namespace norvo::ScriptingObjects
{
namespace
{
using simple_css::PseudoClass::Active;
using simple_css::PseudoClass::Checked;
using simple_css::PseudoClass::Disabled;
using simple_css::PseudoClass::First;
using simple_css::PseudoClass::Focus;
using simple_css::PseudoClass::Hover;
using simple_css::PseudoClass::Last;
using simple_css::Selector;
using simple_css::SelectorType;

// Names are given without the CSS dashes: "flash" is what a sheet reads as var(--flash). The style
// sheets refer to these texts, so changing one disconnects the rules that use it.
const juce::Identifier flashVariable ("flash");
const juce::Identifier linePathVariable ("linePath");
const juce::Identifier tablePathVariable ("tablePath");
const juce::Identifier waveformPathVariable ("waveformPath");
const juce::Identifier playheadVariable ("playhead");

// The name comes without the leading dot: the rule ".playhead" is asked for as "playhead".
Selector classSelector (const char* name)
{
    return { SelectorType::Class, name };
}

juce::Rectangle<float> localBounds (const juce::Component& c)
{
    return c.getLocalBounds().toFloat();
}

// A box of the size placed in the area as the justification puts it.
juce::Rectangle<float> placeBox (juce::Rectangle<float> size, juce::Rectangle<float> area, juce::Justification j)
{
    // Only the width and height of the size count, its position is ignored. A box of 80 by 20 in
    // an area of 200 by 100 leaves 120 and 80 to spare, so centred both ways it lands at 60, 40.
    // For a box larger than the area the spare is negative and a centred box overhangs equally on
    // both sides.
    const auto spareX = area.getWidth() - size.getWidth();
    const auto spareY = area.getHeight() - size.getHeight();
    auto x = area.getX(), y = area.getY();

    if (j.testFlags (juce::Justification::horizontallyCentred))
        x += spareX * 0.5f;
    else if (j.testFlags (juce::Justification::right))
        x += spareX;

    // Without a vertical flag the box stays at the top edge. The fallback in labelBox names only
    // horizontallyCentred, so a label rule without a justification puts its box in the middle of
    // the top.
    if (j.testFlags (juce::Justification::verticallyCentred))
        y += spareY * 0.5f;
    else if (j.testFlags (juce::Justification::bottom))
        y += spareY;

    return { x, y, size.getWidth(), size.getHeight() };
}
// The ideal box of the text under a label rule, placed inside the component less the rule's
// margin as its justification says (centred across when it names none).
juce::Rectangle<float> labelBox (const simple_css::StyleSheet& label, const juce::Component& c, const juce::String& text)
{
    const auto justification = juce::Justification (label.getJustification ({}, juce::Justification::horizontallyCentred));
    return placeBox (label.getIdealTextBounds (text), label.getArea (localBounds (c), { "margin" }), justification);
}
} // namespace

// Read access for the length of one drawing, tried once and without waiting, so painting does not
// stall behind a script that is writing. Declare it before the sheet pointers: locals die in
// reverse order, so the sheets are let go while the access is still held.
struct CSSLaf::DrawScope
{
    explicit DrawScope (const ScriptedLookAndFeel::Handle& h)
    {
        if (h.lock != nullptr)
            tried.emplace (*h.lock);
    }

    // An object without a lock can be drawn at any time; with one, only if the try succeeded. An
    // empty optional therefore means "nothing to lock", not "refused".
    bool canDraw() const { return ! tried.has_value() || tried->hasReadAccess(); }

    std::optional<SpinReadWriteLock::TryReadScope> tried;
};

// An empty path still writes its end mark, so it replaces the shape of an earlier call instead of
// leaving it in place.
void CSSLaf::setPathVariable (simple_css::StyleSheet::Ptr sheet, const juce::Path& path, const juce::Identifier& name)
{
    if (sheet == nullptr)
        return;

    juce::MemoryOutputStream out (256);
    path.writePathToStream (out);
    // MemoryBlock has a Base64 form of its own, which starts with the byte count and a dot; it has
    // to be read back with fromBase64Encoding, not with a standard decoder.
    sheet->setPropertyVariable (name, out.getMemoryBlock().toBase64Encoding());
}

// Paints one box, with the text on top if there is one. A watched call also reports the state to
// the root's watcher under the component and the sub-item index. Boxes that share both with
// another box should stay unwatched: the points of a table are all drawn with the editor and index
// -1, and would report differing states for one pair.
void CSSLaf::drawBox (juce::Graphics& g, juce::Component& c, simple_css::StyleSheet::Ptr sheet, juce::Rectangle<float> area,
                      std::optional<int> givenState, bool watched, int subItemIndex, const juce::String* text)
{
    simple_css::StylePainter painter (root, &c, subItemIndex);
    auto state = simple_css::getPseudoClassState (&c);

    // An empty optional and 0 are different requests: empty takes the state of the component, 0
    // forces a box with no pseudo-class at all. The value goes to the painter and to the local
    // state, so that the watcher is told the same state that gets painted.
    if (givenState.has_value())
    {
        painter.useFixedState = true;
        painter.fixedState = state = *givenState;
    }

    if (watched)
        root.stateWatcher.checkChanges (&c, subItemIndex, sheet, state);

    painter.drawBackground (g, sheet, simple_css::PseudoElementType::None, area);

    // Null means no text; an empty string would still go through drawText.
    if (text != nullptr)
        painter.drawText (g, *text, sheet, simple_css::PseudoElementType::None, 0, area, false);
}

// False tells the caller to draw its default. The state is read from the widget, so a
// ".playhead:hover" rule follows the mouse over the widget, not over the line.
bool CSSLaf::drawPlayhead (juce::Graphics& g, juce::Component& widget, double position, juce::Rectangle<float> area)
{
    auto sheet = root.css.getForSelector (&widget, classSelector ("playhead"));

    if (sheet == nullptr)
        return false;

    // The position travels as text with four decimals: a quarter of the way becomes "0.2500".
    sheet->setPropertyVariable (playheadVariable, juce::String (position, 4));
    drawBox (g, widget, sheet, area, std::nullopt, false);
    return true;
}

// The context supplies the label rule, the painted component the space the box is placed in. They
// differ for a value popup, which is its own component but is styled by the widget it belongs to;
// the other callers pass the same component twice.
bool CSSLaf::drawTextPopup (juce::Graphics& g, juce::Component& painted, juce::Component& context, const juce::String& text)
{
    auto sheet = root.css.getForSelector (&context, Selector (simple_css::ElementType::Label));

    if (sheet == nullptr)
        return false;

    const auto box = labelBox (*sheet, painted, text);

    simple_css::StylePainter painter (root, &painted);
    painter.drawBackground (g, sheet, simple_css::PseudoElementType::None, box);
    painter.drawText (g, text, sheet, simple_css::PseudoElementType::None, juce::Justification::centred, box, false);
    return true;
}

juce::Rectangle<int> CSSLaf::getValuePopupSize (juce::Component& widget, const juce::String& text)
{
    const DrawScope scope (*scriptLaf);
    auto sheet = scope.canDraw() ? root.css.getForSelector (&widget, Selector (simple_css::ElementType::Label)) : nullptr;
    // Rounded outwards so that no fraction of the text is cut off: 41.2 by 17.5 becomes 42 by 18.
    return sheet != nullptr ? sheet->getIdealTextBounds (text).getSmallestIntegerContainer() : juce::Rectangle<int>();
}

bool CSSLaf::drawValuePopup (juce::Graphics& g, juce::Component& popup, juce::Component& widget, const juce::String& text)
{
    const DrawScope scope (*scriptLaf);
    // This takes a scope separate from the one in getValuePopupSize, so a writer may have come in
    // between: a size that was not empty does not guarantee that this returns true.
    return scope.canDraw() && drawTextPopup (g, popup, widget, text);
}

//==============================================================================
void CSSLaf::drawSliderPackBackground (juce::Graphics& g, SliderPack& s)
{
    const DrawScope scope (*scriptLaf);
    auto sheet = scope.canDraw() ? root.css.getForComponent (&s) : nullptr;

    if (sheet == nullptr)
    {
        SliderPack::LookAndFeelMethods::drawSliderPackBackground (g, s);
        return;
    }

    if (s.getNumSliders() > 0)
    {
        // Sliders with at most one selector have not been given their class yet. Only the first is
        // tested and it stands for all of them: once "packslider" is appended it has more than one
        // selector, and later paints skip the loop.
        if (simple_css::getComponentSelectors (s.getSlider (0)).size() <= 1)
        {
            for (int i = 0; i < s.getNumSliders(); ++i)
            {
                auto& properties = s.getSlider (i)->getProperties();
                auto classes = properties[simple_css::ComponentPropertyIds::classes];

                // A value that is no array is dropped here; append would otherwise keep it as the
                // first entry of the new array. Creating the array inside the loop gives each
                // slider its own, since copies of a var share one.
                if (! classes.isArray())
                    classes = juce::Array<juce::var>();

                classes.append ("packslider");
                properties.set (simple_css::ComponentPropertyIds::classes, classes);
                // Sheets are cached per component, so without this the slider would keep the
                // result found before it had the class.
                root.css.clearCache (s.getSlider (i));
            }
        }

        // Comes after the class is set and the cache cleared, because the variables go into
        // whichever sheet the slider resolves to now. Repeated on each styled paint, so changed
        // colours reach the sliders.
        copyVariablesToChildren (root, s);

        // The value text is drawn where the label rule puts it: the pack repaints that box.
        if (auto label = root.css.getForSelector (&s, Selector (simple_css::ElementType::Label)))
        {
            copyVariables (sheet.get(), label.get());
            // Sixteen digits serve as a wide sample. drawSliderPackTextPopup places the real text
            // with the same labelBox, so a text that measures narrower falls inside this area.
            s.setValuePopupArea (labelBox (*label, s, "1234123412341234").toNearestInt());
        }
    }

    drawBox (g, s, sheet, localBounds (s), std::nullopt, true);
}

// Passes the intensity on as text, 0.5 as "0.5000", for the slider's own painting to pick up. It
// stays on the sheet until it is set again; a step that arrives while a writer holds the lock is
// dropped.
void CSSLaf::drawSliderPackFlashOverlay (juce::Graphics&, SliderPack& s, int sliderIndex, juce::Rectangle<int>, float intensity)
{
    const DrawScope scope (*scriptLaf);
    auto* slider = scope.canDraw() ? s.getSlider (sliderIndex) : nullptr;

    if (slider == nullptr)
        return;

    if (auto sheet = root.css.getForComponent (slider))
        sheet->setPropertyVariable (flashVariable, juce::String (intensity, 4));
}

void CSSLaf::drawSliderPackRightClickLine (juce::Graphics& g, SliderPack& s, juce::Line<float> line)
{
    const DrawScope scope (*scriptLaf);
    auto sheet = scope.canDraw() ? root.css.getForSelector (&s, classSelector ("sliderpackline")) : nullptr;

    if (sheet == nullptr)
    {
        SliderPack::LookAndFeelMethods::drawSliderPackRightClickLine (g, s, line);
        return;
    }

    // The empty corners keep the path's bounds the pack's, so fitting it to the box moves nothing.
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.startNewSubPath ((float) s.getWidth(), (float) s.getHeight());
    // The line becomes an outline as thick as the rule's border-size. A rule without one gives 0,
    // a shape with no area.
    p.addLineSegment (line, sheet->getPixelValue (localBounds (s), { "border-size" }, 0.0f));
    setPathVariable (sheet, p, linePathVariable);
    drawBox (g, s, sheet, localBounds (s), std::nullopt, false);
}

void CSSLaf::drawSliderPackTextPopup (juce::Graphics& g, SliderPack& s, const juce::String& text)
{
    const DrawScope scope (*scriptLaf);

    // The order of the test matters: the sheets are touched only after the scope has been granted.
    // Both a refused scope and a missing label rule end in the default popup.
    if (! scope.canDraw() || ! drawTextPopup (g, s, s, text))
        SliderPack::LookAndFeelMethods::drawSliderPackTextPopup (g, s, text);
}

//==============================================================================
void CSSLaf::drawTableBackground (juce::Graphics&, TableEditor&, juce::Rectangle<float>, double)
{
}

void CSSLaf::drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area, float lineThickness)
{
    const DrawScope scope (*scriptLaf);
    auto sheet = scope.canDraw() ? root.css.getForComponent (&te) : nullptr;

    if (sheet == nullptr)
    {
        TableEditor::LookAndFeelMethods::drawTablePath (g, te, p, area, lineThickness);
        return;
    }

    // The sheet paints over the whole editor and takes its shape from the variable; the area and
    // the line thickness count only for the default drawing.
    setPathVariable (sheet, p, tablePathVariable);
    drawBox (g, te, sheet, localBounds (te), std::nullopt, true);
}

void CSSLaf::drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> point, bool isEdge, bool isHover, bool isDragged)
{
    const DrawScope scope (*scriptLaf);
    auto sheet = scope.canDraw() ? root.css.getForSelector (&te, classSelector ("tablepoint")) : nullptr;

    if (sheet == nullptr)
    {
        TableEditor::LookAndFeelMethods::drawTablePoint (g, te, point, isEdge, isHover, isDragged);
        return;
    }

    // A point dragged without the mouse over it is active but not hovered, unlike a waveform edge,
    // where dragging implies hover. Whether it is an edge point reaches only the default drawing.
    drawBox (g, te, sheet, point, (isHover ? Hover : 0) | (isDragged ? Active : 0), false);
}

void CSSLaf::drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, float lineThickness, double rulerPosition)
{
    const DrawScope scope (*scriptLaf);

    if (! scope.canDraw() || ! drawPlayhead (g, te, rulerPosition, area))
        TableEditor::LookAndFeelMethods::drawTableRuler (g, te, area, lineThickness, rulerPosition);
}

void CSSLaf::drawTableValueLabel (juce::Graphics& g, TableEditor& te, juce::Font f, const juce::String& text, juce::Rectangle<int> area)
{
    // Checked before anything else, so that the default label is suppressed too.
    if (! te.isShowingValueLabel())
        return;

    const DrawScope scope (*scriptLaf);

    if (! scope.canDraw() || ! drawTextPopup (g, te, te, text))
        TableEditor::LookAndFeelMethods::drawTableValueLabel (g, te, f, text, area);
}

//==============================================================================
void CSSLaf::drawThumbnailBackground (juce::Graphics& g, NorvoAudioThumbnail& th, bool areaIsEnabled, juce::Rectangle<int> area)
{
    // The sheet belongs to the display around the thumbnail, not to the thumbnail. If it exists
    // nothing is painted here, as drawThumbnailPath paints the background of that sheet together
    // with the waveform; a thumbnail outside such a display takes the default.
    const DrawScope scope (*scriptLaf);
    auto* display = th.findParentComponentOfClass<MultiChannelAudioBufferDisplay>();

    if (! scope.canDraw() || display == nullptr || root.css.getForComponent (display) == nullptr)
        NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailBackground (g, th, areaIsEnabled, area);
}

void CSSLaf::drawThumbnailPath (juce::Graphics& g, NorvoAudioThumbnail& th, bool areaIsEnabled, const juce::Path& path)
{
    const DrawScope scope (*scriptLaf);
    auto* display = th.findParentComponentOfClass<MultiChannelAudioBufferDisplay>();
    auto sheet = scope.canDraw() && display != nullptr ? root.css.getForComponent (display) : nullptr;

    if (sheet == nullptr)
    {
        NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailPath (g, th, areaIsEnabled, path);
        return;
    }

    setPathVariable (sheet, path, waveformPathVariable);
    // A disabled area adds its flag to the display's own state: over a hovered display it is
    // painted as hovered and disabled. The box is the path's bounds, so the shape is not stretched
    // to the component.
    const auto state = simple_css::getPseudoClassState (display) | (areaIsEnabled ? 0 : Disabled);
    drawBox (g, *display, sheet, path.getBounds(), state, true);
}

void CSSLaf::drawThumbnailText (juce::Graphics& g, NorvoAudioThumbnail& th, const juce::String& text, juce::Rectangle<float> area)
{
    const DrawScope scope (*scriptLaf);

    if (! scope.canDraw() || ! drawTextPopup (g, th, th, text))
        NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailText (g, th, text, area);
}

void CSSLaf::drawThumbnailRange (juce::Graphics&, NorvoAudioThumbnail&, juce::Rectangle<float>, int, juce::Colour, bool)
{
}

void CSSLaf::drawThumbnailRuler (juce::Graphics& g, NorvoAudioThumbnail& th, int xPosition)
{
    const DrawScope scope (*scriptLaf);
    // Pixels become a fraction of the width: 50 of 200 gives 0.25. A thumbnail without width gives
    // 0 instead of a division by zero.
    const auto position = th.getWidth() > 0 ? (double) xPosition / (double) th.getWidth() : 0.0;

    if (! scope.canDraw() || ! drawPlayhead (g, th, position, localBounds (th)))
        NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailRuler (g, th, xPosition);
}

//==============================================================================
void CSSLaf::drawPresetBrowserBackground (juce::Graphics& g, juce::Component& browser)
{
    const DrawScope scope (*scriptLaf);
    auto sheet = scope.canDraw() ? root.css.getForComponent (&browser) : nullptr;

    if (sheet == nullptr)
    {
        PresetBrowserLookAndFeelMethods::drawPresetBrowserBackground (g, browser);
        return;
    }

    // The fixed state 0 keeps the browser's background the same under the mouse.
    drawBox (g, browser, sheet, localBounds (browser), 0, true);
}

void CSSLaf::drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Component& column, int columnIndex, juce::Rectangle<int> listArea,
                                                const juce::String& emptyText)
{
    const DrawScope scope (*scriptLaf);
    auto sheet = scope.canDraw() ? root.css.getForComponent (&column) : nullptr;

    if (sheet == nullptr)
    {
        PresetBrowserLookAndFeelMethods::drawPresetBrowserColumnBackground (g, column, columnIndex, listArea, emptyText);
        return;
    }

    // The index -1 stands for the column itself, while its list items are watched under their row
    // numbers. An empty text is passed as null, so drawText is not called for it.
    drawBox (g, column, sheet, localBounds (column), 0, true, -1, emptyText.isNotEmpty() ? &emptyText : nullptr);
}

juce::Font CSSLaf::getTagFont (juce::Component& tag)
{
    const DrawScope scope (*scriptLaf);

    // Looks up "tag-button" in the context of the tag, whereas the drawing uses the tag's own
    // sheet: a font set only on one of the two rules may not reach the other. While a writer holds
    // the lock the default font is returned.
    if (scope.canDraw())
        if (auto sheet = root.css.getForSelector (&tag, classSelector ("tag-button")))
            return sheet->getFont ({}, localBounds (tag));

    return PresetBrowserLookAndFeelMethods::getTagFont (tag);
}

void CSSLaf::drawPresetBrowserTag (juce::Graphics& g, juce::Component& tag, bool hover, bool blinking, bool active, bool selected,
                                   const juce::String& name, juce::Rectangle<int> position)
{
    const DrawScope scope (*scriptLaf);
    auto sheet = scope.canDraw() ? root.css.getForComponent (&tag) : nullptr;

    if (sheet == nullptr)
    {
        PresetBrowserLookAndFeelMethods::drawPresetBrowserTag (g, tag, hover, blinking, active, selected, name, position);
        return;
    }

    // The flags map onto CSS states: blinking is :focus and selected is :checked. A selected tag
    // under the mouse is thus painted as :hover and :checked together.
    const int state = (hover ? Hover : 0) | (blinking ? Focus : 0) | (active ? Active : 0) | (selected ? Checked : 0);
    drawBox (g, tag, sheet, localBounds (tag), state, true, -1, &name);
}

void CSSLaf::drawPresetBrowserDialog (juce::Graphics& g, juce::Component& browser, juce::Rectangle<int> area, juce::Rectangle<int> labelArea,
                                      const juce::String& title, const juce::String& text)
{
    const DrawScope scope (*scriptLaf);
    auto sheet = scope.canDraw() ? root.css.getForComponent (&browser) : nullptr;

    if (sheet == nullptr)
    {
        PresetBrowserLookAndFeelMethods::drawPresetBrowserDialog (g, browser, area, labelArea, title, text);
        return;
    }

    auto remaining = area.toFloat();
    // The area is that of the contents, so the box is grown by the padding to surround it. State 0
    // agrees with drawPresetBrowserBackground, which watches the same component under the same
    // index.
    drawBox (g, browser, sheet, sheet->expandArea (remaining, { "padding" }), 0, true);

    if (auto titleSheet = root.css.getForSelector (&browser, { SelectorType::ID, "modal-title" }))
    {
        // The title takes its ideal height off the top and the text gets the rest: in an area 120
        // high, a title of 30 leaves 90. Without a "modal-title" rule the title is not drawn and
        // the text has the full height.
        const auto height = juce::jmin (remaining.getHeight(), titleSheet->getIdealTextBounds (title).getHeight());
        drawBox (g, browser, titleSheet, remaining.removeFromTop (height), 0, false, -1, &title);
    }

    if (auto textSheet = root.css.getForSelector (&browser, { SelectorType::ID, "modal-text" }))
        drawBox (g, browser, textSheet, remaining, 0, false, -1, &text);
}

void CSSLaf::drawPresetBrowserListItem (juce::Graphics& g, juce::Component& column, int columnIndex, int rowIndex,
                                        const juce::String& itemName, juce::Rectangle<int> position, bool selected, bool deleteMode,
                                        bool hover)
{
    const DrawScope scope (*scriptLaf);
    auto sheet = scope.canDraw() ? root.css.getForSelector (&column, Selector (simple_css::ElementType::TableRow)) : nullptr;

    if (sheet == nullptr)
    {
        PresetBrowserLookAndFeelMethods::drawPresetBrowserListItem (g, column, columnIndex, rowIndex, itemName, position, selected,
                                                                    deleteMode, hover);
        return;
    }

    // All rows are painted by one column component; the row number as sub-item keeps their states
    // apart in the watcher.
    drawBox (g, column, sheet, position.toFloat(), (hover ? Hover : 0) | (selected ? Checked : 0), true, rowIndex, &itemName);
}

void CSSLaf::drawPresetBrowserSearchBar (juce::Graphics& g, juce::Component& searchBar, juce::Rectangle<int> area)
{
    const DrawScope scope (*scriptLaf);

    // With a sheet nothing is painted here; the default bar is drawn only without one or while a
    // writer holds the lock.
    if (! scope.canDraw() || root.css.getForComponent (&searchBar) == nullptr)
        PresetBrowserLookAndFeelMethods::drawPresetBrowserSearchBar (g, searchBar, area);
}

//==============================================================================
void CSSLaf::drawStretchableLayoutResizerBar (juce::Graphics& g, int width, int height, bool isVerticalBar, bool isMouseOver,
                                              bool isMouseDragging)
{
    const DrawScope scope (*scriptLaf);

    if (! scope.canDraw())
    {
        StyleSheetLookAndFeel::drawStretchableLayoutResizerBar (g, width, height, isVerticalBar, isMouseOver, isMouseDragging);
        return;
    }

    // The toolkit does not say which bar paints: the rule is looked up among all of this root's
    // sheets, and the edge's side is not part of the state.
    auto sheet = root.css.getForSelector (nullptr, classSelector ("waveformedge"));

    if (sheet == nullptr)
    {
        g.fillAll (juce::Colour (0xFFFF0000));
        return;
    }

    // There is no component to read a state from, so the state must be fixed, and drawBox, which
    // needs a component, cannot be used. The state is not reported to the watcher either.
    simple_css::StylePainter painter (root, nullptr);
    painter.useFixedState = true;
    painter.fixedState = (isMouseOver || isMouseDragging ? Hover : 0) | (isMouseDragging ? Active : 0);
    painter.drawBackground (g, sheet, simple_css::PseudoElementType::None, { 0.0f, 0.0f, (float) width, (float) height });
}

void CSSLaf::drawAreaEdge (juce::Graphics& g, juce::ResizableEdgeComponent& edge, bool isLeftEdge, bool isMouseOver, bool isDragging)
{
    const DrawScope scope (*scriptLaf);

    if (! scope.canDraw())
    {
        StyleSheetLookAndFeel::drawStretchableLayoutResizerBar (g, edge.getWidth(), edge.getHeight(), true, isMouseOver, isDragging);
        return;
    }

    auto sheet = root.css.getForSelector (&edge, classSelector ("waveformedge"));

    if (sheet == nullptr)
    {
        g.fillAll (juce::Colour (0xFFFF0000));
        return;
    }

    const int state = (isLeftEdge ? First : Last) | (isMouseOver || isDragging ? Hover : 0) | (isDragging ? Active : 0);
    // Each edge is a component of its own, so the watcher can follow the two sides separately.
    drawBox (g, edge, sheet, edge.getLocalBounds().toFloat(), state, true);
}
} // namespace norvo::ScriptingObjects
