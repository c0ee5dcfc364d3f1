/*
 * Turns mouse gestures into slider values, passes those values to the shown pack and brings the
 * pack's own changes back to the sliders. A press or drag sets a slider, whose synchronous
 * callback writes to the pack at once; with callbackOnMouseUp the sliders change silently and the
 * whole set follows on release. Coming back, value changes refresh the sliders directly, while a
 * new slider count or another pack only sets rebuildPending and leaves the rebuild to the timer.
 * The same timer fades the flashes, so both jobs share its start and stop. Since the pack and the
 * sliders can differ in count until that rebuild, code that walks both must bound its index by
 * both.
 */
#include "ui/toolkit/dataeditors/SliderPack.h"

#include "engine/core/controller/SharedUndoHistory.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"

#include <cmath>

namespace norvo
{
namespace
{
// A flash starts at 0.4 and loses 0.05 per tick, so it fades in about eight ticks of 30 ms,
// roughly a quarter of a second.
constexpr int timerIntervalMs = 30;
constexpr float flashStart = 0.4f;
constexpr float flashStep = 0.05f;

// A pack's range straight from a script may be empty or reversed; the sliders need a usable one.
juce::NormalisableRange<double> sliderRangeOf (const SliderPackData& d)
{
    // One read: a script may set another range meanwhile.
    const auto r = d.getValueRange();
    // The upper end is checked against the lower one already repaired: 5 to 2 becomes 5 to 6, and
    // 0 to 0 becomes 0 to 1. A negative or non-finite step becomes 0, which means no snapping.
    const double low = std::isfinite (r.minimum) ? r.minimum : 0.0;
    const double high = std::isfinite (r.maximum) && r.maximum > low ? r.maximum : low + 1.0;
    const double step = std::isfinite (r.stepSize) ? juce::jmax (0.0, r.stepSize) : 0.0;
    return { low, high, step };
}
} // namespace

SliderPack::SliderPack (SliderPackData* d) : fallbackData (new SliderPackData()), data (d)
{
    // This already runs rebuildSliders. With a pack given it builds the sliders now; without one,
    // data is still null and the call does nothing.
    setEditorLookAndFeel (new SliderLookAndFeel(), true);

    if (data == nullptr)
    {
        // The fallback pack stays alive as long as the editor, so setSliderPack can return to it
        // at any time. isHeldOnlyHere leaves it out, as nobody else needs to hold it.
        data = fallbackData.get();
        fallbackData->setNumSliders (128);
    }

    connectToSliderPack (data.get());

    setRepaintsOnMouseActivity (true);
    setColour (juce::Slider::backgroundColourId, juce::Colour (0x22000000));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    setColour (juce::Slider::thumbColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x99));

    // Needed after the first call above: the fallback's 128 sliders are made here, and sliders
    // that exist already take the colours just set, which updateSliderColours copies into them.
    rebuildSliders();
}

SliderPack::~SliderPack()
{
    // Weak references go first, so that a call still waiting in the message queue finds no editor.
    // The timer and the pack are cut off before the sliders go, as both lead to code that uses
    // them.
    masterReference.clear();
    stopTimer();
    connectToSliderPack (nullptr);
    sliders.clear();

    // The owned look-and-feel goes before the component base, which must not point at it then.
    setLookAndFeel (nullptr);
}

// Shows another pack, or the editor's own one for null. The sliders keep the old pack's values
// until the next timer tick rebuilds them.
void SliderPack::setSliderPack (SliderPackData* newPack)
{
    if (newPack == nullptr)
        newPack = fallbackData.get();

    if (newPack == data.get())
        return;

    // Leaves the shown pack while still holding it: once let go of here, another thread's
    // release may end it.
    connectToSliderPack (newPack);
    data = newPack;
    rebuildPending = true;
    startTimer (timerIntervalMs);
}

void SliderPack::setEditedObject (ComplexDataUIBase* object)
{
    // The cast gives null both for a null object and for another kind of data, so one test covers
    // the two cases.
    if (auto* pack = dynamic_cast<SliderPackData*> (object))
        setSliderPack (pack);
}

void SliderPack::setEditorLookAndFeel (juce::LookAndFeel* l, bool takeOwnership)
{
    ComplexDataUIBase::EditorBase::setEditorLookAndFeel (l, takeOwnership);
    // All sliders are dropped, not just repainted, so the new ones also take the pack's present
    // range, which rebuildSliders gives to new sliders only.
    sliders.clear();
    rebuildSliders();
}

// A boundary from a script, held to the editor: past it a slider would leave the editor, and
// the widths summed would pass what an int counts.
double SliderPack::boundaryAt (int i) const
{
    const auto b = (double) sliderWidths.getReference (i);
    // Only NaN differs from itself. It needs its own test because jlimit works by comparisons, all
    // of which NaN fails, and would hand it back unchanged. A boundary of 1.5 becomes 1.
    return b != b ? 0.0 : juce::jlimit (0.0, 1.0, b);
}

void SliderPack::setSliderWidths (const juce::Array<juce::var>& newWidths)
{
    // The array is kept whatever its length. hasWidthArray compares it with the slider count at
    // each use, so it takes effect as soon as the two fit.
    sliderWidths = newWidths;
    resized();
}

// Copies the editor's colours into each slider as the slider's own. A later setColour on the
// editor does not reach the bars until this runs again.
void SliderPack::updateSliderColours()
{
    for (auto* s : sliders)
    {
        s->setColour (juce::Slider::backgroundColourId, findColour (juce::Slider::backgroundColourId));
        s->setColour (juce::Slider::thumbColourId, findColour (juce::Slider::thumbColourId));
        s->setColour (juce::Slider::trackColourId, findColour (juce::Slider::trackColourId));
        s->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    }
}

// Brings the number of sliders, their colours and their values in line with the pack. Sliders are
// added or removed at the end only, so those that stay keep their object, range and listener.
void SliderPack::rebuildSliders()
{
    auto* d = data.get();

    if (d == nullptr)
        return;

    // One read serves the flash array and the sliders alike, so both end with the same size, which
    // paintOverChildren checks before it indexes them.
    const int numValues = d->getNumSliders();

    flashIntensities.clearQuick();
    flashIntensities.insertMultiple (0, 0.0f, numValues);

    while (sliders.size() > numValues)
        sliders.removeLast();

    // Only new sliders take the pack's range; the script layer sets all of them when it changes.
    const auto range = sliderRangeOf (*d);

    while (sliders.size() < numValues)
    {
        auto* s = sliders.add (new juce::Slider());
        addAndMakeVisible (s);

        // The editor takes every click, so that a drag runs across the sliders.
        s->setInterceptsMouseClicks (false, false);
        s->addListener (this);
        s->setSliderStyle (juce::Slider::LinearBarVertical);
        s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s->setRange (range.start, range.end, range.interval);
    }

    updateSliderColours();

    for (int i = 0; i < numValues; ++i)
    {
        // Loaded values are set without notification; otherwise each one would be written straight
        // back to the pack as an edit. A non-finite value shows as 0, held to the slider's range.
        const float v = d->getValue (i);
        sliders.getUnchecked (i)->setValue (std::isfinite (v) ? v : 0.0, juce::dontSendNotification);
    }

    // An editor without a size yet is laid out by its first resize instead.
    if (getWidth() > 0)
        resized();
}

void SliderPack::refreshSliderValues()
{
    auto* d = data.get();

    if (d == nullptr)
        return;

    // The counts differ between a change of amount and the timer's rebuild. If a pack grows from
    // 16 to 32, the 16 existing sliders are refreshed and the others wait.
    const int num = juce::jmin (sliders.size(), d->getNumSliders());

    for (int i = 0; i < num; ++i)
    {
        const double v = d->getValue (i);

        // Unlike in rebuildSliders, a non-finite value leaves the slider as it was.
        if (auto* s = sliders.getUnchecked (i); std::isfinite (v) && s->getValue() != v)
            s->setValue (v, juce::dontSendNotification);
    }
}

void SliderPack::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    // At most 100 by 40 pixels in the top right corner: x is 200 for a width of 300, and 0 for a
    // width of 60.
    valueTextArea = { w - juce::jmin (w, 100), 0, juce::jmin (w, 100), juce::jmin (h, 40) };

    if (sliders.isEmpty())
        return;

    if (hasWidthArray())
    {
        int x = 0;

        for (int i = 0; i < sliders.size(); ++i)
        {
            // Only the difference of two neighbouring boundaries counts. Boundaries 0, 0.25 and 1
            // on 400 pixels give widths of 100 and 300. Equal or falling boundaries still give a
            // slider of 5 pixels.
            const double share = boundaryAt (i + 1) - boundaryAt (i);
            const int sliderWidth = juce::jmax (5, juce::roundToInt (share * (double) w));
            sliders.getUnchecked (i)->setBounds (x, 0, sliderWidth, h);
            x += sliderWidth;
        }

        return;
    }

    // One pixel between neighbours; the rounding spreads the remainder over the row.
    const double share = (double) w / (double) sliders.size();

    for (int i = 0; i < sliders.size(); ++i)
    {
        // The fraction cut off the start is added to the width, so rounding does not pile up. Four
        // sliders on 10 pixels have a share of 2.5: they start at 0, 2, 5 and 7 and are 1, 2, 1
        // and 2 pixels wide.
        const double start = (double) i * share;
        const double fraction = start - std::floor (start);
        const int sliderWidth = (int) std::floor (fraction + share) - 1;
        sliders.getUnchecked (i)->setBounds ((int) std::floor (start), 0, sliderWidth, h);
    }
}

int SliderPack::getSliderIndexForMouseEvent (const juce::MouseEvent& e) const
{
    if (getWidth() <= 0 || sliders.isEmpty())
        return -1;

    // The position is taken relative to the editor and stays below 1, so that the right edge does
    // not give an index one too high: with 16 sliders, 0.999 gives 15.98 and so slider 15.
    const double x = juce::jlimit (0.0, 0.999, (double) getLocalPoint (e.eventComponent, e.position).x / (double) getWidth());

    // A width array left over from another slider count would point at the wrong sliders.
    if (hasWidthArray())
    {
        // A position exactly on a boundary belongs to the slider on its left. With 0, 0.25 and 1,
        // a place of 0.25 gives slider 0 and 0.5 gives slider 1.
        for (int i = 0; i < sliderWidths.size() - 1; ++i)
            if (x <= boundaryAt (i + 1))
                return i;

        return 0;
    }

    return (int) (x * (double) sliders.size());
}

// Maps a height in the editor to a value of the slider, the top being the maximum. At y 50 of 200
// the proportion is 0.75, which the slider turns into a value with its own range and skew.
double SliderPack::getValueForHeight (juce::Slider& s, float y) const
{
    const auto h = (float) juce::jmax (1, getHeight());
    return s.proportionOfLengthToValue ((double) juce::jlimit (0.0f, 1.0f, (h - y) / h));
}

juce::NotificationType SliderPack::getEditNotification() const noexcept
{
    // A synchronous notification reaches sliderValueChanged and so the pack within the setValue
    // call. Without one the pack learns nothing until sendAllValuesToData.
    return callbackOnMouseUp ? juce::dontSendNotification : juce::sendNotificationSync;
}

void SliderPack::setSliderFromMouse (int index, double value)
{
    // The array gives null for an index outside it, so the -1 of getSliderIndexForMouseEvent ends
    // here.
    auto* s = sliders[index];

    if (s == nullptr)
        return;

    dragging = true;
    currentIndex = index;
    s->setValue (value, getEditNotification());
    // Read back from the slider, because it may have snapped the value to its step or held it to
    // its range; the text and fillGap need the value it really took.
    currentValue = s->getValue();
}

// Fills the sliders a fast drag jumped over with a straight ramp between the last slider and the
// present one. From slider 2 at 0.2 to slider 6 at 1.0, sliders 2 to 5 get 0.2, 0.4, 0.6 and 0.8,
// and slider 6 has its value already. A drag to the left swaps the ends and gives the same ramp.
void SliderPack::fillGap (int index)
{
    const int distance = std::abs (index - lastDragIndex);

    if (lastDragIndex < 0 || distance <= 1)
        return;

    const int lower = juce::jmin (index, lastDragIndex);
    const double from = lower == lastDragIndex ? (double) lastDragValue : currentValue;
    const double to = lower == lastDragIndex ? currentValue : (double) lastDragValue;

    for (int k = 0; k < distance; ++k)
        if (auto* s = sliders[lower + k])
            s->setValue (from + ((double) k / (double) distance) * (to - from), getEditNotification());
}

void SliderPack::repaintSlider (int index)
{
    // An index of -1, as hoverIndex and currentIndex hold at first, repaints nothing, so callers
    // need not test it.
    if (auto* s = sliders[index])
        repaint (s->getBounds());
}

void SliderPack::sendAllValuesToData()
{
    auto* d = data.get();

    if (d == nullptr)
        return;

    juce::Array<float> values;

    for (auto* s : sliders)
        values.add ((float) s->getValue());

    d->setFromFloatArray (values, juce::sendNotificationAsync, true);
}

void SliderPack::mouseMove (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    const int index = getSliderIndexForMouseEvent (e);
    shiftDown = e.mods.isShiftDown();

    // Shift shows the value under the pointer without an edit: paintOverChildren draws its text
    // from currentIndex and currentValue.
    if (shiftDown)
    {
        currentIndex = index;

        if (auto* s = sliders[index])
            currentValue = s->getValue();

        repaint();
    }

    if (index != hoverIndex)
    {
        repaintSlider (hoverIndex);
        repaint (valueTextArea);
        hoverIndex = index;
        repaintSlider (hoverIndex);
    }
}

void SliderPack::mouseExit (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;

    dragging = false;
    shiftDown = false;
    hoverIndex = -1;
    repaint();
}

void SliderPack::mouseDown (const juce::MouseEvent& e)
{
    auto* d = data.get();

    if (! isEnabled() || d == nullptr)
        return;

    // Each gesture is one undo step, whatever the gestures before it left open.
    if (const ScopedUndo history (d->getUndoManager()); history.get() != nullptr)
        history->beginNewTransaction();

    const int index = getSliderIndexForMouseEvent (e);
    const auto position = e.getEventRelativeTo (this).position;

    // The target is fixed at the press, and a drag then gives it to each slider it crosses. In a
    // range of 0 to 1, a click on 0 or 0.5 gives 1 and on another value gives 0. With a modifier
    // key it gives 0.5, or 0 if the slider is at 0.5 already.
    if (auto* s = sliders[index]; stepSequencerMode && s != nullptr && index < d->getNumSliders())
    {
        const double low = s->getMinimum();
        const double high = juce::jmax (low, s->getMaximum());
        const double mid = low + (high - low) * 0.5;
        const double v = s->getValue();

        if (e.mods.isAnyModifierKeyDown())
            toggleValue = v == mid ? low : mid;
        else
            toggleValue = (v == low || v == mid) ? high : low;
    }

    if (e.mods.isCommandDown() || e.mods.isRightButtonDown())
    {
        // A line changes no value while it is drawn; mouseUp applies it.
        drawingLine = true;
        rightClickLine = { position, position };
        return;
    }

    drawingLine = false;
    rightClickLine = {};

    if (! callbackOnMouseUp)
        d->setDisplayedIndex (index);

    if (auto* s = sliders[index])
    {
        setSliderFromMouse (index, stepSequencerMode ? toggleValue : getValueForHeight (*s, position.y));
        // Starts the gesture's trail here; otherwise the first drag would ramp from wherever the
        // gesture before it ended.
        lastDragIndex = index;
        lastDragValue = (float) currentValue;
    }

    repaint();
}

void SliderPack::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || sliders.isEmpty())
        return;

    const auto position = e.getEventRelativeTo (this).position;

    if (drawingLine)
    {
        auto end = getLocalBounds().toFloat().getConstrainedPoint (position);

        // Shift keeps the line level at the height where it began, which gives the sliders it
        // crosses one value.
        if (e.mods.isShiftDown())
            end.y = rightClickLine.getStartY();

        const auto before = juce::Rectangle<float> (rightClickLine.getStart(), rightClickLine.getEnd());
        rightClickLine.setEnd (end);
        // Covers both the old and the new line, so that no trace of the old one stays. The margin
        // makes room for the boxes drawn around its ends.
        repaint (before.getUnion ({ rightClickLine.getStart(), end }).expanded (4.0f).getSmallestIntegerContainer());
        repaint (valueTextArea);
        return;
    }

    const float y = juce::jlimit (0.0f, (float) getHeight(), position.y);
    const int index = juce::jlimit (0, sliders.size() - 1, getSliderIndexForMouseEvent (e));
    auto* s = sliders.getUnchecked (index);

    // Must come before setSliderFromMouse, which replaces currentIndex; this is the slider being
    // left.
    repaintSlider (currentIndex);
    repaint (valueTextArea);
    setSliderFromMouse (index, stepSequencerMode ? toggleValue : getValueForHeight (*s, y));
    repaintSlider (index);

    // The order matters: fillGap reads currentValue, set just above, and the previous slider's
    // index and value, which the next two lines overwrite.
    fillGap (index);
    lastDragIndex = currentIndex;
    lastDragValue = (float) currentValue;
}

void SliderPack::mouseUp (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;

    dragging = false;

    if (drawingLine)
    {
        if (auto* d = data.get())
        {
            juce::Array<float> values;
            const auto h = (float) getHeight();
            const float dx = rightClickLine.getEndX() - rightClickLine.getStartX();
            const float dy = rightClickLine.getEndY() - rightClickLine.getStartY();

            for (auto* s : sliders)
            {
                const juce::Rectangle<float> column ((float) s->getX(), 0.0f, (float) s->getWidth(), h);

                // Sliders the line does not touch are sent with the value they have, since the
                // pack takes the whole set at once.
                if (! column.intersects (rightClickLine))
                {
                    values.add ((float) s->getValue());
                    continue;
                }

                const float centre = column.getCentreX();
                // The line is read at the column's centre. From (10, 100) to (110, 0), a centre at
                // 60 gives y 50. A column touched only by the line's end may have its centre
                // beyond it; the line is then extended, and getValueForHeight holds the result to
                // the range. A line with no width would divide by zero, so its start height is
                // used.
                const float y = dx == 0.0f ? rightClickLine.getStartY()
                                           : rightClickLine.getStartY() + (centre - rightClickLine.getStartX()) / dx * dy;
                values.add ((float) getValueForHeight (*s, y));
            }

            // The sliders are not set here; they follow when the pack reports the change to
            // sliderPackChanged.
            d->setFromFloatArray (values, juce::sendNotificationAsync, true);
        }

        repaint();
        drawingLine = false;
        rightClickLine = {};
        return;
    }

    if (callbackOnMouseUp)
        sendAllValuesToData();

    repaint();
}

void SliderPack::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* d = data.get();

    // In step-sequencer mode a second quick click is just another toggle, so it must not reset the
    // slider.
    if (! isEnabled() || stepSequencerMode || d == nullptr)
        return;

    if (e.mods.isShiftDown())
    {
        juce::Array<float> values;
        values.insertMultiple (0, d->getDefaultValue(), d->getNumSliders());
        d->setFromFloatArray (values, juce::sendNotification, false);
        return;
    }

    // Past either edge there is no slider to reset.
    if (const float x = e.getEventRelativeTo (this).position.x; x < 0.0f || x >= (float) getWidth())
        return;

    // The index lookup holds outside positions to the first or last slider, which is why the edges
    // are tested before it.
    d->setValue (getSliderIndexForMouseEvent (e), d->getDefaultValue(), juce::sendNotification, false);
}

SliderPack::LookAndFeelMethods* SliderPack::getPackLookAndFeel()
{
    // Null for a look-and-feel without the pack's drawing, so callers must test it.
    return dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());
}

void SliderPack::paint (juce::Graphics& g)
{
    // Lets go of a pack whose other holders have gone. It is disconnected while the reference
    // still keeps it alive. After that data is null, and the handlers that need a pack return
    // early until setSliderPack brings one.
    if (isHeldOnlyHere())
    {
        connectToSliderPack (nullptr);
        data = nullptr;
    }

    if (auto* m = getPackLookAndFeel())
        m->drawSliderPackBackground (g, *this);
}

void SliderPack::paintOverChildren (juce::Graphics& g)
{
    auto* m = getPackLookAndFeel();
    auto* d = data.get();

    if (m == nullptr || d == nullptr || flashIntensities.size() != sliders.size())
        return;

    if (isTimerRunning() && d->isFlashActive())
    {
        for (int i = 0; i < sliders.size(); ++i)
        {
            const float intensity = flashIntensities.getUnchecked (i);

            if (intensity <= 0.0f)
                continue;

            auto* s = sliders.getUnchecked (i);
            const auto valueY = s->getY() + juce::roundToInt ((1.0 - s->valueToProportionOfLength (s->getValue())) * s->getHeight());

            // The flash covers the bar, not the column: the bar grows from the range's 0, or from
            // the edge nearest to it.
            const auto zero = juce::jlimit (s->getMinimum(), s->getMaximum(), 0.0);
            // Rows count downwards, so the proportion is turned over. In a range of -1 to 1 on 100
            // pixels, zero lies at 50. A value of 0.5 lies at 25 and lights 25 to 50; -0.5 lies at
            // 75 and lights 50 to 75, which is why the two are sorted.
            const int from = s->getY() + juce::roundToInt ((1.0 - s->valueToProportionOfLength (zero)) * s->getHeight());
            const auto area = juce::Rectangle<int>::leftTopRightBottom (s->getX(), juce::jmin (from, valueY), s->getRight(),
                                                                        juce::jmax (from, valueY));
            m->drawSliderPackFlashOverlay (g, *this, i, area, intensity);
        }
    }

    if (drawingLine && rightClickLine.getLength() > 0.0f)
    {
        m->drawSliderPackRightClickLine (g, *this, rightClickLine);
        return;
    }

    if ((dragging || shiftDown) && d->isValueOverlayShown())
    {
        const double step = d->getStepSize();
        // The number of decimals follows the step: 0.01 has a logarithm of -2 and gives 2, while
        // 10 gives -1, held to 0. The test before it keeps zero and non-finite steps away from the
        // logarithm.
        const int decimals = step > 0.0 && std::isfinite (step) ? juce::jmax (0, -juce::roundToInt (std::log10 (step))) : 0;
        m->drawSliderPackTextPopup (g, *this, " #" + juce::String (currentIndex) + ": " + juce::String (currentValue, decimals) + " ");
    }
}

void SliderPack::sliderAmountChanged (SliderPackData*)
{
    // The rebuild waits for the timer, so that several changes in quick succession cost one
    // rebuild.
    rebuildPending = true;
    startTimer (timerIntervalMs);
}

void SliderPack::sliderPackChanged (SliderPackData*, int)
{
    // Refreshes all sliders whatever index is reported, so one path serves single changes and
    // whole sets.
    refreshSliderValues();
}

void SliderPack::displayedIndexChanged (SliderPackData*, int newIndex)
{
    // Scripts write the values through their buffer without an event; playback moving on is
    // the moment to show them.
    juce::MessageManager::callAsync (SafeAsyncCall::SafeAsyncCaller<SliderPack> { this, [] (SliderPack& s) { s.refreshSliderValues(); } });

    // The same index reported again does not start its flash anew.
    if (newIndex == lastDisplayedIndex)
        return;

    lastDisplayedIndex = newIndex;

    // Keeps out -1 and an index the flash array does not reach yet because a rebuild is still
    // pending.
    if (juce::isPositiveAndBelow (newIndex, flashIntensities.size()))
    {
        flashIntensities.set (newIndex, flashStart);
        startTimer (timerIntervalMs);
    }
}

void SliderPack::timerCallback()
{
    auto* d = data.get();

    if (d == nullptr)
        return;

    // Comes before the flash test, which may stop the timer: a pending rebuild must happen even
    // when flashing is off.
    if (rebuildPending)
    {
        rebuildSliders();
        rebuildPending = false;
    }

    if (! d->isFlashActive())
    {
        stopTimer();
        return;
    }

    bool anyFlashing = false;

    for (auto& f : flashIntensities)
    {
        if (f > 0.0f)
        {
            f = juce::jmax (0.0f, f - flashStep);
            // Also set on the tick that brings an intensity down to 0, so that one more repaint
            // removes the overlay; the timer stops on the tick after.
            anyFlashing = true;
        }
    }

    if (anyFlashing)
        repaint();
    else
        stopTimer();
}

void SliderPack::sliderValueChanged (juce::Slider* s)
{
    auto* d = data.get();
    const int index = sliders.indexOf (s);

    if (d == nullptr || index < 0)
        return;

    // In step-sequencer mode the pack gets the gesture's target, whatever value the slider itself
    // holds.
    const double value = stepSequencerMode ? toggleValue : s->getValue();

    // Mouse edits do not come here in this mode, as getEditNotification silences them. A slider
    // set with notification by other code does, and its value is stored without an event.
    if (callbackOnMouseUp)
        d->setValue (index, (float) value, juce::dontSendNotification, false);
    else
        d->setValue (index, (float) value, juce::sendNotificationSync, true);
}
} // namespace norvo
