#include "patchgraph/core/ValueTexts.h"

#include "base/NumberLiteralText.h"
#include "base/SaturatingCast.h"

#include <cstring>

namespace plexo
{
namespace
{
constexpr size_t valueOffset = 8;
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
    s.bytes[0] = (unsigned char) kind;
    std::memcpy (s.bytes + valueOffset, &v, sizeof (T));
    return s;
}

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
            return norvo::floatingPointLiteral (value.toFloat(), true);
        }
        case DoubleType:
        {
            return norvo::floatingPointLiteral (value.toDouble(), false);
        }
        case BlockType: return "block()";
        case PointerType: return "p0x" + juce::String::toHexString ((juce::pointer_sized_int) value.toPointer());
        default: return juce::String (value.toInt());
    }
}

juce::String toCppValueString (const juce::var& value, int typeNumber)
{
    if (typeNumber != FloatType && typeNumber != DoubleType)
    {
        return juce::String (norvo::saturatingInt (value));
    }

    return norvo::floatingPointLiteral ((double) value, typeNumber == FloatType, true);
}
} // namespace plexo
