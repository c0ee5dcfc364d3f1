#include "patchgraph/editor/NodePropertyWidgets.h"
#include "patchgraph/editor/PropertyEditor.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "tests/support/DecimalCommaLocale.h"

#include <cmath>
#include <limits>

namespace patchgraph::test
{
namespace
{
class PropertyEditorTest : public EditorTest
{
protected:
    template <typename RowType>
    static RowType* rowOf (PropertyEditor& e, const juce::String& name)
    {
        for (auto* r : e.getPanel().getRows())
            if (r->getName() == name)
                return dynamic_cast<RowType*> (r);

        return nullptr;
    }
};
} // namespace

// Each property gets the row that edits it well, chosen by full name except for the flags, which
// go by the name after the last "."; hidden names are full names too.
TEST_F (PropertyEditorTest, RowsAreChosenByPropertyName)
{
    auto* n = load (makeChain ("root", {}));
    juce::ValueTree data ("Data");

    for (auto id : { "NodeColour", "MinValue", "x.MinValue", "HasTail", "x.HasTail", "Comment", "Other", "ID", "x.ID" })
        data.setProperty (id, 0, nullptr);

    PropertyEditor editor (n->getRootNode(), data, { Keys::ID }, false);

    EXPECT_NE (rowOf<ColourSelectorPropertyComponent> (editor, "NodeColour"), nullptr);
    EXPECT_NE (rowOf<SliderWithLimit> (editor, "MinValue"), nullptr);
    EXPECT_NE (rowOf<juce::TextPropertyComponent> (editor, "x.MinValue"), nullptr);
    EXPECT_NE (rowOf<ToggleButtonPropertyComponent> (editor, "HasTail"), nullptr);
    EXPECT_NE (rowOf<ToggleButtonPropertyComponent> (editor, "x.HasTail"), nullptr);
    EXPECT_NE (rowOf<juce::TextPropertyComponent> (editor, "Other"), nullptr);
    EXPECT_EQ (rowOf<juce::PropertyComponent> (editor, "ID"), nullptr);
    EXPECT_NE (rowOf<juce::PropertyComponent> (editor, "x.ID"), nullptr);
}

// Ten text rows make an editor of 400 × 250; "Comment" takes 2,048 characters on several lines,
// other text rows stop at 256.
TEST_F (PropertyEditorTest, SizeAndTextLimits)
{
    auto* n = load (makeChain ("root", {}));
    juce::ValueTree data ("Data");

    for (int i = 0; i < 10; ++i)
        data.setProperty ("P" + juce::String (i), "", nullptr);

    PropertyEditor ten (n->getRootNode(), data, {}, false);
    EXPECT_EQ (ten.getWidth(), 400);
    EXPECT_EQ (ten.getHeight(), 250);
    ten.resized();
    EXPECT_EQ (ten.getPanel().getRows().getLast()->getBounds(), juce::Rectangle<int> (0, 225, 400, 25));

    juce::ValueTree texts ("Data");
    texts.setProperty (Keys::Comment, "", nullptr);
    texts.setProperty ("Other", "", nullptr);
    PropertyEditor editor (n->getRootNode(), texts, {}, false);

    struct Case
    {
        const char* name;
        int limit;
        bool multiLine;
    };

    for (const auto& c : { Case { "Comment", 2048, true }, Case { "Other", 256, false } })
    {
        auto* row = rowOf<juce::TextPropertyComponent> (editor, c.name);
        ASSERT_NE (row, nullptr) << c.name;
        EXPECT_EQ (row->isTextEditorMultiLine(), c.multiLine) << c.name;

        auto* label = dynamic_cast<juce::Label*> (row->getChildComponent (0));
        ASSERT_NE (label, nullptr);
        label->showEditor();
        auto* te = label->getCurrentTextEditor();
        ASSERT_NE (te, nullptr);
        te->insertTextAtCaret (juce::String::repeatedString ("a", 3000));
        EXPECT_EQ (te->getText().length(), c.limit) << c.name;
        label->hideEditor (true);
    }
}

// A typed value outside the limits widens them and the step follows its precision; text that is
// no number is refused and changes nothing. A host started under a locale that writes "2,5"
// reads the same: "2.5" is still two and a half there, not two.
TEST_F (PropertyEditorTest, TypedSliderValuesWidenTheRangeAndWordsAreRefused)
{
    auto* n = load (makeChain ("root", {}));

    struct Case
    {
        const char* typed;
        double start, end, interval, value;
    };

    const auto typeEach = [&] {
        for (const auto& c : { Case { "2.5", 0.0, 2.5, 0.01, 2.5 }, Case { "-3", -3.0, 1.0, 0.1, -3.0 }, Case { "0.123456", 0.0, 1.0, 0.00001, 0.12346 },
                               Case { "abc", 0.0, 1.0, 0.01, 0.5 }, Case { "", 0.0, 1.0, 0.01, 0.5 }, Case { "2x", 0.0, 1.0, 0.01, 0.5 },
                               Case { "2,5", 0.0, 1.0, 0.01, 0.5 } })
        {
            SCOPED_TRACE (c.typed);
            juce::ValueTree data ("Parameter");
            data.setProperty (Keys::MinValue, 0.5, nullptr);
            data.setProperty (Keys::MaxValue, 1.0, nullptr);
            PropertyEditor editor (n->getRootNode(), data, {}, false);
            auto* row = rowOf<SliderWithLimit> (editor, "MinValue");
            ASSERT_NE (row, nullptr);
            auto& slider = row->getSlider();
            EXPECT_EQ (slider.getRange(), juce::Range<double> (0.0, 1.0));

            slider.setValue (slider.getValueFromText (c.typed), juce::sendNotificationSync);
            EXPECT_DOUBLE_EQ (slider.getMinimum(), c.start);
            EXPECT_DOUBLE_EQ (slider.getMaximum(), c.end);
            EXPECT_NEAR (slider.getInterval(), c.interval, 1e-12);
            EXPECT_NEAR ((double) data[Keys::MinValue], c.value, 1e-9);
        }
    };

    typeEach();

    brindle::test::DecimalCommaLocale locale;

    if (! locale.isActive())
        GTEST_SKIP() << "no locale with a decimal comma could be set";

    SCOPED_TRACE ("under a decimal-comma locale");
    typeEach();
}

// The slider range always reaches 0 and takes a value below the limits; the text shows whole
// numbers with a trailing ".".
TEST_F (PropertyEditorTest, TheSliderRangeStartsFromTheLimitsAndZero)
{
    struct Case
    {
        double minValue, maxValue, start, end;
    };

    // A limit that is not a finite number counts as missing: 0 and 1.
    const auto nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();

    for (const auto& c : { Case { 2.0, 10.0, 0.0, 10.0 }, Case { -5.0, 1.0, -5.0, 1.0 }, Case { nan, 10.0, 0.0, 10.0 }, Case { -5.0, inf, -5.0, 1.0 },
                           Case { -inf, nan, 0.0, 1.0 } })
    {
        juce::ValueTree data ("Parameter");
        data.setProperty (Keys::MinValue, c.minValue, nullptr);
        data.setProperty (Keys::MaxValue, c.maxValue, nullptr);
        SliderWithLimit row (Keys::MinValue, data, nullptr);
        EXPECT_EQ (row.getSlider().getRange(), juce::Range<double> (c.start, c.end)) << c.minValue;
        EXPECT_TRUE (std::isfinite ((double) data[Keys::MinValue])) << c.minValue;
    }

    juce::ValueTree data ("Parameter");
    SliderWithLimit row (Keys::MaxValue, data, nullptr);
    EXPECT_EQ (row.getSlider().getTextFromValue (1.0), "1.");
    EXPECT_EQ (row.getSlider().getTextFromValue (0.25), "0.25");
}

// The colour row reads integers, "0x" hex and decimal text through the shared reader; anything
// else shows transparent black. It follows changes of the property.
TEST_F (PropertyEditorTest, TheColourRowReadsEveryStoredFormAndFollowsTheProperty)
{
    struct Case
    {
        juce::var stored;
        const char* shown;
    };

    for (const auto& c : { Case { "0xff00ff00", "#FF00FF00" }, Case { "255", "#000000FF" }, Case { 3.5, "#00000000" },
                           Case { "4294901760", "#FFFF0000" }, Case { "0xffff0000", "#FFFF0000" }, Case { (juce::int64) 0xff102030, "#FF102030" } })
    {
        juce::ValueTree data ("Node");
        data.setProperty (Keys::NodeColour, c.stored, nullptr);
        ColourSelectorPropertyComponent row (Keys::NodeColour, data, nullptr);
        EXPECT_EQ (row.getColourComp().label.getText(), juce::String (c.shown)) << c.stored.toString();
    }

    juce::ValueTree data ("Node");
    data.setProperty (Keys::NodeColour, 0, nullptr);
    ColourSelectorPropertyComponent row (Keys::NodeColour, data, nullptr);
    data.setProperty (Keys::NodeColour, "0x80ff0000", nullptr);
    deliver();
    EXPECT_EQ (row.getColourComp().label.getText(), "#80FF0000");
    EXPECT_EQ (row.getColourComp().colour, 0x80ff0000u);

    row.getColourComp().label.setText ("#1234ABCD", juce::sendNotificationSync);
    EXPECT_EQ ((juce::int64) data[Keys::NodeColour], (juce::int64) 0x1234abcd);
    deliver();
    EXPECT_EQ (row.getColourComp().label.getText(), "#1234ABCD");
}

// The toggle writes its state and follows the property with its text.
TEST_F (PropertyEditorTest, TheToggleWritesAndFollowsTheFlag)
{
    juce::ValueTree data ("Node");
    data.setProperty ("HasTail", false, nullptr);
    ToggleButtonPropertyComponent row ("HasTail", data, nullptr);
    EXPECT_EQ (row.getButton().getButtonText(), "Disabled");

    row.getButton().triggerClick();
    deliver();
    EXPECT_TRUE ((bool) data["HasTail"]);
    EXPECT_EQ (row.getButton().getButtonText(), "Enabled");

    data.setProperty ("HasTail", false, nullptr);
    deliver();
    EXPECT_FALSE (row.getButton().getToggleState());
    EXPECT_EQ (row.getButton().getButtonText(), "Disabled");
}

// A node property's text editor: Escape restores the stored value, focus loss stores the typed
// text, and closing the editor keeps what was being typed.
TEST_F (PropertyEditorTest, NodePropertyTextKeepsWhatWasTyped)
{
    auto* n = load (makeChain ("root", { withNodeProperty ("core.test_gain", "g1", "Mode", "first") }));
    auto* g = n->getNodeWithId ("g1");
    const auto stored = [g] { return g->getValueTree().getChildWithName (Keys::Properties).getChild (0)[Keys::Value].toString(); };

    {
        PropertyEditor editor (g, g->getValueTree(), { Keys::ID, Keys::FactoryPath }, true);
        auto* row = rowOf<NodePropertyComponent> (editor, "Mode");
        ASSERT_NE (row, nullptr);
        auto* te = dynamic_cast<juce::TextEditor*> (row->getComp().getEditor());
        ASSERT_NE (te, nullptr);
        EXPECT_EQ (te->getText(), "first");

        te->setText ("typed", false);
        row->getComp().textEditorEscapeKeyPressed (*te);
        EXPECT_EQ (te->getText(), "first");

        te->setText ("second", false);
        row->getComp().textEditorFocusLost (*te);
        EXPECT_EQ (stored(), "second");

        te->setText ("third", false);
    }

    EXPECT_EQ (stored(), "third");

    auto* bare = n->getRootNode();
    PropertyEditor editor (bare, bare->getValueTree(), {}, true);
    EXPECT_TRUE (bare->getValueTree().getChildWithName (Keys::Properties).isValid()) << "created when asked for";
}
// The rows write through the network's undo manager, so the network stays while an editor of
// its nodes is open, also when its owner lets it go (a recompiled script), and the text typed
// into a row when the editor closes still arrives.
TEST_F (PropertyEditorTest, AnOpenEditorKeepsItsNetworkUntilItCloses)
{
    auto* n = load (makeChain ("root", { withNodeProperty ("core.test_gain", "g1", "Mode", "first") }));
    n->setUndoEnabled (true);
    auto* g = n->getNodeWithId ("g1");
    auto properties = g->getValueTree().getChildWithName (Keys::Properties);
    const juce::WeakReference<DspNetwork> network (n);

    auto editor = std::make_unique<PropertyEditor> (g, g->getValueTree(), juce::Array<juce::Identifier> { Keys::ID, Keys::FactoryPath }, true);
    auto* row = rowOf<NodePropertyComponent> (*editor, "Mode");
    ASSERT_NE (row, nullptr);
    auto* te = dynamic_cast<juce::TextEditor*> (row->getComp().getEditor());
    ASSERT_NE (te, nullptr);
    te->setText ("typed", false);

    holder.clearAllNetworks();
    EXPECT_NE (network.get(), nullptr);

    editor = nullptr;
    EXPECT_EQ (properties.getChild (0)[Keys::Value].toString(), "typed");
    EXPECT_EQ (network.get(), nullptr);
}

// A "Callback" row lists the one-argument functions the network's host offers, shows the stored
// name and stores the one chosen; a host without a script offers none.
TEST_F (PropertyEditorTest, TheCallbackRowListsTheHostsOneArgumentFunctions)
{
    struct ScriptedHolder : public TestHolder
    {
        using TestHolder::TestHolder;

        juce::StringArray getScriptFunctionNames (int numParameters) const override
        {
            return numParameters == 1 ? juce::StringArray { "onValue", "Ns.update" } : juce::StringArray { "wrong" };
        }
    };

    ScriptedHolder scripted (mc);

    for (const auto withScript : { true, false })
    {
        SCOPED_TRACE (withScript);
        auto& h = withScript ? static_cast<TestHolder&> (scripted) : holder;
        auto* n = new DspNetwork (&h, makeNetworkTree ("net", makeChain ("net", { withNodeProperty ("core.test_gain", "g1", "x.Callback", "stored") })), false);
        h.addNetwork (n);
        auto* g = n->getNodeWithId ("g1");

        PropertyEditor editor (g, g->getValueTree(), { Keys::ID, Keys::FactoryPath }, true);
        auto* row = rowOf<NodePropertyComponent> (editor, "x.Callback");
        ASSERT_NE (row, nullptr);
        auto* box = dynamic_cast<juce::ComboBox*> (row->getComp().getEditor());
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getText(), "stored");

        juce::StringArray items;

        for (int i = 0; i < box->getNumItems(); ++i)
            items.add (juce::String (box->getItemId (i)) + ":" + box->getItemText (i));

        EXPECT_EQ (items, withScript ? juce::StringArray ({ "1:onValue", "2:Ns.update" }) : juce::StringArray());

        if (withScript)
        {
            box->setSelectedId (2, juce::sendNotificationSync);
            EXPECT_EQ (g->getValueTree().getChildWithName (Keys::Properties).getChild (0)[Keys::Value].toString(), "Ns.update");
        }
    }
}

// A colour picked with alpha is written with its alpha.
TEST_F (PropertyEditorTest, APickedColourKeepsItsAlpha)
{
    juce::ValueTree data ("Node");
    data.setProperty (Keys::NodeColour, (juce::int64) 0xff000000, nullptr);
    ColourSelectorPropertyComponent row (Keys::NodeColour, data, nullptr);
    ColourSelectorPropertyComponent::ColourComp::Popup popup (row.getColourComp());
    EXPECT_EQ (popup.selector.getCurrentColour().getARGB(), 0xff000000u);

    popup.selector.setCurrentColour (juce::Colour (0x8000ff00), juce::dontSendNotification);
    popup.selector.sendSynchronousChangeMessage();
    const auto written = (juce::uint32) (juce::int64) data[Keys::NodeColour];
    EXPECT_EQ (written, 0x8000ff00u);
}
// The picker is a call-out box of its own; when the row goes first, the picker goes with it and
// a colour picked in between writes nothing.
TEST_F (PropertyEditorTest, ThePickerClosesWhenItsRowGoes)
{
    juce::ValueTree data ("Node");
    data.setProperty (Keys::NodeColour, (juce::int64) 0xff000000, nullptr);
    auto row = std::make_unique<ColourSelectorPropertyComponent> (Keys::NodeColour, data, nullptr);
    row->setBounds (0, 0, 300, 25);

    const auto findSelector = []() -> juce::ColourSelector* {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
                if (auto* popup = dynamic_cast<ColourSelectorPropertyComponent::ColourComp::Popup*> (box->getChildComponent (0)))
                    return &popup->selector;

        return nullptr;
    };

    auto& comp = row->getColourComp();
    comp.mouseDown (mouse (comp, { 200.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier, { 200.0f, 10.0f }));
    auto* selector = findSelector();
    ASSERT_NE (selector, nullptr);

    row = nullptr;
    selector->setCurrentColour (juce::Colour (0x8000ff00), juce::sendNotificationSync);
    EXPECT_EQ ((juce::int64) data[Keys::NodeColour], (juce::int64) 0xff000000);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return findSelector() == nullptr; }));
}
} // namespace patchgraph::test
