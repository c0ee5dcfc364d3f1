#pragma once

#include <juce_core/juce_core.h>

namespace norvo::multipage
{
/** A component that shows a dialog from code and fills in what its description leaves open: a
    text input whose "Items" is "{DYNAMIC}" asks the nearest such ancestor for its list while
    the user types. Message thread. */
class HardcodedDialogWithStateBase
{
public:
    virtual ~HardcodedDialogWithStateBase() = default;

    /** The items offered for the element with the id, in order. */
    virtual juce::StringArray getDynamicItems (const juce::Identifier& elementId) = 0;
};
} // namespace norvo::multipage
