/*
 * Implements three property rows, a toggle, a range slider and a colour field, each tied to one
 * property of a ValueTree through a juce::Value. An edit in a row writes to that Value, and a
 * change of the property comes back through it and updates what is shown. Updates in that
 * direction use dontSendNotification in the toggle and colour rows, so showing a value does not
 * count as a new edit. The constructors finish the set-up of range, colours or initial state
 * around the binding, and the order of those steps matters. The Values are bound through the relay
 * helper, which also receives the undo manager.
 */
#include "patchgraph/editor/NodePropertyWidgets.h"

#include "base/NumberLiteralText.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/ValueTexts.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "norvoscript/ApiClass.h"
#include "ui/toolkit/VisitComponents.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

ToggleButtonPropertyComponent::ToggleButtonPropertyComponent (const juce::Identifier& id, juce::ValueTree data, juce::UndoManager* um,
                                                              std::shared_ptr<TreeRelay> relay)
    : juce::PropertyComponent (id.toString())
{
    addAndMakeVisible (button);
    button.setLookAndFeel (&laf);
    button.setClickingTogglesState (true);
    button.addListener (this);
    value.referTo (relayed::propertyAsValue (relay, data, id, um, false));
    // The listener is added after the binding, so the first state has to be shown by the explicit
    // update call that follows.
    value.addListener (this);
    update (value.getValue());
}

ToggleButtonPropertyComponent::~ToggleButtonPropertyComponent()
{
    value.removeListener (this);
    // The button refers to laf without owning it, so the link is cut before the members are
    // destroyed.
    button.setLookAndFeel (nullptr);
}

void ToggleButtonPropertyComponent::update (const juce::var& newValue)
{
    // Without dontSendNotification a change of the property would arrive in buttonClicked and be
    // written back.
    button.setToggleState ((bool) newValue, juce::dontSendNotification);
    const juce::String text = button.getToggleState() ? "Enabled" : "Disabled";

    if (button.getButtonText() != text)
    {
        button.setButtonText (text);
        button.repaint();
    }
}

void ToggleButtonPropertyComponent::buttonClicked (juce::Button*)
{
    // The button toggles itself before this callback, so its state is already the new one. The
    // write returns through valueChanged, where update finds the text in place and skips the
    // repaint.
    value.setValue (button.getToggleState());
}

void ToggleButtonPropertyComponent::valueChanged (juce::Value& v)
{
    update (v.getValue());
}

juce::Label* SliderWithLimit::SliderWithLimitSetter::Laf::createSliderTextBox (juce::Slider& s)
{
    auto* l = juce::LookAndFeel_V3::createSliderTextBox (s);
    l->setFont (EditorHelpers::getBoldFont (14.0f));
    return l;
}

// Ignores the slider positions passed in and works out the filled share p from the value, range
// and skew, so the bar can be inset by 2 pixels on each side.
void SliderWithLimit::SliderWithLimitSetter::Laf::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float, float, float,
                                                                    juce::Slider::SliderStyle, juce::Slider& s)
{
    const auto start = s.getMinimum();
    const auto end = s.getMaximum();
    const auto skew = s.getSkewFactor();
    // An empty range gives 0 here instead of a division by zero.
    auto p = end > start ? juce::jlimit (0.0, 1.0, (s.getValue() - start) / (end - start)) : 0.0;

    if (skew != 1.0)
    {
        if (s.isSymmetricSkew())
        {
            // The symmetric skew bends both halves away from the centre. With skew 0.5 and p
            // 0.625, d is 0.25, its root is 0.5, and p becomes 0.75.
            const auto d = 2.0 * p - 1.0;
            p = ((d < 0.0 ? -1.0 : 1.0) * std::pow (std::abs (d), skew) + 1.0) * 0.5;
        }
        else
        {
            // The plain skew bends from the start of the range: with skew 0.5, a value a quarter
            // of the way along fills half the bar.
            p = std::pow (p, skew);
        }
    }

    const juce::Rectangle<float> bounds ((float) x, (float) y, (float) width, (float) height);
    g.setColour (juce::Colour (0xFF393939));
    g.fillRect (bounds);
    g.setColour (juce::Colour (0xFF333333));
    g.drawRect (bounds, 1.0f);

    const auto w = (float) juce::jmax (width - 4, 0);
    const auto e = (float) p * w;
    const auto barHeight = (float) juce::jmax (height - 4, 0);
    g.setColour (juce::Colour (0xFF646464));

    if (start < 0.0 && end > 0.0)
    {
        // A range with limits on both sides of zero draws its bar from the middle of the width. At
        // width 104 in a range of -1 to 1, the value 0.5 gives p 0.75, w 100, c 52 and e 75, so
        // the bar covers 52 to 75.
        const auto c = w * 0.5f + 2.0f;

        if (s.getValue() > 0.0)
            g.fillRect (juce::Rectangle<float> ((float) x + c, (float) y + 2.0f, juce::jmax (0.0f, e - c), barHeight));
        else
            g.fillRect (juce::Rectangle<float> ((float) x + e, (float) y + 2.0f, juce::jmax (0.0f, c - e), barHeight));
    }
    else
    {
        g.fillRect (juce::Rectangle<float> ((float) x + 2.0f, (float) y + 2.0f, e, barHeight));
    }
}

SliderWithLimit::SliderWithLimitSetter::SliderWithLimitSetter()
{
    setSliderStyle (juce::Slider::LinearBar);
    setLookAndFeel (&laf);
    setColour (juce::Slider::thumbColourId, juce::Colour (0xFF666666));
    setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
    setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (EditorHelpers::highlightColour));
    setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (EditorHelpers::highlightColour));
    // Keeps the wheel from changing the value while the user scrolls over the row.
    setScrollWheelEnabled (false);
}

SliderWithLimit::SliderWithLimitSetter::~SliderWithLimitSetter()
{
    // laf is a member of this class and is destroyed before the juce::Slider base, which must not
    // be left pointing to it.
    setLookAndFeel (nullptr);
}

// Runs when text is typed and changes the range as a side effect. Typing 2.5 into a range of 0 to
// 1 gives a range of 0 to 2.5 with a step of 0.01. The range only ever grows here, and the skew is
// carried over.
double SliderWithLimit::SliderWithLimitSetter::getValueFromText (const juce::String& text)
{
    const auto parsed = norvo::finiteNumberFromWholeText (text);

    // Refused: a word would read as 0 and pull the range down to it.
    if (! parsed.has_value())
        return getValue();

    const auto v = *parsed;
    int decimals = 4;

    // Looks for the fewest decimals, 0 to 3, that hold the value exactly; anything finer stays at
    // 4. The step is then one digit finer than the text: 5 gives 0.1 and 0.25 gives 0.001.
    for (int d = 0; d < 4; ++d)
    {
        if (std::fmod (v * std::pow (10.0, d), 1.0) == 0.0)
        {
            decimals = d;
            break;
        }
    }

    const auto interval = std::pow (10.0, -(decimals + 1));
    const auto skew = getSkewFactor();
    const auto symmetric = isSymmetricSkew();
    const auto start = juce::jmin (v, getMinimum());
    // The range has to grow before v is returned, or the slider would clamp v to the old limits.
    setNormalisableRange (juce::NormalisableRange<double> (start, juce::jmax (v, getMaximum()), interval, skew, symmetric));
    return v;
}

juce::String SliderWithLimit::SliderWithLimitSetter::getTextFromValue (double value)
{
    return plexo::toCppValueString (value, plexo::DoubleType);
}

SliderWithLimit::SliderWithLimit (const juce::Identifier& id, juce::ValueTree data, juce::UndoManager* um, std::shared_ptr<TreeRelay> relay)
    : juce::PropertyComponent (id.toString())
{
    addAndMakeVisible (slider);

    // A stored limit that is not a finite number (a damaged file) counts as missing. Read from
    // the copy: a script's thread may be writing the tree.
    const auto shown = EditorHelpers::getShownProperties (relay.get(), data);
    const auto read = [&shown] (const juce::Identifier& key, double fallback) {
        const auto d = shown.hasProperty (key) ? (double) shown[key] : fallback;
        return std::isfinite (d) ? d : fallback;
    };

    const auto v = read (id, 0.0);
    const auto minValue = read (Keys::MinValue, 0.0);
    const auto maxValue = read (Keys::MaxValue, 1.0);
    const auto step = read (Keys::StepSize, 0.01);
    // The range always takes in the stored value, and its lower end is never above 0. A value of 2
    // with limits 0.5 and 1 gives a range of 0 to 2.
    const auto low = juce::jmin (v, 0.0, minValue);
    const auto high = juce::jmax (v, maxValue);

    slider.setNormalisableRange (juce::NormalisableRange<double> (juce::jmin (low, high), juce::jmax (low, high), step, slider.getSkewFactor()));

    // A stored value that is no finite number is replaced by the one shown: a NaN never equals
    // itself, and the slider and the bound property would hand it back and forth for ever.
    if (shown.hasProperty (id) && ! std::isfinite ((double) shown[id]))
    {
        // Captures copies, so the edit does not depend on the locals of this constructor. The null
        // undo manager keeps the repair out of the undo history.
        auto repair = [data, id, v]() mutable { data.setProperty (id, v, nullptr); };

        if (relay != nullptr)
            relay->runEdit (repair);
        else
            repair();
    }

    // Bound last, once the range includes the stored value and a non-finite one has been dealt
    // with. Bound earlier, the slider would clamp the value to its default range.
    slider.getValueObject().referTo (relayed::propertyAsValue (relay, data, id, um, true));
}

ColourSelectorPropertyComponent::ColourComp::Popup::Popup (ColourComp& owner)
    : selector (juce::ColourSelector::showAlphaChannel | juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace, 4, 7)
{
    setLookAndFeel (&laf);
    selector.setColour (juce::ColourSelector::backgroundColourId, juce::Colours::transparentBlack);
    selector.setColour (juce::ColourSelector::labelTextColourId, juce::Colours::white);

    norvo::visitComponentsRecursively (&selector, [] (juce::Component* c) {
        c->setColour (juce::Slider::textBoxTextColourId, juce::Colours::white.withAlpha (0.8f));
        c->setColour (juce::Slider::backgroundColourId, juce::Colours::black.withAlpha (0.3f));
        c->setColour (juce::Slider::thumbColourId, juce::Colours::white.withAlpha (0.8f));
        c->setColour (juce::Slider::trackColourId, juce::Colours::white.withAlpha (0.5f));
        return false;
    });

    // The starting colour is set silently and before the owner listens, so merely opening the
    // picker writes nothing to the property.
    selector.setCurrentColour (juce::Colour (owner.colour), juce::dontSendNotification);
    addAndMakeVisible (selector);
    selector.addChangeListener (&owner);
    // The call-out box places itself around this size, so it has to be known before launch. It
    // also triggers resized, which lays out the selector.
    setSize (300, 300);
}

ColourSelectorPropertyComponent::ColourComp::Popup::~Popup()
{
    // laf is declared after selector and so is destroyed first; the link has to be cut while it
    // still exists.
    setLookAndFeel (nullptr);
}

void ColourSelectorPropertyComponent::ColourComp::Popup::resized()
{
    selector.setBounds (getLocalBounds().reduced (10));
}

ColourSelectorPropertyComponent::ColourComp::ColourComp (ColourSelectorPropertyComponent& owner) : parent (owner)
{
    addAndMakeVisible (label);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (EditorHelpers::highlightColour));
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    label.setColour (juce::TextEditor::highlightColourId, juce::Colours::white.contrasting (0.5f));
    label.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    label.setFont (EditorHelpers::getBoldFont (14.0f));
    // One click starts editing, and losing the focus keeps the typed text instead of discarding
    // it.
    label.setEditable (true, false, false);
    label.addListener (this);
}

ColourSelectorPropertyComponent::ColourComp::~ColourComp()
{
    // The picker stays open without its row otherwise, and would write through it.
    if (auto* p = openPopup.getComponent())
    {
        // Comes before dismiss, which closes the box asynchronously: until then the selector could
        // still call this deleted listener.
        p->selector.removeChangeListener (this);

        if (auto* box = p->findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
    }
}

void ColourSelectorPropertyComponent::ColourComp::setColour (juce::uint32 argb)
{
    colour = argb;
    // Padding keeps the alpha digits when they are zero: 0x00FF8000 would otherwise read "#FF8000"
    // but is shown as "#00FF8000".
    label.setText ("#" + juce::String::toHexString ((juce::int64) argb).paddedLeft ('0', 8).toUpperCase(), juce::dontSendNotification);
    repaint();
}

// Reached by clicks on the swatch, as the label takes those on the left 80 pixels. The box takes
// ownership of the popup, so openPopup is filled before the move and only watches it.
void ColourSelectorPropertyComponent::ColourComp::mouseDown (const juce::MouseEvent&)
{
    auto popup = std::make_unique<Popup> (*this);
    openPopup = popup.get();

    // The target area must be in the coordinates of the parent passed along with it, or in screen
    // coordinates when there is none.
    if (auto* viewport = findParentComponentOfClass<norvo::ZoomableViewport>())
        juce::CallOutBox::launchAsynchronously (std::move (popup), viewport->getLocalArea (this, getLocalBounds()), viewport);
    else if (auto* panel = findParentComponentOfClass<juce::PropertyPanel>())
        juce::CallOutBox::launchAsynchronously (std::move (popup), panel->getLocalArea (this, getLocalBounds()), panel);
    else
        juce::CallOutBox::launchAsynchronously (std::move (popup), getScreenBounds(), nullptr);
}

void ColourSelectorPropertyComponent::ColourComp::paint (juce::Graphics& g)
{
    // Leaves the first 80 pixels to the label. A row no wider than that has no swatch to paint.
    const auto swatch = getLocalBounds().withTrimmedLeft (juce::jmin (getWidth(), 80)).toFloat();

    if (swatch.isEmpty())
        return;

    // The checkerboard shows through where the colour has an alpha below 255.
    g.fillCheckerBoard (swatch, 10.0f, 10.0f, juce::Colour (0xFF888888), juce::Colour (0xFF444444));
    g.setColour (juce::Colour (colour));
    g.fillRect (swatch);
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.drawRect (swatch, 1.0f);
}

void ColourSelectorPropertyComponent::ColourComp::resized()
{
    label.setBounds (0, 0, 80, getHeight());
}

void ColourSelectorPropertyComponent::ColourComp::labelTextChanged (juce::Label* l)
{
    const auto text = l->getText().trimCharactersAtStart ("#");
    // Assigning to the Value writes the property and does not rebind it; refresh then redraws the
    // text and swatch. "#80FF0000" is stored as the positive integer 2164195328. Six digits leave
    // the alpha at 0, and of more than eight the cast keeps the last eight.
    parent.getValue() = (juce::int64) (juce::uint32) text.getHexValue64();
}

void ColourSelectorPropertyComponent::ColourComp::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (auto* selector = dynamic_cast<juce::ColourSelector*> (source))
        parent.getValue() = (juce::int64) selector->getCurrentColour().getARGB();
}

ColourSelectorPropertyComponent::ColourSelectorPropertyComponent (const juce::Identifier& id, juce::ValueTree data, juce::UndoManager* um,
                                                                  std::shared_ptr<TreeRelay> relay)
    : juce::PropertyComponent (id.toString()), comp (*this)
{
    // comp is declared after value and so is destroyed before it, which keeps the Value alive
    // while the destructor of comp detaches an open picker.
    value.referTo (relayed::propertyAsValue (relay, data, id, um, false));
    addAndMakeVisible (comp);
    value.addListener (this);
    refresh();
}

ColourSelectorPropertyComponent::~ColourSelectorPropertyComponent()
{
    value.removeListener (this);
}

void ColourSelectorPropertyComponent::refresh()
{
    // The one place where the property reaches the display, for the first showing, typed text,
    // picker changes and edits from elsewhere.
    comp.setColour (norvo::getColourValueFromVar (value.getValue()));
    repaint();
}
} // namespace patchgraph
