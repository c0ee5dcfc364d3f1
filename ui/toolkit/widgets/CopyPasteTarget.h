#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** A component whose content the user copies to the clipboard as text and pastes back, such as a
    table's curve. The copy-and-paste handler marks the one component the keys act on as selected,
    and that component frames itself. Message thread. */
class CopyPasteTarget
{
public:
    virtual ~CopyPasteTarget() = default;

    /** What the clipboard text holds, for menus: "Table Data". */
    virtual juce::String getObjectTypeName() = 0;

    virtual void copyAction() = 0;
    virtual void pasteAction() = 0;

    void setSelectedForCopyAndPaste (bool shouldBeSelected);
    bool isSelectedForCopyAndPaste() const noexcept { return selected; }

private:
    bool selected = false;
};
} // namespace norvo
