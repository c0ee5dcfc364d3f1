#pragma once

#include "engine/data/FilterGraph.h"
#include "ui/toolkit/dataeditors/SliderPack.h"
#include "ui/toolkit/dataeditors/TableEditor.h"
#include "ui/toolkit/displays/AhdsrGraph.h"
#include "ui/toolkit/displays/RingBufferComponentBase.h"
#include "ui/toolkit/lookandfeel/SmallLookAndFeels.h"
#include "ui/toolkit/views/NorvoAudioThumbnail.h"

namespace patchgraph::data::ui::pimpl
{
/** The look of every data editor and display shown inside a node: a dark panel with a thin
    frame, curves in the colour of the node around it, and grid lines one physical pixel wide
    that stay sharp at every zoom of the network view. It keeps no state, so each editor may
    own one. Message thread. */
class complex_ui_laf : public norvo::PatchgraphComboBoxLookAndFeel,
                       public norvo::TableEditor::LookAndFeelMethods,
                       public norvo::SliderPack::LookAndFeelMethods,
                       public norvo::NorvoAudioThumbnail::LookAndFeelMethods,
                       public norvo::FilterGraph::LookAndFeelMethods,
                       public norvo::RingBufferComponentBase::LookAndFeelMethods,
                       public norvo::AhdsrGraph::LookAndFeelMethods
{
public:
    /** The colour of the first node component above c, or the light grey of a node without one. */
    static juce::Colour getNodeColour (const juce::Component* c);

    /** The product of the mean x and y scale of the transforms of c and all its parents. */
    static float getZoomFactor (const juce::Component* c);

    void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& bg, bool isMouseOver, bool isButtonDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& s) override;

    bool shouldClosePath() override { return false; }
    void drawTableBackground (juce::Graphics& g, norvo::TableEditor& te, juce::Rectangle<float> area, double rulerPosition) override;
    void drawTablePath (juce::Graphics& g, norvo::TableEditor& te, juce::Path& p, juce::Rectangle<float> area, float lineThickness) override;
    void drawTablePoint (juce::Graphics& g, norvo::TableEditor& te, juce::Rectangle<float> tablePoint, bool isEdge, bool isHover,
                         bool isDragged) override;
    void drawTableRuler (juce::Graphics& g, norvo::TableEditor& te, juce::Rectangle<float> area, float lineThickness,
                         double rulerPosition) override;
    void drawTableValueLabel (juce::Graphics& g, norvo::TableEditor& te, juce::Font f, const juce::String& text,
                              juce::Rectangle<int> textBox) override;

    void drawSliderPackBackground (juce::Graphics& g, norvo::SliderPack& s) override;
    void drawSliderPackFlashOverlay (juce::Graphics& g, norvo::SliderPack& s, int sliderIndex, juce::Rectangle<int> area,
                                     float intensity) override;

    void drawThumbnailBackground (juce::Graphics& g, norvo::NorvoAudioThumbnail& th, bool areaIsEnabled, juce::Rectangle<int> area) override;
    void drawThumbnailPath (juce::Graphics& g, norvo::NorvoAudioThumbnail& th, bool areaIsEnabled, const juce::Path& path) override;
    void drawThumbnailText (juce::Graphics& g, norvo::NorvoAudioThumbnail& th, const juce::String& text, juce::Rectangle<float> area) override;

    void drawFilterBackground (juce::Graphics& g, norvo::FilterGraph& graph) override;
    void drawFilterPath (juce::Graphics& g, norvo::FilterGraph& graph, const juce::Path& p) override;
    void drawFilterGridLines (juce::Graphics& g, norvo::FilterGraph& graph, const juce::Path& grid) override;

    void drawAnalyserBackground (juce::Graphics& g, norvo::RingBufferComponentBase& display, juce::Rectangle<float> area) override;
    void drawAnalyserPath (juce::Graphics& g, norvo::RingBufferComponentBase& display, const juce::Path& p) override;
    void drawGonioMeterDots (juce::Graphics& g, norvo::RingBufferComponentBase& display, const juce::RectangleList<float>& dots,
                             int historyIndex) override;
    void drawAnalyserGrid (juce::Graphics& g, norvo::RingBufferComponentBase& display, const juce::Path& grid) override;

    void drawAhdsrBackground (juce::Graphics& g, norvo::AhdsrGraph& graph) override;
    void drawAhdsrPath (juce::Graphics& g, norvo::AhdsrGraph& graph, const juce::Path& p, bool isActive) override;
    void drawAhdsrBall (juce::Graphics& g, norvo::AhdsrGraph& graph, juce::Point<float> position) override;

    static constexpr juce::uint32 fallbackNodeColour = 0xFFDADADA;
    static constexpr juce::uint32 panelColour = 0xFF262626;
    static constexpr juce::uint32 frameColour = 0xFF060609;
};
} // namespace patchgraph::data::ui::pimpl
