#pragma once

#include "engine/core/processors/ControlledObject.h"
#include "engine/core/updates/PooledUIUpdater.h"
#include "engine/modules/effects/RoutableProcessor.h"
#include "panels/ProcessorConnection.h"
#include "ui/toolkit/panels/MatrixPeakMeterLookAndFeel.h"

#include <array>

namespace norvo
{
/** Peak meters of the routing matrix of one module: a bar or a strip of LED segments per
    channel, the matrix's destination channels or its source channels, or a chosen list of them
    in a chosen order. The matrix measures and smooths the peaks on the audio thread; the panel
    names the channels it wants measured, sets the smoothing and reads the peaks on the pooled UI
    timer. The options take effect on the next connection. Message thread. */
class MatrixPeakMeter : public PanelWithProcessorConnection
{
public:
    using LookAndFeelMethods = MatrixPeakMeterLookAndFeelMethods;

    enum SpecialPanelIds
    {
        SegmentLedSize = PanelWithProcessorConnection::numSpecialPanelIds,
        UseSourceChannels,
        ChannelIndexes,
        UpDecayTime,
        DownDecayTime,
        SkewFactor,
        PaddingSize,
        ShowMaxPeak,
        numSpecialPanelIds
    };

    /** The meter component: reads the peaks every tick without waiting for the matrix and
        repaints only when a value moved by 0.001 or more, a held maximum changed or the channel
        count did. */
    class InternalComp : public juce::Component,
                         public ControlledObject,
                         public PooledUIUpdater::SimpleTimer,
                         private PooledUIUpdater::Listener
    {
    public:
        static constexpr int maxChannels = RoutableProcessor::maxChannels;
        // Ticks a maximum stays up after it was last raised.
        static constexpr int holdTicks = 40;

        /** The matrix of that module, which the caller holds while it makes the meter. */
        InternalComp (MainController& mc, Processor& module, RoutableProcessor::MatrixData& matrix, bool useSourceChannels);
        ~InternalComp() override;

        /** Hands back the old list's channel requests and makes the new list's. Entries outside
            the matrix's 16 channels are shown clamped and request nothing; an empty list shows
            and requests every channel. */
        void setChannelIndexes (const juce::Array<int>& indexes);

        void setSkew (float s) noexcept { skew = s; }
        void setSegmentSize (float s) noexcept { segmentSize = s; }
        void setPadding (float p) noexcept { padding = p; }
        void setShowMaxPeak (bool shouldShow) noexcept { showMaxPeak = shouldShow; }

        /** Allocates nothing; a busy matrix reads as 0 for the tick. Asleep while the peaks
            stand still and no maximum is held; the matrix's peak messages wake it. Once the
            module is gone or going the meter shows no strips. */
        void timerCallback() override;

        void paint (juce::Graphics& g) override;

        int getNumChannels() const noexcept { return numChannels; }
        float getValue (int i) const noexcept { return values[(size_t) i]; }
        float getMaxPeak (int i) const noexcept { return maxPeaks[(size_t) i]; }

    private:
        void receivePooledUpdate (PooledUIUpdater::Broadcaster*) override { wake(); }
        void requestChannels (bool shouldMeasure);
        void setChannelIndexesOf (RoutableProcessor::MatrixData& m, const juce::Array<int>& indexes);
        void readPeaks (const RoutableProcessor::MatrixData& m);
        int getChannelToShow (int position, int available) const noexcept;
        int getNumAvailableChannels (const RoutableProcessor::MatrixData& m) const noexcept;
        int getNumShownChannels (int available) const noexcept;
        // Runs f with the matrix while its module is held as a job: a script's builder may delete
        // the module on its thread meanwhile. False, f not run, once the module is gone or going.
        template <typename F>
        bool withMatrix (F&& f) const;

        // Looked up only as a job: the matrix lives as long as its module.
        juce::WeakReference<Processor> module;
        RoutableProcessor::MatrixData* const matrix;
        const bool useSource;
        int numChannels = 0;
        float skew = 1.0f;
        float segmentSize = 0.0f;
        float padding = 1.0f;
        bool showMaxPeak = false;
        juce::Array<int> channels;
        // The channels this meter asked the matrix to measure, held so it hands back exactly those.
        std::array<int, maxChannels> requests {};
        std::array<float, maxChannels> values {};
        std::array<float, maxChannels> maxPeaks {};
        std::array<int, maxChannels> holdCounters {};
        LookAndFeelMethods defaultDrawer;
    };

    explicit MatrixPeakMeter (FloatingTile* parent);
    ~MatrixPeakMeter() override;

    juce::Identifier getPanelTypeId() const override;

    // Every option is written, defaults too.
    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    // The modules with a routing matrix, depth first.
    juce::StringArray fillModuleList() override;

    // Null unless the connected module has a routing matrix.
    std::unique_ptr<juce::Component> createContentComponent (int index) override;

    /** The matrix's weights for a smoothing time in ms at a rate of blocks per second. The down
        weight keeps the stored peak, so longer times hold falling peaks longer; the up weight
        takes the new peak, so 0 ms rises at once and longer times rise more slowly. */
    static float getDownCoefficient (float milliseconds, double blocksPerSecond);
    static float getUpCoefficient (float milliseconds, double blocksPerSecond);

private:
    float segmentLedSize = 0.0f;
    float upDecayTime = 0.0f;
    float downDecayTime = 0.0f;
    bool useSourceChannels = false;
    float skewFactor = 1.0f;
    float paddingSize = 1.0f;
    float showMaxPeak = 1.0f;
    juce::Array<int> channelIndexes;
};
} // namespace norvo
