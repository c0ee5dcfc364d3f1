/*
 * Gives stored keys, callback names and marker texts one shared definition each, as inline
 * constants that every including source file sees as the same objects. The Identifier constants
 * compare by JUCE's pooled string pointers, which makes matching cheap but case-sensitive.
 * Changing the quoted text of a stored key changes the format, so states written under the old
 * text no longer match, while renaming the C++ constant does not.
 */
#pragma once

#include <juce_core/juce_core.h>

// The stored keys of script processors and the names of their callbacks.
namespace norvo::ScriptProcessorKeys
{
inline const juce::Identifier Script { "Script" };
inline const juce::Identifier UIData { "UIData" };
inline const juce::Identifier ContentProperties { "ContentProperties" };
inline const juce::Identifier DeviceType { "DeviceType" };
inline const juce::Identifier Networks { "Networks" };
// Upper case here, while ComponentId is "id": the two are different keys, and one does not find a
// property stored under the other.
inline const juce::Identifier NetworkId { "ID" };
inline const juce::Identifier Content { "Content" };
inline const juce::Identifier Component { "Component" };
inline const juce::Identifier ComponentId { "id" };

inline const juce::String desktopDevice { "Desktop" };
inline const juce::String externalScriptMarker { "{EXTERNAL_SCRIPT}" };
inline const juce::String deviceWildcard { "{DEVICE}" };

// The interface properties that stored states hold as numbers.
inline const juce::Array<juce::Identifier>& getNumericInterfaceProperties()
{
    // Built on the first call and shared by reference afterwards; C++ makes that first
    // initialisation thread-safe. Both "fontSize" and "FontSize" are listed because identifiers
    // differing only in case are unequal.
    static const juce::Array<juce::Identifier> ids {
        "x", "y", "width", "height", "min", "max", "stepSize", "middlePosition", "defaultValue", "numStrips",
        "scaleFactor", "mouseSensitivity", "radioGroup", "fontSize", "FontSize", "sliderAmount", "alpha",
        "offset", "scale", "borderSize", "borderRadius"
    };

    return ids;
}
} // namespace norvo::ScriptProcessorKeys

namespace norvo::ScriptCallbackIds
{
inline const juce::Identifier onInit { "onInit" };
inline const juce::Identifier onNoteOn { "onNoteOn" };
inline const juce::Identifier onNoteOff { "onNoteOff" };
inline const juce::Identifier onController { "onController" };
inline const juce::Identifier onTimer { "onTimer" };
inline const juce::Identifier onControl { "onControl" };
} // namespace norvo::ScriptCallbackIds

namespace norvo::ModuleHandleKeys
{
inline const juce::Identifier ScriptParameters { "ScriptParameters" };
inline const juce::String globalTypePrefix { "Global" };
} // namespace norvo::ModuleHandleKeys

namespace norvo::ScriptCallbackIds
{
inline const juce::Identifier prepareToPlay { "prepareToPlay" };
inline const juce::Identifier processBlock { "processBlock" };
} // namespace norvo::ScriptCallbackIds

namespace norvo::ScriptCallbackIds
{
inline const juce::Identifier onVoiceStart { "onVoiceStart" };
inline const juce::Identifier onVoiceStop { "onVoiceStop" };
} // namespace norvo::ScriptCallbackIds
