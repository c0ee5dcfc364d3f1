/*
 * Damages test input at random, either as flat bytes or as the tree of a juce::var. Both ways copy
 * the input, apply one to four changes in turn and return the copy, so the caller's value stays as
 * it was and each change builds on the one before. The choices all draw from the same generator,
 * so adding or reordering a draw alters the mutations that follow from a given seed.
 */
#include "tests/support/Mutator.h"

#include <cstdlib>
#include <limits>
#include <vector>

namespace brindle::test
{
juce::MemoryBlock Mutator::mutate (const juce::MemoryBlock& input)
{
    auto data = input;

    for (int n = random.nextInt (4) + 1; --n >= 0;)
        mutateOnce (data);

    return data;
}

juce::MemoryBlock Mutator::mutate (const juce::String& text)
{
    return mutate (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

juce::String Mutator::textOf (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = (int) bytes.getSize();

    if (juce::CharPointer_UTF8::isValidString (data, size))
        return juce::String::fromUTF8 (data, size);

    juce::MemoryBlock plain (bytes);

    // One invalid sequence costs the text its valid non-ASCII characters too: the bytes 41 c3 42
    // become "A?B", with the length kept. The cast is needed where char is signed, as 0xc3 would
    // compare as -61.
    for (auto& b : plain)
        if ((juce::uint8) b > 127)
            b = '?';

    return juce::String::fromUTF8 (static_cast<const char*> (plain.getData()), size);
}

void Mutator::mutateOnce (juce::MemoryBlock& data)
{
    const auto size = (int) data.getSize();
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    // An index inside the block, or 0 when it is empty. An empty block passes through the cases
    // unchanged except for the default one, which can fill it again.
    const int position = size > 0 ? random.nextInt (size) : 0;

    switch (random.nextInt (7))
    {
        case 0:
            if (size > 0)
                bytes[position] ^= (juce::uint8) (1 << random.nextInt (8));
            break;
        case 1:
        {
            static const juce::uint8 boundaries[] = { 0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff };

            if (size > 0)
                bytes[position] = boundaries[random.nextInt ((int) std::size (boundaries))];
            break;
        }
        case 2:
            // Keeps the bytes before the position, so a block of 10 is cut to between 0 and 9.
            data.setSize ((size_t) position);
            break;
        case 3:
        {
            // A length or count field read as 32 or 64 bits, in either byte order.
            static const juce::uint64 huge[] = { 0x7fffffffull, 0xffffffffull, 0x80000000ull, 0x7fffffffffffffffull,
                                                 0xffffffffffffffffull, 0x4000000000000000ull };
            const auto value = huge[random.nextInt ((int) std::size (huge))];
            const int width = random.nextBool() ? 4 : 8;
            const bool bigEndian = random.nextBool();

            for (int i = 0; i < width && position + i < size; ++i)
            {
                // For 0x80000000 at width 4, big-endian writes 80 00 00 00 and little-endian 00 00
                // 00 80. Width 4 takes the low half of a 64-bit value, so 0x7fffffffffffffff is
                // written as ff ff ff ff. A field that runs past the end is cut there.
                const int shift = 8 * (bigEndian ? width - 1 - i : i);
                bytes[position + i] = (juce::uint8) (value >> shift);
            }
            break;
        }
        case 4:
        {
            const int span = juce::jmin (size - position, random.nextInt (16) + 1);
            data.removeSection ((size_t) position, (size_t) juce::jmax (0, span));
            break;
        }
        case 5:
        {
            // A span repeated many times: deep nesting for brackets and tags, long runs for counts.
            const int span = juce::jmin (size - position, random.nextInt (8) + 1);

            if (span <= 0)
                break;

            const juce::MemoryBlock piece (bytes + position, (size_t) span);
            juce::MemoryOutputStream repeated;

            // 2 to 2001 copies of up to 8 bytes, so one change adds at most 16008 bytes.
            for (int i = random.nextInt (2000) + 2; --i >= 0;)
                repeated.write (piece.getData(), piece.getSize());

            data.insert (repeated.getData(), repeated.getDataSize(), (size_t) position);
            break;
        }
        default:
        {
            juce::uint8 inserted[8];

            // All eight bytes are drawn even when fewer are inserted, so the number of draws here
            // does not depend on the length.
            for (auto& b : inserted)
                b = (juce::uint8) random.nextInt (256);

            data.insert (inserted, (size_t) random.nextInt (8) + 1, (size_t) position);
            break;
        }
    }
}

namespace
{
// Where a value sits: under a key of an object or at an index of a list, so it can be replaced
// or removed.
struct Slot
{
    // Points into the storage of the object or list that holds the value, so it is good only until
    // that container changes.
    juce::var* value;
    // Either this and the key are set, or the list and the index; the other pair is null and -1.
    juce::DynamicObject* object;
    juce::Identifier key;
    juce::Array<juce::var>* list;
    int index;
};

// Every value inside the root, without recursion: a mutated value may already be deep.
std::vector<Slot> slotsOf (juce::var& root)
{
    std::vector<Slot> slots;
    // The root is walked but gets no slot, since no container holds it: it can be changed inside
    // but not replaced or removed.
    std::vector<juce::var*> pending { &root };

    while (! pending.empty())
    {
        auto* v = pending.back();
        pending.pop_back();

        if (auto* o = v->getDynamicObject())
        {
            auto& properties = o->getProperties();

            for (int i = 0; i < properties.size(); ++i)
            {
                auto* value = properties.getVarPointerAt (i);
                slots.push_back ({ value, o, properties.getName (i), nullptr, -1 });
                pending.push_back (value);
            }
        }
        else if (auto* list = v->getArray())
        {
            for (int i = 0; i < list->size(); ++i)
            {
                slots.push_back ({ &list->getReference (i), nullptr, {}, list, i });
                pending.push_back (&list->getReference (i));
            }
        }
    }

    return slots;
}

// The key of the object under which a list of objects lies, or none.
juce::Identifier keyOfListOfObjects (const juce::var& v)
{
    // Takes the first property that fits and looks at the first item of its list only.
    if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties())
            if (auto* list = p.value.getArray(); list != nullptr && ! list->isEmpty() && list->getFirst().isObject())
                return p.name;

    return {};
}
} // namespace

juce::var Mutator::mutateStructure (const juce::var& value)
{
    auto copy = value.clone();

    for (int n = random.nextInt (4) + 1; --n >= 0;)
        mutateStructureOnce (copy);

    return copy;
}

void Mutator::mutateStructureOnce (juce::var& root)
{
    // Gathered afresh for each change, as the one before may have moved or freed what the old
    // pointers led to.
    auto slots = slotsOf (root);

    if (slots.empty())
        return;

    auto& slot = slots[(size_t) random.nextInt ((int) slots.size())];
    auto& v = *slot.value;

    switch (random.nextInt (7))
    {
        case 0:
        {
            // 9007199254740993 is there twice because a double cannot hold it: the first is
            // rounded to 9007199254740992, the int64 stays exact.
            const juce::var extremes[] = { std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity(),
                                           1e308,
                                           -1e308,
                                           1e-310,
                                           std::numeric_limits<int>::max(),
                                           std::numeric_limits<int>::min(),
                                           std::numeric_limits<juce::int64>::max(),
                                           std::numeric_limits<juce::int64>::min(),
                                           -1,
                                           0,
                                           9007199254740993.0,
                                           (juce::int64) 9007199254740993,
                                           1e39,
                                           -1e39,
                                           2147483648.0,
                                           -2147483649.0,
                                           -0.0,
                                           "1e308",
                                           "-2147483649" };
            v = extremes[random.nextInt ((int) std::size (extremes))];
            break;
        }
        // A text turns into its number, which is 0 for one like "abc", or into an empty object.
        case 1:
            // The same content where another type is expected.
            if (v.isObject())
                v = juce::Array<juce::var> { v };
            else if (v.isArray())
                v = v.size() > 0 ? v[0] : juce::var (new juce::DynamicObject());
            else if (v.isString())
                v = random.nextBool() ? juce::var (v.toString().getDoubleValue()) : juce::var (new juce::DynamicObject());
            else if (v.isVoid())
                v = "";
            else
                v = random.nextBool() ? juce::var (v.toString()) : juce::var();
            break;
        // Removal destroys the value v refers to, so nothing may use v or the slot afterwards.
        case 2:
            if (slot.object != nullptr)
                slot.object->removeProperty (slot.key);
            else
                slot.list->remove (slot.index);
            break;
        case 3:
        {
            // Texts and values copied over others: a type name or an id where another stood.
            const auto& from = slots[(size_t) random.nextInt ((int) slots.size())];

            // The clone keeps the tree a tree. Objects and lists are held by reference, so a plain
            // copy would let one change show in two places, and an ancestor put inside its own
            // descendant would form a cycle that slotsOf never leaves.
            if (from.value != slot.value)
                v = from.value->clone();
            break;
        }
        case 4:
        {
            const auto key = keyOfListOfObjects (v);

            if (key.isNull())
                break;

            // Each level a shallow copy of the object's other keys: copying the whole growing
            // value at each level would take the square of the depth.
            for (int i = random.nextInt (700) + 1; --i >= 0;)
            {
                // With the key "items", {"id":1,"items":[X]} becomes
                // {"id":1,"items":[{"id":1,"items":[X]}]}. The new object again has a list of
                // objects under the key, so the step can repeat, up to 700 levels. Objects and
                // lists under the other keys are shared between the levels, so a later change
                // inside one shows at each.
                auto* outer = new juce::DynamicObject();

                for (const auto& p : v.getDynamicObject()->getProperties())
                    outer->setProperty (p.name, p.name == key ? juce::var (juce::Array<juce::var> { v }) : p.value);

                // The old object survives this assignment because the list inside the new one
                // holds a reference to it.
                v = juce::var (outer);
            }
            break;
        }
        case 5:
            if (auto* list = v.getArray(); list != nullptr && ! list->isEmpty())
            {
                // A copy, since adding to a list while iterating over it could move its storage.
                // It also keeps the growth linear: [a, b] after two rounds is [a, b, a, b, a, b],
                // and a list grows to five times its length at most.
                const auto items = *list;

                for (int i = random.nextInt (4) + 1; --i >= 0;)
                    for (const auto& item : items)
                        list->add (item.clone());
            }
            break;
        default:
        {
            const juce::String texts[] = { {}, juce::String::repeatedString ("x", 100000), "../../..", "/", "\t\n", "-1", "1e308", "NaN", juce::CharPointer_UTF8 ("\xc3\xbc\xe2\x82\xac") };
            v = texts[random.nextInt ((int) std::size (texts))];
            break;
        }
    }
}

int fuzzIterations (int shortRun)
{
    // A variable that is unset, not a number, zero or negative falls back to the short run: "500"
    // gives 500, "abc" and "-5" give shortRun.
    if (const auto* text = std::getenv ("BRINDLE_FUZZ_ITERATIONS"))
        if (const auto n = std::atoi (text); n > 0)
            return n;

    return shortRun;
}
} // namespace brindle::test
