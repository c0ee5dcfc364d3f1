/*
 * Shows a colour selector and mirrors its colour into the dialog's state. postInit loads the
 * stored number quietly, and from then on the selector's change messages lead to
 * changeListenerCallback, which writes the colour back.
 */
#include "ui/dialogs/elements/ColourChooser.h"

#include "base/SaturatingCast.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

namespace
{
constexpr int selectorFlags = juce::ColourSelector::showAlphaChannel | juce::ColourSelector::showColourAtTop
                              | juce::ColourSelector::showSliders | juce::ColourSelector::editableColour;
} // namespace

ColourChooser::ColourChooser (Dialog& dialog, int width, const juce::var& description)
    : LabelledComponent (dialog, width, description, new juce::ColourSelector (selectorFlags, 2, 0))
{
    auto& picker = getSelector();
    picker.setColour (juce::ColourSelector::backgroundColourId, juce::Colour (0x00000000));
    picker.setLookAndFeel (&laf);
    picker.addChangeListener (this);
    appendToStyleProperty (picker, "height: 130px");
}

// The look and feel is a member of this class and is destroyed before the base class, so the
// selector has to let go of it here.
ColourChooser::~ColourChooser()
{
    getSelector().removeChangeListener (this);
    getSelector().setLookAndFeel (nullptr);
}

void ColourChooser::resized()
{
    LabelledComponent::resized();
    auto& picker = getSelector();
    picker.setBounds (picker.getBounds());
    // setBounds with unchanged bounds triggers no layout, so the selector is laid out explicitly.
    // The call goes through Component, where resized() is public.
    static_cast<juce::Component&> (picker).resized();
}

void ColourChooser::postInit()
{
    if (! runAndStay ([this] { LabelledComponent::postInit(); }))
        return;

    // A number past what a colour holds is read saturated, never cast out of range.
    const auto argb = (juce::uint32) saturatingInt64 (getValueFromStateObject());
    // Set quietly: the sliders would otherwise each report a half-set colour back.
    getSelector().setCurrentColour (juce::Colour (argb), juce::dontSendNotification);
}

void ColourChooser::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto& picker = getSelector();
    auto colour = picker.getCurrentColour();

    // The flags include the alpha channel, so the chosen transparency is kept; if that flag were
    // taken out, colours would be stored opaque.
    if ((selectorFlags & juce::ColourSelector::showAlphaChannel) == 0)
        colour = colour.withAlpha ((juce::uint8) 0xff);

    // The 64-bit type keeps the value positive: opaque white is stored as 4294967295, where a
    // signed 32-bit integer would hold -1.
    writeState ((juce::int64) colour.getARGB());
}

juce::Array<std::pair<juce::Identifier, juce::var>> ColourChooser::getDefaultPropertyValues() const
{
    return { { D::ID, "colourId" } };
}
} // namespace norvo::multipage::factory
