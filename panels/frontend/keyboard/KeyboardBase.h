#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** What the keyboard panel configures on the keyboard it hosts. Message thread. */
class KeyboardBase
{
public:
    virtual ~KeyboardBase() = default;

    virtual bool isMPEKeyboard() const = 0;
    virtual void setLowestVisibleKey (int noteNumber) = 0;
    virtual float getKeyWidth() const = 0;
    virtual bool isDisplayingOctaveNumber() const = 0;
    virtual int getLowKey() const = 0;
    virtual int getHiKey() const = 0;
    virtual bool isUsingCustomGraphics() const = 0;
    virtual float getBlackNoteLengthProportion() const = 0;
    virtual bool isToggleMode() const = 0;
    virtual int getMidiChannel() const = 0;

    virtual void setUseCustomGraphics (bool shouldUseCustomGraphics) = 0;
    virtual void setRange (int lowKey, int hiKey) = 0;
    virtual void setKeyWidth (float widthInPixels) = 0;
    virtual void setDisplayOctaveNumber (bool shouldDisplay) = 0;
    virtual void setBlackNoteLengthProportion (float ratio) = 0;
    virtual void setToggleMode (bool shouldToggle) = 0;
    virtual void setMidiChannel (int midiChannel) = 0;
    virtual void setUseVectorGraphics (bool useVectorGraphics, bool useFlatStyle) = 0;
    virtual bool isUsingVectorGraphics() const = 0;
    virtual bool isUsingFlatStyle() const = 0;

    juce::Component* asComponent() noexcept { return dynamic_cast<juce::Component*> (this); }
};

/** A component that holds a keyboard, for whoever needs to reach the keys themselves. */
class ComponentWithKeyboard
{
public:
    virtual ~ComponentWithKeyboard() = default;

    /** Null while there is none. */
    virtual juce::Component* getKeyboardComponent() = 0;
};
} // namespace norvo
