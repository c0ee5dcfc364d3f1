#pragma once

#include "engine/core/updates/ComplexDataUIBase.h"
#include "engine/core/updates/SafeChangeBroadcaster.h"
#include "engine/data/VariantBuffer.h"

namespace norvo
{
/** A row of slider values shared by a module, its DSP code, scripts and editors. The values live
    in a VariantBuffer so scripts read and write the very same memory. Its own operations notify
    only through the complex-data events, never through the change broadcaster base. */
class SliderPackData : public SafeChangeBroadcaster, public ComplexDataUIBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SliderPackData>;
    using EventType = ComplexDataUIUpdaterBase::EventType;

    class Listener : public ComplexDataUIUpdaterBase::EventListener
    {
    public:
        ~Listener() override;

        // Registers with the pack (null: none) after leaving the previous one.
        void connectToSliderPack (SliderPackData* pack);
        SliderPackData* getConnectedSliderPack() const { return connectedPack.get(); }

        void onComplexDataEvent (EventType t, juce::var data) override;

        // The pack may be null once it is gone. -1: all sliders.
        virtual void sliderPackChanged (SliderPackData* pack, int index) = 0;
        virtual void sliderAmountChanged (SliderPackData* pack) {}
        virtual void displayedIndexChanged (SliderPackData* pack, int newIndex) {}

    private:
        juce::WeakReference<SliderPackData> connectedPack;
    };

    SliderPackData();
    ~SliderPackData() override;

    bool restoreContentFromString (const juce::String& text) override { return fromBase64 (text); }
    juce::String exportContentAsString() const override { return toBase64(); }

    int getNumSliders() const;

    // Audio thread: one short read scope. Indexes outside the pack give the default value.
    float getValue (int index) const;

    void setValue (int index, float value, juce::NotificationType n = juce::sendNotificationAsync, bool useUndo = false);

    // Cleans the first values of the given array in place.
    void setFromFloatArray (juce::Array<float>& values, juce::NotificationType n = juce::sendNotificationAsync,
                            bool useUndo = false);

    // An editor makes a widget slider per value, so a pack holds no more than this.
    static constexpr int maxNumSliders = 1024;

    // False, changing nothing, for a count outside 1 to maxNumSliders.
    bool setNumSliders (int numSliders);

    // Takes the other buffer; other receives the previous one (unless preallocation is on, where
    // the values are copied instead and other stays as it was).
    void swapData (VariantBuffer::Ptr& other, juce::NotificationType n);

    // An array of numbers or a buffer (shared, not copied); anything else changes nothing.
    void setFromArrayOrBuffer (const juce::var& value);

    // Keeps the values at one address for fixed-layout consumers. 0 or less ends preallocation;
    // a length past maxNumSliders is refused (false) and changes nothing.
    bool setUsePreallocatedLength (int length);
    int getPreallocatedLength() const noexcept { return preallocatedLength; }

    // Writes through it change the values without an event.
    VariantBuffer::Ptr getDataBuffer() const;

    // The values as they are now, for a reader that already holds the data lock (a node on the
    // audio thread): no lock taken, no reference counted. Null with a count of 0 when empty.
    const float* getValuesWhileLocked (int& numValues) const noexcept;

    juce::String toBase64() const;

    // False for empty or undecodable text and for fewer than four bytes; the values then stay.
    bool fromBase64 (const juce::String& text);

    void setRange (double minValue, double maxValue, double newStepSize);
    juce::Range<double> getRange() const noexcept { return { rangeMinimum, rangeMaximum }; }
    double getStepSize() const noexcept { return stepSize; }
    void setDefaultValue (float newDefault) noexcept { defaultValue = newDefault; }
    float getDefaultValue() const noexcept { return defaultValue; }
    void setFlashActive (bool shouldFlash) noexcept { flashActive = shouldFlash; }
    bool isFlashActive() const noexcept { return flashActive; }
    void setShowValueOverlay (bool shouldShow) noexcept { showValueOverlay = shouldShow; }
    bool isValueOverlayShown() const noexcept { return showValueOverlay; }

    // Audio thread: no lock, no allocation.
    void setDisplayedIndex (int index);
    int getDisplayedIndex() const noexcept { return displayedIndex.load(); }

private:
    class SliderPackAction;

    void setValueDirect (int index, float value, juce::NotificationType n);
    void setFromFloatArrayDirect (juce::Array<float>& values, juce::NotificationType n);
    juce::Array<float> getValuesCopy() const;
    void bindToStorage (int numValues);

    bool flashActive = true;
    bool showValueOverlay = true;
    VariantBuffer::Ptr dataBuffer;
    std::atomic<int> displayedIndex { -1 };
    double rangeMinimum = 0.0;
    double rangeMaximum = 1.0;

    // The fixed storage while preallocation is on. Views of it keep it alive, so a script that
    // still holds the pack's old buffer never reads freed memory.
    VariantBuffer::Ptr preallocatedStorage;
    int preallocatedLength = 0;
    double stepSize = 0.01;
    float defaultValue = 1.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SliderPackData)
};
} // namespace norvo
