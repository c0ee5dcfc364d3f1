/*
 * Gives scripts a small set of numbers or events by forwarding the functions registered in the
 * constructor to the methods below. A flag selects one of two separate stores, each with its own
 * count. Number searches go through indexOfNumber and event searches through indexOfMatch; the
 * index they return is what the removing methods hand to removeAt. Each change of the number count
 * is followed by updateLiveView, so the view that scripts hold keeps the right length. While a
 * script compare function runs, a counter makes calls that would search the events or change the
 * stack fail, because the search still relies on its index.
 */
#include "scripting/api/ScriptUnorderedStack.h"

#include "base/SaturatingCast.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptingMessageHolder.h"
#include "norvoscript/DebugInformation.h"
#include "norvoscript/SharedValuesObject.h"

#include <cstring>

namespace norvo::ScriptingObjects
{
namespace
{
// The cast is unchecked. It holds because the constructor registers these functions on its own
// object only.
ScriptUnorderedStack& self (ApiClass& c) { return static_cast<ScriptUnorderedStack&> (c); }
using A = const juce::var*;

// Null for a value that is no object or another kind of object, so callers test the result before
// they use it.
ScriptingMessageHolder* holderOf (const juce::var& v) { return dynamic_cast<ScriptingMessageHolder*> (v.getObject()); }

const char* const invalidCompareConstant = "eventCompareFunction is not a valid compare constant";
const char* const busyComparing = "The stack can't be searched or changed from inside its compare function";

// The numbers stay plain floats, as the buffer views share them; the stack's own stores and the
// debugger's loads are atomic.
void storeNumber (float& slot, float value) noexcept { std::atomic_ref<float> (slot).store (value, std::memory_order_relaxed); }
// The const_cast is there because atomic_ref takes a non-const float; the slot is only loaded,
// never written.
float loadNumber (const float& slot) noexcept { return std::atomic_ref<float> (const_cast<float&> (slot)).load (std::memory_order_relaxed); }
} // namespace

// The base class gets numCompareModes as the number of constants, which matches the five added
// below; a new mode therefore goes before numCompareModes in the enum and needs its own
// addConstant. The span takes its pointer from the storage, so storage has to stay declared before
// numbers.
ScriptUnorderedStack::ScriptUnorderedStack (Processor* owner)
    : ConstScriptingObject (owner, numCompareModes),
      storage (new VariantBuffer (numSlots)),
      numbers (storage->getWritePointer(), (size_t) numSlots),
      fullView (new VariantBuffer (0)),
      liveView (new VariantBuffer (0))
{
    fullView->referToData (storage.get(), 0);
    updateLiveView();

    addConstant ("BitwiseEqual", BitwiseEqual);
    addConstant ("EventId", EventId);
    addConstant ("NoteNumberAndVelocity", NoteNumberAndVelocity);
    addConstant ("NoteNumberAndChannel", NoteNumberAndChannel);
    addConstant ("EqualData", EqualData);

    // The number after each name is the argument count, and the lambda may read only that many
    // entries of its argument array.
    addFunction ("isEmpty", 0, [] (ApiClass& c, A) -> juce::var { return self (c).isEmpty(); });
    addFunction ("size", 0, [] (ApiClass& c, A) -> juce::var { return self (c).size(); });
    addFunction ("asBuffer", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).asBuffer ((bool) a[0]); });
    addFunction ("insert", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).insert (a[0]); });
    addFunction ("remove", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).remove (a[0]); });
    addFunction ("removeElement", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).removeElement (saturatingInt (a[0], -1)); });
    addFunction ("contains", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).contains (a[0]); });
    addFunction ("clear", 0, [] (ApiClass& c, A) -> juce::var { return self (c).clear(); });
    addFunction ("setIsEventStack", 2, [] (ApiClass& c, A a) -> juce::var { self (c).setIsEventStack ((bool) a[0], a[1]); return {}; });
    addFunction ("storeEvent", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).storeEvent (saturatingInt (a[0]), a[1]); });
    addFunction ("removeIfEqual", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).removeIfEqual (a[0]); });
    addFunction ("copyTo", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).copyTo (a[0]); });
}

// Defined here because the header only forward-declares ScriptingMessageHolder, and releasing
// compareHolder needs the complete type.
ScriptUnorderedStack::~ScriptUnorderedStack() = default;

bool ScriptUnorderedStack::reportAndFail (const char* text) const
{
    reportScriptError (getOwningProcessor(), text);
    return false;
}

// Refused for every index and value: a position is no lasting address, since a removal moves the
// last element into the gap.
void ScriptUnorderedStack::assign (int, const juce::var&)
{
    reportScriptError (getOwningProcessor(), "Can't assign via index");
}

juce::var ScriptUnorderedStack::getAssignedValue (int index) const
{
    // An index outside the slots is clamped, not reported: -1 reads slot 0 and 200 reads slot 127.
    return (double) loadNumber (numbers[(size_t) juce::jlimit (0, numSlots - 1, index)]);
}

DebugInformationBase::Ptr ScriptUnorderedStack::getChildElement (int index)
{
    AssignableObject::IndexedValue value { index, this, this };
    return new LambdaValueInformation (value, getIndexedName (index), {}, 2, getLocation(), {});
}

juce::var ScriptUnorderedStack::asBuffer (bool allValues) const
{
    if (isEventStack)
    {
        reportScriptError (getOwningProcessor(), "Can't use asBuffer on a stack for events");
        return juce::var::undefined();
    }

    // Both views are the same objects on every call, so a live view that a script has kept changes
    // its length as elements come and go.
    return juce::var (allValues ? fullView.get() : liveView.get());
}

// Looks at the used slots only, so the zeros behind the count don't make the stack contain 0. The
// comparison is exact, which is why callers convert their value to float first.
int ScriptUnorderedStack::indexOfNumber (float number) const noexcept
{
    const auto n = numbersUsed();

    for (int i = 0; i < n; ++i)
        if (numbers[(size_t) i] == number)
            return i;

    return -1;
}

bool ScriptUnorderedStack::refusedWhileComparing() const
{
    // reportAndFail answers false every time, so the negation turns a reported call into true,
    // meaning refused.
    return comparing > 0 && ! reportAndFail (busyComparing);
}

bool ScriptUnorderedStack::insert (const juce::var& value)
{
    // With 127 elements the stack is full and insert answers false without a report. The last
    // index it can fill is therefore 126.
    if (refusedWhileComparing() || size() == capacity)
        return false;

    if (! isEventStack)
    {
        // Converted before the search, so that the value compared is the value stored. Two
        // different doubles can become one float: 16777217 rounds to 16777216 and is refused if
        // that is already there.
        const auto number = saturatingFloat ((double) value);

        if (indexOfNumber (number) != -1)
            return false;

        const auto n = numbersUsed();
        // The number goes into its slot before the count covers it; the release store of the count
        // then lets a reader that acquires the new count see the number too.
        storeNumber (numbers[(size_t) n], number);
        setNumbersUsed (n + 1);
        updateLiveView();
        return true;
    }

    auto* holder = holderOf (value);

    if (holder == nullptr)
        return false;

    const auto& e = holder->getMessageCopy();

    const auto n = eventsUsed();

    // Duplicates are judged by all bytes whatever compare mode is set, so events that the current
    // mode treats as equal can be stored side by side.
    for (int i = 0; i < n; ++i)
        if (matches (BitwiseEqual, e, events[(size_t) i]))
            return false;

    events[(size_t) n] = e;
    setEventsUsed (n + 1);
    return true;
}

// Expects an index below the current count. The last element fills the gap and its old slot is
// reset: removing index 0 from 5, 7, 9 leaves 9, 7 and a 0 behind them, with a count of 2. If the
// index is the last one, the element is copied onto itself and then reset.
void ScriptUnorderedStack::removeAt (int index) noexcept
{
    if (isEventStack)
    {
        const auto last = eventsUsed() - 1;
        setEventsUsed (last);
        events[(size_t) index] = events[(size_t) last];
        events[(size_t) last] = {};
        return;
    }

    const auto last = numbersUsed() - 1;
    setNumbersUsed (last);
    storeNumber (numbers[(size_t) index], numbers[(size_t) last]);
    storeNumber (numbers[(size_t) last], 0.0f);
    updateLiveView();
}

// Returns the first matching index, or -1 also when the value is no message holder or there is
// nothing to compare with.
int ScriptUnorderedStack::indexOfMatch (const juce::var& value) const
{
    auto* holder = holderOf (value);

    if (holder == nullptr)
        return -1;

    if (compareMode == CustomFunction)
    {
        if (! compareCallback.has_value() || compareHolder == nullptr)
            return -1;

        // A nested search would overwrite compareHolder, which the outer search is still using, so
        // it stops here.
        if (refusedWhileComparing())
            return -1;

        // The script function gets the stored event first and the caller's holder second. The same
        // compareHolder is refilled for each event, so a function that keeps it will see it
        // change.
        const juce::var arguments[2] { juce::var (compareHolder.get()), value };
        const ComparingScope scope (*this);

        for (int i = 0; i < eventsUsed(); ++i)
        {
            compareHolder->setMessage (events[(size_t) i]);
            juce::var result;

            // A call that fails counts as no match, and the search goes on with the next event.
            if (compareCallback->callSync (arguments, 2, &result).wasOk() && (bool) result)
                return i;
        }

        return -1;
    }

    // a stack that was never given a valid mode has nothing to compare with
    if (! hasCompareMode)
        return -1;

    const auto& e = holder->getMessageCopy();

    for (int i = 0; i < eventsUsed(); ++i)
        if (matches ((CompareMode) compareMode, e, events[(size_t) i]))
            return i;

    return -1;
}

bool ScriptUnorderedStack::remove (const juce::var& value)
{
    if (refusedWhileComparing())
        return false;

    if (isEventStack)
    {
        const auto index = indexOfMatch (value);

        if (index == -1)
            return false;

        removeAt (index);
        return true;
    }

    const auto number = saturatingFloat ((double) value);

    if (indexOfNumber (number) == -1)
        return false;

    for (int i = 0; i < numbersUsed(); ++i)
        if (numbers[(size_t) i] == number)
            removeAt (i);

    return true;
}

bool ScriptUnorderedStack::removeElement (int index)
{
    // Negative indexes and those at or past the count answer false without a report.
    if (refusedWhileComparing() || ! juce::isPositiveAndBelow (index, size()))
        return false;

    removeAt (index);
    return true;
}

bool ScriptUnorderedStack::contains (const juce::var& value) const
{
    if (isEventStack)
        return indexOfMatch (value) != -1;

    return indexOfNumber (saturatingFloat ((double) value)) != -1;
}

bool ScriptUnorderedStack::clear()
{
    if (refusedWhileComparing())
        return false;

    // Taken before the count is reset, as the result tells whether there was anything to clear.
    const auto hadElements = ! isEmpty();

    if (isEventStack)
    {
        std::fill (events.begin(), events.begin() + eventsUsed(), NorvoEvent());
        setEventsUsed (0);
        return hadElements;
    }

    const auto used = numbersUsed();
    setNumbersUsed (0);

    for (int i = 0; i < used; ++i)
        storeNumber (numbers[(size_t) i], 0.0f);
    updateLiveView();
    return hadElements;
}

void ScriptUnorderedStack::setIsEventStack (bool shouldBeEventStack, const juce::var& compareFunctionOrMode)
{
    if (refusedWhileComparing())
        return;

    // Switching the kind moves and clears nothing: numbers and events keep their own stores and
    // counts, so the former content is back when the kind is switched back.
    isEventStack = shouldBeEventStack;

    if (compareFunctionOrMode.isObject() && ! compareFunctionOrMode.isArray())
    {
        auto* jp = dynamic_cast<JavascriptProcessor*> (getOwningProcessor());
        compareCallback.emplace (getOwningProcessor(), jp != nullptr ? jp->getScriptEngine() : nullptr, compareFunctionOrMode, 2);

        if (compareCallback->isEmpty())
        {
            // If the stack was already in CustomFunction mode, it now matches nothing until a
            // valid mode or function is given; a built-in mode set earlier stays in force.
            compareCallback.reset();
            reportScriptError (getOwningProcessor(), invalidCompareConstant);
            return;
        }

        compareCallback->keepCountedReference();
        // Made once here, so that searches needn't create a holder for each event they compare.
        compareHolder = new ScriptingMessageHolder (getOwningProcessor());
        compareMode = CustomFunction;
        return;
    }

    const auto mode = saturatingInt (compareFunctionOrMode, -1);

    // Accepts 0 to 4. The next value, 5, is CustomFunction, which can only be chosen by passing a
    // function.
    if (! juce::isPositiveAndBelow (mode, (int) numCompareModes))
    {
        reportScriptError (getOwningProcessor(), invalidCompareConstant);
        return;
    }

    compareMode = mode;
    hasCompareMode = true;
}

// Copies the event into the caller's holder and leaves the stack as it is, so it is also allowed
// while a compare function runs.
bool ScriptUnorderedStack::storeEvent (int index, const juce::var& holder) const
{
    if (! isEventStack)
        return reportAndFail ("storeEvent does not work with float number stack");

    auto* h = holderOf (holder);

    if (h == nullptr)
        return reportAndFail ("holder must be a MessageHolder");

    if (! juce::isPositiveAndBelow (index, eventsUsed()))
        return false;

    h->setMessage (events[(size_t) index]);
    return true;
}

bool ScriptUnorderedStack::removeIfEqual (const juce::var& holder)
{
    if (! isEventStack)
        return reportAndFail ("removeIfEqual does not work with float number stack");

    if (refusedWhileComparing())
        return false;

    const auto index = indexOfMatch (holder);

    if (index == -1)
        return false;

    // The caller's holder receives the stored event, which may differ from the one it searched
    // with. This has to come before removeAt, which puts another event at that index. The holder
    // can't be null here, as indexOfMatch answers -1 for anything else.
    holderOf (holder)->setMessage (events[(size_t) index]);
    removeAt (index);
    return true;
}

bool ScriptUnorderedStack::copyTo (const juce::var& target) const
{
    if (auto* array = target.getArray())
    {
        const auto fill = [&] {
            for (int i = 0; i < size(); ++i)
            {
                if (isEventStack)
                {
                    // Every event gets a new holder, so the array's elements are copies
                    // independent of the stack, and copying events to an array allocates.
                    auto* h = new ScriptingMessageHolder (getOwningProcessor());
                    h->setMessage (events[(size_t) i]);
                    array->add (juce::var (h));
                }
                else
                {
                    array->add ((double) numbers[(size_t) i]);
                }
            }
        };

        // in the order of the values that hold the array, whose old elements go after it
        juce::Array<juce::var> replaced;

        SharedArrays::write (
            *array,
            [&] {
                replaced.swapWith (*array);
                fill();
            },
            [&] {
                array->clearQuick();
                fill();
            });

        return true;
    }

    if (auto* buffer = VariantBuffer::getBuffer (target))
    {
        if (isEventStack)
            return reportAndFail ("Can't copy event stack to buffer");

        const int length = buffer->getSize();
        const int used = numbersUsed();

        // A buffer that is too short is left untouched and answers false without a report.
        if (length < used)
            return false;

        buffer->checkWritable();

        if (length > 0)
            buffer->changeSamples (0, length, [this, used] (int offset, float* samples, int n) {
                // The samples may start at an offset, so the slot is offset + i. With 3 numbers
                // and a buffer of 8, the first three samples are the numbers and the other five
                // become 0.
                for (int i = 0; i < n; ++i)
                    samples[i] = offset + i < used ? numbers[(size_t) (offset + i)] : 0.0f;
            });

        return true;
    }

    // A stack of the other kind is no valid target and ends in the error below. The compare mode
    // is not copied.
    if (auto* other = dynamic_cast<ScriptUnorderedStack*> (target.getObject()); other != nullptr && other->isEventStack == isEventStack)
    {
        if (other->refusedWhileComparing())
            return false;

        if (other != this)
        {
            if (isEventStack)
            {
                other->events = events;
                other->setEventsUsed (eventsUsed());
            }
            else
            {
                // The count is 0 while the slots are rewritten, and storing the new count last
                // publishes them.
                other->setNumbersUsed (0);

                for (size_t i = 0; i < numbers.size(); ++i)
                    storeNumber (other->numbers[i], numbers[i]);

                other->setNumbersUsed (numbersUsed());
                other->updateLiveView();
            }
        }

        return true;
    }

    return reportAndFail ("No valid container");
}

bool ScriptUnorderedStack::matches (CompareMode mode, const NorvoEvent& a, const NorvoEvent& b) noexcept
{
    switch (mode)
    {
        case BitwiseEqual:
            // Every byte counts, so events that differ in any field don't match.
            return std::memcmp (&a, &b, sizeof (NorvoEvent)) == 0;
        case EventId:
            return a.getEventId() == b.getEventId();
        case NoteNumberAndVelocity:
            // Both events have to be note-ons; a note-off never matches in this mode.
            return a.isNoteOn() && b.isNoteOn() && a.getNoteNumber() == b.getNoteNumber() && a.getVelocity() == b.getVelocity();
        case NoteNumberAndChannel:
            // The type is not compared, so a note-off can find the note-on of the same number and
            // channel. Note number 0 never matches.
            return a.getNoteNumber() != 0 && a.getNoteNumber() == b.getNoteNumber() && a.getChannel() == b.getChannel();
        case EqualData:
            // Unlike the bitwise mode this ignores the event id, so two separately created events
            // can match.
            return a.getType() == b.getType() && a.getChannel() == b.getChannel() && a.getNoteNumber() == b.getNoteNumber()
                   && a.getVelocity() == b.getVelocity();
        // CustomFunction has the same value, so it ends here too and matches nothing; indexOfMatch
        // handles it before calling this.
        case numCompareModes:
            break;
    }

    return false;
}

// Has to run after the count is stored, as the view's length is read from it.
void ScriptUnorderedStack::updateLiveView() noexcept
{
    liveView->referToData (storage.get(), 0, numbersUsed());
}
} // namespace norvo::ScriptingObjects
