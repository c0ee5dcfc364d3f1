#pragma once

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/Processor.h"
#include "engine/data/FilterGraph.h"
#include "ui/toolkit/displays/RingBufferComponentBase.h"
#include "ui/toolkit/lookandfeel/PathFactory.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
class CurveEq;

/** The editor of an equaliser: the spectrum of its input, its response curve and one round
    handle per band that the mouse drags to change frequency and gain. A click on the empty
    area adds a band, the context menus remove bands and change their type; with an undo
    manager every band edit can be undone. Message thread. */
class FilterDragOverlay : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    static constexpr int backgroundColourId = 0x1e8e8;
    // The handle outline and the band number.
    static constexpr int handleColourId = 0x1e8e9;

    static constexpr int handleSize = 24;

    // A new band's and the gain limit of the handles; the curve shows 6 dB less.
    static constexpr double defaultGainRange = 24.0;

    enum SpectrumMode
    {
        SpectrumSwitchable = 0,
        SpectrumFixed,
        SpectrumHidden
    };

    enum MenuIds
    {
        DeleteAllBands = 1,
        EnableSpectrum = 2,
        Cancel = 3,
        SelectTypeOffset = 8000,
        DeleteBand = 9000,
        EnableBand = 10000
    };

    /** What a handle shows of its band. */
    struct HandleState
    {
        bool selected = false;
        bool enabled = false;
        bool dragging = false;
        bool hover = false;
        float frequency = 0.0f;
        float q = 0.0f;
        // In decibels.
        float gain = 0.0f;
        // The band's filter type name.
        juce::String type;
    };

    /** The handles' drawing, inside the overlay's paint. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        /** A translucent rounded box inside the handle with the band number, outlined in the
            overlay's handle colour: faint for a disabled band, thicker when selected. */
        virtual void drawFilterDragHandle (juce::Graphics& g, FilterDragOverlay& overlay, int index,
                                           juce::Rectangle<float> handleBounds, const HandleState& state);
    };

    /** The icons of the band types in the band menu, looked up by the type name's slug. */
    class Factory : public PathFactory
    {
    public:
        juce::String getId() const override { return "FilterIcons"; }
        juce::Path createPath (const juce::String& name) override;
    };

    /** The spectrum of the equaliser's input, shown while its analyser runs. */
    class FFTDisplay : public juce::Component, public FFTDisplayBase
    {
    public:
        explicit FFTDisplay (FilterDragOverlay& parent);

        void paint (juce::Graphics& g) override;
        void refresh() override;
        juce::Colour getColourForAnalyserBase (int colourId) override;

        // The equaliser's rate; 44100 once it is gone.
        double getSamplerate() const;

    private:
        FilterDragOverlay& parent;
    };

    /** One band's handle. It draws nothing itself: the overlay draws the handles over its layers. */
    class FilterDragComponent : public juce::Component
    {
    public:
        FilterDragComponent (FilterDragOverlay& parent, int index);

        int getIndex() const noexcept { return index; }
        HandleState getState() const;
        bool isProminent() const noexcept { return selected || (! menuOpen && (hover || dragging)); }

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) override;

    private:
        friend class FilterDragOverlay;

        FilterDragOverlay& parent;
        const int index;
        bool down = false, hover = false, dragging = false, selected = false, menuOpen = false;
        float qAtMouseDown = 1.0f;
        int yAtMouseDown = 0;
        juce::ComponentDragger dragger;
    };

    /** Adds or removes a band; an undone removal puts the band back where it was, with its
        settings, so earlier steps on the undo list still address the right bands. */
    class FilterResizeAction : public juce::UndoableAction
    {
    public:
        // An addition of a band with the frequency and linear gain.
        FilterResizeAction (CurveEq& eq, double frequency, double gainFactor);
        // A removal of the band at the index.
        FilterResizeAction (CurveEq& eq, int index);

        bool perform() override;
        bool undo() override;

    private:
        juce::WeakReference<Processor> eq;
        int index = -1;
        bool adds = true;
        double frequency = 1000.0, gain = 1.0, q = 1.0;
        int type = 0;
        bool enabled = true;
    };

    // Without an equaliser the overlay draws its background only.
    explicit FilterDragOverlay (CurveEq* eq = nullptr);
    ~FilterDragOverlay() override;

    /** The equaliser looked up as a job on it: while this lives it stays whole though a
        script's builder deletes it on another thread; null when there is none or it is being
        deleted. */
    class HeldEq
    {
    public:
        explicit HeldEq (const juce::WeakReference<Processor>& eq);

        CurveEq* get() const noexcept { return equaliser; }

    private:
        ModuleJobGate::ScopedJob job;
        CurveEq* equaliser = nullptr;
    };

    HeldEq holdEq() const { return HeldEq (eq); }

    /** For comparing only (read inside the gate): to use the equaliser, hold it. */
    CurveEq* getEq() const;

    // The type names of the drawing data and the drag data, by type index; empty past the last.
    static juce::String getTypeName (int type);
    // The names the band menu shows.
    static juce::String getMenuTypeName (int type);

    /** Selects a handle (-1: none) and tells the equaliser's band listeners. */
    void selectDragger (int index, juce::NotificationType n);
    int getSelectedIndex() const noexcept { return selectedIndex; }

    void updateFilters();
    void updateCoefficients();
    void updatePositions();
    void updateEnablement();

    /** Sets a band's attribute, through the undo manager when there is one. */
    void setEqAttribute (int parameter, int bandIndex, float value);

    virtual void fillPopupMenu (juce::PopupMenu& m, int bandIndex);
    virtual void popupMenuAction (int menuId, int bandIndex);

    // The geometry of the curve area: frequency and decibels to overlay pixels and back.
    float getXForFrequency (double frequency) const;
    double getFrequencyForX (float x) const;
    float getYForGain (double decibels) const;
    double getGainForY (float y) const;

    // The options the panel sets.
    void setUndoManager (juce::UndoManager* um) noexcept { undoManager = um; }
    juce::UndoManager* getUndoManager() const noexcept { return undoManager; }
    void setAllowContextMenu (bool shouldAllow) noexcept { allowContextMenu = shouldAllow; }
    bool isContextMenuAllowed() const noexcept { return allowContextMenu; }
    void setGainRange (double decibels);
    double getGainRange() const noexcept { return gainRange; }
    void setResetOnDoubleClick (bool shouldReset) noexcept { resetOnDoubleClick = shouldReset; }
    bool isResettingOnDoubleClick() const noexcept { return resetOnDoubleClick; }
    void setAllowFilterResizing (bool shouldAllow) noexcept { allowFilterResizing = shouldAllow; }
    bool isFilterResizingAllowed() const noexcept { return allowFilterResizing; }
    void setSpectrumMode (int mode);
    int getSpectrumMode() const noexcept { return spectrumMode; }

    void setFont (const juce::Font& f) { font = f; }
    const juce::Font& getFont() const noexcept { return font; }

    FilterGraph& getFilterGraph() noexcept { return filterGraph; }
    FFTDisplay& getSpectrum() noexcept { return fftDisplay; }
    FilterDragComponent* getHandle (int index) const { return handles[index]; }
    int getNumHandles() const noexcept { return handles.size(); }

    // The equaliser added or removed a band or changed an attribute.
    void otherChange();

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void drawHandle (juce::Graphics& g, LookAndFeelMethods& drawing, const FilterDragComponent& h);
    void removeBand (int index);
    void showMenu (juce::Component& target, int bandIndex, std::function<void (int)> onResult);
    int numEqBands() const;

    struct BandListener : public Processor::OtherListener
    {
        BandListener (FilterDragOverlay& o, Processor& p) : Processor::OtherListener (&p, Processor::ContentChanged), owner (o) {}
        void otherChange (Processor*) override { owner.otherChange(); }
        FilterDragOverlay& owner;
    };

    const int offset = 12;
    juce::Font font;
    PopupLookAndFeel popupLookAndFeel;
    juce::WeakReference<Processor> eq;
    FFTDisplay fftDisplay;
    FilterGraph filterGraph;
    juce::UndoManager* undoManager = nullptr;
    bool allowContextMenu = true;
    double gainRange = defaultGainRange;
    bool resetOnDoubleClick = false;
    bool allowFilterResizing = true;
    int spectrumMode = SpectrumSwitchable;
    LookAndFeelMethods defaultDrawing;
    int selectedIndex = -1;
    juce::ComponentBoundsConstrainer constrainer;
    juce::OwnedArray<FilterDragComponent> handles;
    std::unique_ptr<BandListener> bandListener;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FilterDragOverlay)
};
} // namespace norvo
