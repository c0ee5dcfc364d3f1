/*
 * Renders values of the value-type language as text, either as a debug view or as a C++ number
 * literal. VariableStorage is a 16-byte record whose first byte says what it holds; its factories
 * write that tag and the value, and valueToString reads the tag to choose the matching accessor.
 * toCppValueString takes a var and a type number instead of a record. Both send floating-point
 * values through floatingText, so the two kinds of text share one form.
 */
#include "patchgraph/core/ValueTexts.h"

#include "base/SaturatingCast.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace plexo
{
namespace
{
// Byte 0 is the tag, so the value starts at byte 8, which leaves room for eight bytes.
constexpr size_t valueOffset = 8;

// Only zeros after a decimal point go: those of an exponent ("1e+20") are the value.
juce::String stripTrailingZeros (juce::String s)
{
    // Without a point the zeros are digits of the number: "100" must not become "1".
    if (! s.containsChar ('.') || s.containsAnyOf ("eE"))
        return s;

    while (s.endsWithChar ('0'))
        s = s.dropLastCharacters (1);

    return s;
}

// 2.0 becomes "2.0", then "2.", and "2.f" for a float; 0.25 is not integral and keeps its default
// text.
juce::String floatingText (double d, bool integral, bool isFloat, juce::String defaultText)
{
    // Beyond 2^53 every double is integral and the integer cast would overflow: the default
    // text (with its exponent) says it better.
    const auto useIntegerPart = integral && std::abs (d) < 9007199254740992.0;
    auto s = useIntegerPart ? juce::String ((juce::int64) d) + ".0" : defaultText;
    s = stripTrailingZeros (s);
    return isFloat ? s + "f" : s;
}
} // namespace

VariableStorage::VariableStorage (const norvo::NorvoEvent& e) noexcept
{
    static_assert (sizeof (norvo::NorvoEvent) == sizeof (bytes));
    std::memcpy (bytes, &e, sizeof (bytes));
}

template <typename T>
VariableStorage VariableStorage::withValue (int kind, T v) noexcept
{
    static_assert (sizeof (T) <= sizeof (bytes) - valueOffset);
    VariableStorage s;
    // The tag must fit in one byte; the highest, PointerType, is 143.
    s.bytes[0] = (unsigned char) kind;
    std::memcpy (s.bytes + valueOffset, &v, sizeof (T));
    return s;
}

// The tag is not checked here: a caller must look at getKind first, or it gets another type's
// bytes read as T.
template <typename T>
T VariableStorage::read() const noexcept
{
    T v;
    std::memcpy (&v, bytes + valueOffset, sizeof (T));
    return v;
}

VariableStorage VariableStorage::ofFloat (float v) noexcept { return withValue (FloatType, v); }
VariableStorage VariableStorage::ofDouble (double v) noexcept { return withValue (DoubleType, v); }
VariableStorage VariableStorage::ofInt (int v) noexcept { return withValue (IntegerType, v); }
VariableStorage VariableStorage::ofBlock() noexcept { return withValue (BlockType, (void*) nullptr); }
VariableStorage VariableStorage::ofPointer (void* p) noexcept { return withValue (PointerType, p); }

norvo::NorvoEvent VariableStorage::toEvent() const noexcept
{
    norvo::NorvoEvent e;
    std::memcpy (&e, bytes, sizeof (bytes));
    return e;
}

float VariableStorage::toFloat() const noexcept { return read<float>(); }
double VariableStorage::toDouble() const noexcept { return read<double>(); }
int VariableStorage::toInt() const noexcept { return read<int>(); }
void* VariableStorage::toPointer() const noexcept { return read<void*>(); }

juce::String valueToString (const VariableStorage& value)
{
    // Tested before the switch, as kinds 1 to 13 match no case there and would print as an int.
    if (value.isEvent())
    {
        const auto e = value.toEvent();
        juce::String s ("NorvoEvent(NorvoEvent::Type");
        s << norvo::NorvoEvent::getTypeName (e.getType()) << "," << e.getNoteNumber() << "," << e.getVelocity()
          << "," << e.getChannel() << ")";
        return s;
    }

    switch (value.getKind())
    {
        case FloatType:
        {
            const auto f = value.toFloat();
            return floatingText (f, std::fmod (f, 1.0f) == 0.0f, true, juce::String (f));
        }
        case DoubleType:
        {
            const auto d = value.toDouble();
            return floatingText (d, std::fmod (d, 1.0) == 0.0, false, juce::String (d));
        }
        case BlockType: return "block()";
        case PointerType: return "p0x" + juce::String::toHexString ((juce::pointer_sized_int) value.toPointer());
        // A default-constructed record has kind 0 and zeroed bytes, so it reads "0".
        default: return juce::String (value.toInt());
    }
}

juce::String toCppValueString (const juce::var& value, int typeNumber)
{
    if (typeNumber != FloatType && typeNumber != DoubleType)
    {
        return juce::String (norvo::saturatingInt (value));
    }

    const auto d = (double) value;
    const auto f = std::fmod (d, 1.0);
    // Above 10 in magnitude, a remainder under 0.001 is dropped: 20.0005 gives "20.", while 5.0005
    // keeps its digits. 19.9995 keeps them too, since its remainder is 0.9995.
    const auto integral = f == 0.0 || (std::abs (f) < 0.001 && std::abs (d) > 10.0);
    return floatingText (d, integral, typeNumber == FloatType, juce::String (d));
}
} // namespace plexo
