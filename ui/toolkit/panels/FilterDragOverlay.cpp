/*
 * Lets the user shape an equaliser by dragging one handle per band over its response curve and
 * spectrum. Mouse gestures on the overlay or a handle become attribute changes or band insertions
 * and removals, recorded in the undo history when there is one. The way back is separate: change
 * callbacks and a 50 ms timer read the equaliser and bring curves and handles into line. Methods
 * take a hold on the equaliser for as long as they use its pointer, and do nothing when it has
 * gone. Graph band, handle and equaliser band share one index.
 */
#include "ui/toolkit/panels/FilterDragOverlay.h"

#include "engine/core/controller/SharedUndoHistory.h"
#include "engine/data/DataObjectsRead.h"
#include "engine/modules/control/MacroControlledObject.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "ui/toolkit/UrlSlug.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"

#include <cmath>

namespace norvo
{
namespace
{
// The curve area spans these three decades logarithmically, so 200 Hz lies a third of the way
// across and 2 kHz two thirds.
constexpr double minFrequency = 20.0, maxFrequency = 20000.0;

// The shift-drag's Q range, skewed so that Q 1.0 sits in its middle.
constexpr double dragMinQ = 0.3, dragMaxQ = 9.0, dragQSkew = 0.2750586266028498;

// Band attributes lie in blocks of BandOffset, one block after another: Freq of band 2 is at 2 *
// BandOffset + Freq.
int parameterIndex (int band, int parameter)
{
    return band * CurveEq::BandOffset + parameter;
}

FilterDataObject::CoefficientData toData (const juce::IIRCoefficients& c)
{
    // The JUCE filter is a single section. std::copy checks no bounds, so the target array must
    // have room for all of its coefficients.
    FilterDataObject::CoefficientData d;
    std::copy (std::begin (c.coefficients), std::end (c.coefficients), d.coefficients.begin());
    d.numSections = 1;
    return d;
}
} // namespace

//==============================================================================
FilterDragOverlay::FFTDisplay::FFTDisplay (FilterDragOverlay& p) : parent (p)
{
    setColour (fillColour, juce::Colours::white.withAlpha ((juce::uint8) 0x99));
}

void FilterDragOverlay::FFTDisplay::paint (juce::Graphics& g)
{
    // The hold is a named local because the raw pointer taken from it is used until the end of the
    // method.
    const auto held = parent.holdEq();
    auto* eq = held.get();

    if (eq != nullptr && getRingBuffer() != nullptr && getRingBuffer()->isActive() && ! eq->isBypassed())
        drawSpectrum (g);
}

void FilterDragOverlay::FFTDisplay::refresh()
{
    SafeAsyncCall::repaint (static_cast<juce::Component*> (this));
}

juce::Colour FilterDragOverlay::FFTDisplay::getColourForAnalyserBase (int colourId)
{
    // Only the fill goes through findColour and so follows setColour; background and line are
    // fixed here.
    switch (colourId)
    {
        case backgroundColour: return juce::Colours::transparentBlack;
        case fillColour: return findColour (fillColour);
        case lineColour: return juce::Colours::white.withAlpha ((juce::uint8) 0x33);
        default: return juce::Colours::blue;
    }
}

// Falls back to 44100 without an equaliser or while its rate is still zero, so the graph always
// gets a usable rate to plot the coefficients against.
double FilterDragOverlay::FFTDisplay::getSamplerate() const
{
    const auto held = parent.holdEq();
    auto* eq = held.get();
    return eq != nullptr && eq->getSampleRate() > 0.0 ? eq->getSampleRate() : 44100.0;
}

//==============================================================================
FilterDragOverlay::FilterDragOverlay (CurveEq* e) : font (ToolkitFonts::latoBold (11.0f)), eq (e), fftDisplay (*this)
{
    setLookAndFeel (&popupLookAndFeel);
    setColour (backgroundColourId, juce::Colours::transparentBlack);
    setColour (handleColourId, juce::Colours::white);

    if (e != nullptr)
    {
        bandListener = std::make_unique<BandListener> (*this, *e);
        // Counted under the read: a script's linkTo swaps the equaliser's buffer on its thread.
        const auto spectrum = DataObjectsRead (*e).holdObject (ComplexDataType::DisplayBuffer, 0);
        fftDisplay.setEditedObject (spectrum.get());
    }

    filterGraph.setOpaque (false);
    filterGraph.setColour (FilterGraph::bgColour, juce::Colours::transparentBlack);

    for (auto* c : { (juce::Component*) &fftDisplay, (juce::Component*) &filterGraph })
    {
        addAndMakeVisible (c);
        // The graph and the spectrum let clicks through, so the overlay beneath them receives the
        // mouse events.
        c->setInterceptsMouseClicks (false, false);
    }

    // updateFilters goes first because it creates the graph bands and handles that the next two
    // calls work on; updateCoefficients also brings in the bypass state.
    updateFilters();
    updateCoefficients();
    updatePositions();
    startTimer (50);
}

FilterDragOverlay::~FilterDragOverlay()
{
    // The timer and the band listener go before the handles they lead to, so neither can call into
    // an overlay that is half taken down. The looks are detached while popupLookAndFeel, a member,
    // still exists.
    stopTimer();
    bandListener = nullptr;
    handles.clear();
    filterGraph.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

// The equaliser pointer is read out of the job, so the job must be initialised first. A missing
// module or one of another type gives null, which users of the hold have to test.
FilterDragOverlay::HeldEq::HeldEq (const juce::WeakReference<Processor>& e)
    : job (e), equaliser (dynamic_cast<CurveEq*> (job.getModule()))
{
}

// Goes through peek instead of a HeldEq, so the plain pointer returned carries no hold; code that
// works on the equaliser here uses holdEq().
CurveEq* FilterDragOverlay::getEq() const
{
    return dynamic_cast<CurveEq*> (ModuleJobGate::peek (eq));
}

int FilterDragOverlay::numEqBands() const
{
    const auto held = holdEq();
    auto* e = held.get();
    return e != nullptr ? e->getNumBands() : 0;
}

// These names go into the handle state given to the drawing code, while the menu and its icons use
// getMenuTypeName. The spellings differ ("LowPass" against "Low Pass"), so the two lists are not
// interchangeable. An index outside the list gives an empty string.
juce::String FilterDragOverlay::getTypeName (int type)
{
    static const juce::StringArray names { "LowPass", "High Pass", "Low Shelf", "High Shelf", "Peak", "Reso Low" };
    return names[type];
}

juce::String FilterDragOverlay::getMenuTypeName (int type)
{
    static const juce::StringArray names { "Low Pass", "High Pass", "Low Shelf", "High Shelf", "Peak" };
    return names[type];
}

//==============================================================================
float FilterDragOverlay::getXForFrequency (double frequency) const
{
    // A margin of 2.5 pixels stays free at either end. In a graph 605 wide, 200 Hz is a third of
    // the way: 600 / 3 + 2.5 = 202.5, plus the offset of the curve area.
    const auto gw = (double) filterGraph.getWidth();
    return (float) offset + (float) (std::log (frequency / minFrequency) / std::log (maxFrequency / minFrequency) * (gw - 5.0) + 2.5);
}

double FilterDragOverlay::getFrequencyForX (float x) const
{
    const auto gw = (double) filterGraph.getWidth();

    // At this width or less nothing remains between the margins, and the division below would be
    // by zero or a negative number.
    if (gw <= 5.0)
        return minFrequency;

    // The exact inverse of getXForFrequency, and not limited: an x outside the margins gives a
    // frequency outside the range, which is why a handle's drag clamps the result.
    return minFrequency * std::pow (maxFrequency / minFrequency, ((double) x - offset - 2.5) / (gw - 5.0));
}

float FilterDragOverlay::getYForGain (double decibels) const
{
    // Half height is 0 dB and the range reaches to both edges. With a range of 18, +9 dB gives 0.5
    // - 9 / 36 = 0.25, a quarter of the way down.
    const auto p = juce::jlimit (0.0, 1.0, 0.5 - decibels / (2.0 * gainRange));
    return (float) offset + (float) filterGraph.getHeight() * (float) p;
}

double FilterDragOverlay::getGainForY (float y) const
{
    // Reverses getYForGain: a quarter of the way down with a range of 18 gives 18 * (1 - 0.5) = +9
    // dB. Positions beyond the area stick to its edges, and a graph without height reads as 0 dB.
    const auto gh = (double) filterGraph.getHeight();

    if (gh <= 0.0)
        return 0.0;

    const auto p = juce::jlimit (0.0, 1.0, ((double) y - offset) / gh);
    return gainRange * (1.0 - 2.0 * p);
}

void FilterDragOverlay::setGainRange (double decibels)
{
    // The handles map the range to the edges of the curve area: it never collapses.
    gainRange = std::isfinite (decibels) ? juce::jlimit (1.0, 36.0, decibels) : defaultGainRange;
    // The same gain now belongs at another height, so the handles have to move.
    updatePositions();
}

void FilterDragOverlay::setSpectrumMode (int mode)
{
    // The clamp relies on SpectrumSwitchable being the lowest mode value and SpectrumHidden the
    // highest.
    spectrumMode = juce::jlimit ((int) SpectrumSwitchable, (int) SpectrumHidden, mode);
    fftDisplay.setVisible (spectrumMode != SpectrumHidden);
}

//==============================================================================
void FilterDragOverlay::otherChange()
{
    updateEnablement();
    updateFilters();
    // updateFilters returns early while the number of bands is unchanged, so a plain frequency or
    // gain change reaches the handles through this call.
    updatePositions();
}

void FilterDragOverlay::timerCallback()
{
    // A restored state changes the band list without a content message.
    if (numEqBands() != handles.size())
        otherChange();

    // Curves and spectrum are polled on every tick, so they follow the equaliser even when nothing
    // announces a change.
    updateCoefficients();
    fftDisplay.repaint();
}

void FilterDragOverlay::updateEnablement()
{
    const auto held = holdEq();
    auto* e = held.get();

    if (e == nullptr)
        return;

    // otherChange calls this before updateFilters, so the graph can hold fewer or more bands than
    // the equaliser; only those both have are touched.
    for (int i = 0; i < juce::jmin (e->getNumBands(), filterGraph.getNumBands()); ++i)
        filterGraph.enableBand (i, e->getAttribute (parameterIndex (i, CurveEq::Enabled)) >= 0.5f);

    filterGraph.repaint();
}

void FilterDragOverlay::updateFilters()
{
    const auto held = holdEq();
    auto* e = held.get();

    if (e == nullptr)
        return;

    const auto num = e->getNumBands();

    // The count alone decides. When it differs, all bands and handles are built anew, which
    // deletes existing handle components; code that may trigger this must not use a handle
    // afterwards without checking it.
    if (num == handles.size())
        return;

    filterGraph.clearBands();
    filterGraph.repaint();
    handles.clear();

    for (int k = 0; k < num; ++k)
    {
        filterGraph.addBand();
        filterGraph.enableBand (k, e->getAttribute (parameterIndex (k, CurveEq::Enabled)) >= 0.5f);
        filterGraph.setCoefficients (k, fftDisplay.getSamplerate(), toData (e->getCoefficients (k)));

        auto* h = handles.add (new FilterDragComponent (*this, k));
        addAndMakeVisible (h);
        // Each pass moves the selection on, so the last band ends up selected. After a click that
        // added a band, this is what lets the same drag move the new handle.
        selectDragger (k, juce::dontSendNotification);
    }

    updatePositions();
}

void FilterDragOverlay::updateCoefficients()
{
    const auto held = holdEq();
    auto* e = held.get();

    if (e == nullptr)
        return;

    filterGraph.setBypassed (e->isBypassed());

    // The graph compares the coefficients and repaints only for a band that changed.
    for (int i = 0; i < juce::jmin (e->getNumBands(), filterGraph.getNumBands()); ++i)
        filterGraph.setCoefficients (i, fftDisplay.getSamplerate(), toData (e->getCoefficients (i)));
}

void FilterDragOverlay::updatePositions()
{
    const auto held = holdEq();
    auto* e = held.get();
    const auto gh = filterGraph.getHeight();

    for (auto* h : handles)
    {
        // A handle whose band no longer exists is parked with its centre at the overlay's origin
        // until the handles are rebuilt.
        int x = 0, y = 0;

        if (e != nullptr && h->getIndex() < e->getNumBands())
        {
            x = (int) getXForFrequency (e->getAttribute (parameterIndex (h->getIndex(), CurveEq::Freq)));
            const auto p = juce::jlimit (0.0, 1.0, 0.5 - e->getAttribute (parameterIndex (h->getIndex(), CurveEq::Gain)) / (2.0 * gainRange));
            y = offset + (int) (gh * p);
        }

        // x and y are the centre of the handle, so half its size is taken off to get the top left
        // corner.
        h->setBounds (x - handleSize / 2, y - handleSize / 2, handleSize, handleSize);
    }
}

// Keeps the handles' flags and the equaliser's selected band together. An index of -1 clears the
// handles' selection but is not passed on, so the equaliser is not told of it. With a synchronous
// notification a listener may delete this overlay, so callers must check before they touch it or
// its handles again.
void FilterDragOverlay::selectDragger (int index, juce::NotificationType n)
{
    selectedIndex = index;

    for (auto* h : handles)
    {
        h->selected = h->getIndex() == index;
        // Hover and press are read afresh from the mouse, which clears flags left behind by a
        // missed exit or release.
        h->hover = h->isMouseOver (true);
        h->down = h->isMouseButtonDown (true);
    }

    repaint();

    if (index != -1)
        if (const auto held = holdEq(); auto* e = held.get())
            e->selectBand (index, n);
}

//==============================================================================
void FilterDragOverlay::lookAndFeelChanged()
{
    // A look is passed to a child only if it implements that child's drawing; otherwise the child
    // is left with the look it has.
    auto& laf = getLookAndFeel();

    if (dynamic_cast<FilterGraph::LookAndFeelMethods*> (&laf) != nullptr)
        filterGraph.setLookAndFeel (&laf);

    if (dynamic_cast<RingBufferComponentBase::LookAndFeelMethods*> (&laf) != nullptr)
        fftDisplay.setLookAndFeel (&laf);
}

void FilterDragOverlay::paint (juce::Graphics& g)
{
    g.fillAll (findColour (backgroundColourId));
}

// Painting after the children puts the handles above the curve and the spectrum. A look without
// handle drawing falls back to defaultDrawing.
void FilterDragOverlay::paintOverChildren (juce::Graphics& g)
{
    auto* drawing = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());

    if (drawing == nullptr)
        drawing = &defaultDrawing;

    // The first prominent handle goes on top of the others.
    const FilterDragComponent* onTop = nullptr;

    for (auto* h : handles)
    {
        if (onTop == nullptr && h->isProminent())
            onTop = h;
        else
            drawHandle (g, *drawing, *h);
    }

    if (onTop != nullptr)
        drawHandle (g, *drawing, *onTop);
}

void FilterDragOverlay::drawHandle (juce::Graphics& g, LookAndFeelMethods& drawing, const FilterDragComponent& h)
{
    // Bands can vanish before the handles are rebuilt, so a leftover handle is not drawn.
    if (h.getIndex() >= numEqBands())
        return;

    drawing.drawFilterDragHandle (g, *this, h.getIndex(), h.getBounds().toFloat(), h.getState());
}

void FilterDragOverlay::resized()
{
    // Requiring a whole handle's size on each side keeps a dragged handle completely inside the
    // overlay.
    constrainer.setMinimumOnscreenAmounts (handleSize, handleSize, handleSize, handleSize);

    auto area = getLocalBounds().reduced (offset);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    fftDisplay.setBounds (area);
    filterGraph.setBounds (area);
    // Positions are derived from the graph's size, so they come after its bounds are set.
    updatePositions();
}

//==============================================================================
void FilterDragOverlay::setEqAttribute (int parameter, int bandIndex, float value)
{
    const auto held = holdEq();
    auto* e = held.get();

    if (e == nullptr)
        return;

    // The value goes to the attribute slot of this band, through the undo history when one is
    // available. The event is given the current value as well as the new one, read before anything
    // changes, so that undoing can return to it. Without a history the attribute is set directly.
    const auto index = parameterIndex (bandIndex, parameter);

    if (const ScopedUndo history (undoManager); history.get() != nullptr)
        history->perform (new MacroControlledObject::UndoableControlEvent (e, index, value, e->getAttribute (index)));
    else
        e->setAttribute (index, value, juce::sendNotificationAsync);
}

void FilterDragOverlay::mouseMove (const juce::MouseEvent& e)
{
    setTooltip (juce::String (getGainForY ((float) e.y), 1) + " dB / " + juce::String ((int) getFrequencyForX ((float) e.x)) + " Hz");
}

// A band index of -1 asks for the overlay's own menu, any other for that band's. The result
// reaches the caller through onResult, by which time the target may be gone, so callers capture a
// safe pointer.
void FilterDragOverlay::showMenu (juce::Component& target, int bandIndex, std::function<void (int)> onResult)
{
    juce::PopupMenu m;
    m.setLookAndFeel (&getLookAndFeel());
    fillPopupMenu (m, bandIndex);
    showPopupMenuAtComponent (m, &target, false, std::move (onResult));
}

void FilterDragOverlay::mouseDown (const juce::MouseEvent& e)
{
    const auto held = holdEq();
    auto* equaliser = held.get();

    if (equaliser == nullptr)
        return;

    // The return lies outside the menu test, so a right click adds or selects no band even when
    // the menu is switched off.
    if (e.mods.isRightButtonDown() || e.mods.isCommandDown())
    {
        if (allowContextMenu)
            showMenu (*this, -1, [safe = juce::Component::SafePointer<FilterDragOverlay> (this)] (int result) {
                if (safe != nullptr)
                    safe->popupMenuAction (result, -1);
            });

        return;
    }

    if (allowFilterResizing)
    {
        const auto frequency = getFrequencyForX ((float) e.x);
        // The band is created with a linear factor, not decibels: +6 dB becomes 10^0.3, about 2.0.
        // With no graph height the factor stays at 1.0, which is 0 dB.
        double gain = 1.0;

        if (filterGraph.getHeight() > 0)
        {
            const auto db = getGainForY ((float) e.y);
            gain = db > -100.0 ? std::pow (10.0, db * 0.05) : 0.0;
        }

        if (const ScopedUndo history (undoManager); history.get() != nullptr)
            history->perform (new FilterResizeAction (*equaliser, frequency, gain));
        else
            equaliser->addFilterBand (frequency, gain);

        return;
    }

    // Bands are fixed: the click picks the nearest handle.
    int smallest = std::numeric_limits<int>::max();

    for (auto* h : handles)
        smallest = juce::jmin (smallest, std::abs (h->getX() - e.x));

    // Only the horizontal distance counts, so several handles can tie. Each of them gets the
    // press, and the last one stays selected for the drag that follows.
    juce::Array<juce::Component::SafePointer<FilterDragComponent>> nearest;

    for (auto* h : handles)
        if (std::abs (h->getX() - e.x) == smallest)
            nearest.add (h);

    // A band listener told of the selection may take this editor away, handles and all.
    for (auto& h : nearest)
    {
        if (h == nullptr)
            return;

        selectDragger (h->getIndex(), juce::sendNotificationSync);

        if (h == nullptr)
            return;

        // The handle expects coordinates of its own, so the event is translated before it is
        // passed on.
        h->mouseDown (e.getEventRelativeTo (h));
    }
}

void FilterDragOverlay::mouseDrag (const juce::MouseEvent& e)
{
    // An index of -1 or past the end gives null here, so a drag with nothing selected does
    // nothing.
    if (auto* h = handles[selectedIndex])
        h->mouseDrag (e.getEventRelativeTo (h));
}

void FilterDragOverlay::mouseUp (const juce::MouseEvent&)
{
    selectDragger (-1, juce::sendNotificationSync);
}

void FilterDragOverlay::removeBand (int index)
{
    if (const auto held = holdEq(); auto* e = held.get())
    {
        // With a history the removal is an action that remembers the band's settings, so undo can
        // rebuild it; otherwise the band is simply removed.
        if (const ScopedUndo history (undoManager); history.get() != nullptr)
            history->perform (new FilterResizeAction (*e, index));
        else
            e->removeFilterBand (index);
    }
}

void FilterDragOverlay::fillPopupMenu (juce::PopupMenu& m, int bandIndex)
{
    const auto held = holdEq();
    auto* e = held.get();

    if (e == nullptr)
        return;

    // -1 means the click was on the overlay and not on a handle, so this menu holds only actions
    // for the whole equaliser.
    if (bandIndex == -1)
    {
        if (allowFilterResizing)
            m.addItem (DeleteAllBands, "Delete all bands");

        if (spectrumMode == SpectrumSwitchable)
        {
            const auto* rb = fftDisplay.getRingBuffer();
            m.addItem (EnableSpectrum, "Enable Spectrum Analyser", true, rb != nullptr && rb->isActive());
        }

        m.addItem (Cancel, "Cancel");
        return;
    }

    if (bandIndex >= e->getNumBands())
        return;

    if (allowFilterResizing)
        m.addItem (DeleteBand, "Delete Band");

    m.addItem (EnableBand, "Enable Band", true, e->getAttribute (parameterIndex (bandIndex, CurveEq::Enabled)) >= 0.5f);
    m.addSeparator();
    m.addSectionHeader ("Select Type");

    Factory icons;
    // The loop offers five types in the order of their attribute values, so i is both the item's
    // place and the type. Adding SelectTypeOffset keeps these ids apart from the other commands,
    // and popupMenuAction subtracts it again. A current type beyond the five leaves every item
    // unticked.
    const auto current = (int) e->getAttribute (parameterIndex (bandIndex, CurveEq::Type));

    for (int i = 0; i < 5; ++i)
    {
        const auto name = getMenuTypeName (i);
        juce::PopupMenu::Item item (name);
        item.itemID = SelectTypeOffset + i;
        item.isTicked = i == current;

        auto icon = std::make_unique<juce::DrawablePath>();
        icon->setPath (icons.createPath (name));
        icon->setFill (juce::Colours::white);
        item.image = std::move (icon);
        m.addItem (std::move (item));
    }

    m.addSeparator();
    m.addItem (Cancel, "Cancel");
}

void FilterDragOverlay::popupMenuAction (int menuId, int bandIndex)
{
    // The menu answers later, so the equaliser and the band index are checked again here and not
    // taken over from when it was opened.
    const auto held = holdEq();
    auto* e = held.get();

    if (e == nullptr)
        return;

    if (bandIndex == -1)
    {
        if (menuId == EnableSpectrum)
        {
            const auto* rb = fftDisplay.getRingBuffer();
            e->enableSpectrumAnalyser (! (rb != nullptr && rb->isActive()));
        }
        else if (menuId == DeleteAllBands)
        {
            // Taking the first band each time avoids shifting indices. Undone in reverse order,
            // each band goes back in at 0, which restores the old sequence.
            while (e->getNumBands() > 0)
                removeBand (0);
        }

        return;
    }

    // JUCE reports 0 for a menu dismissed without a choice.
    if (bandIndex >= e->getNumBands() || menuId == 0 || menuId == Cancel)
        return;

    if (menuId == DeleteBand)
        removeBand (bandIndex);
    else if (menuId == EnableBand)
        setEqAttribute (CurveEq::Enabled, bandIndex, e->getAttribute (parameterIndex (bandIndex, CurveEq::Enabled)) >= 0.5f ? 0.0f : 1.0f);
    else if (menuId >= SelectTypeOffset && menuId < SelectTypeOffset + 5)
        setEqAttribute (CurveEq::Type, bandIndex, (float) (menuId - SelectTypeOffset));
}

//==============================================================================
FilterDragOverlay::FilterDragComponent::FilterDragComponent (FilterDragOverlay& p, int i) : parent (p), index (i)
{
    // The overlay paints the handles, so repainting this component on mouse activity would be of
    // no use; the mouse handlers repaint the parent instead.
    setRepaintsOnMouseActivity (false);
}

FilterDragOverlay::HandleState FilterDragOverlay::FilterDragComponent::getState() const
{
    HandleState s;
    s.selected = selected;
    // While the menu is open the handle is shown neither dragged nor hovered, whatever the flags
    // say.
    s.dragging = dragging && ! menuOpen;
    s.hover = hover && ! menuOpen;

    if (const auto held = parent.holdEq(); auto* e = held.get())
    {
        s.enabled = e->getAttribute (parameterIndex (index, CurveEq::Enabled)) >= 0.5f;
        s.frequency = e->getAttribute (parameterIndex (index, CurveEq::Freq));
        s.q = e->getAttribute (parameterIndex (index, CurveEq::Q));
        s.gain = e->getAttribute (parameterIndex (index, CurveEq::Gain));
        s.type = getTypeName ((int) e->getAttribute (parameterIndex (index, CurveEq::Type)));
    }

    return s;
}

void FilterDragOverlay::FilterDragComponent::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    parent.repaint();
}

void FilterDragOverlay::FilterDragComponent::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    parent.repaint();
}

void FilterDragOverlay::FilterDragComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto held = parent.holdEq();
    auto* eq = held.get();

    if (eq == nullptr)
        return;

    // Starting values for a shift-drag. The y is taken in the parent's coordinates, because the
    // handle itself moves during a drag and would shift the reference.
    qAtMouseDown = eq->getAttribute (parameterIndex (index, CurveEq::Q));
    yAtMouseDown = e.getEventRelativeTo (&parent).y;

    if (e.mods.isRightButtonDown() || e.mods.isCommandDown())
    {
        if (parent.isContextMenuAllowed())
        {
            down = hover = false;
            menuOpen = true;
            parent.repaint();

            // Deleting the band can lead to this handle being deleted with it, so the safe pointer
            // is tested again after the action has run.
            parent.showMenu (*this, index, [safe = juce::Component::SafePointer<FilterDragComponent> (this)] (int result) {
                if (safe == nullptr)
                    return;

                safe->menuOpen = false;
                safe->hover = safe->isMouseOver();

                if (result != 0)
                    safe->parent.popupMenuAction (result, safe->index);

                if (safe != nullptr)
                    safe->parent.repaint();
            });
            return;
        }

        // With the menu switched off, a right click turns the band on or off instead: 1 - 1 = 0
        // and 1 - 0 = 1.
        parent.setEqAttribute (CurveEq::Enabled, index, 1.0f - eq->getAttribute (parameterIndex (index, CurveEq::Enabled)));
        parent.repaint();
        parent.updateEnablement();
        return;
    }

    down = true;
    const juce::Component::SafePointer<FilterDragComponent> safe (this);
    parent.selectDragger (index, juce::sendNotificationSync);

    // A band listener told of the selection may have taken the editor away.
    if (safe == nullptr)
        return;

    dragger.startDraggingComponent (this, e.getEventRelativeTo (this));
    // A left press switches the band on, so grabbing a disabled handle makes its effect audible at
    // once.
    parent.setEqAttribute (CurveEq::Enabled, index, 1.0f);
    parent.repaint();
    parent.updateEnablement();
}

void FilterDragOverlay::FilterDragComponent::mouseDrag (const juce::MouseEvent& e)
{
    const auto held = parent.holdEq();
    auto* eq = held.get();

    if (eq == nullptr)
        return;

    if (e.mods.isShiftDown())
    {
        // The travel is a share of the overlay's height, always measured from the press, so
        // repeated drag events do not add up.
        auto delta = (double) (e.getEventRelativeTo (&parent).y - yAtMouseDown) / juce::jmax (1, parent.getHeight());

        // Dragging down widens a cut and narrows a boost.
        if (eq->getAttribute (parameterIndex (index, CurveEq::Gain)) < 0.0f)
            delta = -delta;

        // The Q is moved on the skewed scale and then mapped back. From Q 1.0, p is (0.7 /
        // 8.7)^0.275 = 0.5; a quarter of the height downwards on a boost gives p = 0.75, which is
        // a Q of about 3.36.
        auto p = std::pow (juce::jlimit (0.0, 1.0, ((double) qAtMouseDown - dragMinQ) / (dragMaxQ - dragMinQ)), dragQSkew);
        p = juce::jlimit (0.0, 1.0, p + delta);
        const auto q = p > 0.0 ? dragMinQ + (dragMaxQ - dragMinQ) * std::pow (p, 1.0 / dragQSkew) : dragMinQ;
        parent.setEqAttribute (CurveEq::Q, index, (float) q);
        return;
    }

    qAtMouseDown = eq->getAttribute (parameterIndex (index, CurveEq::Q));
    down = hover = true;

    // A drag can arrive from the overlay without a press on this handle, as after a click that
    // added the band, so the dragger is started on the first step.
    if (! dragging)
    {
        if (! parent.isFilterResizingAllowed())
            parent.setEqAttribute (CurveEq::Enabled, index, 1.0f);

        dragger.startDraggingComponent (this, e.getEventRelativeTo (this));
        dragging = true;
    }

    dragger.dragComponent (this, e.getEventRelativeTo (this), &parent.constrainer);

    // The constrained bounds are the source of both values, so the band follows where the handle
    // really ended up and not where the mouse is.
    const auto b = getBounds();
    const auto frequency = juce::jlimit (minFrequency, maxFrequency, parent.getFrequencyForX ((float) (int) (b.getX() + b.getWidth() / 2)));
    const auto gain = parent.getGainForY ((float) b.getY() + (float) b.getHeight() * 0.5f);
    parent.setEqAttribute (CurveEq::Freq, index, (float) frequency);
    parent.setEqAttribute (CurveEq::Gain, index, (float) gain);
}

void FilterDragOverlay::FilterDragComponent::mouseUp (const juce::MouseEvent&)
{
    down = dragging = false;
    parent.selectDragger (-1, juce::sendNotificationSync);
}

void FilterDragOverlay::FilterDragComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    const auto held = parent.holdEq();
    auto* eq = held.get();

    if (eq == nullptr)
        return;

    // Resetting takes precedence: it sets the gain to 0 dB and switches the band off. Otherwise a
    // double click toggles the band only when bands are fixed; with resizable bands it does
    // nothing.
    if (parent.isResettingOnDoubleClick())
    {
        parent.setEqAttribute (CurveEq::Gain, index, 0.0f);
        parent.setEqAttribute (CurveEq::Enabled, index, 0.0f);
        parent.updateEnablement();
    }
    else if (! parent.isFilterResizingAllowed())
    {
        parent.setEqAttribute (CurveEq::Enabled, index, 1.0f - eq->getAttribute (parameterIndex (index, CurveEq::Enabled)));
        parent.updateEnablement();
    }
}

void FilterDragOverlay::FilterDragComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto held = parent.holdEq();
    auto* eq = held.get();

    if (eq == nullptr || index >= eq->getNumBands())
        return;

    // Q is scaled by a factor, with the direction reversed for boosts. A deltaY of 0.05 gives 0.2,
    // so a boosted band at Q 1.0 goes to 0.8 and a cut one to 1.2; a single event changes it by at
    // most 30 percent.
    auto delta = wheel.deltaY * 4.0f;

    if (eq->getAttribute (parameterIndex (index, CurveEq::Gain)) > 0.0f)
        delta = -delta;

    const auto factor = juce::jlimit (0.7f, 1.3f, 1.0f + delta);
    const auto q = juce::jlimit (0.1f, 8.0f, eq->getAttribute (parameterIndex (index, CurveEq::Q)) * factor);
    parent.setEqAttribute (CurveEq::Q, index, q);
}

//==============================================================================
FilterDragOverlay::FilterResizeAction::FilterResizeAction (CurveEq& e, double f, double g)
    : eq (&e), frequency (f), gain (g)
{
}

// Only the index is noted here. perform() reads the band's settings just before removing it, so
// undo() restores what the band was at that moment.
FilterDragOverlay::FilterResizeAction::FilterResizeAction (CurveEq& e, int i) : eq (&e), index (i), adds (false) {}

bool FilterDragOverlay::FilterResizeAction::perform()
{
    const HeldEq held (eq);
    auto* e = held.get();

    // An equaliser that has gone has no band to change; failing would make the history drop
    // every other step with this one.
    if (e == nullptr)
        return true;

    if (adds)
    {
        // The new band goes to the end, so the count before adding is its index. It is taken
        // afresh on each redo, and undo() removes the band at that place.
        index = e->getNumBands();
        e->addFilterBand (frequency, gain);
        return true;
    }

    if (juce::isPositiveAndBelow (index, e->getNumBands()))
    {
        // Stored as a linear factor, the form in which bands are inserted: -20 dB becomes 0.1. All
        // settings must be read before the removal below.
        gain = std::pow (10.0, e->getAttribute (parameterIndex (index, CurveEq::Gain)) / 20.0);
        frequency = e->getAttribute (parameterIndex (index, CurveEq::Freq));
        q = e->getAttribute (parameterIndex (index, CurveEq::Q));
        type = (int) e->getAttribute (parameterIndex (index, CurveEq::Type));
        enabled = e->getAttribute (parameterIndex (index, CurveEq::Enabled)) >= 0.5f;
    }

    e->removeFilterBand (index);
    return true;
}

bool FilterDragOverlay::FilterResizeAction::undo()
{
    const HeldEq held (eq);
    auto* e = held.get();

    // Success is reported here for the same reason as in perform(): one vanished equaliser must
    // not cost the history its other steps.
    if (e == nullptr)
        return true;

    if (adds)
    {
        e->removeFilterBand (index);
        return true;
    }

    // Back at its old place, so the steps before this one still find their bands.
    const auto at = juce::jlimit (0, e->getNumBands(), index);
    // The count shows whether a band was really inserted. Without this test a refused insertion
    // would write the old settings over the band now at that index.
    const auto before = e->getNumBands();
    e->insertFilterBand (at, frequency, gain);

    if (e->getNumBands() > before)
    {
        // A new band's gain is limited more tightly than a band's attribute.
        e->setAttribute (parameterIndex (at, CurveEq::Gain), (float) (20.0 * std::log10 (juce::jmax (1.0e-5, gain))), juce::sendNotificationAsync);
        // Insertion takes only a frequency and a gain, so type, Q and the enabled state are
        // written back as attributes afterwards.
        e->setAttribute (parameterIndex (at, CurveEq::Type), (float) type, juce::sendNotificationAsync);
        e->setAttribute (parameterIndex (at, CurveEq::Q), (float) juce::jlimit (0.3, 9.999, q), juce::sendNotificationAsync);
        e->setAttribute (parameterIndex (at, CurveEq::Enabled), enabled ? 1.0f : 0.0f, juce::sendNotificationAsync);
    }

    return true;
}

//==============================================================================
juce::Path FilterDragOverlay::Factory::createPath (const juce::String& name)
{
    const auto slug = sanitizeName (name);
    juce::Path p;

    // Each outline is the response of the type on a unit square, 0 dB at half height.
    if (slug == "low-pass")
    {
        p.startNewSubPath (0.0f, 0.4f);
        p.lineTo (0.5f, 0.4f);
        p.quadraticTo (0.7f, 0.4f, 1.0f, 1.0f);
    }
    else if (slug == "high-pass")
    {
        p.startNewSubPath (0.0f, 1.0f);
        p.quadraticTo (0.3f, 0.4f, 0.5f, 0.4f);
        p.lineTo (1.0f, 0.4f);
    }
    else if (slug == "low-shelf")
    {
        p.startNewSubPath (0.0f, 0.2f);
        p.lineTo (0.3f, 0.2f);
        p.cubicTo (0.5f, 0.2f, 0.5f, 0.6f, 0.7f, 0.6f);
        p.lineTo (1.0f, 0.6f);
    }
    else if (slug == "high-shelf")
    {
        p.startNewSubPath (0.0f, 0.6f);
        p.lineTo (0.3f, 0.6f);
        p.cubicTo (0.5f, 0.6f, 0.5f, 0.2f, 0.7f, 0.2f);
        p.lineTo (1.0f, 0.2f);
    }
    else if (slug == "peak")
    {
        p.startNewSubPath (0.0f, 0.6f);
        p.lineTo (0.25f, 0.6f);
        p.cubicTo (0.45f, 0.6f, 0.4f, 0.1f, 0.5f, 0.1f);
        p.cubicTo (0.6f, 0.1f, 0.55f, 0.6f, 0.75f, 0.6f);
        p.lineTo (1.0f, 0.6f);
    }
    else
    {
        return {};
    }

    juce::Path stroked;
    juce::PathStrokeType (0.08f).createStrokedPath (stroked, p);
    return stroked;
}

//==============================================================================
void FilterDragOverlay::LookAndFeelMethods::drawFilterDragHandle (juce::Graphics& g, FilterDragOverlay& overlay, int index,
                                                                  juce::Rectangle<float> handleBounds, const HandleState& state)
{
    const auto area = handleBounds.reduced (6.0f);
    const auto c = overlay.findColour (handleColourId);

    // The box stands out against the handle colour: dark under a light one, light under a dark one.
    const float r = c.getFloatRed(), gr = c.getFloatGreen(), b = c.getFloatBlue();
    // The weights add up to 1 and follow how bright each primary looks. White gives 1 and a black
    // box; pure red gives the root of 0.241, about 0.49, and just gets a white one.
    const float brightness = std::sqrt (0.241f * r * r + 0.691f * gr * gr + 0.068f * b * b);
    g.setColour ((brightness >= 0.5f ? juce::Colours::black : juce::Colours::white).withAlpha ((juce::uint8) 0x4c));
    g.fillRoundedRectangle (area, 3.0f);

    // A disabled band keeps its outline and number at about 30 percent opacity, and selection
    // doubles the outline's width.
    g.setColour (c.withAlpha ((juce::uint8) (state.enabled ? 0xff : 0x4c)));
    g.drawRoundedRectangle (area, 3.0f, state.selected ? 2.0f : 1.0f);

    g.setFont (overlay.getFont());
    // The number is the band index as it stands, so the first handle is labelled 0.
    g.drawText (juce::String (index), handleBounds, juce::Justification::centred, false);
}
} // namespace norvo
