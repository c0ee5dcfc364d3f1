#pragma once

#include "engine/core/processors/ControlledObject.h"
#include "engine/data/FilterGraph.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "scripting/content/ScriptTableListModel.h"
#include "scripting/content/laf/LafProperties.h"
#include "scripting/content/laf/RotaryTextBoxKeeper.h"
#include "scripting/content/laf/ScriptDrawOutcomes.h"
#include "ui/toolkit/dataeditors/SliderPack.h"
#include "ui/toolkit/dataeditors/TableEditor.h"
#include "ui/toolkit/dialogs/MessageWithIcon.h"
#include "ui/toolkit/displays/AhdsrGraph.h"
#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"
#include "ui/toolkit/lookandfeel/NumberTag.h"
#include "ui/toolkit/lookandfeel/PresetBrowserLookAndFeelMethods.h"
#include "ui/toolkit/panels/CustomKeyboardLookAndFeel.h"
#include "ui/toolkit/panels/FilterDragOverlay.h"
#include "ui/toolkit/panels/MatrixPeakMeterLookAndFeel.h"
#include "ui/toolkit/panels/MidiFileDragAndDropper.h"
#include "ui/toolkit/panels/WaterfallComponent.h"
#include "ui/toolkit/views/NorvoAudioThumbnail.h"

#include <functional>

namespace norvo
{
class MainController;

namespace ScriptingObjects
{
/** What every scripted look-and-feel is: code that meets a look-and-feel tests for this to learn
    that it draws through a script object. */
class LafBase
{
public:
    virtual ~LafBase();

    /** The script object drawn through, or null (then everything draws its default). */
    virtual ScriptedLookAndFeel* getScriptLookAndFeel() const = 0;
};

/** A component that holds one panel (a floating tile): the components below it that have no ID
    of their own show its ID to drawing functions, and its panel's type name as "parentType". */
class LafPanelHolder
{
public:
    virtual ~LafPanelHolder();
    virtual juce::String getPanelTypeName() const = 0;
};

/** The look-and-feel that hands widget drawing to the functions a script registered on its
    script object, and draws the default of GlobalNorvoLookAndFeel where none is registered or
    the call did not draw. The global one follows whichever object the instance holds at each
    call.

    Each forwarding method names its function, checks hasScriptFunction(), builds the property
    object and calls drawWithScript(); a false answer means: draw the default. Message thread:
    a call only tries the look-and-feel lock and the script lock and never waits. */
class Laf : public GlobalNorvoLookAndFeel,
            public LafBase,
            public PresetBrowserLookAndFeelMethods,
            public TableEditor::LookAndFeelMethods,
            public NorvoAudioThumbnail::LookAndFeelMethods,
            public NumberTag::LookAndFeelMethods,
            public MessageWithIcon::LookAndFeelMethods,
            public ControlledObject,
            public FilterGraph::LookAndFeelMethods,
            public FilterDragOverlay::LookAndFeelMethods,
            public RingBufferComponentBase::LookAndFeelMethods,
            public AhdsrGraph::LookAndFeelMethods,
            public MidiFileDragAndDropper::LookAndFeelMethods,
            public SliderPack::LookAndFeelMethods,
            public CustomKeyboardLookAndFeelBase,
            public ScriptTableListModel::LookAndFeelMethods,
            public MatrixPeakMeterLookAndFeelMethods,
            public WaterfallComponent::LookAndFeelMethods
{
public:
    explicit Laf (MainController* mc);
    ~Laf() override;

    /** The instance's current script object. Read it under the read side of getRenderLock(). */
    ScriptedLookAndFeel* getScriptLookAndFeel() const override;

    /** The lock that guards the script object drawn through; null while the instance runs no
        scripts. */
    virtual SpinReadWriteLock* getRenderLock() const;

    /** Whether the object registers a function under the name; false while a writer holds the
        object (the widget then draws its default). */
    bool hasScriptFunction (const juce::Identifier& name) const;

    /** Calls the function with a Graphics object kept for (name, component) and the properties,
        and replays what it drew into g. When the script throws or a lock is busy, the last
        picture of the pair is replayed if there is one; false without one, or when the object
        failed before (its error latch), or when nothing is registered. */
    bool drawWithScript (juce::Graphics& g, const juce::Identifier& name, juce::DynamicObject::Ptr properties, juce::Component* c);

    /** The function's result for one argument; void when nothing is registered, the script
        throws or a lock is busy (the caller then uses its default). */
    juce::var callValueFunction (const juce::Identifier& name, const juce::var& argument);

    /** The object's font, or bold Lato at 14 without an object. */
    juce::Font getScriptFont() const;

    //==============================================================================
    // Property helpers of the forwarding methods.

    /** "id": the component's ID, else the ID of the panel holder above it; nothing when empty. */
    static void setIdProperty (juce::DynamicObject& properties, const juce::Component* c);

    /** "parentType": the type name of the panel holder above the component, when it has one. */
    static void setParentTypeProperty (const juce::Component* c, juce::DynamicObject& properties);

    /** The colour the component itself set for the id (not inherited), as a non-negative
        integer; 0 when it set none. */
    static void setColourProperty (juce::DynamicObject& properties, const juce::Identifier& key, const juce::Component* c, int colourId);

    static juce::var pointToVar (juce::Point<float> p);

    //==============================================================================
    // Buttons, scroll bars, alert windows, popup menus and combo boxes.

    void drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height, bool vertical, int thumbStart,
                        int thumbSize, bool isMouseOver, bool isMouseDown) override;
    void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& backgroundColour, bool isMouseOver,
                               bool isButtonDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isMouseOver, bool isButtonDown) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isMouseOver, bool isButtonDown) override;
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& w, const juce::Rectangle<int>& textArea, juce::TextLayout& layout) override;
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive, bool isHighlighted,
                            bool isTicked, bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& name) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth,
                                    int& idealHeight) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH,
                       juce::ComboBox& box) override;

    /** While a script draws the combo box, it shows the text itself: the label is hidden. */
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label) override;

    juce::Font getTextButtonFont (juce::TextButton& b, int buttonHeight) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    //==============================================================================
    // Sliders, table headers, number tags, the alert markdown style and the preset-browser icons.

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& s) override;

    /** The slider's text box is hidden while the script draws it and comes back when it does not. */
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider& s) override;
    /** Hides the text box of a knob the script draws (unless its last drawing fell back) and
        gives it back, with the default knob's box, otherwise. */
    void fitRotaryTextBox (juce::Slider& s) override;
    void drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header) override;
    void drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName, int columnId,
                                int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;
    void drawNumberTag (juce::Graphics& g, juce::Component& tagged, juce::Colour c, juce::Rectangle<int> area, int offset, int size,
                        int number) override;

    /** The message boxes' text style: the default with what the script's function returns. */
    MarkdownDisplay::StyleData getStyleData() override;
    juce::Path createPresetBrowserIcons (const juce::String& id) override;

    //==============================================================================
    // The preset browser and the table editor.

    void drawPresetBrowserBackground (juce::Graphics& g, juce::Component& browser) override;
    void drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Component& column, int columnIndex, juce::Rectangle<int> listArea,
                                            const juce::String& emptyText) override;
    void drawPresetBrowserTag (juce::Graphics& g, juce::Component& tag, bool hover, bool blinking, bool active, bool selected,
                               const juce::String& name, juce::Rectangle<int> position) override;
    void drawPresetBrowserDialog (juce::Graphics& g, juce::Component& browser, juce::Rectangle<int> area, juce::Rectangle<int> labelArea,
                                  const juce::String& title, const juce::String& text) override;
    void drawPresetBrowserListItem (juce::Graphics& g, juce::Component& column, int columnIndex, int rowIndex, const juce::String& itemName,
                                    juce::Rectangle<int> position, bool selected, bool deleteMode, bool hover) override;
    void drawPresetBrowserSearchBar (juce::Graphics& g, juce::Component& searchBar, juce::Rectangle<int> area) override;

    void drawTableBackground (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, double rulerPosition) override;
    void drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area, float lineThickness) override;
    void drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> point, bool isEdge, bool isHover,
                         bool isDragged) override;
    void drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, float lineThickness,
                         double rulerPosition) override;

    //==============================================================================
    // The slider pack, the table list and the filter displays.

    void drawSliderPackBackground (juce::Graphics& g, SliderPack& s) override;
    void drawSliderPackFlashOverlay (juce::Graphics& g, SliderPack& s, int sliderIndex, juce::Rectangle<int> sliderBounds,
                                     float intensity) override;
    void drawSliderPackRightClickLine (juce::Graphics& g, SliderPack& s, juce::Line<float> line) override;
    void drawSliderPackTextPopup (juce::Graphics& g, SliderPack& s, const juce::String& text) override;

    void drawTableRowBackground (juce::Graphics& g, const ScriptTableListModel::LookAndFeelData& d, int row, int width, int height,
                                 bool rowIsSelected, bool rowIsHovered) override;
    void drawTableCell (juce::Graphics& g, const ScriptTableListModel::LookAndFeelData& d, const juce::String& text, int row,
                        int columnIndex, int width, int height, bool rowIsSelected, bool cellIsClicked, bool cellIsHovered) override;

    void drawFilterDragHandle (juce::Graphics& g, FilterDragOverlay& overlay, int index, juce::Rectangle<float> handle,
                               const FilterDragOverlay::HandleState& state) override;
    void drawFilterBackground (juce::Graphics& g, FilterGraph& graph) override;
    void drawFilterPath (juce::Graphics& g, FilterGraph& graph, const juce::Path& p) override;
    void drawFilterGridLines (juce::Graphics& g, FilterGraph& graph, const juce::Path& grid) override;

    //==============================================================================
    // The envelope, the MIDI dropper, the waveform, the keyboard, the analysers, the peak meter,
    // the wavetable and the alert icon. The goniometer's dots and the waveform's bars have no
    // function and keep their default drawing.
    void drawAhdsrBackground (juce::Graphics& g, AhdsrGraph& graph) override;
    void drawAhdsrPath (juce::Graphics& g, AhdsrGraph& graph, const juce::Path& p, bool isActive) override;
    void drawAhdsrBall (juce::Graphics& g, AhdsrGraph& graph, juce::Point<float> position) override;
    void drawMidiDropper (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, MidiFileDragAndDropper& dropper) override;
    void drawThumbnailRange (juce::Graphics& g, NorvoAudioThumbnail& th, juce::Rectangle<float> area, int areaIndex, juce::Colour c,
                             bool areaEnabled) override;
    void drawThumbnailBackground (juce::Graphics& g, NorvoAudioThumbnail& th, bool areaIsEnabled, juce::Rectangle<int> area) override;
    void drawThumbnailPath (juce::Graphics& g, NorvoAudioThumbnail& th, bool areaIsEnabled, const juce::Path& path) override;

    // A value call: the thumbnail asks on the message thread only.
    NorvoAudioThumbnail::RenderOptions getThumbnailRenderOptions (NorvoAudioThumbnail& th,
                                                                  const NorvoAudioThumbnail::RenderOptions& current) override;
    void drawThumbnailRuler (juce::Graphics& g, NorvoAudioThumbnail& th, int xPosition) override;
    void drawThumbnailText (juce::Graphics& g, NorvoAudioThumbnail& th, const juce::String& text, juce::Rectangle<float> area) override;
    void drawKeyboardBackground (juce::Graphics& g, juce::Component& keyboard, int width, int height) override;
    void drawWhiteNote (CustomKeyboardState* state, juce::Component& keyboard, int noteNumber, juce::Graphics& g, int x, int y, int w, int h,
                        bool isDown, bool isOver) override;
    void drawBlackNote (CustomKeyboardState* state, juce::Component& keyboard, int noteNumber, juce::Graphics& g, int x, int y, int w, int h,
                        bool isDown, bool isOver) override;
    void drawAnalyserBackground (juce::Graphics& g, RingBufferComponentBase& display, juce::Rectangle<float> area) override;
    void drawAnalyserPath (juce::Graphics& g, RingBufferComponentBase& display, const juce::Path& p) override;
    void drawAnalyserGrid (juce::Graphics& g, RingBufferComponentBase& display, const juce::Path& grid) override;
    void drawMatrixPeakMeter (juce::Graphics& g, const float* peaks, const float* maxPeaks, int numChannels, bool isVertical,
                              float segmentSize, float paddingSize, juce::Component& meter) override;
    void drawWavetableBackground (juce::Graphics& g, WaterfallComponent& waterfall, bool isEmpty) override;
    void drawWavetablePath (juce::Graphics& g, WaterfallComponent& waterfall, const juce::Path& path, int tableIndex, bool isStereo,
                            int currentTableIndex, int numTables) override;

    // The script draws into a transparent image of the default icon's size whenever there is an
    // object; it may set `type` to -1 to show none.
    juce::Image createIcon (int messageType) override;

private:
    // Makes the property object (its Path objects for the given processor) only when the name is
    // registered, adds "parentType" of the component given for it, and calls the function.
    using PropertyBuilder = std::function<LafProperties::Object (Processor*)>;
    bool drawThroughScript (juce::Graphics& g, const juce::Identifier& name, juce::Component* c, const PropertyBuilder& build,
                            const juce::Component* parentTypeOf = nullptr);

    // A component drawn while its script was busy shows its default or an older picture: it is
    // drawn again shortly, until the script draws what the component now holds. One timer of the
    // look-and-feel's own serves every such component, so nothing is left queued when it goes.
    void drawAgainSoon (juce::Component* c);

    struct DrawAgain : private juce::Timer
    {
        ~DrawAgain() override;
        void add (juce::Component* c);

    private:
        void timerCallback() override;
        juce::Array<juce::Component::SafePointer<juce::Component>> components;
    };

    DrawAgain drawAgain;

    ScriptDrawOutcomes fallbacks;
    RotaryTextBoxKeeper rotaryTextBoxes;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Laf)
};

/** The look-and-feel of one component: draws through the script object the component was given
    (held weakly; once it is gone everything draws its default), never through the global one.
    Its wrapper owns it. Message thread. */
class LocalLaf : public Laf
{
public:
    explicit LocalLaf (ScriptedLookAndFeel& object);
    ~LocalLaf() override;

    ScriptedLookAndFeel* getScriptLookAndFeel() const override;
    SpinReadWriteLock* getRenderLock() const override;

private:
    const ScriptedLookAndFeel::Handle::Ptr scriptLookAndFeel;
};

/** The instance's script object replaced (store() does it) under the write side of the
    look-and-feel lock, so no paint meets a half-set one, and the global look-and-feel made to
    follow it. Controllers that draw call it from their setScriptLookAndFeel. */
void replaceScriptLookAndFeel (MainController& mc, const std::function<void()>& store);

/** Makes the instance's global look-and-feel follow its script object: a scripted one while
    it holds an object, the plain default once it holds none (an unscripted look is left alone).
    Any thread: off the message thread the change waits for it. */
void updateGlobalLookAndFeel (MainController& mc);
} // namespace ScriptingObjects
} // namespace norvo
