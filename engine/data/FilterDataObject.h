#pragma once

#include "engine/core/updates/ComplexDataUIBase.h"

#include <array>
#include <atomic>

namespace norvo
{
/** The coefficients that filters publish for their response display. It has no content to store:
    it is rebuilt from the live filters that registered as broadcasters. */
class FilterDataObject : public ComplexDataUIBase, public ComplexDataUIUpdaterBase::EventListener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<FilterDataObject>;
    using CustomResponseFunction = double (*) (void* object, bool magnitude, double normalisedFrequency);

    /** One biquad response: b0, b1, b2, a1, a2 divided by a0; all zero means no filter. */
    struct CoefficientData
    {
        bool isEmpty() const noexcept;
        bool hasSameCoefficients (const CoefficientData& other) const noexcept { return coefficients == other.coefficients; }

        std::array<float, 5> coefficients {};
        int numSections = 0;
        void* customObject = nullptr;
        CustomResponseFunction customFunction = nullptr;
    };

    /** Anything that publishes coefficients to filter data objects (the node-graph filters). */
    class Broadcaster
    {
    public:
        virtual ~Broadcaster();

        // The current response; all zero while there is no valid filter state.
        virtual CoefficientData getCoefficientData() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Broadcaster)
    };

    static constexpr int maxNumBroadcasters = 255;

    FilterDataObject();
    ~FilterDataObject() override;

    // Only its own empty form is accepted: the object is rebuilt from the live filters.
    bool restoreContentFromString (const juce::String& text) override { return text.isEmpty(); }
    juce::String exportContentAsString() const override { return {}; }

    // Any thread. False, with an assertion, when all entries are taken.
    bool addBroadcaster (Broadcaster* b);

    /** Null removes the first entry whose broadcaster is gone. Waits for a refresh asking the
        broadcasters, so a broadcaster that removes itself as it goes is not asked once gone. */
    void removeBroadcaster (Broadcaster* b);

    CoefficientData getCoefficients (int index) const;

    // Any thread, never waits: -1 when the list is being changed by another thread or the
    // broadcaster is not listed. A writing thread may ask from inside its own change.
    int tryGetIndexOf (const Broadcaster* b) const noexcept;
    int getNumCoefficients() const;

    // Any thread; callers pass only positive rates.
    void setSampleRate (double newSampleRate);
    double getSampleRate() const noexcept { return sampleRate.load(); }

    // Refreshes the entries before any graph that follows this object reads them.
    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var data) override;

private:
    struct Entry
    {
        juce::WeakReference<Broadcaster> broadcaster;
        CoefficientData data;
    };

    std::atomic<double> sampleRate { -1.0 };
    std::array<Entry, maxNumBroadcasters> entries;
    int numUsed = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FilterDataObject)
};
} // namespace norvo
