#pragma once

#include "engine/core/updates/ValueTreeListeners.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "ui/css/StyleSheetLookAndFeel.h"
#include "ui/toolkit/dataeditors/SliderPack.h"
#include "ui/toolkit/dataeditors/TableEditor.h"
#include "ui/toolkit/lookandfeel/PresetBrowserLookAndFeelMethods.h"
#include "ui/toolkit/views/AudioDisplayComponent.h"
#include "ui/toolkit/views/NorvoAudioThumbnail.h"

#include <optional>

namespace norvo::ScriptingObjects
{
/** The look of one component whose script look-and-feel object carries a style sheet: the
    object's sheets are registered for the widget with the root's collection, the widget gets
    the component's id and classes as selectors, and the component's colours and the style
    properties of the object and of the component become variables of the widget's sheet. The
    data widgets (slider packs, table editors, waveforms, the preset browser) draw from sheets
    too; without a sheet each takes its default drawing.

    Message thread. Build it under the read side of the object's look-and-feel lock (the factory
    does); it is destroyed under the write side, and every drawing tries the read side and draws
    the default while a writer holds it. It must not outlive its root; its wrapper owns it. */
class CSSLaf : public simple_css::StyleSheetLookAndFeel,
               public SliderPack::LookAndFeelMethods,
               public TableEditor::LookAndFeelMethods,
               public NorvoAudioThumbnail::LookAndFeelMethods,
               public PresetBrowserLookAndFeelMethods,
               public AudioDisplayComponent::EdgeLookAndFeelMethods,
               public LafBase
{
public:
    CSSLaf (ScriptedLookAndFeel& laf, simple_css::CSSRootComponent& root, juce::Component* widget, const juce::ValueTree& componentData,
            const juce::ValueTree& styleSheetProperties);
    ~CSSLaf() override;

    ScriptedLookAndFeel* getScriptLookAndFeel() const override;

    /** Whether a sheet matched the widget when this was built; an inert one forwards nothing. */
    bool isConnected() const noexcept { return colourListener.getMode() != valuetree::AsyncMode::Unregistered; }

    /** "#" and the colour's eight upper-case hexadecimal digits, alpha first. */
    static juce::String colourToText (const juce::var& value);

    /** The parent's variables go into the sheet of each child (a slider pack's sliders). */
    static void copyVariablesToChildren (simple_css::CSSRootComponent& root, juce::Component& parent);

    /** The widget's variables go into the sheet of the selector in its context. */
    static void copyVariablesToSelector (simple_css::CSSRootComponent& root, juce::Component& widget, const simple_css::Selector& selector);

    /** The variables of one sheet set on another: same names overwritten, the others kept. */
    static void copyVariables (const simple_css::StyleSheet* from, simple_css::StyleSheet* to);

    /** The path in the binary path form, as Base64 text, under the name: a "background-image"
        naming the variable takes its shape. */
    static void setPathVariable (simple_css::StyleSheet::Ptr sheet, const juce::Path& path, const juce::Identifier& name);

    /** The size of a widget's value popup for the text from the widget's "label" sheet,
        padding and margin included; empty without such a sheet or while the script writes. */
    juce::Rectangle<int> getValuePopupSize (juce::Component& widget, const juce::String& text);

    /** Draws the value popup box of the widget with the text; false when no sheet draws it. */
    bool drawValuePopup (juce::Graphics& g, juce::Component& popup, juce::Component& widget, const juce::String& text);

    //==============================================================================
    void drawSliderPackBackground (juce::Graphics& g, SliderPack& s) override;

    /** Draws nothing: the slider's sheet reads the intensity from var(--flash). */
    void drawSliderPackFlashOverlay (juce::Graphics& g, SliderPack& s, int sliderIndex, juce::Rectangle<int> sliderBounds,
                                     float intensity) override;
    void drawSliderPackRightClickLine (juce::Graphics& g, SliderPack& s, juce::Line<float> line) override;
    void drawSliderPackTextPopup (juce::Graphics& g, SliderPack& s, const juce::String& text) override;

    /** The editor's own box is its sheet's (drawn with the path): nothing here. */
    void drawTableBackground (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, double rulerPosition) override;
    void drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area, float lineThickness) override;
    void drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> point, bool isEdge, bool isHover,
                         bool isDragged) override;
    void drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, float lineThickness,
                         double rulerPosition) override;
    void drawTableValueLabel (juce::Graphics& g, TableEditor& te, juce::Font f, const juce::String& text,
                              juce::Rectangle<int> area) override;

    void drawThumbnailBackground (juce::Graphics& g, NorvoAudioThumbnail& th, bool areaIsEnabled, juce::Rectangle<int> area) override;
    void drawThumbnailPath (juce::Graphics& g, NorvoAudioThumbnail& th, bool areaIsEnabled, const juce::Path& path) override;
    void drawThumbnailText (juce::Graphics& g, NorvoAudioThumbnail& th, const juce::String& text, juce::Rectangle<float> area) override;

    /** The ranges are the range edges' to show: nothing here. */
    void drawThumbnailRange (juce::Graphics& g, NorvoAudioThumbnail& th, juce::Rectangle<float> area, int areaIndex, juce::Colour c,
                             bool areaEnabled) override;
    void drawThumbnailRuler (juce::Graphics& g, NorvoAudioThumbnail& th, int xPosition) override;

    void drawPresetBrowserBackground (juce::Graphics& g, juce::Component& browser) override;
    void drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Component& column, int columnIndex, juce::Rectangle<int> listArea,
                                            const juce::String& emptyText) override;
    juce::Font getTagFont (juce::Component& tag) override;
    void drawPresetBrowserTag (juce::Graphics& g, juce::Component& tag, bool hover, bool blinking, bool active, bool selected,
                               const juce::String& name, juce::Rectangle<int> position) override;
    void drawPresetBrowserDialog (juce::Graphics& g, juce::Component& browser, juce::Rectangle<int> area, juce::Rectangle<int> labelArea,
                                  const juce::String& title, const juce::String& text) override;
    void drawPresetBrowserListItem (juce::Graphics& g, juce::Component& column, int columnIndex, int rowIndex, const juce::String& itemName,
                                    juce::Rectangle<int> position, bool selected, bool deleteMode, bool hover) override;
    void drawPresetBrowserSearchBar (juce::Graphics& g, juce::Component& searchBar, juce::Rectangle<int> area) override;

    /** The range edges of a waveform: ".waveformedge", and opaque red without that rule, so a
        missing style shows. */
    void drawStretchableLayoutResizerBar (juce::Graphics& g, int width, int height, bool isVerticalBar, bool isMouseOver,
                                          bool isMouseDragging) override;

    /** A waveform's range edge in its own context: first-child on the left, last-child on the right,
        hover while over or dragged, active while dragged. */
    void drawAreaEdge (juce::Graphics& g, juce::ResizableEdgeComponent& edge, bool isLeftEdge, bool isMouseOver,
                       bool isDragging) override;

private:
    // The widget, the root it is shown in (itself or the nearest above) and its sheet there;
    // all null when the widget is gone or shown below no root.
    struct WidgetSheet
    {
        juce::Component* widget = nullptr;
        simple_css::CSSRootComponent* root = nullptr;
        simple_css::StyleSheet::Ptr sheet;
    };

    WidgetSheet findWidgetSheet() const;
    void onColourChange (const juce::Identifier& id, const juce::var& value);
    void onStylePropertyChange (const juce::Identifier& id, const juce::var& value);

    // Null while a writer holds the object's lock: the caller draws its default then.
    struct DrawScope;

    bool drawPlayhead (juce::Graphics& g, juce::Component& widget, double position, juce::Rectangle<float> area);
    bool drawTextPopup (juce::Graphics& g, juce::Component& painted, juce::Component& context, const juce::String& text);
    void drawBox (juce::Graphics& g, juce::Component& c, simple_css::StyleSheet::Ptr sheet, juce::Rectangle<float> area,
                  std::optional<int> givenState, bool watched, int subItemIndex = -1, const juce::String* text = nullptr);

    const ScriptedLookAndFeel::Handle::Ptr scriptLaf;
    juce::WeakReference<juce::Component> component;
    juce::ValueTree componentData;
    juce::ValueTree styleSheetProperties;
    valuetree::PropertyListener colourListener;
    valuetree::PropertyListener globalPropertyListener;
    valuetree::PropertyListener localPropertyListener;
};
} // namespace norvo::ScriptingObjects
