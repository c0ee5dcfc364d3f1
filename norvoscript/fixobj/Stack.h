#pragma once

#include "norvoscript/fixobj/Array.h"

#include <atomic>

namespace norvo::fixobj
{
/** An array whose first `position` elements are in use. Removing an element moves the last used
    one into the gap, so the order of the used elements is not kept. */
class Stack final : public Array
{
public:
    Stack (Processor* owner, int length);

    juce::Identifier getObjectName() const override;

    /** Every element back to its defaults, and none in use. */
    void clear() override;
    int size() const override { return position; }

    /** Appends a copy unless an equal element is in use or the stack is full. */
    bool insert (const juce::var& value);

    /** Moves the last used element into the slot and resets the freed one. */
    bool removeElement (int index);

    /** Overwrites the equal element in use, or appends a copy while there is room. */
    void set (const juce::var& value);

    void clearQuick() noexcept { position = 0; }

    /** The debugger's live view of a stack; the interface layer defines and registers it. */
    class Viewer;

    // the script's thread changes it while the debugger's viewer reads it on the message thread
    std::atomic<int> position { 0 };
};
} // namespace norvo::fixobj
