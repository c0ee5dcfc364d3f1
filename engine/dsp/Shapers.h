#pragma once

#include "engine/data/HeldDataPointer.h"
#include "engine/data/Table.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <memory>

// The waveshaping functions of the shape effects, and the 34-entry mode arrays that hold them.
namespace norvo::shapers
{
constexpr int numModes = 34;

inline float sign (float x) noexcept { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

// A NaN passes every limit and would index a table anywhere; the table shapers read it as 0.
inline float silenceIfNaN (float x) noexcept { return std::isnan (x) ? 0.0f : x; }

class ShaperBase
{
public:
    virtual ~ShaperBase() = default;

    // Audio thread: both arrays in place with the same function.
    virtual void processBlock (float* left, float* right, int numSamples) noexcept = 0;

    // The audio thread, or the thread that replaces a table the shaper reads.
    virtual float getSingleValue (float input) noexcept = 0;

    /** Any other thread: the same value, from a table held while it is read, as a link may let
        go of the table meanwhile. */
    virtual float getSingleValueHeld (float input) { return getSingleValue (input); }

    /** As on the given thread: the audio thread reads as it is and counts nothing. */
    float getSingleValueOn (bool audioThread, float input) { return audioThread ? getSingleValue (input) : getSingleValueHeld (input); }
};

namespace ShapeFunctions
{
struct Linear
{
    static float shape (float x) noexcept { return x; }
};
struct Atan
{
    static float shape (float x) noexcept { return std::atan (x); }
};
struct Tanh
{
    static float shape (float x) noexcept { return std::tanh (x); }
};
struct Sin
{
    static float shape (float x) noexcept { return std::sin (x); }
};
struct Asinh
{
    static float shape (float x) noexcept { return std::asinh (x); }
};
struct Square
{
    static float shape (float x) noexcept { return juce::jlimit (-1.0f, 1.0f, sign (x) * x * x); }
};
struct SquareRoot
{
    static float shape (float x) noexcept { return sign (x) * std::sqrt (std::abs (x)); }
};
struct Chebichev1
{
    static float shape (float x) noexcept
    {
        const auto b = x * 0.25f;
        return 4.0f * b * b * b - 3.0f * b;
    }
};
struct Chebichev2
{
    static float shape (float x) noexcept
    {
        const auto x2 = x * x;
        return x * (x2 * (16.0f * x2 - 20.0f) + 5.0f);
    }
};
struct Chebichev3
{
    static float shape (float x) noexcept
    {
        const auto x2 = x * x;
        return x * (x2 * (x2 * (64.0f * x2 - 112.0f) + 56.0f) - 7.0f);
    }
};
struct TanCos
{
    static float shape (float x) noexcept { return std::cos (x * 0.5f) * std::atan (2.0f * x); }
};
} // namespace ShapeFunctions

// Shapes sample by sample; the compiler vectorises the loops of the polynomial functions.
template <class Derived>
class SampleShaper : public ShaperBase
{
public:
    void processBlock (float* left, float* right, int numSamples) noexcept override
    {
        auto& self = static_cast<Derived&> (*this);

        for (int i = 0; i < numSamples; ++i)
            left[i] = self.shape (left[i]);

        for (int i = 0; i < numSamples; ++i)
            right[i] = self.shape (right[i]);
    }

    float getSingleValue (float input) noexcept override { return static_cast<Derived&> (*this).shape (input); }
};

template <class Function>
class FuncShaper : public SampleShaper<FuncShaper<Function>>
{
public:
    float shape (float x) const noexcept { return Function::shape (x); }
};

// (k + 1) x / (|x| k + 1); the owner sets k from the input gain.
class InternalSaturator : public SampleShaper<InternalSaturator>
{
public:
    float shape (float x) const noexcept
    {
        const auto k = factor.load (std::memory_order_relaxed);
        return (k + 1.0f) * x / (std::abs (x) * k + 1.0f);
    }

    std::atomic<float> amount { 0.0f };
    std::atomic<float> factor { 0.0f };
};

// Where an input falls in a table: two entries and the share of the second, and the sign to give.
struct TablePosition
{
    int i, j;
    float f, sign;
};

// The table shapers' reads: a block reads the curve as it stood at its start, whole, through the
// block reader; a single value is read whole on its own, from any thread. Derived says where an
// input falls (position) and what the two entries make (combine).
template <class Derived>
class TableReadingShaper : public ShaperBase
{
public:
    explicit TableReadingShaper (Table& t) { table.set (&t); }

    // Under the audio lock, when the owner's table was replaced by a link: the old one goes after it.
    void setTable (Table& t) { table.set (&t); }

    // Audio thread. A block before the first curve could be taken passes unshaped.
    void processBlock (float* left, float* right, int numSamples) noexcept override
    {
        if (! reader.take (*table.get()) || reader.getNumValues() <= 0)
            return;

        const auto& self = static_cast<const Derived&> (*this);
        const auto* values = reader.getValues();
        const auto size = reader.getNumValues();

        for (auto* channel : { left, right })
            for (int i = 0; i < numSamples; ++i)
            {
                const auto p = self.position (channel[i], size);
                channel[i] = Derived::combine (values[p.i], values[p.j], p);
            }
    }

    float getSingleValue (float x) noexcept override { return valueFrom (*table.get(), x); }

    float getSingleValueHeld (float x) override
    {
        const auto held = table.hold();
        return valueFrom (*held, x);
    }

    /** Any thread but the audio thread: the table read, which lives on while held though a link
        lets it go meanwhile. */
    juce::ReferenceCountedObjectPtr<Table> holdTable() const { return table.hold(); }

private:
    float valueFrom (const Table& t, float x) const noexcept
    {
        const auto size = t.getTableSize();

        if (size <= 0)
            return 0.0f;

        const auto p = static_cast<const Derived&> (*this).position (x, size);
        float a = 0.0f, b = 0.0f;
        t.readEntryPair (p.i, p.j, a, b);
        return Derived::combine (a, b, p);
    }

    HeldDataPointer<Table> table;
    TableBlockReader reader;
};

// Shapes the magnitude through the table and gives it the input's sign; positionScale sets the
// positions per unit of input (511 in the shape effect, 512 in the polyphonic one).
class TableShaper : public TableReadingShaper<TableShaper>
{
public:
    TableShaper (Table& t, float scale) : TableReadingShaper (t), positionScale (scale) {}

    TablePosition position (float x, int size) const noexcept
    {
        const auto last = (float) (size - 1);
        const auto a = std::abs (silenceIfNaN (x));
        const auto p = juce::jlimit (0.0f, last, a > 1.0f ? last : a * positionScale);
        const auto i = (int) p;
        return { i, juce::jmin (i + 1, (int) last), p - (float) i, sign (x) };
    }

    static float combine (float a, float b, const TablePosition& p) noexcept { return ((1.0f - p.f) * a + p.f * b) * p.sign; }

private:
    const float positionScale;
};

// Maps -1..1 across the whole table and the table's 0..1 to -1..1; the input's sign is not used.
class AsymmetricalTableShaper : public TableReadingShaper<AsymmetricalTableShaper>
{
public:
    explicit AsymmetricalTableShaper (Table& t) : TableReadingShaper (t) {}

    TablePosition position (float x, int size) const noexcept
    {
        const auto p = juce::jlimit (0.0f, (float) (size - 1), (silenceIfNaN (x) + 1.0f) * (float) size * 0.5f);
        const auto i = (int) p;
        return { i, (i + 1) % size, p - (float) i, 1.0f };
    }

    static float combine (float a, float b, const TablePosition& p) noexcept { return ((1.0f - p.f) * a + p.f * b) * 2.0f - 1.0f; }
};

using ShaperArray = std::array<std::unique_ptr<ShaperBase>, numModes>;

// 34 identity shapers named "unused"; the effects put theirs at the indices they use.
inline void fillWithLinear (ShaperArray& shapers, juce::StringArray& names)
{
    names.clear();

    for (auto& s : shapers)
    {
        s = std::make_unique<FuncShaper<ShapeFunctions::Linear>>();
        names.add ("unused");
    }
}

inline void put (ShaperArray& shapers, juce::StringArray& names, int index, const juce::String& name,
                 std::unique_ptr<ShaperBase> shaper)
{
    shapers[(size_t) index] = std::move (shaper);
    names.set (index, name);
}

template <class Function>
std::unique_ptr<ShaperBase> make()
{
    return std::make_unique<FuncShaper<Function>>();
}

// Modes outside the array are taken as the nearest one.
inline int limitMode (int mode) noexcept { return juce::jlimit (0, numModes - 1, mode); }
} // namespace norvo::shapers
