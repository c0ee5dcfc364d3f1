/*
 * Builds a chain of two CurveEq and a DelayEffect, puts a FilterDragOverlayPanel on it and
 * compares what the overlay shows, writes and undoes with the equaliser's own attributes. Tests
 * reach the overlay through connect(), which hands the options to the panel as a dynamic object.
 * The equaliser changes at once while its handles follow through the message loop, so a test that
 * adds bands waits in follows() before it asks for a handle. mouseAt() makes the mouse events, in
 * the coordinates of the component that receives them. The last test leaves the panel out and
 * deletes the equaliser while an overlay reads it.
 */
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/effects/filters/FilterEffectKeys.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "engine/modules/effects/fx/DelayEffect.h"
#include "engine/modules/tests/EffectTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "panels/FloatingTile.h"
#include "panels/PanelIds.h"
#include "panels/data/FilterDragOverlayPanel.h"
#include "panels/tests/PanelTestSupport.h"
#include "patchgraph/nodes/analyse/AnalyserNodes.h"
#include "ui/toolkit/panels/FilterDragOverlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <tuple>
#include <utility>

namespace norvo::test
{
namespace
{
// 495 x 300 pixels of curve inside the 12-pixel margin: 1000 Hz falls on a whole pixel.
constexpr int overlayWidth = 519, overlayHeight = 324, margin = 12, gw = 495, gh = 300;

// Turns a band and one of its parameters into the flat index that getAttribute() and
// setAttribute() take. Bands lie BandOffset apart, so band 0 gives the parameter itself and band 2
// gives 2 * BandOffset + parameter.
int band (int b, int parameter)
{
    return b * CurveEq::BandOffset + parameter;
}

// The x of a painted spectrum's peak: the middle of the columns its fill reaches highest in.
float spectrumPeakX (const juce::Image& image)
{
    // Starting below zero lets the first column win even when nothing in it is filled. A blank
    // image therefore counts all its columns as equal and yields its middle, 247.5 for a width of
    // 495.
    int highest = -1, numColumns = 0;
    float sum = 0.0f;

    for (int x = 0; x < image.getWidth(); ++x)
    {
        // The fill is drawn at alpha 0.6; the grid lines alone stay below the threshold.
        int filled = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            filled += image.getPixelAt (x, y).getFloatAlpha() >= 0.45f ? 1 : 0;

        // A taller column throws away the columns gathered so far. It then passes the equality
        // test below as well, because highest is already its own height, and so becomes the first
        // of the new group.
        if (filled > highest)
            std::tie (highest, sum, numColumns) = std::make_tuple (filled, 0.0f, 0);

        if (filled == highest)
        {
            // Adds the centre of the pixel rather than its left edge: columns 100 and 101 at equal
            // height give (100.5 + 101.5) / 2 = 101.
            sum += (float) x + 0.5f;
            ++numColumns;
        }
    }

    // The -1 is left for an image without columns, where the division would have nothing to divide
    // by.
    return numColumns > 0 ? sum / (float) numColumns : -1.0f;
}

// The position is relative to c, which stands as both the event's component and its originator. A
// drag has to pass downAt, since the distance dragged is measured from there and the default is
// the component's corner. Modifiers default to the left button; a plain move passes {}.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> pos, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                          juce::Point<int> downAt = {})
{
    const auto p = pos.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time(), downAt.toFloat(), juce::Time(), 1, false);
}

// Each test gets a fresh chain and panel. The panel starts without content; connect() or
// setContentWithUndo() gives it an overlay.
struct FilterDragOverlayPanelTest : public EffectChainFixture
{
    FilterDragOverlayPanelTest()
    {
        // The order of the three calls is the order fillModuleList() is compared with, and the
        // names are what the tests pass as ProcessorId.
        eq = add (new CurveEq (&mc, "EQ"));
        add (new CurveEq (&mc, "Second EQ"));
        add (new DelayEffect (&mc, "Delay"));
        // The pixel positions in the tests are worked out for this size: 519 - 2 * 12 = 495 across
        // and 324 - 2 * 12 = 300 down.
        panel.setSize (overlayWidth, overlayHeight);
    }

    // Writes the ProcessorId into the object it is given, so a caller's options are changed by the
    // call. The default argument makes a new object each time. The reference returned lasts no
    // longer than the panel's present content: connecting the panel to another equaliser deletes
    // the overlay.
    FilterDragOverlay& connect (juce::DynamicObject::Ptr options = new juce::DynamicObject())
    {
        options->setProperty ("ProcessorId", "EQ");
        panel.fromDynamicObject (juce::var (options.get()));
        auto* o = panel.getOverlay();
        EXPECT_NE (o, nullptr);
        return *o;
    }

    // Lets the equaliser's band messages arrive.
    bool follows (FilterDragOverlay& o) const
    {
        // Compares counts only. It is meant for bands added or removed; a changed gain or
        // frequency leaves the count as it is, so after such a change a test calls
        // updatePositions() or updateCoefficients() itself.
        return brindle::test::runMessageLoopUntil ([&] { return o.getNumHandles() == eq->getNumBands(); });
    }

    CurveEq* eq = nullptr;
    // Stands before the panel because the panel is constructed with its address. Members go in
    // reverse order, so the panel is destroyed while its tile still exists.
    FloatingTile tile { &mc, nullptr };
    FilterDragOverlayPanel panel { &tile };
};
} // namespace

// The list leaves the delay out, and naming it as ProcessorId gives no content either, just as a
// name that no processor has.
TEST_F (FilterDragOverlayPanelTest, ShowsEqualisersOnlyAndIsMadeByItsRow)
{
    EXPECT_EQ (panel.fillModuleList(), juce::StringArray ({ "EQ", "Second EQ" }));
    EXPECT_EQ (panel.getProcessorTypeId(), juce::Identifier ("CurveEq"));

    for (const auto* id : { "Delay", "Missing" })
    {
        // The var made from this pointer below counts the reference and frees the object, so
        // nothing deletes it here.
        auto* o = new juce::DynamicObject();
        o->setProperty ("ProcessorId", id);
        panel.fromDynamicObject (juce::var (o));
        EXPECT_EQ (panel.getContentComponent(), nullptr) << id;
        // The overlay's options are written from the overlay. With no content there is none to
        // ask, and the key has to be absent rather than filled with a default.
        EXPECT_FALSE (panel.toDynamicObject().hasProperty ("GainRange")) << id;
    }

    // A second tile makes its panel from a layout alone. This checks that the Type string leads to
    // this panel class and that the ProcessorId in the same object is taken up on creation.
    FloatingTile made (&mc, nullptr);
    auto* layout = new juce::DynamicObject();
    layout->setProperty ("Type", "DraggableFilterPanel");
    layout->setProperty ("ProcessorId", "EQ");
    made.setSize (300, 200);
    made.setContent (juce::var (layout));
    auto* content = dynamic_cast<FilterDragOverlayPanel*> (made.getCurrentFloatingPanel());
    ASSERT_NE (content, nullptr);
    EXPECT_NE (content->getOverlay(), nullptr);
    EXPECT_EQ (content->getOverlay()->getEq(), eq);
}

// Runs the options through both directions: read into the overlay by connect(), then written back
// by toDynamicObject(). The defaults come first, while no option but the ProcessorId has been set.
TEST_F (FilterDragOverlayPanelTest, OptionsAreReadIntoTheOverlayAndWrittenBack)
{
    auto& o = connect();
    EXPECT_TRUE (o.isFilterResizingAllowed());
    EXPECT_EQ (o.getSpectrumMode(), 0);
    EXPECT_EQ (o.getUndoManager(), nullptr);
    EXPECT_FALSE (o.isResettingOnDoubleClick());
    EXPECT_TRUE (o.isContextMenuAllowed());
    EXPECT_EQ (o.getGainRange(), 24.0);
    // The curve's range lies 6 dB under the requested one, so the default of 24 gives 18 here.
    EXPECT_EQ (o.getFilterGraph().getGainRange(), 18.0f);

    const auto written = panel.toDynamicObject();

    for (const auto* key : { "AllowFilterResizing", "AllowDynamicSpectrumAnalyser", "UseUndoManager", "ResetOnDoubleClick", "GainRange", "AllowContextMenu" })
        EXPECT_TRUE (written.hasProperty (key)) << key;

    struct Case
    {
        // The value put into the options. The two ranges are limited separately: the handles' to 1
        // ... 36 dB, the curve's after taking off 6 dB. A request of 48 thus gives 36 for the
        // handles but 42 for the curve, and one of 3.0e7 stops at 120 - 6 = 114.
        double gainRange;
        double handleRange;
        float curveRange;
        // One line more than the whole 3 dB steps in the curve's range: 18 / 3 + 1 = 7, 114 / 3 +
        // 1 = 39, and a range of 1 dB leaves a single line.
        int lines;
    };

    // The curve divides by its range: a small gain range keeps it at 1 dB. It draws a grid line
    // every 3 dB on each paint, so a large one stops at 120 dB; a number that is none is the default.
    const Case cases[] = { { 24.0, 24.0, 18.0f, 7 },
                           { 12.0, 12.0, 6.0f, 3 },
                           { 48.0, 36.0, 42.0f, 15 },
                           { 6.0, 6.0, 1.0f, 1 },
                           { 0.0, 1.0, 1.0f, 1 },
                           { 3.0e7, 36.0, 114.0f, 39 },
                           { 1.0e308, 36.0, 114.0f, 39 },
                           { -3.0e7, 1.0, 1.0f, 1 },
                           { std::numeric_limits<double>::infinity(), 24.0, 18.0f, 7 },
                           { std::numeric_limits<double>::quiet_NaN(), 24.0, 18.0f, 7 } };

    for (const auto& c : cases)
    {
        // A new object for each case, so that no option is carried over from the case before.
        juce::DynamicObject::Ptr options = new juce::DynamicObject();
        options->setProperty ("GainRange", c.gainRange);
        options->setProperty ("ResetOnDoubleClick", true);
        options->setProperty ("AllowDynamicSpectrumAnalyser", 2);
        options->setProperty ("UseUndoManager", true);
        auto& overlay = connect (options);

        EXPECT_EQ (overlay.getGainRange(), c.handleRange) << c.gainRange;
        EXPECT_EQ (overlay.getFilterGraph().getGainRange(), c.curveRange) << c.gainRange;
        EXPECT_EQ (overlay.getFilterGraph().getNumLines(), c.lines) << c.gainRange;
        EXPECT_GT (overlay.getFilterGraph().getGainRange(), 0.0f);
        EXPECT_TRUE (overlay.isResettingOnDoubleClick());
        EXPECT_FALSE (overlay.getSpectrum().isVisible());
        EXPECT_EQ (overlay.getUndoManager(), mc.getUndoManager());
        // What is written back is the limited value, not the request: 48 comes back as 36, and a
        // request that is not a finite number comes back as 24.
        EXPECT_EQ ((double) panel.toDynamicObject()["GainRange"], c.handleRange);
    }

    // Another equaliser gets a new overlay with the defaults.
    panel.setContentWithUndo (findFirstProcessorWithId (mc.chain.get(), "Second EQ"), -1);
    ASSERT_NE (panel.getOverlay(), nullptr);
    // The last case had set this option to true on the first equaliser's overlay, so false shows
    // that the new overlay did not inherit it.
    EXPECT_FALSE ((bool) panel.toDynamicObject()["ResetOnDoubleClick"]);
}

// Checks handle positions, the tooltip and the curve itself against values computed here from the
// same logarithmic scale, where 20 Hz ... 20 kHz covers 490 pixels with 2.5 left free at each end.
TEST_F (FilterDragOverlayPanelTest, HandlesSitWhereTheCurvePutsTheirBands)
{
    auto& o = connect();
    // The second argument is a gain factor, not decibels: 1.0 is 0 dB. The Gain attribute is in
    // decibels.
    eq->addFilterBand (20.0, 1.0);
    eq->addFilterBand (1000.0, 1.0);
    eq->addFilterBand (20000.0, std::pow (10.0, 30.0 / 20.0)); // limited to +18 dB
    // Set as an attribute, the gain gets past the 18 dB limit that adding a band applies. That is
    // needed to bring the handle above the overlay's 24 dB range.
    eq->setAttribute (band (2, CurveEq::Gain), 25.0f, juce::dontSendNotification);
    ASSERT_TRUE (follows (o));
    EXPECT_EQ (o.getSelectedIndex(), 2); // the last band after a rebuild

    // The scale's full width, the logarithm of 20000 / 20.
    const double lg = std::log (1000.0);
    const auto centre = [&] (int b) { return o.getHandle (b)->getBounds().getCentre(); };

    EXPECT_EQ (centre (0), juce::Point<int> (margin + 2, margin + gh / 2));
    // log (50) / log (1000) is 0.56632, times 490 plus 2.5 gives 279.998, which is cut to 279.
    // Clicks at x = 292 lie at 280 inside the margin, just beside it, and stand for about 1000.02
    // Hz.
    EXPECT_EQ (centre (1).x, margin + (int) (std::log (1000.0 / 20.0) / lg * (gw - 5) + 2.5));
    EXPECT_EQ (centre (2).x, margin + (int) (gw - 2.5));
    EXPECT_EQ (centre (2).y, margin); // +25 dB is past the top edge's +24
    eq->setAttribute (band (2, CurveEq::Gain), -12.0f, juce::dontSendNotification);
    // The attribute was set without a notification, so the handles are placed by this call and not
    // by waiting.
    o.updatePositions();
    // -12 dB is half of the lower 24 dB: 150 + 150 / 2 = 225, three quarters of the height.
    EXPECT_EQ (centre (2).y, margin + gh * 3 / 4);

    o.mouseMove (mouseAt (o, { 292, margin + gh / 2 }, {}));
    EXPECT_EQ (o.getTooltip(), "0.0 dB / 1000 Hz");

    // The curve's band against the cookbook peak filter computed here.
    eq->setAttribute (band (1, CurveEq::Gain), 6.0f, juce::dontSendNotification);
    eq->setAttribute (band (1, CurveEq::Q), 2.0f, juce::dontSendNotification);
    o.updateCoefficients();

    // A is the square root of the gain factor, hence the 40 in the exponent. At the centre
    // frequency the filter's magnitude is A squared, about 1.995 for 6 dB.
    const double fs = 44100.0, f0 = 1000.0, q = 2.0, A = std::pow (10.0, 6.0 / 40.0);
    const double w0 = 2.0 * juce::MathConstants<double>::pi * f0 / fs, alpha = std::sin (w0) / (2.0 * q);
    const double b[] = { 1.0 + alpha * A, -2.0 * std::cos (w0), 1.0 - alpha * A };
    const double a[] = { 1.0 + alpha / A, -2.0 * std::cos (w0), 1.0 - alpha / A };

    for (const double f : { 100.0, 700.0, 1000.0, 1500.0, 8000.0 })
    {
        // This z stands for a delay of one sample at f, so the powers below run over the
        // coefficients in order. Neither list is divided by a[0], which cancels out in the
        // quotient.
        const auto z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / fs);
        const auto h = (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z);
        EXPECT_NEAR (o.getFilterGraph().getBand (1)->getMagnitude (f), std::abs (h), 1.0e-3) << f;
    }
}

// The equaliser's band count is read straight after each click, without the message loop; only the
// handles lag behind, and they are waited for once at the end.
TEST_F (FilterDragOverlayPanelTest, ClicksAddPeakBandsLimitedToEighteenDecibels)
{
    auto& o = connect();

    o.mouseDown (mouseAt (o, { 292, margin + gh / 2 }));
    ASSERT_EQ (eq->getNumBands(), 1);
    EXPECT_EQ (eq->getAttribute (band (0, CurveEq::Type)), 4.0f);
    EXPECT_EQ (eq->getAttribute (band (0, CurveEq::Q)), 1.0f);
    // The tolerance covers the pixel grid: the column clicked stands for about 1000.02 Hz.
    EXPECT_NEAR (eq->getAttribute (band (0, CurveEq::Freq)), 1000.0f, 0.5f);
    EXPECT_NEAR (eq->getAttribute (band (0, CurveEq::Gain)), 0.0f, 1.0e-4f);

    // 0.1 of the height below the top: +19.2 dB asked for.
    o.mouseDown (mouseAt (o, { 292, margin + gh / 10 }));
    ASSERT_EQ (eq->getNumBands(), 2);
    // The click asks for (0.5 - 0.1) * 48 = 19.2 dB, inside the overlay's range of 24 but over the
    // limit for added bands.
    EXPECT_NEAR (eq->getAttribute (band (1, CurveEq::Gain)), 18.0f, 1.0e-3f);

    // A click in the margin still adds a band, with both values limited. x = 2 lies 10 pixels left
    // of the curve, about 16.8 Hz, and the last row lies below its bottom edge, under -24 dB.
    o.mouseDown (mouseAt (o, { 2, overlayHeight - 1 }));
    ASSERT_EQ (eq->getNumBands(), 3);
    EXPECT_EQ (eq->getAttribute (band (2, CurveEq::Freq)), 20.0f);
    EXPECT_NEAR (eq->getAttribute (band (2, CurveEq::Gain)), -18.0f, 1.0e-3f);
    ASSERT_TRUE (follows (o));
}

// The removed band has to return to index 1 with its own type, Q and enabled state. The older
// steps address it by that index; had it come back at the end, undoing them would alter the band
// that moved into its place.
TEST_F (FilterDragOverlayPanelTest, AnUndoneRemovalPutsTheBandBackAtItsIndex)
{
    juce::DynamicObject::Ptr options = new juce::DynamicObject();
    options->setProperty ("UseUndoManager", true);
    auto& o = connect (options);
    auto& um = *mc.getUndoManager();
    // Empties the list so that each undo below meets only steps made by this test.
    um.clearUndoHistory();

    for (const int x : { 100, 292, 450 })
    {
        // Each click gets a transaction of its own; without this one undo would take back several
        // bands together. The three x values give three different frequencies, which tell the
        // bands apart later.
        um.beginNewTransaction();
        o.mouseDown (mouseAt (o, { x, margin + gh / 4 }));
    }

    ASSERT_EQ (eq->getNumBands(), 3);
    ASSERT_TRUE (follows (o));

    um.beginNewTransaction();
    // The parameter comes first and the band second, unlike in band().
    o.setEqAttribute (CurveEq::Type, 1, 2.0f);
    um.beginNewTransaction();
    o.setEqAttribute (CurveEq::Q, 1, 3.5f);
    um.beginNewTransaction();
    o.setEqAttribute (CurveEq::Enabled, 1, 0.0f);

    // Lists the bands by frequency in index order, so comparing two lists shows a missing band as
    // well as a misplaced one.
    const auto frequencies = [&] {
        juce::Array<float> f;
        for (int i = 0; i < eq->getNumBands(); ++i)
            f.add (eq->getAttribute (band (i, CurveEq::Freq)));
        return f;
    };

    const auto before = frequencies();
    const auto gain = eq->getAttribute (band (1, CurveEq::Gain));

    um.beginNewTransaction();
    o.popupMenuAction (FilterDragOverlay::DeleteBand, 1);
    ASSERT_EQ (eq->getNumBands(), 2);

    // A single undo has to restore the band whole, since its removal was a single step.
    ASSERT_TRUE (um.undo());
    EXPECT_EQ (frequencies(), before);
    EXPECT_EQ (eq->getAttribute (band (1, CurveEq::Gain)), gain);
    EXPECT_EQ (eq->getAttribute (band (1, CurveEq::Type)), 2.0f);
    EXPECT_EQ (eq->getAttribute (band (1, CurveEq::Q)), 3.5f);
    EXPECT_EQ (eq->getAttribute (band (1, CurveEq::Enabled)), 0.0f);

    // The steps before the removal find their band at its index.
    ASSERT_TRUE (um.undo());
    // Undo runs backwards through the three changes, enabled state, Q, then type, and each returns
    // to the value a clicked band starts with.
    EXPECT_EQ (eq->getAttribute (band (1, CurveEq::Enabled)), 1.0f);
    ASSERT_TRUE (um.undo());
    EXPECT_EQ (eq->getAttribute (band (1, CurveEq::Q)), 1.0f);
    ASSERT_TRUE (um.undo());
    EXPECT_EQ (eq->getAttribute (band (1, CurveEq::Type)), 4.0f);

    // Undoing the last addition removes the last band, not another.
    ASSERT_TRUE (um.undo());
    EXPECT_EQ (frequencies(), juce::Array<float> ({ before[0], before[1] }));
}

// With a positive gain a downward drag raises Q, with a negative one it lowers it. The full height
// of the overlay spans the whole range, so from the middle half the height reaches an end: -162
// pixels take Q from 1.0 to 0.3.
TEST_F (FilterDragOverlayPanelTest, ShiftDragsChangeQTheWayTheGainAsks)
{
    auto& o = connect();

    struct Case
    {
        float gain;
        int dy;
        float q;
    };

    // Q 1.0 sits at the middle of the 0.3 .. 9.0 range.
    const Case cases[] = { { 6.0f, 0, 1.0f }, { 6.0f, overlayHeight, 9.0f }, { 6.0f, -overlayHeight / 2, 0.3f }, { -6.0f, overlayHeight, 0.3f }, { -6.0f, -overlayHeight, 9.0f } };

    eq->addFilterBand (1000.0, 1.0);
    ASSERT_TRUE (follows (o));
    auto* h = o.getHandle (0);

    for (const auto& c : cases)
    {
        eq->setAttribute (band (0, CurveEq::Gain), c.gain, juce::dontSendNotification);
        // Puts Q back to the middle, as each case counts its drag from there and not from where
        // the last one ended.
        eq->setAttribute (band (0, CurveEq::Q), 1.0f, juce::dontSendNotification);
        const juce::Point<int> start (5, 5);
        h->mouseDown (mouseAt (*h, start));
        // The start is passed as the mouse-down position too; the drag distance comes from it.
        // Shift is added to the button, which has to stay held.
        h->mouseDrag (mouseAt (*h, start.translated (0, c.dy), juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier, start));
        h->mouseUp (mouseAt (*h, start));
        EXPECT_NEAR (eq->getAttribute (band (0, CurveEq::Q)), c.q, 1.0e-3f) << c.gain << " dB, " << c.dy;
    }

    // A selection reaches the band listeners.
    h->mouseDown (mouseAt (*h, { 5, 5 }));
    // The broadcaster keeps the last event it sent, a type and a value, so the selection can be
    // checked without a listener.
    const auto [type, index] = eq->eqBroadcaster.getLastValue();
    EXPECT_EQ (type, FilterEffectKeys::BandSelected);
    EXPECT_EQ ((int) index, 0);
}

// A band listener told of a selection at once may take the editor away (a script that shows
// another equaliser, or another page, for the band picked): the click ends with the editor.
TEST_F (FilterDragOverlayPanelTest, AnEditorTakenAwayByTheSelectionItSentDoesNothingMore)
{
    // Stands in for a script that answers a selection by showing another equaliser. That deletes
    // the overlay while its own mouse handler is still running.
    struct Swapper
    {
        static void onEvent (Swapper& s, juce::String type, juce::var)
        {
            // The pointer is cleared before the call, so a further selection, sent while the
            // content is being exchanged, does not swap again.
            if (type == FilterEffectKeys::BandSelected && s.panel != nullptr)
                std::exchange (s.panel, nullptr)->setContentWithUndo (s.other, -1);
        }

        FilterDragOverlayPanel* panel = nullptr;
        Processor* other = nullptr;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Swapper)
    };

    // Two ways for a click to send a selection: on a handle, and beside it when
    // AllowFilterResizing is off and the overlay adds no band.
    const struct
    {
        const char* what;
        bool bandsFixed;
    } cases[] = { { "a click on a handle", false }, { "a click beside a handle, bands fixed", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The case before left the panel on the other equaliser; this brings it back before the
        // bands are set up.
        panel.setContentWithUndo (eq, -1);

        juce::DynamicObject::Ptr options = new juce::DynamicObject();
        options->setProperty ("AllowFilterResizing", ! c.bandsFixed);
        auto& o = connect (options);

        while (eq->getNumBands() > 0)
            eq->removeFilterBand (0);

        eq->addFilterBand (1000.0, 1.0);
        ASSERT_TRUE (follows (o));
        // The band is switched off so that a click which carried on after the swap and enabled it
        // would show in the check at the end.
        eq->setAttribute (band (0, CurveEq::Enabled), 0.0f, juce::dontSendNotification);

        Swapper swapper;
        swapper.panel = &panel;
        swapper.other = findFirstProcessorWithId (mc.chain.get(), "Second EQ");
        eq->eqBroadcaster.addListener (swapper, Swapper::onEvent, false);

        // Turns null when the overlay is deleted. After the click o and h refer to deleted
        // components, so from there on only this pointer and the panel are asked.
        juce::Component::SafePointer<juce::Component> overlay (&o);
        auto* h = o.getHandle (0);
        ASSERT_NE (h, nullptr);

        // The handle's bounds are in the overlay's coordinates, which suits an event sent to the
        // overlay, 40 pixels under the handle. The event sent to the handle itself uses the
        // handle's own coordinates.
        if (c.bandsFixed)
            o.mouseDown (mouseAt (o, h->getBounds().getCentre().translated (0, 40)));
        else
            h->mouseDown (mouseAt (*h, { 5, 5 }));

        EXPECT_EQ (overlay.getComponent(), nullptr);
        ASSERT_NE (panel.getOverlay(), nullptr);
        EXPECT_EQ (panel.getOverlay()->getEq(), swapper.other);
        EXPECT_EQ (eq->getAttribute (band (0, CurveEq::Enabled)), 0.0f);
        // The listener lives inside the loop body and has to be taken off before it goes out of
        // scope.
        eq->eqBroadcaster.removeListener (swapper);
    }
}

TEST_F (FilterDragOverlayPanelTest, HandlesAreDrawnInTheTextColour)
{
    auto* colours = new juce::DynamicObject();
    // Colours are given as ARGB numbers. They go in as 64 bits because a full alpha makes them too
    // large for a positive 32-bit number.
    colours->setProperty ("bgColour", (juce::int64) 0xff000000);
    colours->setProperty ("textColour", (juce::int64) 0xffff0000);
    juce::DynamicObject::Ptr options = new juce::DynamicObject();
    options->setProperty ("ColourData", juce::var (colours));
    auto& o = connect (options);

    EXPECT_EQ (o.findColour (FilterGraph::textColour), juce::Colour (0xffff0000));
    // One text colour in the options sets both the graph's text and the handles.
    EXPECT_EQ (o.findColour (FilterDragOverlay::handleColourId), juce::Colour (0xffff0000));
    EXPECT_TRUE (o.isOpaque());

    eq->addFilterBand (1000.0, 1.0);
    ASSERT_TRUE (follows (o));

    const auto image = o.createComponentSnapshot (o.getLocalBounds(), true, 1.0f);
    const auto h = o.getHandle (0)->getBounds();
    EXPECT_EQ (image.getPixelAt (h.getX() + 6, h.getCentreY()).getRed(), 0xff); // the selected outline
    // A pixel in the margin, outside the curve, where nothing but the background is painted.
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff000000));
}
// Writes sines into the equaliser's display buffer, paints the spectrum and finds its peak. Curve,
// spectrum and handles have to agree on where a frequency lies, within a pixel where the bins are
// dense enough.
TEST_F (FilterDragOverlayPanelTest, TheSpectrumOfASinePeaksWhereTheCurveAndAHandlePutItsFrequency)
{
    auto& o = connect();
    auto* rb = eq->getDisplayBuffer (0);
    ASSERT_NE (rb, nullptr);

    // The buffer needs the FFT properties to deliver a spectrum; if it was made before they were
    // registered, they are registered here and its property object is made again.
    if (rb->getPropertyObject() == nullptr || rb->getPropertyObject()->getClassIndex() != patchgraph::analyse::Helpers::FFT::classIndex)
    {
        patchgraph::analyse::Helpers::registerPropertyObjects();
        rb->refreshPropertyObject();
    }

    const double rate = 44100.0;
    rb->setSamplerate (rate);
    eq->enableSpectrumAnalyser (true);

    auto& spectrum = o.getSpectrum();
    const auto area = o.getLocalBounds().reduced (margin);
    EXPECT_EQ (spectrum.getBounds(), area);
    EXPECT_EQ (o.getFilterGraph().getBounds(), area);

    const auto n = rb->getBufferLength();
    // The bin frequencies below rest on this length: 44100 / 8192 is about 5.38 Hz per bin, so bin
    // 10 is about 53.8 Hz and bin 20 about 107.7 Hz.
    ASSERT_EQ (n, 8192);
    const auto binFrequency = [&] (int k) { return rate * k / n; };

    const auto& graph = o.getFilterGraph();
    // Gives x inside the curve, without the margin. The spectrum has the same bounds, so its image
    // uses the same coordinates.
    const auto x = [&] (double f) { return graph.freqToX ((float) f); };

    struct Case
    {
        double frequency;
        float peakX;
    };

    // Each spectrum point stands between its bin's frequency and the one below: up high that is
    // a fraction of a pixel, so the peak meets the curve; low down, where a bin spans pixels, the
    // peak of a sine on bin k sits halfway between bins k - 1 and k.
    const Case cases[] = {
        { 1000.0, x (1000.0) },
        { 5000.0, x (5000.0) },
        { binFrequency (20), (x (binFrequency (19)) + x (binFrequency (20))) / 2.0f },
        { binFrequency (10), (x (binFrequency (9)) + x (binFrequency (10))) / 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        juce::AudioSampleBuffer sine (1, n);

        for (int i = 0; i < n; ++i)
            sine.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * c.frequency * i / rate));

        rb->write (sine, 0, n);

        // The display smooths over reads: enough of them leave only this sine.
        for (int i = 0; i < 60; ++i)
            rb->onComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, {});

        // Cleared to transparent, so the alpha counted later comes from the spectrum's painting
        // alone.
        juce::Image image (juce::Image::ARGB, spectrum.getWidth(), spectrum.getHeight(), true);
        {
            juce::Graphics g (image);
            spectrum.paint (g);
        }

        const auto peak = spectrumPeakX (image);
        EXPECT_NEAR (peak, c.peakX, 1.0f);

        // A band at the sine's frequency has its handle where the curve puts the frequency.
        eq->addFilterBand (c.frequency, 1.0);
        ASSERT_TRUE (follows (o));
        // The band just added is the last one. Its centre is in the overlay's coordinates, and
        // taking off the margin makes it comparable with x().
        const auto handle = (float) (o.getHandle (eq->getNumBands() - 1)->getBounds().getCentreX() - margin);
        EXPECT_NEAR (handle, x (c.frequency), 1.0f);

        // Lower down the peak and the handle are apart by design. Around bin 10 neighbouring bins
        // lie about 7.5 pixels from each other, so the peak stands some 3.7 pixels left of the
        // handle; at 1000 Hz the difference is about 0.2.
        if (c.frequency >= 1000.0)
        {
            EXPECT_NEAR (peak, handle, 1.0f);
        }
    }
}
namespace
{
// An equaliser that has a script's builder delete it on another thread the first time it is read
// once armed: the function given tells whether it stayed whole until the builder was done.
struct EqDeletedWhileRead : public CurveEq
{
    using CurveEq::CurveEq;

    // The function is taken out before it runs, so it runs once and reads made meanwhile go
    // straight through. When it answers false the object is gone, and the method returns without
    // touching a member again.
    float getAttribute (int index) const override
    {
        if (deleteWhileRead != nullptr)
            if (auto f = std::exchange (deleteWhileRead, nullptr); ! f())
                return 0.0f;

        return CurveEq::getAttribute (index);
    }

    // Mutable because the const getAttribute() clears it.
    mutable std::function<bool()> deleteWhileRead;
};

// One way in which the overlay reads its equaliser, with a name for the trace.
struct EditWhileDeleted
{
    const char* name;
    std::function<void (FilterDragOverlay&, EqDeletedWhileRead&)> edit;
};

// Each entry has to read at least one attribute, or the test stops because the deletion was never
// set off.
const EditWhileDeleted editsWhileDeleted[] = {
    { "a shift drag of a handle",
      [] (FilterDragOverlay& o, EqDeletedWhileRead&) {
          auto* h = o.getHandle (0);
          h->mouseDrag (mouseAt (*h, { 5, 40 }, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier, { 5, 5 }));
      } },
    { "a wheel turn on a handle",
      [] (FilterDragOverlay& o, EqDeletedWhileRead&) {
          juce::MouseWheelDetails wheel {};
          wheel.deltaY = 0.1f;
          o.getHandle (0)->mouseWheelMove (mouseAt (*o.getHandle (0), { 5, 5 }), wheel);
      } },
    { "a handle's state for its drawing", [] (FilterDragOverlay& o, EqDeletedWhileRead&) { o.getHandle (0)->getState(); } },
    { "the band's menu",
      [] (FilterDragOverlay& o, EqDeletedWhileRead&) {
          juce::PopupMenu m;
          o.fillPopupMenu (m, 0);
      } },
    { "the handles' placing", [] (FilterDragOverlay& o, EqDeletedWhileRead&) { o.updatePositions(); } },
    { "a band's removal on the undo list",
      [] (FilterDragOverlay& o, EqDeletedWhileRead& e) {
          // The manager takes ownership of the action. Performing it reads the band's values,
          // which undoing needs to put the band back.
          o.getUndoManager()->perform (new FilterDragOverlay::FilterResizeAction (e, 0));
      } },
};
} // namespace

// Each edit and read of the overlay, and its undo steps, holds the equaliser while it reads it:
// a script's builder that deletes it on another thread meanwhile leaves it whole until the read
// is done, and after that the overlay reads nothing of it.
TEST_F (FilterDragOverlayPanelTest, AnEqualiserDeletedElsewhereStaysWholeWhileTheOverlayReadsIt)
{
    for (const auto& c : editsWhileDeleted)
    {
        SCOPED_TRACE (c.name);
        auto* doomed = add (new EqDeletedWhileRead (&mc, "Doomed"));
        doomed->addFilterBand (1000.0, 2.0);

        // A step before the overlay's, which the history must keep whatever the equaliser does.
        juce::UndoManager um;
        std::atomic<int> before { 0 };
        um.perform (new CountedStep (before));
        // Closes the counted step's transaction, so that undoing the overlay's edit and undoing
        // this step are separate moves.
        um.beginNewTransaction();
        FilterDragOverlay o (doomed);
        o.setUndoManager (&um);
        o.setSize (overlayWidth, overlayHeight);
        // An overlay made on an equaliser that already has a band shows its handle from the start,
        // without the message loop.
        ASSERT_EQ (o.getNumHandles(), 1);

        const juce::WeakReference<Processor> read (doomed);
        bool called = false, wholeWhileRead = false;

        // Armed after the overlay has been built, so the first read to set it off is the one made
        // by the edit. The function removes the equaliser on another thread and reports whether it
        // was still whole during the read.
        doomed->deleteWhileRead = [&] {
            called = true;
            wholeWhileRead = removedElsewhereLeftWhole ([&] { fx().getHandler()->remove (doomed, true); }, read);
            return wholeWhileRead;
        };

        c.edit (o, *doomed);
        doomed = nullptr;
        // Proves that the edit read the equaliser at all; otherwise the check after it would say
        // nothing.
        ASSERT_TRUE (called);
        EXPECT_TRUE (wholeWhileRead) << "the equaliser was deleted while the overlay read it";

        brindle::test::runMessageLoopFor (20);
        EXPECT_EQ (ModuleJobGate::peek (read), nullptr);
        EXPECT_EQ (o.getEq(), nullptr);

        // The undo steps find it gone and change nothing, and do not fail: the history keeps the
        // step before them (the manager answers true though a step failed, and drops its history).
        while (um.canUndo() && um.undo())
            ;

        // The counter is 1 after the step was performed and 0 once it is undone. It gets there
        // only if the history still holds the step behind the overlay's own.
        EXPECT_EQ (before.load(), 0) << "the history dropped the step before the equaliser's";

        while (um.canRedo() && um.redo())
            ;

        EXPECT_EQ (before.load(), 1);
        EXPECT_EQ (o.getHandle (0)->getState().type, "") << "the overlay read the equaliser after it went";
    }
}
} // namespace norvo::test
