#pragma once

#include "ui/toolkit/views/NorvoAudioThumbnail.h"

#include <atomic>

namespace norvo
{
/** The base of the waveform editors: a thumbnail over the whole component with sample areas on
    top that mark ranges (the playback range, a loop). Dragging an area's edge resizes it; when
    the mouse is released the area turns its pixels into a sample range and tells the listeners,
    whose data later calls back so that updateRanges() lays every area out again. The subclass
    knows the material: its sample rate and where its areas lie. Message thread, except that the
    play position may be stored from any thread. */
class AudioDisplayComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** Told when the user changed an area. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // The index of the area among the display's areas, -1 when it is not one of them.
        virtual void rangeChanged (AudioDisplayComponent* display, int changedArea) = 0;
    };

    /** Looks that draw an area's edge knowing the edge and its side. */
    class EdgeLookAndFeelMethods
    {
    public:
        virtual ~EdgeLookAndFeelMethods() = default;
        virtual void drawAreaEdge (juce::Graphics& g, juce::ResizableEdgeComponent& edge, bool isLeftEdge, bool isMouseOver,
                                   bool isDragging) = 0;
    };

    /** One range over the waveform, with a draggable edge on either side. */
    class SampleArea : public juce::Component
    {
    public:
        enum AreaTypes
        {
            Playback = 0,
            StartModulation,
            Loop,
            LoopCrossfade,
            numAreas
        };

        SampleArea (int areaType, AudioDisplayComponent* parentDisplay);
        ~SampleArea() override;

        void setAreaEnabled (bool shouldBeEnabled);
        bool isAreaEnabled() const noexcept { return areaEnabled; }

        void setSampleRange (juce::Range<int> r) noexcept { range = r; }
        juce::Range<int> getSampleRange() const noexcept { return range; }

        // Keeps the bounds valid while an edge is dragged: at least 16 pixels, inside the parent
        // and, when constrained, inside the allowed edge ranges.
        void checkBounds();

        void setGamma (float g) noexcept { gamma = g; }
        float getGamma() const noexcept { return gamma; }
        void setReversed (bool shouldBeMirrored) noexcept { mirrored = shouldBeMirrored; }
        void setConstrained (juce::Range<int> leftEdgePixels, juce::Range<int> rightEdgePixels);
        void setUnconstrained() noexcept { constrained = false; }

        juce::Colour getAreaColour() const;
        int getAreaType() const noexcept { return areaType; }
        bool wasLeftEdgeClicked() const noexcept { return leftEdgeClicked; }

        juce::ResizableEdgeComponent& getLeftEdge() { return *leftEdge; }
        juce::ResizableEdgeComponent& getRightEdge() { return *rightEdge; }

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        void resized() override;

    private:
        class AreaEdge : public juce::ResizableEdgeComponent, public juce::SettableTooltipClient
        {
        public:
            AreaEdge (juce::Component* area, Edge e) : juce::ResizableEdgeComponent (area, nullptr, e), isLeft (e == leftEdge) {}

            void paint (juce::Graphics& g) override
            {
                if (auto* m = dynamic_cast<EdgeLookAndFeelMethods*> (&getLookAndFeel()))
                    m->drawAreaEdge (g, *this, isLeft, isMouseOver(), isMouseButtonDown());
                else
                    juce::ResizableEdgeComponent::paint (g);
            }

        private:
            const bool isLeft;
        };

        class EdgeLookAndFeel : public juce::LookAndFeel_V3
        {
        public:
            explicit EdgeLookAndFeel (SampleArea& a) : area (a) {}

            void drawStretchableLayoutResizerBar (juce::Graphics& g, int w, int h, bool isVerticalBar,
                                                  bool isMouseOver, bool isMouseDragging) override;

        private:
            SampleArea& area;
        };

        juce::Path createCrossfadeCurve() const;

        std::unique_ptr<AreaEdge> leftEdge, rightEdge;
        float gamma = 1.0f;
        bool mirrored = false;
        bool constrained = false;
        bool areaEnabled = false;
        int previousWidth = 0;
        std::unique_ptr<EdgeLookAndFeel> edgeLookAndFeel;
        AudioDisplayComponent* display;
        int areaType;
        juce::Range<int> range;
        juce::Range<int> allowedLeftEdge, allowedRightEdge;
        bool leftEdgeClicked = false;

        friend class AudioDisplayComponent;
    };

    /** Draws the thumbnail and the areas with the thumbnail's defaults. */
    class DefaultLookAndFeel : public juce::LookAndFeel_V3, public NorvoAudioThumbnail::LookAndFeelMethods
    {
    };

    AudioDisplayComponent();
    ~AudioDisplayComponent() override;

    // Sets the areas' sample ranges from the shown data and lays them out, skipping one.
    virtual void updateRanges (SampleArea* areaToSkip) = 0;
    virtual double getSampleRate() const = 0;
    virtual float getDisplayGain() const { return 1.0f; }

    // Lays the areas out from their sample ranges; the skipped one follows the mouse.
    void refreshSampleAreaBounds (SampleArea* areaToSkip);

    void addAreaListener (Listener* l);
    void removeAreaListener (Listener* l);

    // Appends an enabled area that the display shows and owns.
    SampleArea* addSampleArea (int areaType);
    SampleArea* getSampleArea (int index) const { return areas[index]; }
    int getNumSampleAreas() const noexcept { return areas.size(); }

    NorvoAudioThumbnail& getThumbnail() { return *thumbnail; }
    const NorvoAudioThumbnail& getThumbnail() const { return *thumbnail; }

    // The number of samples shown (sample rate times the thumbnail's length).
    int getTotalSamples() const;

    // Positions in this component's coordinates; a sample's x is clamped to the right edge.
    int getXForSample (int sample) const;
    int getSampleForX (int x) const;

    // 0 to 1 of area 0; any thread.
    void setPlaybackPosition (double normalisedPosition) noexcept { playbackPosition.store (normalisedPosition); }
    double getPlaybackPosition() const noexcept { return playbackPosition.load(); }

    float getHoverPosition() const noexcept { return hoverPosition; }

    void mouseMove (const juce::MouseEvent& e) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

protected:
    // The look-and-feel methods of the thumbnail, or null when its look-and-feel has none.
    NorvoAudioThumbnail::LookAndFeelMethods* getThumbnailMethods() const;

    DefaultLookAndFeel defaultLookAndFeel;
    juce::OwnedArray<SampleArea> areas;
    juce::AudioFormatManager formatManager;
    std::unique_ptr<NorvoAudioThumbnail> thumbnail;

private:
    // False when a listener deleted the display inside its call: the caller touches it no more.
    bool notifyListeners();

    float hoverPosition = 0.0f;
    std::atomic<double> playbackPosition { 0.0 };
    SampleArea* currentClickArea = nullptr;
    juce::Array<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (AudioDisplayComponent)
};
} // namespace norvo
