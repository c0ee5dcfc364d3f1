#pragma once

#include "engine/core/controller/MPEListenerList.h"
#include "panels/FloatingTileContent.h"
#include "panels/frontend/SmallPanelIds.h"
#include "panels/frontend/keyboard/KeyboardBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
/** The panel that puts the on-screen keyboard into a layout ("Keyboard") and configures it from
    its fourteen properties. A tile without a controller hosts no keyboard. It follows the MPE
    mode, whose reports may come from any thread, by applying its properties again later on the
    message thread. */
class MidiKeyboardPanel : public juce::Component,
                          public FloatingTileContent,
                          public ComponentWithKeyboard,
                          public MPEListenerList::Listener,
                          private juce::AsyncUpdater
{
public:
    enum KeyboardPropertyId
    {
        CustomGraphics = FloatingTileContent::numPropertyIds,
        KeyWidth,
        LowKey,
        HiKey,
        BlackKeyRatio,
        DefaultAppearance,
        DisplayOctaveNumber,
        ToggleMode,
        MidiChannel,
        MPEKeyboard,
        MPEStartChannel,
        MPEEndChannel,
        UseVectorGraphics,
        UseFlatStyle,
        numKeyboardPropertyIds
    };

    // The fixed-size layout: at most this wide, this high, centred.
    static constexpr int defaultWidth = 868;
    static constexpr int defaultHeight = 72;

    // The range of "KeyWidth", in pixels.
    static constexpr double minKeyWidth = 1.0;
    static constexpr double maxKeyWidth = 500.0;

    explicit MidiKeyboardPanel (FloatingTile* parent);
    ~MidiKeyboardPanel() override;

    /** Every key, also those at their defaults; the keyboard's values come from the keyboard. */
    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numKeyboardPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    juce::Identifier getPanelTypeId() const override { return PanelIds::Keyboard; }
    bool showsTitleByDefault() const override { return false; }
    int getHeightHint() const override { return defaultAppearance ? defaultHeight : 0; }

    juce::Component* getKeyboardComponent() override { return keyboard != nullptr ? keyboard->asComponent() : nullptr; }
    KeyboardBase* getKeyboard() const noexcept { return keyboard.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Any thread: only asks for the properties to be applied again. */
    void mpeModeChanged (bool isEnabled) override;

private:
    void handleAsyncUpdate() override;
    void applyProperties (const juce::var& object);

    juce::var lastProperties;
    bool mpeKeyboard = false;
    bool defaultAppearance = true;
    std::unique_ptr<KeyboardBase> keyboard;
    int mpeStartChannel = 2;
    int mpeEndChannel = 16;

    JUCE_DECLARE_NON_COPYABLE (MidiKeyboardPanel)
};
} // namespace norvo
