#include "norvoscript/interpreter/RootObject.h"

#include "engine/core/util/FloatSanitizers.h"
#include "engine/data/VariantBuffer.h"
#include "norvoscript/dsp/DspInstance.h"

// The arithmetic, fill and copy operators on buffers. They write in place and give back the
// left buffer itself, so `b += 1` keeps the same buffer. A DSP module on the left of a shift
// processes the buffer or array of buffers on the right.

namespace norvo
{
using RO = NorvoJavascriptEngine::RootObject;

float script::toSanitisedSample (const juce::var& v) noexcept
{
    auto sample = (float) (double) v;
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

    if (b.getSize() == 0)
        return;

    b.setNotClear();
    juce::FloatVectorOperations::fill (b.getWritePointer(), value, b.getSize());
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

    if (check != LengthCheck::none && source.getSize() < target.getSize())
        throw juce::String ("second buffer too small: ") + juce::String (check == LengthCheck::namesSource ? source.getSize() : target.getSize());

    if (target.getSize() == 0)
        return;

    target.setNotClear();
    auto* destination = target.getWritePointer();
    source.readSamples (0, target.getSize(), [&] (int offset, const float* samples, int n) { vectorOp (destination + offset, samples, n); });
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

    if (target.getSize() == 0)
        return;

    target.setNotClear();
    juce::FloatVectorOperations::add (target.getWritePointer(), value, target.getSize());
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
    {
        target->checkWritable();
        target->getAudioBuffer (target->getSize()).applyGain (toSanitisedSample (b)); // 1: no change; 0 clears
    }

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
            fill (*destination, (float) (double) a);
    }

    return a;
}
} // namespace norvo
