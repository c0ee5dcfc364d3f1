#pragma once

#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PopupMenus.h"
#include "ui/toolkit/widgets/PopupHost.h"

#include <gtest/gtest.h>

namespace norvo::test
{
// Asynchronous messages run in posting order: once a later marker ran, every earlier one did.
inline void deliverMessages()
{
    ASSERT_TRUE (brindle::test::deliverPostedMessages());
}

inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods,
                                    juce::Point<float> downPosition, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downPosition, now, clicks,
                             position != downPosition);
}

inline juce::MouseEvent click (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    return mouseEvent (c, at, mods, at);
}

using brindle::test::findMenuWindow;
using brindle::test::pickMenuItem;

// A window on the virtual display that is also where popups open.
class TestWindow : public juce::Component, public PopupHost
{
public:
    struct ShownPopup : public juce::Component, public PopupHost::Popup
    {
    };

    TestWindow()
    {
        setBounds (0, 0, 400, 300);
        addToDesktop (0);
        setVisible (true);
    }

    ~TestWindow() override { removeFromDesktop(); }

    juce::Component* showPopup (juce::Component& attachedTo, const juce::var& data, juce::Point<int> position,
                                juce::Rectangle<int> size) override
    {
        auto p = std::make_unique<ShownPopup>();
        p->setBounds (getLocalArea (&attachedTo, size.withPosition (position)));
        p->getProperties().set ("data", juce::JSON::toString (data, true));
        addAndMakeVisible (*p);
        shown.push_back (std::move (p));
        ++opened;
        return shown.back().get();
    }

    void closePopup (juce::Component&) override
    {
        shown.clear();
        ++closed;
    }

    std::vector<std::unique_ptr<ShownPopup>> shown;
    int opened = 0, closed = 0;
};

// A real master chain with a gain effect in its effect chain, and a window for the widgets.
class WidgetTest : public ::testing::Test
{
protected:
    WidgetTest()
    {
        mc.prepareToPlay (44100.0, 512);
        mc.chain->getEffectChain().getHandler()->add (fx, nullptr);
    }

    ModulatorSynthChain& chain() { return *mc.chain; }
    MacroControlBroadcaster::MacroControlData& slot (int i) { return *chain().getMacroControlData (i); }

    // A connection the widget may drive.
    void connectWritable (int slotIndex, int attribute, double start, double end)
    {
        chain().addControlledParameter (slotIndex, fx->getId(), attribute, "p", {}, RangeMapping::makeRange (start, end));
        slot (slotIndex).editParameter (slot (slotIndex).findParameterIndex (fx, attribute), [] (auto& r) { r.readOnly = false; });
        deliverMessages();
    }

    float attribute (int index) const { return fx->getAttribute (index); }

    SynthTestController mc;
    norvo::GainEffect* fx = new norvo::GainEffect (&mc, "Gain1");
    TestWindow window;
};
} // namespace norvo::test
