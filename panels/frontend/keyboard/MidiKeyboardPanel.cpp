/*
 * Hosts an on-screen keyboard in a panel and carries settings between it and a property object.
 * The keyboard is either a plain or an MPE one, reached through KeyboardBase, and applyProperties
 * replaces it when the wanted kind changes. fromDynamicObject keeps a copy of the settings and
 * applies them; a change of MPE mode later applies that copy again. toDynamicObject goes the other
 * way and reads most values back from the keyboard itself. Without a controller there is no
 * keyboard, and the methods here allow for that.
 */
#include "panels/frontend/keyboard/MidiKeyboardPanel.h"

#include "engine/core/controller/MPEListenerList.h"
#include "engine/core/controller/MainController.h"
#include "panels/frontend/keyboard/MPEKeyboard.h"

#include "panels/FloatingTile.h"
#include "panels/frontend/keyboard/CustomKeyboard.h"
#include "ui/toolkit/panels/CustomKeyboardLookAndFeel.h"

namespace norvo
{
namespace K = PanelIds::KeyboardKeys;

MidiKeyboardPanel::MidiKeyboardPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xff646464));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0x1affffff));
    setDefaultPanelColour (ColourHolder::itemColour2, juce::Colour (0xffffffff));
    setDefaultPanelColour (ColourHolder::itemColour3, juce::Colour (0xff90ffb1));
    // The panel itself lets clicks through while its child, the keyboard, still receives them.
    setInterceptsMouseClicks (false, true);

    if (auto* mc = getMainController())
    {
        // The plain keyboard comes first in either case; applyProperties swaps it if the settings
        // and the MPE mode call for the other.
        keyboard = std::make_unique<CustomKeyboard> (mc);
        addAndMakeVisible (keyboard->asComponent());
        keyboard->setLowestVisibleKey (12);
        keyboard->setUseVectorGraphics (true, false);
        followMpeData (mc);
    }
}

// The listener goes first so that no further mode change can trigger an update. One already
// waiting is cancelled at the end, as it would touch a keyboard that is gone.
MidiKeyboardPanel::~MidiKeyboardPanel()
{
    if (auto* mc = getMainController(); mc != nullptr && mc->getMPEData() != nullptr)
        mc->getMPEData()->removeListener (this);

    keyboard = nullptr;
    cancelPendingUpdate();
}

// The new mode is not passed on: applyProperties asks the MPE data itself, so the update uses the
// state at the time it runs.
void MidiKeyboardPanel::mpeModeChanged (bool)
{
    triggerAsyncUpdate();
}

void MidiKeyboardPanel::handleAsyncUpdate()
{
    // Until fromDynamicObject has stored an object there is nothing to apply again, and the
    // keyboard stays as it was built.
    if (lastProperties.isObject())
    {
        applyProperties (lastProperties);
        resized();
    }
}

juce::var MidiKeyboardPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    // Reading from the keyboard stores what it made of a setting: an MPE keyboard given low key
    // 120 limits it to 103, and 103 is written. Without a keyboard the default is stored.
    const auto value = [this] (int index, auto get) { return keyboard != nullptr ? juce::var (get (*keyboard)) : getDefaultProperty (index); };

    // No defaults handed over: every key is written, also when it holds its default.
    storePropertyInObject (object, KeyWidth, value (KeyWidth, [] (KeyboardBase& k) { return (double) k.getKeyWidth(); }));
    storePropertyInObject (object, DisplayOctaveNumber, value (DisplayOctaveNumber, [] (KeyboardBase& k) { return k.isDisplayingOctaveNumber(); }));
    storePropertyInObject (object, LowKey, value (LowKey, [] (KeyboardBase& k) { return k.getLowKey(); }));
    storePropertyInObject (object, HiKey, value (HiKey, [] (KeyboardBase& k) { return k.getHiKey(); }));
    storePropertyInObject (object, CustomGraphics, value (CustomGraphics, [] (KeyboardBase& k) { return k.isUsingCustomGraphics(); }));
    storePropertyInObject (object, DefaultAppearance, defaultAppearance);
    storePropertyInObject (object, BlackKeyRatio,
                           value (BlackKeyRatio, [] (KeyboardBase& k) { return (double) k.getBlackNoteLengthProportion(); }));
    storePropertyInObject (object, ToggleMode, value (ToggleMode, [] (KeyboardBase& k) { return k.isToggleMode(); }));
    storePropertyInObject (object, MidiChannel, value (MidiChannel, [] (KeyboardBase& k) { return k.getMidiChannel(); }));
    storePropertyInObject (object, UseVectorGraphics, value (UseVectorGraphics, [] (KeyboardBase& k) { return k.isUsingVectorGraphics(); }));
    storePropertyInObject (object, UseFlatStyle, value (UseFlatStyle, [] (KeyboardBase& k) { return k.isUsingFlatStyle(); }));
    // The MPE settings come from the panel's members, because a plain keyboard may be showing
    // while MPE is asked for but switched off, and the request must survive saving.
    storePropertyInObject (object, MPEKeyboard, mpeKeyboard);
    storePropertyInObject (object, MPEStartChannel, mpeStartChannel);
    storePropertyInObject (object, MPEEndChannel, mpeEndChannel);
    return object;
}

void MidiKeyboardPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    // The copy keeps later changes to the caller's object from slipping into the settings applied
    // again on a mode change.
    lastProperties = object.clone();
    applyProperties (object);
}

// A property needs a case both here and in getDefaultablePropertyId. An unlisted index below
// numPropertyIds goes to the base class; beyond that the result is a void var.
juce::var MidiKeyboardPanel::getDefaultProperty (int index) const
{
    switch (index)
    {
        case CustomGraphics: return false;
        case KeyWidth: return 14;
        case LowKey: return 9;
        case HiKey: return 127;
        case BlackKeyRatio: return 0.7;
        case DefaultAppearance: return true;
        case DisplayOctaveNumber: return false;
        case ToggleMode: return false;
        case MidiChannel: return 1;
        case MPEKeyboard: return false;
        case MPEStartChannel: return 2;
        case MPEEndChannel: return 16;
        case UseVectorGraphics: return true;
        case UseFlatStyle: return false;
        default: return index < numPropertyIds ? FloatingTileContent::getDefaultProperty (index) : juce::var();
    }
}

juce::Identifier MidiKeyboardPanel::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case CustomGraphics: return K::CustomGraphics;
        case KeyWidth: return K::KeyWidth;
        case LowKey: return K::LowKey;
        case HiKey: return K::HiKey;
        case BlackKeyRatio: return K::BlackKeyRatio;
        case DefaultAppearance: return K::DefaultAppearance;
        case DisplayOctaveNumber: return K::DisplayOctaveNumber;
        case ToggleMode: return K::ToggleMode;
        case MidiChannel: return K::MidiChannel;
        case MPEKeyboard: return K::MPEKeyboard;
        case MPEStartChannel: return K::MPEStartChannel;
        case MPEEndChannel: return K::MPEEndChannel;
        case UseVectorGraphics: return K::UseVectorGraphics;
        case UseFlatStyle: return K::UseFlatStyle;
        default: return index < numPropertyIds ? FloatingTileContent::getDefaultablePropertyId (index) : juce::Identifier();
    }
}

void MidiKeyboardPanel::applyProperties (const juce::var& object)
{
    const auto get = [this, &object] (int index) { return getPropertyWithDefault (object, index); };

    // These four are set before the check for a keyboard, since toDynamicObject writes them even
    // when there is none.
    mpeKeyboard = (bool) get (MPEKeyboard);
    defaultAppearance = (bool) get (DefaultAppearance);
    mpeStartChannel = getIntWithDefault (object, MPEStartChannel, 1, 16);
    // The end is raised to the start if it lies below: 10 and 4 become 10 and 10.
    mpeEndChannel = juce::jmax (mpeStartChannel, getIntWithDefault (object, MPEEndChannel, 1, 16));

    if (keyboard == nullptr)
        return;

    // With MPE on, a panel that asks for it plays the MPE keyboard over its whole area.
    auto* mpe = getMainController()->getMPEData();
    const bool wantsMpe = mpeKeyboard && mpe != nullptr && mpe->isMpeEnabled();

    // The keyboard is rebuilt just when its kind changes; otherwise the present one stays and
    // takes the new settings.
    if (wantsMpe != keyboard->isMPEKeyboard())
    {
        // The old keyboard is destroyed before its successor is made, so the two do not exist side
        // by side. An MPE keyboard ends the notes its fingers still hold as it goes.
        keyboard = nullptr;

        if (wantsMpe)
            keyboard = std::make_unique<norvo::MPEKeyboard> (getMainController());
        else
            keyboard = std::make_unique<CustomKeyboard> (getMainController());

        addAndMakeVisible (keyboard->asComponent());
        resized();
    }

    // The namespace is spelled out because inside this class the bare name MPEKeyboard is the
    // property index.
    if (auto* m = dynamic_cast<norvo::MPEKeyboard*> (keyboard.get()))
    {
        // Setting the zone also restarts the channel rotation at its first channel.
        m->setZone (mpeStartChannel, mpeEndChannel);
        // The order must match the MPE keyboard's ColourIds, background, key, note and gesture, as
        // the loop index doubles as the colour id.
        const int colours[] = { ColourHolder::bgColour, ColourHolder::itemColour1, ColourHolder::itemColour2, ColourHolder::itemColour3 };

        for (int i = 0; i < 4; ++i)
            m->setColour (i, getStyleColour (colours[i]));
    }

    // These calls follow the swap so that a new keyboard gets them as well. The MPE keyboard heeds
    // just the low key and the octave number setting and ignores the others.
    keyboard->setUseCustomGraphics ((bool) get (CustomGraphics));
    // Key numbers up to 128, the high key's end; the keyboard narrows them to its own range.
    keyboard->setRange (getIntWithDefault (object, LowKey, 0, 128), getIntWithDefault (object, HiKey, 0, 128));
    keyboard->setKeyWidth ((float) getNumberWithDefault (object, KeyWidth, minKeyWidth, maxKeyWidth));
    keyboard->setDisplayOctaveNumber ((bool) get (DisplayOctaveNumber));
    keyboard->setBlackNoteLengthProportion ((float) getNumberWithDefault (object, BlackKeyRatio, 0.0, 1.0));
    keyboard->setToggleMode ((bool) get (ToggleMode));
    keyboard->setMidiChannel (getIntWithDefault (object, MidiChannel, 1, 16));
    // The flat style set here is read back further down, where it decides whether the look takes
    // the panel's colours.
    keyboard->setUseVectorGraphics ((bool) get (UseVectorGraphics), (bool) get (UseFlatStyle));

    auto* component = keyboard->asComponent();
    const auto bg = getStyleColour (ColourHolder::bgColour);

    // A see-through panel hides the keyboard's top shadow and its bottom line as well.
    if (bg.getAlpha() == 0)
    {
        component->setColour (juce::MidiKeyboardComponent::shadowColourId, bg);
        component->setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, bg);
    }

    // Only the default look's flat style takes the panel's colours; a scripted look draws its own.
    if (auto* look = dynamic_cast<CustomKeyboardLookAndFeel*> (&component->getLookAndFeel()); look != nullptr && keyboard->isUsingFlatStyle())
    {
        // The item colours mean different things for the two kinds: here overlay, black keys and
        // activity, on the MPE keyboard keys, notes and gestures.
        look->whiteKeyColour = bg;
        look->overlayColour = getStyleColour (ColourHolder::itemColour1);
        look->blackKeyColour = getStyleColour (ColourHolder::itemColour2);
        look->activityColour = getStyleColour (ColourHolder::itemColour3);
    }
}

void MidiKeyboardPanel::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (ColourHolder::bgColour));
}

// This depends on the appearance setting and the kind of keyboard as well as on the size, which is
// why it is called again after those change.
void MidiKeyboardPanel::resized()
{
    auto* component = getKeyboardComponent();

    if (component == nullptr)
        return;

    if (! defaultAppearance || keyboard->isMPEKeyboard())
    {
        component->setBounds (getLocalBounds());
        return;
    }

    // A panel wider than defaultWidth centres the keyboard; in a narrower one the offset is 0 and
    // the keyboard takes the full width. The height is fixed either way.
    const int width = juce::jmin (getWidth(), defaultWidth);
    component->setBounds ((getWidth() - width) / 2, 0, width, defaultHeight);
}
} // namespace norvo
