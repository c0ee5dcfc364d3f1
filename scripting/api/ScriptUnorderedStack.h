#pragma once

#include "base/SaturatingCast.h"
#include "engine/core/events/NorvoEvent.h"
#include "engine/data/VariantBuffer.h"
#include "norvoscript/WeakCallbackHolder.h"

#include <array>
#include <atomic>
#include <optional>
#include <span>

namespace norvo::ScriptingObjects
{
class ScriptingMessageHolder;

/** "UnorderedStack": a set of at most 127 numbers or, as an event stack, 127 events, kept without
    order in storage inside the object: a removed element is replaced by the last one. Event
    searches compare with one of the five modes or with a script function of two holders.

    Any one thread at a time, the audio thread too: insert, remove, removeElement, contains,
    clear, storeEvent and removeIfEqual allocate nothing and take no lock (a script compare
    function runs as its script does). Misuse is reported with what was wrong and ends that call
    only, with false where the method answers a boolean; so is a call by which a compare function
    searches or changes its own stack. The debugger reads the numbers and their count whole on
    the message thread while a MIDI callback writes them on the audio thread: both, and the count
    of events, are stored atomically, which costs that thread nothing but plain stores.
*/
class ScriptUnorderedStack : public ConstScriptingObject,
                             public AssignableObject
{
public:
    static constexpr int numSlots = 128;
    static constexpr int capacity = numSlots - 1;

    enum CompareMode
    {
        BitwiseEqual,
        EventId,
        NoteNumberAndVelocity,
        NoteNumberAndChannel,
        EqualData,
        numCompareModes,
        CustomFunction = numCompareModes
    };

    explicit ScriptUnorderedStack (Processor* owner);
    ~ScriptUnorderedStack() override;

    juce::Identifier getObjectName() const override { return "UnorderedStack"; }
    juce::String getDebugValue() const override { return "Used: " + juce::String (size()); }

    void assign (int index, const juce::var& newValue) override;
    juce::var getAssignedValue (int index) const override;
    int getCachedIndex (const juce::var& indexExpression) const override { return saturatingInt (indexExpression, -1); }

    int getNumChildElements() const override { return numberCount.load (std::memory_order_acquire); }
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;

    bool isEmpty() const noexcept { return size() == 0; }
    int size() const noexcept { return isEventStack ? eventsUsed() : numbersUsed(); }

    juce::var asBuffer (bool allValues) const;
    bool insert (const juce::var& value);
    bool remove (const juce::var& value);
    bool removeElement (int index);
    bool contains (const juce::var& value) const;
    bool clear();
    void setIsEventStack (bool shouldBeEventStack, const juce::var& compareFunctionOrMode);
    bool storeEvent (int index, const juce::var& holder) const;
    bool removeIfEqual (const juce::var& holder);
    bool copyTo (const juce::var& target) const;

    /** Whether two events match in a mode of the constants. */
    static bool matches (CompareMode mode, const NorvoEvent& given, const NorvoEvent& stored) noexcept;

private:
    /** A misuse ends the call: reported, and false to the script. */
    bool reportAndFail (const char* text) const;

    /** While a script compare function runs, the search holds an index into the events: a call
        that would search or change the stack is reported and refused (true). */
    bool refusedWhileComparing() const;

    struct ComparingScope
    {
        explicit ComparingScope (const ScriptUnorderedStack& s) : stack (s) { ++stack.comparing; }
        ~ComparingScope() { --stack.comparing; }
        const ScriptUnorderedStack& stack;
    };

    // The counts only this object's thread changes; a new count publishes the numbers before it.
    int numbersUsed() const noexcept { return numberCount.load (std::memory_order_relaxed); }
    void setNumbersUsed (int n) noexcept { numberCount.store (n, std::memory_order_release); }
    int eventsUsed() const noexcept { return eventCount.load (std::memory_order_relaxed); }
    void setEventsUsed (int n) noexcept { eventCount.store (n, std::memory_order_relaxed); }

    int indexOfNumber (float number) const noexcept;
    int indexOfMatch (const juce::var& holder) const;
    void removeAt (int index) noexcept;
    void updateLiveView() noexcept;

    // The numbers live in a buffer no script sees, which the views keep: a script may keep a view
    // past the stack, and no script call on a view resizes what the stack writes into.
    VariantBuffer::Ptr storage;
    std::span<float, numSlots> numbers;
    std::atomic<int> numberCount { 0 };
    std::array<NorvoEvent, numSlots> events {};
    std::atomic<int> eventCount { 0 };
    bool isEventStack = false;

    int compareMode = BitwiseEqual;
    bool hasCompareMode = false;
    mutable std::optional<WeakCallbackHolder> compareCallback;
    mutable int comparing = 0;
    juce::ReferenceCountedObjectPtr<ScriptingMessageHolder> compareHolder;

    VariantBuffer::Ptr fullView, liveView;
};
} // namespace norvo::ScriptingObjects
