#pragma once

#include "engine/data/SimpleRingBuffer.h"
#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace norvo
{
/** The base of every component that shows a SimpleRingBuffer: it attaches to the buffer, listens
    to its events and refreshes on the message thread (events from other threads are handed
    over; a display destroyed in between is skipped). Concrete displays add juce::Component.
    Message thread, except onComplexDataEvent, which any thread may deliver. */
class RingBufferComponentBase : public ComplexDataUIBase::EditorBase, public ComplexDataUIUpdaterBase::EventListener
{
public:
    enum ColourIds
    {
        backgroundColour = 12,
        fillColour = 13,
        lineColour = 14
    };

    /** How look-and-feels draw the analyser displays; the defaults use the display's colours. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        virtual void drawAnalyserBackground (juce::Graphics& g, RingBufferComponentBase& display, juce::Rectangle<float> area);
        virtual void drawAnalyserPath (juce::Graphics& g, RingBufferComponentBase& display, const juce::Path& p);

        // The history index counts from the newest shape (0) to the oldest (5).
        virtual void drawGonioMeterDots (juce::Graphics& g, RingBufferComponentBase& display,
                                         const juce::RectangleList<float>& dots, int historyIndex);
        virtual void drawAnalyserGrid (juce::Graphics& g, RingBufferComponentBase& display, const juce::Path& grid);
    };

    /** The framework's look with the interface's default drawing. */
    class DefaultLookAndFeel : public GlobalNorvoLookAndFeel, public LookAndFeelMethods
    {
    };

    RingBufferComponentBase();
    ~RingBufferComponentBase() override;

    // A ring buffer is held and listened to; anything else detaches. Refreshes in every case.
    void setEditedObject (ComplexDataUIBase* object) override;
    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var data) override;

    // Rebuilds what the display shows from the buffer and repaints. Message thread.
    virtual void refresh() = 0;

    virtual juce::Colour getColourForAnalyserBase (int colourId);

    SimpleRingBuffer* getRingBuffer() const noexcept { return rb.get(); }

    /** Displays that honour it take every colour from the colours set on their own component. */
    void setUseOwnColours (bool shouldUseOwnColours) noexcept { useOwnColours = shouldUseOwnColours; }
    bool usesOwnColours() const noexcept { return useOwnColours; }

    // The editor look-and-feel's drawing methods, or the interface defaults when it has none.
    LookAndFeelMethods& getDrawingMethods();

    // The concrete display's component; null before it is fully built.
    juce::Component* getComponent() { return dynamic_cast<juce::Component*> (this); }

protected:
    // Paints skip their buffer content while another thread resizes the buffer.
    struct ReadAccess
    {
        explicit ReadAccess (const SimpleRingBuffer& b) : scope (b.getDataLock()) {}
        bool granted() const noexcept { return scope.hasReadAccess(); }

        SpinReadWriteLock::TryReadScope scope;
    };

    SimpleRingBuffer::Ptr rb;

private:
    LookAndFeelMethods fallbackMethods;
    bool useOwnColours = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RingBufferComponentBase)
};

/** The oscilloscope's drawing: a three-line grid and the buffer's path between -1 and 1. */
class OscilloscopeBase : public RingBufferComponentBase
{
public:
    // Draws nothing without a buffer or while the buffer is being resized.
    void drawWaveform (juce::Graphics& g);

    // The three grid lines of a display of this size.
    static juce::Path createGrid (float width, float height);
};

/** The spectrum's drawing: the background, the 100 Hz, 1 kHz and 10 kHz lines and the path the
    buffer's spectrum property object makes. */
class FFTDisplayBase : public RingBufferComponentBase
{
public:
    // The background always; the content only with a buffer that is not being resized.
    void drawSpectrum (juce::Graphics& g);

    static juce::Path createGrid (float width, float height);

    // x of a frequency on the 20 Hz to 20 kHz axis of a display this wide.
    static float getXForFrequency (float width, double hz);
};

/** The goniometer's drawing: the diagonals of the largest centred square and six shapes of 128
    dots, newest first, side signal to the right and mid signal upwards. */
class GoniometerBase : public RingBufferComponentBase
{
public:
    static constexpr int numHistoryShapes = 6;
    static constexpr int numDots = 128;

    // Draws nothing without a buffer or while the buffer is being resized.
    void drawGoniometer (juce::Graphics& g);

    // The largest square that fits, centred.
    static juce::Rectangle<int> getSquare (int width, int height);

    // The top-left corner of a dot of a left and right sample in the square.
    static juce::Point<float> getDotPosition (juce::Rectangle<int> square, float left, float right);

private:
    std::array<juce::RectangleList<float>, numHistoryShapes> shapes;
    int newestShape = 0;
};
} // namespace norvo
