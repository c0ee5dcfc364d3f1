#include "engine/modules/midi/CCSwapper.h"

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
        e.setControllerNumber ((int) second);
    else if ((float) number == second)
        e.setControllerNumber ((int) first);
}

} // namespace norvo
