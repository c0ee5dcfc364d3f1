#include "engine/modules/midi/CCSwapper.h"

#include "base/SaturatingCast.h"
#include "engine/modules/midi/MidiKeys.h"

namespace norvo
{

juce::Identifier CCSwapper::getType() const
{
    return MidiTypeIds::CCSwapper;
}

void CCSwapper::onInit()
{
    firstKnob = addKnob (MidiKeys::FirstCC, 0.0f, 127.0f, 1.0f);
    secondKnob = addKnob (MidiKeys::SecondCC, 0.0f, 127.0f, 1.0f);
}

// Audio thread.
void CCSwapper::onController()
{
    auto& e = *getCurrentEvent();
    const int number = e.isPitchWheel() ? 128 : (e.isAftertouch() ? 129 : e.getControllerNumber());
    const float first = getControlValue (firstKnob);
    const float second = getControlValue (secondKnob);

    if ((float) number == first)
        e.setControllerNumber (controllerNumberOf (second, number));
    else if ((float) number == second)
        e.setControllerNumber (controllerNumberOf (first, number));
}

// A knob set from outside its range writes the nearest controller number; one that is no number
// keeps the event's own.
int CCSwapper::controllerNumberOf (float knobValue, int fallback) noexcept
{
    return juce::jlimit (0, 127, saturatingCast<int> (knobValue, fallback));
}

} // namespace norvo
