#include "engine/data/SliderPackData.h"

#include "engine/core/util/FloatSanitizers.h"
#include "base/Base64Text.h"

namespace norvo
{
namespace
{
constexpr int defaultNumSliders = 16;

float cleaned (float v)
{
    FloatSanitizers::sanitizeSingle (v);
    return v;
}
} // namespace

class SliderPackData::SliderPackAction : public juce::UndoableAction
{
public:
    SliderPackAction (SliderPackData* p, int i, float oldV, float newV, juce::NotificationType n)
        : pack (p), index (i), oldValue (oldV), newValue (newV), notification (n), singleValue (true)
    {
    }

    SliderPackAction (SliderPackData* p, juce::Array<float> oldV, juce::Array<float> newV, juce::NotificationType n)
        : pack (p), notification (n), singleValue (false), oldValues (std::move (oldV)), newValues (std::move (newV))
    {
    }

    bool perform() override { return apply (newValue, newValues); }
    bool undo() override { return apply (oldValue, oldValues); }

private:
    bool apply (float value, const juce::Array<float>& values)
    {
        auto* p = pack.get();

        if (p == nullptr)
            return false;

        if (singleValue)
        {
            p->setValueDirect (index, value, notification);
        }
        else
        {
            auto copy = values;
            p->setFromFloatArrayDirect (copy, notification);
        }

        return true;
    }

    juce::WeakReference<SliderPackData> pack;
    int index = 0;
    float oldValue = 0.0f;
    float newValue = 0.0f;
    juce::NotificationType notification;
    bool singleValue;
    juce::Array<float> oldValues;
    juce::Array<float> newValues;
};

SliderPackData::Listener::~Listener()
{
    if (auto* p = connectedPack.get())
        p->removeEventListener (this);
}

void SliderPackData::Listener::connectToSliderPack (SliderPackData* pack)
{
    if (auto* previous = connectedPack.get())
        previous->removeEventListener (this);

    connectedPack = pack;

    if (pack != nullptr)
        pack->addEventListener (this);
}

void SliderPackData::Listener::onComplexDataEvent (EventType t, juce::var data)
{
    auto* pack = connectedPack.get();

    switch (t)
    {
        case EventType::DisplayPosition: displayedIndexChanged (pack, (int) data); break;
        case EventType::ContentEdited: sliderPackChanged (pack, (int) data); break;
        case EventType::ContentReplaced: sliderAmountChanged (pack); break;
        case EventType::NoEvent: break;
    }
}

SliderPackData::SliderPackData() : dataBuffer (new VariantBuffer (defaultNumSliders))
{
    juce::FloatVectorOperations::fill (dataBuffer->getWritePointer(), 1.0f, defaultNumSliders);
    dataBuffer->getAudioBuffer().setNotClear();
}

SliderPackData::~SliderPackData()
{
    masterReference.clear();
    preallocatedStorage = nullptr;
    dataBuffer = nullptr;
}

int SliderPackData::getNumSliders() const
{
    SpinReadWriteLock::ReadScope sl (getDataLock());
    return dataBuffer != nullptr ? dataBuffer->getSize() : 0;
}

float SliderPackData::getValue (int index) const
{
    SpinReadWriteLock::ReadScope sl (getDataLock());

    if (dataBuffer != nullptr && (unsigned int) index < (unsigned int) dataBuffer->getSize())
        return dataBuffer->getReadPointer()[index];

    return defaultValue;
}

void SliderPackData::setValue (int index, float value, juce::NotificationType n, bool useUndo)
{
    if (useUndo && getUndoManager() != nullptr)
    {
        getUndoManager()->perform (new SliderPackAction (this, index, getValue (index), value, n));
        return;
    }

    setValueDirect (index, value, n);
}

void SliderPackData::setValueDirect (int index, float value, juce::NotificationType n)
{
    value = cleaned (value);

    {
        // Single values don't change the buffer's shape, so the read side is enough.
        SpinReadWriteLock::ReadScope sl (getDataLock());

        if (dataBuffer != nullptr && (unsigned int) index < (unsigned int) dataBuffer->getSize())
            dataBuffer->getWritePointer()[index] = value;
    }

    sendComplexDataEvent (EventType::ContentEdited, index, n);
}

juce::Array<float> SliderPackData::getValuesCopy() const
{
    SpinReadWriteLock::ReadScope sl (getDataLock());

    if (dataBuffer == nullptr)
        return {};

    return juce::Array<float> (dataBuffer->getReadPointer(), dataBuffer->getSize());
}

void SliderPackData::setFromFloatArray (juce::Array<float>& values, juce::NotificationType n, bool useUndo)
{
    if (useUndo && getUndoManager() != nullptr)
    {
        getUndoManager()->perform (new SliderPackAction (this, getValuesCopy(), values, n));
        return;
    }

    setFromFloatArrayDirect (values, n);
}

void SliderPackData::setFromFloatArrayDirect (juce::Array<float>& values, juce::NotificationType n)
{
    {
        SpinReadWriteLock::ReadScope sl (getDataLock());

        // An empty array has no storage to copy from.
        if (const int count = dataBuffer != nullptr ? juce::jmin (dataBuffer->getSize(), values.size()) : 0; count > 0)
        {
            FloatSanitizers::sanitizeBuffer (values.getRawDataPointer(), count);
            juce::FloatVectorOperations::copy (dataBuffer->getWritePointer(), values.getRawDataPointer(), count);
        }
    }

    sendComplexDataEvent (EventType::ContentEdited, -1, n);
}

void SliderPackData::bindToStorage (int numValues)
{
    SpinReadWriteLock::WriteScope sl (getDataLock());
    dataBuffer->referToData (preallocatedStorage.get(), 0, juce::jmin (preallocatedLength, numValues));
}

bool SliderPackData::setNumSliders (int numSliders)
{
    if (numSliders <= 0 || numSliders > maxNumSliders)
        return false;

    if (numSliders == getNumSliders())
        return true;

    if (preallocatedLength > 0)
    {
        bindToStorage (numSliders);
        sendComplexDataEvent (EventType::ContentReplaced, {}, juce::sendNotificationSync);
        return true;
    }

    VariantBuffer::Ptr newBuffer = new VariantBuffer (numSliders);
    const auto oldValues = getValuesCopy();
    const int numToKeep = juce::jmin (oldValues.size(), numSliders);
    auto* data = newBuffer->getWritePointer();

    if (numToKeep > 0)
        juce::FloatVectorOperations::copy (data, oldValues.begin(), numToKeep);
    juce::FloatVectorOperations::fill (data + numToKeep, cleaned (defaultValue), numSliders - numToKeep);
    newBuffer->getAudioBuffer().setNotClear();

    swapData (newBuffer, juce::sendNotification);
    return true;
}

void SliderPackData::swapData (VariantBuffer::Ptr& other, juce::NotificationType n)
{
    if (preallocatedLength > 0)
    {
        const int count = other != nullptr ? juce::jmin (other->getSize(), preallocatedLength) : 0;

        if (count > 0)
            juce::FloatVectorOperations::copy (preallocatedStorage->getWritePointer(), other->getReadPointer(), count);

        bindToStorage (count);
    }
    else
    {
        SpinReadWriteLock::WriteScope sl (getDataLock());
        std::swap (dataBuffer, other);
    }

    if (n != juce::dontSendNotification)
        sendComplexDataEvent (EventType::ContentReplaced, {}, juce::sendNotificationSync);
}

void SliderPackData::setFromArrayOrBuffer (const juce::var& value)
{
    VariantBuffer::Ptr newBuffer;

    if (auto* b = VariantBuffer::getBuffer (value))
    {
        newBuffer = b;
    }
    else if (auto* a = value.getArray())
    {
        newBuffer = new VariantBuffer (a->size());

        for (int i = 0; i < a->size(); ++i)
            newBuffer->setSample (i, (float) a->getUnchecked (i));
    }
    else
    {
        return;
    }

    swapData (newBuffer, juce::dontSendNotification);
}

bool SliderPackData::setUsePreallocatedLength (int length)
{
    if (length > maxNumSliders)
        return false;

    length = juce::jmax (0, length);

    if (length == preallocatedLength)
        return true;

    const auto current = getValuesCopy();

    if (length == 0)
    {
        VariantBuffer::Ptr ownCopy = new VariantBuffer (current.size());

        if (! current.isEmpty())
        {
            juce::FloatVectorOperations::copy (ownCopy->getWritePointer(), current.begin(), current.size());
            ownCopy->getAudioBuffer().setNotClear();
        }

        preallocatedLength = 0;
        swapData (ownCopy, juce::sendNotification);
        preallocatedStorage = nullptr;
        return true;
    }

    VariantBuffer::Ptr newStorage = new VariantBuffer (length);
    const int numToKeep = juce::jmin (length, current.size());
    if (numToKeep > 0)
        juce::FloatVectorOperations::copy (newStorage->getWritePointer(), current.begin(), numToKeep);

    preallocatedStorage = newStorage;
    preallocatedLength = length;

    // The pack's buffer becomes a view of the storage; with preallocation just switched on it
    // may own its memory or share a script's buffer, so it is replaced rather than rebound.
    VariantBuffer::Ptr view = new VariantBuffer (0);
    view->referToData (preallocatedStorage.get(), 0, numToKeep);

    {
        SpinReadWriteLock::WriteScope sl (getDataLock());
        std::swap (dataBuffer, view);
    }

    sendComplexDataEvent (EventType::ContentReplaced, {}, juce::sendNotificationSync);
    return true;
}

VariantBuffer::Ptr SliderPackData::getDataBuffer() const
{
    SpinReadWriteLock::ReadScope sl (getDataLock());
    return dataBuffer;
}

const float* SliderPackData::getValuesWhileLocked (int& numValues) const noexcept
{
    numValues = dataBuffer != nullptr ? dataBuffer->getSize() : 0;
    return numValues > 0 ? dataBuffer->getReadPointer() : nullptr;
}

juce::String SliderPackData::toBase64() const
{
    const auto values = getValuesCopy();
    return Base64Text::encode (values.begin(), sizeof (float) * (size_t) values.size());
}

bool SliderPackData::fromBase64 (const juce::String& text)
{
    juce::MemoryBlock block;

    if (text.isEmpty() || ! Base64Text::decode (text, block) || block.getSize() < sizeof (float))
        return false;

    const int numValues = (int) (block.getSize() / sizeof (float));
    VariantBuffer::Ptr newBuffer = new VariantBuffer (numValues);
    block.copyTo (newBuffer->getWritePointer(), 0, sizeof (float) * (size_t) numValues);

    // Stored presets may carry NaN or infinity; DSP code must never read them.
    FloatSanitizers::sanitizeBuffer (newBuffer->getWritePointer(), numValues);
    newBuffer->getAudioBuffer().setNotClear();

    swapData (newBuffer, juce::sendNotification);
    return true;
}

void SliderPackData::setRange (double minValue, double maxValue, double newStepSize)
{
    rangeMinimum = minValue;
    rangeMaximum = maxValue;
    stepSize = newStepSize;
}

void SliderPackData::setDisplayedIndex (int index)
{
    displayedIndex.store (index);
    sendComplexDataEvent (EventType::DisplayPosition, (double) index, juce::sendNotificationAsync);
}
} // namespace norvo
