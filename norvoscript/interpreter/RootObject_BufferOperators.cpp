#include "norvoscript/interpreter/RootObject.h"

#include "engine/core/util/FloatSanitizers.h"
#include "engine/data/VariantBuffer.h"
#include "norvoscript/dsp/DspInstance.h"

#include <cmath>
#include <limits>

// The arithmetic, fill and copy operators on buffers. They write in place and give back the
// left buffer itself, so `b += 1` keeps the same buffer. A DSP module on the left of a shift
// processes the buffer or array of buffers on the right.

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;

float script::toSanitisedSample (const juce::var& v) noexcept
{
    // A number past float's range is cleaned as an infinity is; its cast would be undefined.
    const auto d = (double) v;

    if (! (std::abs (d) <= (double) std::numeric_limits<float>::max()))
        return 0.0f;

    auto sample = (float) d;
    FloatSanitizers::sanitizeSingle (sample);
    return sample;
}

namespace
{
using script::toSanitisedSample;

// Both sample counts must agree before any sample is written.
void checkSameLength (const RO::BinaryOperator& op, const VariantBuffer& a, const VariantBuffer& b)
{
    const auto numA = a.getSize();
    const auto numB = b.getSize();

    if (numA != numB)
        op.location.throwError ("Buffer size mismatch: " + juce::String (numB) + " vs. " + juce::String (numA));
}

void fill (VariantBuffer& b, float value)
{
    b.checkWritable();

    if (const int n = b.getSize(); n > 0)
        b.changeSamples (0, n, [value] (int, float* samples, int num) { juce::FloatVectorOperations::fill (samples, value, num); });
}

// Which length the "too small" error names; addition has no such check.
enum class LengthCheck
{
    none,
    namesTarget,
    namesSource
};

// Buffer with buffer: sample counts first, then the lengths, then one vector pass over target.
template <typename VectorOp>
void combine (const RO::BinaryOperator& op, VariantBuffer& target, const VariantBuffer& source, LengthCheck check, VectorOp&& vectorOp)
{
    target.checkWritable();
    checkSameLength (op, target, source);

    const int n = target.getSize();

    if (check != LengthCheck::none && source.getSize() < n)
        throw juce::String ("second buffer too small: ") + juce::String (check == LengthCheck::namesSource ? source.getSize() : n);

    if (n == 0)
        return;

    target.changeSamples (0, n, [&] (int offset, float* destination, int num) {
        source.readSamples (offset, num, [&] (int from, const float* samples, int k) { vectorOp (destination + from, samples, k); });
    });
}

// dsp << data and dsp >> data: true when the left side was a module and the data fit it.
bool processWithModule (const RO::BinaryOperator& op, const juce::var& a, const juce::var& b)
{
    auto* module = dynamic_cast<DspInstance*> (a.getObject());

    if (module == nullptr)
        return false;

    if (b.isArray() || VariantBuffer::isBuffer (b))
    {
        try
        {
            module->processBlock (b);
        }
        catch (const juce::String& message)
        {
            op.location.throwError (message);
        }
    }

    return true;
}

void addToAll (VariantBuffer& target, float value)
{
    target.checkWritable();

    if (const int n = target.getSize(); n > 0)
        target.changeSamples (0, n, [value] (int, float* samples, int num) { juce::FloatVectorOperations::add (samples, value, num); });
}

// 1 changes nothing and 0 clears.
void multiplyAll (VariantBuffer& target, float gain)
{
    target.checkWritable();
    const int n = target.getSize();

    if (n == 0 || gain == 1.0f)
        return;

    target.changeSamples (0, n, [gain] (int, float* samples, int num) {
        if (gain == 0.0f)
            juce::FloatVectorOperations::clear (samples, num);
        else
            juce::FloatVectorOperations::multiply (samples, gain, num);
    });
}
} // namespace

juce::var RO::AdditionOp::applyToArrayOrObject (const juce::var& a, const juce::var& b) const
{
    auto* target = VariantBuffer::getBuffer (a);

    if (target == nullptr)
        return BinaryOperator::applyToArrayOrObject (a, b);

    if (auto* source = VariantBuffer::getBuffer (b))
        combine (*this, *target, *source, LengthCheck::none, [] (float* d, const float* src, int n) { juce::FloatVectorOperations::add (d, src, n); });
    else
        addToAll (*target, toSanitisedSample (b));

    return a;
}

juce::var RO::SubtractionOp::applyToArrayOrObject (const juce::var& a, const juce::var& b) const
{
    auto* target = VariantBuffer::getBuffer (a);

    if (target == nullptr)
        return BinaryOperator::applyToArrayOrObject (a, b);

    if (auto* source = VariantBuffer::getBuffer (b))
        combine (*this, *target, *source, LengthCheck::namesTarget, [] (float* d, const float* src, int n) { juce::FloatVectorOperations::subtract (d, src, n); });
    else
        addToAll (*target, -toSanitisedSample (b));

    return a;
}

juce::var RO::MultiplyOp::applyToArrayOrObject (const juce::var& a, const juce::var& b) const
{
    auto* target = VariantBuffer::getBuffer (a);

    if (target == nullptr)
        return BinaryOperator::applyToArrayOrObject (a, b);

    if (auto* source = VariantBuffer::getBuffer (b))
        combine (*this, *target, *source, LengthCheck::namesSource, [] (float* d, const float* src, int n) { juce::FloatVectorOperations::multiply (d, src, n); });
    else
        multiplyAll (*target, toSanitisedSample (b));

    return a;
}

juce::var RO::LeftShiftOp::applyToArrayOrObject (const juce::var& a, const juce::var& b) const
{
    if (processWithModule (*this, a, b))
        return a;

    if (auto* target = VariantBuffer::getBuffer (a))
    {
        if (auto* source = VariantBuffer::getBuffer (b))
            target->copyFrom (*source);
        else if (script::isNumericOrUndefined (b))
            fill (*target, toSanitisedSample (b));
    }

    return a;
}

juce::var RO::RightShiftOp::applyToArrayOrObject (const juce::var& a, const juce::var& b) const
{
    if (processWithModule (*this, a, b))
        return a;

    if (auto* destination = VariantBuffer::getBuffer (b))
    {
        if (auto* source = VariantBuffer::getBuffer (a))
            source->copyInto (*destination);
        else if (script::isNumericOrUndefined (a))
            fill (*destination, toSanitisedSample (a));
    }

    return a;
}
} // namespace norvo
