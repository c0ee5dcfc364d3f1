#include "base/NestedValueRelease.h"
#include "norvoscript/ObjectWithJSONConverter.h"
#include "norvoscript/ScriptValueHolder.h"
#include "norvoscript/ScriptValueKeepers.h"
#include "norvoscript/ScriptValueRelease.h"
#include "norvoscript/SharedValuesObject.h"
#include "norvoscript/interpreter/RootObject.h"
#include "norvoscript/interpreter/RootObject_Nodes.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norvo
{
namespace
{
// The containers whose contents the dependency's JSON writer, clone and comparison recurse into.
const juce::Array<juce::var>* arrayOf (const juce::var& v) { return script::VarKind::arrayOf (v); }

juce::DynamicObject* plainObjectOf (const juce::var& v)
{
    auto* o = v.getDynamicObject();
    return o != nullptr && ObjectWithJSONConverter::get (v) == nullptr ? o : nullptr;
}

class NestingCheck
{
public:
    explicit NestingCheck (const char* operationName) : operation (operationName) {}

    /** Checks v and answers whether the walk after the check should read something else for it,
        set into walked: a container another thread writes is read once, here, and its copy is
        what the check looked at, so it is what the walk must read too. */
    bool visit (const juce::var& v, int depth, juce::var& walked)
    {
        const void* container = nullptr;
        auto* a = arrayOf (v);
        auto* o = a == nullptr ? plainObjectOf (v) : nullptr;

        if (a != nullptr)
            container = a;
        else if (o != nullptr)
            container = o;
        else
            return false;

        if (depth > script::maxValueNesting)
            throw juce::String (juce::String (operation) + ": the value nests deeper than "
                                + juce::String (script::maxValueNesting) + " levels");

        if (std::find (path.begin(), path.end(), container) != path.end())
            throw juce::String (juce::String (operation) + ": cyclic reference detected");

        // A container checked before with at least as many levels to spare needs no second walk;
        // without this, shared branches would be walked once per path that leads to them. One
        // that only its parent holds is reached through that parent alone, so it is not noted.
        const int levelsLeft = script::maxValueNesting - depth;
        const bool shared = ! isOnlyReference (v);

        if (shared)
            if (auto it = checked.find (container); it != checked.end() && it->second >= levelsLeft)
                return answerWalked (container, walked);

        path.push_back (container);
        bool changed = false;

        if (a != nullptr)
            changed = visitElements (v, *a, depth);
        else
            changed = visitMembers (v, *o, depth);

        path.pop_back();

        if (shared)
            checked[container] = levelsLeft;

        return changed && answerWalked (container, walked);
    }

    /** Whether a and b, both visited, hold equal elements as this check read them: arrays
        compared element by element, anything else as the framework compares it (objects by
        identity). The check bounded their depth and found no ring, so neither does this. */
    bool equalAsRead (const juce::var& a, const juce::var& b) const
    {
        auto* x = arrayOf (a);
        auto* y = arrayOf (b);

        if (x == nullptr || y == nullptr)
            return a == b;

        if (x == y)
            return true;

        const auto& xs = elementsAsRead (*x);
        const auto& ys = elementsAsRead (*y);

        if (xs.size() != ys.size())
            return false;

        for (int i = 0; i < xs.size(); ++i)
            if (! equalAsRead (xs.getReference (i), ys.getReference (i)))
                return false;

        return true;
    }

private:
    // The elements the check looked at: those of the copy it read of an array another thread
    // writes, or the array's own.
    const juce::Array<juce::var>& elementsAsRead (const juce::Array<juce::var>& inPlace) const
    {
        if (! reads.empty())
            if (const auto found = reads.find (&inPlace); found != reads.end())
                if (auto* read = found->second.read.getArray())
                    return *read;

        return inPlace;
    }

    // What was read of a container another thread writes, and what the walk reads for one.
    struct Read
    {
        juce::var read, walked;
    };

    bool answerWalked (const void* container, juce::var& walked) const
    {
        if (reads.empty())
            return false;

        const auto found = reads.find (container);

        if (found == reads.end() || found->second.walked.isVoid())
            return false;

        walked = found->second.walked;
        return true;
    }

    // The container as read once: in place, or a copy taken in the order of its values.
    Read* readOf (const void* container, const juce::var& v)
    {
        if (! reads.empty())
            if (const auto found = reads.find (container); found != reads.end())
                return &found->second;

        juce::var read;

        if (auto* a = v.getArray())
        {
            juce::Array<juce::var> copy;

            if (&SharedArrays::forWalk (*a, copy) == a)
                return nullptr;

            read = juce::var (std::move (copy));
        }
        else
        {
            juce::NamedValueSet copy;

            if (&SharedValuesObject::membersForWalk (*v.getDynamicObject(), copy) != &copy)
                return nullptr;

            auto* object = new juce::DynamicObject();
            object->getProperties() = std::move (copy);
            read = juce::var (object);
        }

        return &reads.emplace (container, Read { read, {} }).first->second;
    }

    bool visitElements (const juce::var& v, const juce::Array<juce::var>& inPlace, int depth)
    {
        auto* read = readOf (&inPlace, v);
        const auto& elements = read != nullptr ? *read->read.getArray() : inPlace;
        juce::Array<juce::var> changed;

        for (int i = 0; i < elements.size(); ++i)
        {
            juce::var walked;

            if (! visit (elements.getReference (i), depth + 1, walked))
                continue;

            if (changed.isEmpty())
                changed = elements;

            changed.getReference (i) = std::move (walked);
        }

        if (changed.isEmpty() && read == nullptr)
            return false;

        noteWalked (&inPlace, v, changed.isEmpty() ? read->read : juce::var (std::move (changed)));
        return true;
    }

    bool visitMembers (const juce::var& v, juce::DynamicObject& inPlace, int depth)
    {
        auto* read = readOf (&inPlace, v);
        const auto& members = read != nullptr ? read->read.getDynamicObject()->getProperties() : inPlace.getProperties();
        juce::DynamicObject::Ptr changed;

        for (int i = 0; i < members.size(); ++i)
        {
            juce::var walked;

            if (! visit (members.getValueAt (i), depth + 1, walked))
                continue;

            if (changed == nullptr)
            {
                changed = new juce::DynamicObject();
                changed->getProperties() = members;
            }

            *changed->getProperties().getVarPointerAt (i) = std::move (walked);
        }

        if (changed == nullptr && read == nullptr)
            return false;

        noteWalked (&inPlace, v, changed == nullptr ? read->read : juce::var (changed.get()));
        return true;
    }

    // A branch reached along several paths is walked as one.
    void noteWalked (const void* container, const juce::var& v, const juce::var& walked)
    {
        auto& entry = reads.try_emplace (container, Read { v, {} }).first->second;

        if (entry.walked.isVoid())
            entry.walked = walked;
    }

    const char* operation;
    std::vector<const void*> path;
    std::unordered_map<const void*, int> checked;
    std::unordered_map<const void*, Read> reads;
};
} // namespace

void script::checkNesting (const juce::var& value, const char* operation)
{
    juce::var walked;
    NestingCheck (operation).visit (value, 0, walked);
}

juce::var script::checkNestingForWalk (const juce::var& value, const char* operation)
{
    juce::var walked;
    return NestingCheck (operation).visit (value, 0, walked) ? walked : value;
}

bool script::arraysAreEqual (const juce::var& a, const juce::var& b)
{
    if (a.isArray() && b.isArray())
    {
        // compared as checked: a later read of an array another thread writes may find what
        // the check never saw
        NestingCheck check ("==");
        juce::var walked;
        check.visit (a, 0, walked);
        check.visit (b, 0, walked);
        return check.equalAsRead (a, b);
    }

    return a == b;
}

namespace
{
using ElementsEqual = bool (*) (const juce::var&, const juce::var&);

bool equalAsTheFrameworkCompares (const juce::var& a, const juce::var& b) { return a == b; }

bool arraysEqualWithin (const juce::Array<juce::var>& x, const juce::Array<juce::var>& y, int levelsLeft,
                        ElementsEqual elementsEqual = equalAsTheFrameworkCompares)
{
    if (&x == &y)
        return true;

    // arrays another thread writes are compared in copies taken in the order they keep
    juce::Array<juce::var> copyX, copyY;
    const auto& xs = SharedArrays::forWalk (x, copyX);
    const auto& ys = SharedArrays::forWalk (y, copyY);

    if (xs.size() != ys.size())
        return false;

    for (int i = 0; i < xs.size(); ++i)
    {
        const auto& a = xs.getReference (i);
        const auto& b = ys.getReference (i);

        if (auto* innerX = a.getArray(), *innerY = b.getArray(); innerX != nullptr && innerY != nullptr)
        {
            if (levelsLeft == 0 || ! arraysEqualWithin (*innerX, *innerY, levelsLeft - 1, elementsEqual))
                return false;
        }
        else if (! elementsEqual (a, b))
        {
            return false;
        }
    }

    return true;
}

enum class Kind
{
    nothing,
    number,
    text,
    array,
    object,
    binary,
    function
};

// Truth values count as numbers, as the framework compares them with numbers without a text.
Kind kindOf (const juce::var& v) noexcept
{
    if (v.isVoid() || v.isUndefined())
        return Kind::nothing;

    if (v.isString())
        return Kind::text;

    if (v.isArray())
        return Kind::array;

    if (v.isObject())
        return Kind::object;

    if (v.isBinaryData())
        return Kind::binary;

    if (v.isMethod())
        return Kind::function;

    return Kind::number;
}

bool equalInKind (const juce::var& a, const juce::var& b)
{
    // values of one type, as most sends are, need no look at their kinds
    if (! a.hasSameTypeAs (b) && kindOf (a) != kindOf (b))
        return false;

    if (auto* x = a.getArray(), *y = b.getArray(); x != nullptr && y != nullptr)
        return arraysEqualWithin (*x, *y, script::maxValueNesting, equalInKind);

    return a == b;
}
} // namespace

bool script::keepsEqualArray (const juce::var& old, const juce::var& newValue)
{
    return old.isArray() && newValue.isArray() && scriptValuesEqual (old, newValue);
}

void script::setNotedPropertyReleasing (juce::DynamicObject& object, const juce::Identifier& name, const juce::var& newValue,
                                        const std::shared_ptr<const SharedArrays::Order>& order)
{
    juce::var old;
    SharedArrays::writeMembers (order, newValue, [&] (const juce::var& stored) {
        if (auto* held = object.getProperties().getVarPointer (name))
            old = std::exchange (*held, stored);
        else
            object.getProperties().set (name, stored);
    });
    releaseReplacedValue (old);
}

void script::setPropertyReleasing (juce::DynamicObject& object, const juce::Identifier& name, const juce::var& newValue)
{
    // another thread's members are written in the order the object keeps, never in place
    if (auto* shared = SharedValuesObject::of (object))
    {
        auto old = shared->exchangeMember (name, newValue);
        releaseReplacedValue (old);
        return;
    }

    if (typeid (object) == typeid (juce::DynamicObject) && SharedArrays::anyObjectNoted())
    {
        if (const auto order = SharedArrays::orderOf (object))
        {
            setNotedPropertyReleasing (object, name, newValue, order);
            return;
        }
    }

    auto* slot = object.getProperties().getVarPointer (name);

    if (slot == nullptr || ! slot->isObject())
    {
        object.setProperty (name, newValue);
        return;
    }

    if (typeid (object) == typeid (juce::DynamicObject))
    {
        if (! keepsEqualArray (*slot, newValue))
        {
            auto old = std::move (*slot);
            *slot = newValue;
            releaseReplacedValue (old);
        }

        return;
    }

    auto old = *slot;

    // The object's own setProperty would compare two arrays through every level of them first.
    if (old.isArray() && newValue.isArray() && ! keepsEqualArray (old, newValue))
        *slot = juce::var();

    object.setProperty (name, newValue);
    releaseReplacedValue (old);
}

juce::String script::textTooLongMessage()
{
    return "Out of memory: a text would grow beyond " + juce::String ((juce::int64) (maxTextBytes >> 20)) + " MB";
}

void script::checkTextSize (size_t numBytes)
{
    if (numBytes > maxTextBytes)
        throw textTooLongMessage();
}

namespace
{
// The limit counts the bytes of the texts' characters encoded anew, which takes a walk over
// both; no character needs more than four bytes, so far below the limit the raw bytes do.
template <typename BytesOfB>
void checkJoinedSize (const NorvoJavascriptEngine::RootObject::SourceLocation& location, const juce::String& a, size_t bytesA, size_t bytesB,
                      BytesOfB encodedBytesOfB)
{
    if (bytesA + bytesB > script::maxTextBytes / 4 && a.getNumBytesAsUTF8() + encodedBytesOfB() > script::maxTextBytes)
        location.throwError (script::textTooLongMessage());
}

void checkJoinedSize (const NorvoJavascriptEngine::RootObject::SourceLocation& location, const juce::String& a, const juce::String& b,
                      size_t bytesA, size_t bytesB)
{
    checkJoinedSize (location, a, bytesA, bytesB, [&b] { return b.getNumBytesAsUTF8(); });
}

// the bytes are copied once into storage of the joined size: a + b would walk the first text for
// its end twice more, and a text built piece by piece is walked on every piece
juce::String joinBytes (const char* a, size_t bytesA, const char* b, size_t bytesB)
{
    // room to spare up to the next 16 bytes (the allocator's own step), where the next piece of
    // a text built by a chain of sums often fits
    juce::String joined;
    joined.preallocateBytes ((bytesA + bytesB) | 15);
    auto* dest = joined.getCharPointer().getAddress();
    std::memcpy (dest, a, bytesA);
    std::memcpy (dest + bytesA, b, bytesB);
    dest[bytesA + bytesB] = 0;
    return joined;
}
} // namespace

namespace
{
// The text this thread grew last and its byte count, so that a text built piece by piece is not
// walked for its end on every piece. Holding the text keeps it unchanged: a text that another
// holder shares is copied before anything writes into it.
struct GrownText
{
    juce::String text;
    size_t numBytes = 0;
};

thread_local GrownText lastGrown;
} // namespace

void script::appendText (const NorvoJavascriptEngine::RootObject::SourceLocation& location, juce::String& a, const juce::String& b)
{
    const auto* rawB = b.toRawUTF8();
    const auto known = lastGrown.text.getCharPointer() == a.getCharPointer();
    const auto bytesA = known ? lastGrown.numBytes : std::strlen (a.toRawUTF8()), bytesB = std::strlen (rawB);
    checkJoinedSize (location, a, b, bytesA, bytesB);

    if (bytesB == 0)
        return;

    // the text grows in place only where a is its one holder
    lastGrown = {};

    // the storage holds the terminating null too; a size it has already leaves it where it is
    size_t capacity = 16;

    while (capacity < bytesA + bytesB + 1)
        capacity *= 2;

    a.preallocateBytes (capacity - 1);
    auto* dest = a.getCharPointer().getAddress();
    std::memcpy (dest + bytesA, rawB, bytesB);
    dest[bytesA + bytesB] = 0;
    lastGrown = { a, bytesA + bytesB };
}

void script::extendText (const NorvoJavascriptEngine::RootObject::SourceLocation& location, juce::String& a, const juce::String& b)
{
    const auto* rawB = b.toRawUTF8();
    const auto bytesA = std::strlen (a.toRawUTF8()), bytesB = std::strlen (rawB);
    checkJoinedSize (location, a, b, bytesA, bytesB);

    if (bytesB == 0)
        return;

    a.preallocateBytes ((bytesA + bytesB) | 15);
    auto* dest = a.getCharPointer().getAddress();
    std::memcpy (dest + bytesA, rawB, bytesB);
    dest[bytesA + bytesB] = 0;
}

juce::String script::joinTexts (const NorvoJavascriptEngine::RootObject::SourceLocation& location, const juce::String& a,
                                const juce::String& b)
{
    const auto* rawA = a.toRawUTF8();
    const auto* rawB = b.toRawUTF8();
    const auto bytesA = std::strlen (rawA), bytesB = std::strlen (rawB);
    checkJoinedSize (location, a, b, bytesA, bytesB);

    if (bytesA == 0)
        return b;

    if (bytesB == 0)
        return a;

    return joinBytes (rawA, bytesA, rawB, bytesB);
}

juce::String script::joinTextAndInteger (const NorvoJavascriptEngine::RootObject::SourceLocation& location, const juce::String& text,
                                         juce::int64 number, bool textFirst)
{
    // the digits as the number's own text has them, one byte each
    char digits[24];
    const auto numDigits = (size_t) (std::to_chars (digits, digits + sizeof (digits), number).ptr - digits);
    const auto* rawText = text.toRawUTF8();
    const auto bytesText = std::strlen (rawText);
    checkJoinedSize (location, text, bytesText, numDigits, [numDigits] { return numDigits; });

    if (bytesText == 0)
        return juce::String (number);

    return textFirst ? joinBytes (rawText, bytesText, digits, numDigits) : joinBytes (digits, numDigits, rawText, bytesText);
}

void script::releaseValue (juce::var& value)
{
    releaseNestedValue (value);
}

namespace
{
using RO = NorvoJavascriptEngine::RootObject;

// What teardown walks and empties: arrays, plain objects, script functions and the native
// objects that keep script values, by the counted object that keeps each alive (null for
// anything else).
const juce::ReferenceCountedObject* countedContainerOf (const juce::var& v)
{
    if (v.isArray())
        return arrayHolderOf (v);

    auto* counted = v.getObject();

    if (counted == nullptr)
        return nullptr;

    // told by the exact type first: a call's end drops shared objects often
    if (const auto& type = typeid (*counted); type == typeid (juce::DynamicObject) || type == typeid (RO::FunctionObject))
        return counted;

    return dynamic_cast<const ScriptValueHolder*> (counted) != nullptr ? counted : nullptr;
}

// How a walk beside running code reads: each piece goes through it, which answers false where
// the walk must give up (a realtime run may have crossed it). None reads everything at once.
using PieceReader = std::function<bool (const std::function<void()>&)>;

// A piece reads about this many values, so a realtime run's start waits for one short piece at
// most.
constexpr size_t stepsPerPiece = 256;

// Runs step, which answers whether more is to do, until it is done: in pieces through readPiece,
// or at once without one. False once a piece was refused.
template <typename Step>
bool inPieces (const PieceReader& readPiece, Step&& step, const std::function<void()>& beforeEachPiece = {})
{
    if (readPiece == nullptr)
    {
        while (step())
        {
        }

        return true;
    }

    for (auto more = true; more;)
    {
        if (beforeEachPiece != nullptr)
            beforeEachPiece();

        const auto ran = readPiece ([&] {
            for (size_t n = 0; n < stepsPerPiece && more; ++n)
                more = step();
        });

        if (! ran)
            return false;
    }

    return true;
}

// What an array, plain object or script function holds, by position, so a walk can go on where
// its last piece stopped.
struct HeldValues
{
    explicit HeldValues (const juce::var& c) : container (c), array (c.getArray())
    {
        if (array != nullptr)
            return;

        properties = &c.getDynamicObject()->getProperties();
        function = dynamic_cast<RO::FunctionObject*> (c.getDynamicObject());
    }

    // Visits the value at index; false past the last.
    template <typename Visit>
    bool visitAt (size_t index, Visit& visit) const
    {
        if (array != nullptr)
        {
            if (index >= (size_t) array->size())
                return false;

            visit (array->getReference ((int) index));
            return true;
        }

        if (index < (size_t) properties->size())
        {
            visit (properties->begin()[index].value);
            return true;
        }

        if (function == nullptr)
            return false;

        index -= (size_t) properties->size();
        juce::var captured;
        size_t numCaptured = 0;

        function->capturedValues.read ([&] (const juce::NamedValueSet& values) {
            numCaptured = (size_t) values.size();

            if (index < numCaptured)
                captured = values.begin()[index].value;
        });

        // Only through the copy a read gets: the debugger's copy and the other one are written
        // by a make beside the walk, so what they hold counts as held from outside.
        if (index < numCaptured)
        {
            visit (captured);
            return true;
        }

        return false;
    }

    juce::var container;
    const juce::Array<juce::var>* array = nullptr;
    const juce::NamedValueSet* properties = nullptr;
    const RO::FunctionObject* function = nullptr;
};

// Visits what each container holds, containerAt (i) for i from 0 until it answers none (the list
// may grow as it is walked), in pieces; beforeEachPiece makes room for what a piece adds, so no
// piece grows a table. A native holder guards its values with its own lock and hands them over
// whole, so it is visited between pieces: no piece waits for its lock.
template <typename ContainerAt, typename Visit>
bool visitHeldValues (const PieceReader& readPiece, ContainerAt&& containerAt, Visit&& visit, const std::function<void()>& beforeEachPiece = {})
{
    size_t i = 0, j = 0;
    std::optional<HeldValues> current;

    for (;;)
    {
        juce::var holderDue;

        const auto walked = inPieces (
            readPiece, [&] {
                if (! current)
                {
                    const juce::var* c = containerAt (i);

                    if (c == nullptr)
                        return false;

                    if (dynamic_cast<const ScriptValueHolder*> (c->getObject()) != nullptr)
                    {
                        holderDue = *c;
                        ++i;
                        return false;
                    }

                    current.emplace (*c);
                    j = 0;
                }

                if (current->visitAt (j, visit))
                {
                    ++j;
                    return true;
                }

                current.reset();
                ++i;
                return true;
            },
            beforeEachPiece);

        if (! walked)
            return false;

        if (holderDue.isVoid())
            return true;

        dynamic_cast<const ScriptValueHolder*> (holderDue.getObject())->visitScriptValues (visit);
    }
}

void emptyContainer (const juce::var& container)
{
    if (auto* a = container.getArray())
    {
        a->clear();
        return;
    }

    if (auto* holder = dynamic_cast<ScriptValueHolder*> (container.getObject()))
    {
        holder->releaseScriptValues();
        return;
    }

    auto* o = container.getDynamicObject();
    o->clear();

    if (auto* f = dynamic_cast<RO::FunctionObject*> (o))
        f->clearCapturedValues();
}

// The containers the value reaches that something else holds too (the value itself when it is
// one), found through those only the value holds: nobody else reaches these, so reading them
// races with no other thread. None where the value goes whole by itself.
std::vector<juce::var> sharedReachedFrom (const juce::var& value)
{
    std::vector<juce::var> shared, owned;

    auto look = [&] (const juce::var& v) {
        if (countedContainerOf (v) != nullptr)
            (isOnlyReference (v) ? owned : shared).push_back (v);
    };

    look (value);

    for (size_t i = 0; i < owned.size(); ++i)
    {
        if (auto* holder = dynamic_cast<const ScriptValueHolder*> (owned[i].getObject()))
        {
            holder->visitScriptValues (look);
            continue;
        }

        const HeldValues held (owned[i]);

        for (size_t j = 0; held.visitAt (j, look); ++j)
        {
        }
    }

    return shared;
}

struct OwnedContainer
{
    juce::var value;
    const juce::ReferenceCountedObject* counted;
    int heldFromInside = 0;
    bool heldFromOutside = false;
};
} // namespace

namespace
{
bool releaseUnreached (std::vector<juce::var>& values, bool keepHeldValues, const std::vector<juce::var>& heldByTheEngine,
                       const PieceReader& readPiece = {}, const std::function<bool()>& mayEmpty = {})
{
    using Indices = std::unordered_map<const void*, size_t>;
    std::vector<OwnedContainer> containers;
    Indices indices, nodeMaker;

    // Entries made ahead of a piece: a realtime run may wait for the piece, so inserting one of
    // these, which allocates nothing, is how a piece notes a container.
    std::vector<Indices::node_type> spareNodes;

    auto note = [&] (const juce::var& v) {
        auto* counted = countedContainerOf (v);

        if (counted == nullptr)
            return;

        auto entry = indices.find (counted);

        if (entry == indices.end())
        {
            if (spareNodes.empty())
            {
                entry = indices.emplace (counted, containers.size()).first;
            }
            else
            {
                auto node = std::move (spareNodes.back());
                spareNodes.pop_back();
                node.key() = counted;
                node.mapped() = containers.size();
                entry = indices.insert (std::move (node)).position;
            }

            containers.push_back ({ v, counted });
        }

        ++containers[entry->second].heldFromInside;
    };

    for (const auto& v : values)
        note (v);

    // the values that are containers are the first entries, one each when they differ
    const auto numGiven = keepHeldValues ? containers.size() : 0;

    auto eachContainer = [&] (size_t i) { return i < containers.size() ? &containers[i].value : nullptr; };

    // a piece notes one container a step at most
    auto roomForAPiece = [&] {
        if (const auto needed = containers.size() + stepsPerPiece; containers.capacity() < needed)
        {
            containers.reserve (std::max (needed, containers.capacity() * 2));
            indices.reserve (containers.capacity());
        }

        spareNodes.reserve (stepsPerPiece);

        while (spareNodes.size() < stepsPerPiece)
            spareNodes.push_back (nodeMaker.extract (nodeMaker.emplace (nullptr, 0).first));
    };

    // the list grows while it is walked; a walk given up here leaves the values as they were
    if (! visitHeldValues (readPiece, eachContainer, note, roomForAPiece))
        return false;

    // The values go first: a native object that only they held is deleted now and lets go of
    // what it kept, which may be one of these containers. What holds them is counted after.
    values.clear();

    // given up: nothing is emptied, and the given containers are the values again
    auto giveUp = [&] {
        for (size_t i = 0; i < numGiven; ++i)
            values.push_back (containers[i].value);

        return false;
    };

    for (auto& c : containers)
        c.heldFromInside = 0;

    auto countInside = [&] (const juce::var& v) {
        if (auto* counted = countedContainerOf (v))
            if (auto found = indices.find (counted); found != indices.end())
                ++containers[found->second].heldFromInside;
    };

    if (! visitHeldValues (readPiece, eachContainer, countInside))
        return giveUp();

    for (const auto& v : heldByTheEngine)
        countInside (v);

    // Beyond the references counted above and the list's own copy, someone outside holds the
    // container: it stays whole, and so does everything it reaches.
    std::vector<size_t> kept;
    kept.reserve (containers.size());

    for (size_t i = 0; i < containers.size(); ++i)
    {
        if (containers[i].counted->getReferenceCount() > containers[i].heldFromInside + 1)
        {
            containers[i].heldFromOutside = true;
            kept.push_back (i);
        }
    }

    auto eachKept = [&] (size_t k) { return k < kept.size() ? &containers[kept[k]].value : nullptr; };

    const auto reachedAll = visitHeldValues (readPiece, eachKept, [&] (const juce::var& v) {
        if (auto* counted = countedContainerOf (v))
            if (auto found = indices.find (counted); found != indices.end())
                if (! std::exchange (containers[found->second].heldFromOutside, true))
                    kept.push_back (found->second);
    });

    // Counts taken while something else may have changed them are not trusted: the last look
    // goes in a piece of its own too.
    auto mayGo = true;

    if (mayEmpty != nullptr && ! inPieces (readPiece, [&] {
            mayGo = mayEmpty();
            return false;
        }))
        mayGo = false;

    if (! reachedAll || ! mayGo)
        return giveUp();

    // Emptied while the list still holds every container, nothing goes by recursion, and cycles
    // fall apart; each container then goes with nothing left inside.
    for (const auto& c : containers)
        if (! c.heldFromOutside)
            emptyContainer (c.value);

    // At the engine's end, what only a second copy held (a function's captures are kept twice)
    // lost that holder just now: only this list holds it, and it goes emptied too, and so, one
    // after the other, does what it alone held.
    if (! keepHeldValues)
    {
        auto onlyListed = [&] (size_t i) { return containers[i].heldFromOutside && containers[i].counted->getReferenceCount() == 1; };
        std::vector<size_t> due, inside;

        for (size_t i = 0; i < containers.size(); ++i)
            if (onlyListed (i))
                due.push_back (i);

        auto noteInside = [&] (const juce::var& v) {
            if (auto* counted = countedContainerOf (v))
                if (auto found = indices.find (counted); found != indices.end())
                    inside.push_back (found->second);
        };

        while (! due.empty())
        {
            const auto i = due.back();
            due.pop_back();

            if (! onlyListed (i))
                continue;

            inside.clear();

            if (auto* holder = dynamic_cast<const ScriptValueHolder*> (containers[i].value.getObject()))
                holder->visitScriptValues (noteInside);
            else if (const HeldValues held (containers[i].value); true)
                for (size_t j = 0; held.visitAt (j, noteInside); ++j)
                {
                }

            containers[i].heldFromOutside = false;
            emptyContainer (containers[i].value);

            for (auto k : inside)
                if (onlyListed (k))
                    due.push_back (k);
        }
    }

    for (size_t i = 0; i < numGiven; ++i)
        if (containers[i].heldFromOutside)
            values.push_back (containers[i].value);

    containers.clear();
    return true;
}
} // namespace

void script::releaseOwnedValues (std::vector<juce::var>& values, const std::vector<juce::var>& heldByTheEngine)
{
    releaseUnreached (values, false, heldByTheEngine);
}

bool script::releaseUnheldOf (std::vector<juce::var>& values, const std::vector<juce::var>& heldByTheEngine,
                              const std::function<bool (const std::function<void()>&)>& readPiece, const std::function<bool()>& mayEmpty)
{
    return releaseUnreached (values, true, heldByTheEngine, readPiece, mayEmpty);
}

namespace
{
thread_local script::ReleasedContainers* currentReleasedContainers = nullptr;
thread_local bool currentRunIsRealtime = false;
thread_local int listsHeldOnThisThread = 0;

// Room for the containers a script usually stores over while others hold them, reserved once.
constexpr size_t initialReleasedRoom = 64;

// The most due passes let be after passes that gave up.
constexpr size_t maxPassesSkipped = 64;
} // namespace

script::ReleasedContainers::Hold::Hold (std::atomic_flag& f, bool mayWait) noexcept : flag (f)
{
    // a thread inside a list never waits, so two threads each inside one never wait on each other
    mayWait = mayWait && listsHeldOnThisThread == 0;

    while (! (owns = ! flag.test_and_set (std::memory_order_acquire)) && mayWait)
        std::this_thread::yield();

    if (owns)
        ++listsHeldOnThisThread;
}

script::ReleasedContainers::Hold::~Hold()
{
    if (owns)
    {
        --listsHeldOnThisThread;
        flag.clear (std::memory_order_release);
    }
}

script::ReleasedContainers::ReleasedContainers() : handOffRoom (initialReleasedRoom), ringBound (initialReleasedRoom)
{
    entries.reserve (initialReleasedRoom);
    listed.assign (initialReleasedRoom * 2, nullptr);

    for (auto& h : handOffs)
    {
        h.slots = std::make_unique<juce::var[]> (handOffRoom);
        h.room = handOffRoom;
    }
}

void script::ReleasedContainers::reserveRoom (size_t room)
{
    if (room <= entries.capacity())
        return;

    entries.reserve (room);
    remarkAll();
}

size_t script::ReleasedContainers::slotOf (const void* counted) const noexcept
{
    auto bits = (uint64_t) reinterpret_cast<uintptr_t> (counted);
    return (size_t) ((bits >> 4) * 0x9e3779b97f4a7c15ull) & (listed.size() - 1);
}

bool script::ReleasedContainers::isListed (const void* counted) const noexcept
{
    for (auto i = slotOf (counted);; i = (i + 1) & (listed.size() - 1))
    {
        if (listed[i] == counted)
            return true;

        if (listed[i] == nullptr)
            return false;
    }
}

void script::ReleasedContainers::markListed (const void* counted) noexcept
{
    auto i = slotOf (counted);

    while (listed[i] != nullptr)
        i = (i + 1) & (listed.size() - 1);

    listed[i] = counted;
}

void script::ReleasedContainers::unmarkListed (const void* counted) noexcept
{
    const auto mask = listed.size() - 1;
    auto hole = slotOf (counted);

    while (listed[hole] != counted)
        hole = (hole + 1) & mask;

    // the ones after it in its run move back where their own slot allows, so no search stops early
    for (auto i = (hole + 1) & mask; listed[i] != nullptr; i = (i + 1) & mask)
    {
        auto home = slotOf (listed[i]);

        if (((i - home) & mask) >= ((i - hole) & mask))
        {
            listed[hole] = listed[i];
            hole = i;
        }
    }

    listed[hole] = nullptr;
}

void script::ReleasedContainers::remarkAll()
{
    size_t room = initialReleasedRoom * 2;

    while (room < entries.capacity() * 2)
        room *= 2;

    listed.assign (room, nullptr);

    for (const auto& e : entries)
        markListed (e.counted);
}

script::ReleasedContainers::~ReleasedContainers()
{
    pruning = true;

    for (auto& e : entries)
        releaseValue (e.value);
}

bool script::ReleasedContainers::keep (juce::var& old)
{
    // this thread pruning, or the audio thread finding another inside: the holder lets go of
    // the value itself
    const Hold lock (inUse, ! currentRunIsRealtime);

    if (! lock.owns)
        return handOff (old);

    return keepLocked (old, currentRunIsRealtime);
}

bool script::ReleasedContainers::handOff (juce::var& old) noexcept
{
    if (countedContainerOf (old) == nullptr)
        return false;

    auto* h = activeHandOff.load();

    // counted in before it is looked at again, so a swap either sees this writer or is seen
    for (;;)
    {
        h->writers.fetch_add (1);

        if (auto* now = activeHandOff.load(); now == h)
            break;
        else
            h->writers.fetch_sub (1), h = now;
    }

    const auto slot = h->used.fetch_add (1);
    const auto taken = slot < h->room;

    if (taken)
        h->slots[slot] = std::move (old);

    h->writers.fetch_sub (1, std::memory_order_release);
    return taken;
}

void script::ReleasedContainers::takeDropped (juce::var& value)
{
    const std::scoped_lock lock (droppedLock);

    // one container dropped again and again between two runs' ends is taken once; the copy
    // taken before keeps it, so letting go of this one frees nothing
    if (dropped.empty() || countedContainerOf (dropped.back()) != countedContainerOf (value))
        dropped.push_back (std::move (value));

    value = juce::var();
    anyDropped = true;
}

void script::ReleasedContainers::takeHandedOff()
{
    if (anyDropped.load())
    {
        std::vector<juce::var> taken;
        {
            const std::scoped_lock lock (droppedLock);
            taken.swap (dropped);
            anyDropped = false;
        }

        // One only the list holds now goes, what it reaches that others hold stays kept.
        for (auto& v : taken)
        {
            for (auto& s : sharedReachedFrom (v))
                if (! keepLocked (s, false))
                    releaseValue (s);

            releaseValue (v);
        }
    }

    auto* full = activeHandOff.load();

    if (full->used.load() == 0)
        return;

    activeHandOff.store (full == &handOffs[0] ? &handOffs[1] : &handOffs[0]);

    // a writer that took this one before the swap is a few steps from done
    while (full->writers.load (std::memory_order_acquire) != 0)
        std::this_thread::yield();

    const auto used = full->used.load();
    const auto numTaken = std::min (used, full->room);

    // the values are taken out before any is kept: keeping may prune, and what that frees may
    // hand values off again, into the other room
    std::vector<juce::var> taken;
    taken.reserve (numTaken);

    for (size_t i = 0; i < numTaken; ++i)
        taken.push_back (std::move (full->slots[i]));

    if (used > full->room)
        handOffRoom = std::max (handOffRoom, full->room * 2);

    if (full->room < handOffRoom)
    {
        full->slots = std::make_unique<juce::var[]> (handOffRoom);
        full->room = handOffRoom;
    }

    full->used.store (0);

    for (auto& v : taken)
        if (isOnlyReference (v) || ! keepLocked (v, false))
            releaseValue (v);
}

bool script::ReleasedContainers::keepLocked (juce::var& old, bool isRealtime)
{
    if (pruning)
        return handOff (old);

    auto* counted = countedContainerOf (old);

    if (counted == nullptr)
        return false;

    // kept already, as a local of every call or a value stored over in a loop is: this holder
    // just lets go of it
    if (isListed (counted))
    {
        old = juce::var();
        return true;
    }

    if (entries.size() == entries.capacity())
    {
        // The audio thread neither prunes, which frees, nor grows the list. Others hold the
        // value, so this holder lets go of it without freeing anything; a ring it may be stays
        // unfreed, and the next run elsewhere reserves more room.
        if (isRealtime)
        {
            ++numNotKept;
            return handOff (old);
        }

        // Full: the list looks at everything it keeps again, and makes room to spare when most
        // of it is still held, so a chain that grows link by link does not prune on every link.
        dropUnheldFrom (0);

        if (entries.size() > entries.capacity() / 2)
            reserveRoom (entries.capacity() * 2);
    }

    entries.push_back ({ counted, std::move (old) });
    markListed (counted);
    old = juce::var();
    return true;
}

int script::ReleasedContainers::runStarted (bool mayWait, DebugReadGate& gate, bool helpsPass)
{
    // Counted in before the pass's marks are read, as the pass marks itself before it counts the
    // runs inside: either this start sees the pass, or the pass sees this start.
    for (auto gaveUp = false;;)
    {
        const auto g = (int) (generation.load() & 1);
        runsInside[g].fetch_add (1);

        if (! mayWait || (! passing.load() && (gaveUp || ! passWanted.load() || waitsHeldOff())))
        {
            runsStarted.fetch_add (1);
            return g;
        }

        runsInside[g].fetch_sub (1);

        if (passing.load())
            while (passing.load())
                std::this_thread::yield();
        else
            gaveUp = ! waitForPass (helpsPass, gate);
    }
}

bool script::ReleasedContainers::waitsHeldOff() noexcept
{
    auto g = gaveUpIn.load();

    if (g < 0)
        return false;

    if (runsInside[g].load() != 0)
        return true;

    gaveUpIn.compare_exchange_strong (g, -1);
    return false;
}

int script::ReleasedContainers::numRunsInside() const noexcept
{
    return runsInside[0].load() + runsInside[1].load();
}

bool script::ReleasedContainers::waitForPass (bool helps, DebugReadGate& gate)
{
    // A run inside may itself wait for this thread (a synchronous call to it, a lock it holds),
    // so the wait is bounded, and the pass waits for a later moment.
    constexpr double longestWaitMs = 10.0;
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + longestWaitMs;

    while (passWanted.load())
    {
        if (helps && numRunsInside() == 0)
        {
            const Hold lock (inUse, false);

            if (lock.owns)
            {
                takeHandedOff();
                releaseRingsLocked (gate);
                continue;
            }
        }

        if (juce::Time::getMillisecondCounterHiRes() > giveUpAt)
        {
            // the runs inside now may wait for this thread: starts stop waiting until they end
            auto none = -1;

            if (gaveUpIn.compare_exchange_strong (none, (int) (generation.load() & 1)))
                generation.fetch_add (1);

            return false;
        }

        std::this_thread::yield();
    }

    return true;
}

void script::ReleasedContainers::runEnded (int g) noexcept
{
    runsInside[g].fetch_sub (1);
}

void script::ReleasedContainers::dropUnheld()
{
    // taken: what was kept since the last run's end waits for the next one
    const Hold lock (inUse, false);

    if (! lock.owns)
        return;

    dropUnheldFrom (firstOfRun);
    firstOfRun = entries.size();
}

void script::ReleasedContainers::releaseUnheldRings (DebugReadGate& gate)
{
    const Hold lock (inUse, false);

    if (! lock.owns)
        return;

    takeHandedOff();
    releaseRingsLocked (gate);

    // Room for as many again as it keeps, and twice the room when a run on the audio thread
    // found it full.
    auto room = std::max (entries.capacity(), entries.size() * 2);

    if (std::exchange (numNotKept, 0) > 0)
        room = entries.capacity() * 2;

    reserveRoom (room);
}

void script::ReleasedContainers::releaseRingsLocked (DebugReadGate& gate)
{
    if (entries.size() < ringBound)
    {
        passWanted = false;
        return;
    }

    // A pass given up lately lets the next few due passes be, so that one which every realtime
    // run crosses (a long walk beside continuous playback) does not walk at every run's end.
    if (passesToSkip > 0)
    {
        --passesToSkip;
        passWanted = false;
        return;
    }

    // The walk reads every container the list keeps, held ones too, which a run inside on another
    // thread may be changing; it waits for a moment with no run inside, and the runs that start
    // meanwhile off the audio thread wait for it.
    passWanted = true;

    if (numRunsInside() != 0)
        return;

    passing = true;
    const auto startedBefore = runsStarted.load (std::memory_order_acquire);
    const auto realtimeEntries = gate.realtimeEntries();

    if (numRunsInside() == 0)
    {
        std::vector<juce::var> values;
        values.reserve (entries.size());

        for (auto& e : entries)
            values.push_back (std::move (e.value));

        entries.clear();
        std::fill (listed.begin(), listed.end(), nullptr);

        // Realtime runs never wait for the pass: it reads in pieces they are held back from for
        // a piece's length at most, and gives up once one entered since it began.
        auto readPiece = [&gate, realtimeEntries] (const std::function<void()>& read) { return gate.tryReadBeside (realtimeEntries, read); };

        // what the emptied rings let go of may come back here; it goes on its own
        pruning = true;
        // A run that started during the walk may have moved values the walk counted; what it
        // cannot reach is unheld and stays so, but the counts of what it can are not sure. Once
        // counted, runs may start: what goes is what none of them can reach, and what it frees
        // may wait for threads that wait to start one.
        auto noRunStarted = [this, startedBefore] {
            const auto none = runsStarted.load (std::memory_order_acquire) == startedBefore;
            passing = false;
            return none;
        };
        auto walked = false;
        withCapturingFunctions ([&] (const std::vector<juce::var>& functions) { walked = releaseUnheldOf (values, functions, readPiece, noRunStarted); });
        pruning = false;

        for (auto& v : values)
        {
            entries.push_back ({ countedContainerOf (v), std::move (v) });
            markListed (entries.back().counted);
        }

        firstOfRun = entries.size();

        // A pass given up keeps its bound, so a later run's end off the audio thread tries again:
        // after one, two, four... due passes, at most maxPassesSkipped.
        if (walked)
            ringBound = std::max (initialReleasedRoom, entries.size() * 2);

        skipAfterGivingUp = walked ? 0 : std::min (std::max<size_t> (1, skipAfterGivingUp * 2), maxPassesSkipped);
        passesToSkip = skipAfterGivingUp;

        passWanted = false;
    }

    passing = false;
}

void script::ReleasedContainers::dropUnheldFrom (size_t first)
{
    if (first >= entries.size())
        return;

    // what goes may hold containers that go through releaseReplacedValue again, past the list;
    // the newest first, so a chain kept link by link goes in one pass
    pruning = true;

    for (auto i = entries.size(); i-- > first;)
    {
        if (auto& e = entries[i]; e.counted != nullptr && e.counted->getReferenceCount() == 1)
        {
            unmarkListed (e.counted);
            releaseValue (e.value);
            e.counted = nullptr;
        }
    }

    // what the current run kept stays behind firstOfRun as the entries before it close up
    auto numKept = first, numKeptBeforeRun = std::min (first, firstOfRun);

    for (auto i = first; i < entries.size(); ++i)
    {
        if (entries[i].counted == nullptr)
            continue;

        if (i < firstOfRun)
            ++numKeptBeforeRun;

        if (numKept != i)
            entries[numKept] = std::move (entries[i]);

        ++numKept;
    }

    entries.erase (entries.begin() + (std::ptrdiff_t) numKept, entries.end());
    firstOfRun = numKeptBeforeRun;
    pruning = false;
}

void script::ReleasedContainers::noteCapturingFunction (const juce::var& function)
{
    // Those that go are freed past the lock: what they let go of may wait for the let-go list,
    // whose holder may be waiting for this lock in its walk.
    std::vector<juce::var> unheld;
    const std::scoped_lock lock (capturingLock);

    // code parsed again and again, as each evaluation's is, leaves functions only this list holds
    if (capturingFunctions.size() == capturingFunctions.capacity())
    {
        auto held = std::stable_partition (capturingFunctions.begin(), capturingFunctions.end(),
                                           [] (const juce::var& f) { return f.getObject()->getReferenceCount() > 1; });
        std::move (held, capturingFunctions.end(), std::back_inserter (unheld));
        capturingFunctions.erase (held, capturingFunctions.end());
    }

    capturingFunctions.push_back (function);
}

void script::ReleasedContainers::releaseCapturedValues()
{
    std::vector<juce::var> functions;
    {
        const std::scoped_lock lock (capturingLock);
        functions.swap (capturingFunctions);
    }

    // what the captures alone held goes level by level, as the engine's other values do
    std::vector<juce::var> captured;

    for (auto& f : functions)
    {
        if (auto* fo = dynamic_cast<RO::FunctionObject*> (f.getDynamicObject()))
        {
            for (const auto& value : fo->capturedValues.getCopy())
                captured.push_back (value.value);

            fo->clearCapturedValues();
        }
    }

    releaseOwnedValues (captured, {});
}

void script::ReleasedContainers::takeAll (std::vector<juce::var>& into)
{
    // the engine's other threads have stopped; a keep still in flight on one is soon done
    const Hold lock (inUse, true);

    for (auto& e : entries)
        into.push_back (std::move (e.value));

    for (auto& h : handOffs)
    {
        for (size_t i = 0, n = std::min (h.used.load(), h.room); i < n; ++i)
            into.push_back (std::move (h.slots[i]));

        h.used.store (0);
    }

    {
        const std::scoped_lock dropLock (droppedLock);

        for (auto& v : dropped)
            into.push_back (std::move (v));

        dropped.clear();
        anyDropped = false;
    }

    entries.clear();
    std::fill (listed.begin(), listed.end(), nullptr);
    firstOfRun = 0;
}

script::ReleasedContainers* script::ReleasedContainers::makeCurrent (ReleasedContainers* list, bool isRealtime) noexcept
{
    currentRunIsRealtime = isRealtime;
    return std::exchange (currentReleasedContainers, list);
}

bool script::ReleasedContainers::isRealtimeThread() noexcept
{
    return currentRunIsRealtime;
}

void script::releaseReplacedValue (juce::var& old)
{
    // a number, a text, a boolean or nothing holds no container (arrays are objects too), so
    // there is nothing to keep or take apart: an array's element stored over costs no look at
    // the list
    if (VarKind::of (old) != VarKind::other || VarKind::textOf (old) != nullptr || ! old.isObject())
    {
        old = juce::var();
        return;
    }

    // one that only this holder had goes now, as before; nothing else can be a ring, and the
    // list keeps containers only
    if (auto* list = currentReleasedContainers;
        list != nullptr && countedContainerOf (old) != nullptr && ! isOnlyReference (old) && list->keep (old))
        return;

    releaseValue (old);
}

void releaseStoredOverValue (juce::var& old)
{
    script::releaseReplacedValue (old);
}

bool scriptValuesEqual (const juce::var& a, const juce::var& b)
{
    if (auto* x = a.getArray(), *y = b.getArray(); x != nullptr && y != nullptr)
        return arraysEqualWithin (*x, *y, script::maxValueNesting);

    return a == b;
}

bool scriptValuesEqualInKind (const juce::var& a, const juce::var& b)
{
    return equalInKind (a, b);
}

void releaseScriptValue (juce::var& value)
{
    std::vector<juce::var> owned;
    owned.push_back (std::move (value));
    value = juce::var();
    script::releaseOwnedValues (owned);
}

void releaseScriptValue (juce::var& value, const std::shared_ptr<ScriptValueKeepers>& engineKeepers)
{
    // inside a realtime run the pass is kept out already, and the keepers' lock may not be waited for
    auto* list = engineKeepers != nullptr ? engineKeepers->getDropTarget() : nullptr;

    if (list == nullptr || script::ReleasedContainers::isRealtimeThread())
    {
        releaseScriptValue (value);
        return;
    }

    auto shared = sharedReachedFrom (value);

    if (! shared.empty() && ! engineKeepers->whileEngineLives ([&] {
            for (auto& v : shared)
                list->takeDropped (v);
        }))
    {
        // the engine's other threads have stopped: the walk reads beside no run of it
        shared.clear();
        releaseScriptValue (value);
        return;
    }

    script::releaseValue (value);
}
} // namespace norvo
