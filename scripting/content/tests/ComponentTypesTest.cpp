/*
 * Runs short scripts through a processor's onInit and checks the components they make: value
 * ranges, item texts, fonts, stored values, listeners and callbacks. A script reports back through
 * properties of Globals, which the tests read with global or number, while native state is read
 * from the component looked up by its id. Errors show up in two places, the compile or last result
 * for script errors and the console for reports that let the script go on. Tests that wait for
 * functions run later drive the message loop until a Globals property has the expected content.
 */
#include "engine/core/CompiledTypefaces.h"
#include "engine/core/tests/RemovalRace.h"
#include "scripting/content/ScriptComponentTypes.h"
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/MessageLoop.h"

#include <limits>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using Content = ScriptingApi::Content;

// GoogleTest builds a new fixture object for each test, so members set up in one test do not carry
// over into the next. The Globals names only have to be unique within one test.
class ComponentTypesTest : public ContentTest
{
protected:
    // Runs the script in onInit and hands back the processor.
    JavascriptMidiProcessor& init (const juce::String& script) { return addScript ({ { CB::onInit, script } }); }

    // The cast follows juce::var: a void value becomes 0.0 and a text is parsed. Tests that care
    // about the kind of a value therefore ask global for isInt, isDouble or isVoid instead.
    double number (const char* name) { return (double) global (name); }
};
} // namespace

// A new slider of a mode gets the mode's range; a range the script set survives a mode change.
TEST_F (ComponentTypesTest, SliderModesAndSkew)
{
    // Each knob isolates one case, and the order of calls within a knob matters. Kept sets its
    // range before the mode, so the mode finds a range that is no longer the default, while F gets
    // its mode straight after creation.
    auto& p = init ("const f = Content.addKnob(\"F\");\nf.setMode(\"Frequency\");\n"
                    "const kept = Content.addKnob(\"Kept\");\nkept.setRange(0, 10, 1);\nkept.setMode(\"Frequency\");\n"
                    "const lower = Content.addKnob(\"Lower\");\nlower.setMode(\"frequency\");\n"
                    "const pan = Content.addKnob(\"Pan\");\npan.setMode(\"Pan\");\n"
                    "const n = Content.addKnob(\"N\");\nn.setValue(0.25);\nGlobals.linearNorm = n.getValueNormalized();\n"
                    "n.set(\"middlePosition\", 0.25);\nGlobals.skewedNorm = n.getValueNormalized();\n"
                    "const l = Content.addKnob(\"L\");\nl.setValueNormalized(0.3);\nGlobals.linear = l.getValue();\n"
                    "const s = Content.addKnob(\"S\");\ns.setRange(0, 100, 1);\ns.setMidPoint(10);\ns.setValueNormalized(0.5);\n"
                    "Globals.skewed = s.getValue();\n"
                    "const d = Content.addKnob(\"D\");\nd.set(\"defaultValue\", 5);\nGlobals.def = d.get(\"defaultValue\");\n");
    auto* f = component (p, "F");
    ASSERT_NE (f, nullptr);
    // None of these values are set by the script: they come with setMode alone, on a knob whose
    // range was still untouched.
    EXPECT_EQ ((double) f->getScriptObjectProperty (ContentKeys::min), 20.0);
    EXPECT_EQ ((double) f->getScriptObjectProperty (ContentKeys::max), 20000.0);
    EXPECT_EQ ((double) f->getScriptObjectProperty (ContentKeys::stepSize), 1.0);
    EXPECT_EQ (f->getScriptObjectProperty (ContentKeys::suffix).toString(), " Hz");
    EXPECT_NEAR ((double) f->getScriptObjectProperty (ContentKeys::middlePosition), 1500.0, 1e-6);

    // The mode name is stored even though its range is not applied. The empty suffix shows that
    // the suffix is held back together with the range: " Hz" would otherwise appear on a knob that
    // runs from 0 to 10.
    auto* kept = component (p, "Kept");
    EXPECT_EQ (kept->getScriptObjectProperty (ContentKeys::mode).toString(), "Frequency");
    EXPECT_EQ ((double) kept->getScriptObjectProperty (ContentKeys::max), 10.0) << "a script range is kept";
    EXPECT_EQ (kept->getScriptObjectProperty (ContentKeys::suffix).toString(), "");

    // Mode names match by exact case: "frequency" is not "Frequency", so the mode property still
    // reads "Linear" after the call.
    auto* lower = dynamic_cast<Content::ScriptSlider*> (component (p, "Lower"));
    ASSERT_NE (lower, nullptr);
    EXPECT_EQ (lower->getScriptObjectProperty (ContentKeys::mode).toString(), "Linear");
    EXPECT_EQ (lower->getModeIndex(), 4);
    // This knob still has its initial value and reads "L". The knob in the defaults test below is
    // set to 0.5 before the same setMode call and reads "R", so the order of setValue and setMode
    // matters for the suffix.
    EXPECT_EQ (component (p, "Pan")->getScriptObjectProperty (ContentKeys::suffix).toString(), "L");

    // Both numbers come from the same value, 0.25 on a range of 0 to 1. Unskewed it lies a quarter
    // along; once 0.25 is the middle position, the same value reads as 0.5, because the middle is
    // by definition the half-way point.
    EXPECT_DOUBLE_EQ (number ("linearNorm"), 0.25);
    EXPECT_NEAR (number ("skewedNorm"), 0.5, 1e-9);
    EXPECT_NEAR (number ("linear"), 0.3, 1e-12) << "a linear slider maps linearly";
    // The reverse direction of the skew: on 0 to 100 with the mid point at 10, a normalised 0.5
    // has to land on 10 and not on 50.
    EXPECT_NEAR (number ("skewed"), 10.0, 1e-9);
    // The script asked for 5 on a range of 0 to 1, so the default is held to the maximum. Whoever
    // sets a default beyond the current range has to widen the range first.
    EXPECT_DOUBLE_EQ (number ("def"), 1.0);
}

// The range style keeps its own two values, exports them and reads them back.
TEST_F (ComponentTypesTest, RangeSliderValues)
{
    // The minimum is read once before the style changes, to show what a slider outside the range
    // style answers. K stays a plain knob as the counterpart for the export check.
    auto& p = init ("const r = Content.addKnob(\"R\");\nGlobals.before = r.getMinValue();\n"
                    "r.setStyle(\"Range\");\nr.setMinValue(0.25);\nr.setMaxValue(0.5);\n"
                    "Globals.lo = r.getMinValue();\nGlobals.inside = r.contains(0.25);\nGlobals.outside = r.contains(0.6);\n"
                    "Content.addKnob(\"K\");");
    EXPECT_DOUBLE_EQ (number ("before"), 0.0);
    EXPECT_DOUBLE_EQ (number ("lo"), 0.25);
    // The lower end counts as inside: contains(0.25) is true with a minimum of exactly 0.25, while
    // 0.6 lies above the maximum of 0.5.
    EXPECT_TRUE ((bool) global ("inside"));
    EXPECT_FALSE ((bool) global ("outside"));

    const auto exported = component (p, "R")->exportAsValueTree();
    EXPECT_DOUBLE_EQ ((double) exported.getProperty (ContentKeys::rangeMin), 0.25);
    EXPECT_DOUBLE_EQ ((double) exported.getProperty (ContentKeys::rangeMax), 0.5);
    // The two range values are written for the range style only, so the saved state of a plain
    // knob has no such properties.
    EXPECT_FALSE (component (p, "K")->exportAsValueTree().hasProperty (ContentKeys::rangeMin));

    // A juce::ValueTree is a handle on shared data, so the edits go into a deep copy and leave the
    // exported state as it was.
    auto tree = exported.createCopy();
    tree.setProperty (ContentKeys::rangeMin, 0.1, nullptr);
    // The slider still holds a maximum of 0.5 at this point. Leaving the property out tells a
    // reset to the default, 1.0, apart from keeping the current value.
    tree.removeProperty (ContentKeys::rangeMax, nullptr);
    component (p, "R")->restoreFromValueTree (tree);
    const auto again = component (p, "R")->exportAsValueTree();
    EXPECT_DOUBLE_EQ ((double) again.getProperty (ContentKeys::rangeMin), 0.1);
    EXPECT_DOUBLE_EQ ((double) again.getProperty (ContentKeys::rangeMax), 1.0) << "a missing end restores its default";
}

// A new slider's typed defaults, mid points at the ends, and the range calls outside and inside the range style.
TEST_F (ComponentTypesTest, SliderDefaultsMidPointsAndRangeCalls)
{
    // Several knobs depend on their call order. M reads its middle after each setMidPoint, so one
    // knob yields three results. R sets its maximum to 0.5 before its minimum to 0.8, which leaves
    // the two ends crossed. K never enters the range style, so its setMinValue is expected to have
    // no effect.
    init ("const a = Content.addKnob(\"A\");\nGlobals.strips = a.get(\"numStrips\");\nGlobals.mid = a.get(\"middlePosition\");\n"
          "Globals.def = a.get(\"defaultValue\");\nGlobals.onDrag = a.get(\"sendValueOnDrag\");\n"
          "const p = Content.addKnob(\"P\");\np.setValue(0.5);\np.setMode(\"Pan\");\nGlobals.panSuffix = p.get(\"suffix\");\n"
          "const t = Content.addKnob(\"T\");\nt.setMode(\"TempoSync\");\nGlobals.syncMax = t.get(\"max\");\n"
          "Globals.syncStep = t.get(\"stepSize\");\nGlobals.syncMid = t.get(\"middlePosition\");\n"
          "const m = Content.addKnob(\"M\");\nm.setMidPoint(1);\nGlobals.midAtMax = m.get(\"middlePosition\");\n"
          "m.setMidPoint(0);\nGlobals.midAtMin = m.get(\"middlePosition\");\nm.setMidPoint(-1);\n"
          "Globals.midNone = m.get(\"middlePosition\");\n"
          "const k = Content.addKnob(\"K\");\nk.setMinValue(0.3);\nGlobals.knobMin = k.getMinValue();\n"
          "Globals.knobMax = k.getMaxValue();\nGlobals.knobContains = k.contains(0.5);\n"
          "const r = Content.addKnob(\"R\");\nr.setStyle(\"Range\");\nr.setMaxValue(0.5);\nr.setMinValue(0.8);\n"
          "Globals.unchecked = r.getMinValue();\nGlobals.anyInside = r.contains(0.5) || r.contains(0.65) || r.contains(0.8);\n"
          "const v = Content.addKnob(\"V\");\nv.setValue(0.1);\nGlobals.tenth = v.getValueNormalized();\n"
          "const q = Content.addPanel(\"Q\", 0, 0);\nq.setValue(0.1);\nGlobals.panelTenth = q.getValueNormalized();\n"
          "const j = Content.addKnob(\"J\");\nContent.setPropertiesFromJSON(\"J\", {\"defaultValue\": 5, \"max\": 10});\n"
          "Globals.jsonDefault = j.get(\"defaultValue\");\n");

    // number would hide the kind of these values, as an int 0 and a double 0.0 both cast to 0.0,
    // so the types are checked on the values themselves.
    EXPECT_TRUE (global ("strips").isInt());
    EXPECT_TRUE (global ("def").isDouble());
    EXPECT_TRUE ((bool) global ("onDrag"));

    // A mid point on either end of 0 to 1 gives the centre, 0.5, and -1 stands for no mid point,
    // which is also what a new knob reads. The tempo range reaches 18 and its middle is 9.
    // jsonDefault stays 5 although "defaultValue" comes before "max" in the object: it is held to
    // the new maximum of 10, not to the initial 1.
    const std::pair<const char*, double> cases[] = {
        { "strips", 0.0 },
        { "mid", -1.0 },
        { "def", 0.0 },
        { "syncMax", 18.0 },
        { "syncStep", 1.0 },
        { "syncMid", 9.0 },
        { "midAtMax", 0.5 },
        { "midAtMin", 0.5 },
        { "midNone", -1.0 },
        { "knobMin", 0.0 },
        { "knobMax", 1.0 },
        { "unchecked", 0.8 },
        { "jsonDefault", 5.0 },
    };

    for (const auto& [name, expected] : cases)
        EXPECT_NEAR (number (name), expected, 1e-9) << name;

    // The comparison is exact on purpose. 0.1 taken through a float and back is about
    // 0.1000000015, which a tolerance of 1e-6 would let pass.
    EXPECT_EQ (number ("tenth"), 0.1) << "the value is read whole, not as a float";
    EXPECT_EQ (number ("panelTenth"), 0.1);
    EXPECT_EQ (global ("panSuffix").toString(), "R");
    // 0.5 lies between the 0 and 1 that this knob reports, yet contains answers false, because the
    // knob is not in the range style.
    EXPECT_FALSE ((bool) global ("knobContains"));
    EXPECT_FALSE ((bool) global ("anyInside")) << "a minimum above the maximum contains nothing";
}

// The combo box's item texts: the value picks by its integer part, the custom popup skips its
// headers and separators and shows the last part of a sub-menu path.
TEST_F (ComponentTypesTest, ComboBoxItemTexts)
{
    // Line breaks are written as a doubled backslash and n, so that the script's own string
    // literal holds the escape; a single one would put a real line break inside that literal. G
    // keeps the value 2 while useCustomPopup is switched on, so the two texts differ through the
    // popup alone.
    init ("const c = Content.addComboBox(\"C\");\nc.set(\"items\", \"A\\nB\\nC\");\n"
          "c.setValue(1.6);\nGlobals.fraction = c.getItemText();\nc.setValue(5);\nGlobals.above = c.getItemText();\n"
          "c.setValue(-1);\nGlobals.below = c.getItemText();\nc.setValue(0);\nGlobals.none = c.getItemText();\n"
          "const g = Content.addComboBox(\"G\");\ng.set(\"items\", \"**Group**\\nOne\\n___\\nTwo\\nSub::Pad\");\n"
          "g.setValue(2);\nGlobals.plain = g.getItemText();\ng.set(\"useCustomPopup\", true);\n"
          "Globals.custom = g.getItemText();\ng.setValue(3);\nGlobals.sub = g.getItemText();\n");

    // Values count items from 1. With A, B and C, 1.6 gives item 1, 5 and -1 give "No options",
    // and 0 gives an empty text. For G, 2 is the second line, "One", without the popup. With it
    // the list is One, Two, Sub::Pad, so 2 becomes "Two" and 3 becomes "Pad".
    const std::pair<const char*, const char*> cases[] = {
        { "fraction", "A" },
        { "above", "No options" },
        { "below", "No options" },
        { "none", "" },
        { "plain", "One" },
        { "custom", "Two" },
        { "sub", "Pad" },
    };

    for (const auto& [name, expected] : cases)
        EXPECT_EQ (global (name).toString(), expected) << name;
}

// A component that takes a network parameter gets its range, its middle on a skewed range, its value
// and its connection, and loses its control callback; a combo box loses its items.
TEST_F (ComponentTypesTest, AComponentLinkedToANetworkParameterTakesItsRangeValueAndConnection)
{
    // Both components start with something that linking has to remove: the knob has a control
    // callback, the combo box has two items.
    auto& p = init ("const k = Content.addKnob(\"K\", 0, 0);\nk.setControlCallback(function(c, v) {});\n"
                    "const c = Content.addComboBox(\"C\", 0, 0);\nc.set(\"items\", \"A\\nB\");\n");
    ParameterLinkTarget::Parameter parameter;
    parameter.processorId = "Network FX";
    parameter.parameterId = "Gain";
    parameter.range = { -6.0, 6.0 };
    parameter.skew = 0.5;
    parameter.value = 1.1;

    auto* knob = component (p, "K");
    knob->linkToParameter (parameter);
    EXPECT_EQ (knob->getScriptObjectProperty (ContentKeys::text).toString(), "Gain");
    EXPECT_EQ ((double) knob->getScriptObjectProperty (ContentKeys::min), -6.0);
    EXPECT_EQ ((double) knob->getScriptObjectProperty (ContentKeys::max), 6.0);
    // The middle follows from the skew as 0.5 to the power of 1 / skew: with 0.5 that is 0.5
    // squared, 0.25 of the range, so -6 + 12 * 0.25 = -3.
    EXPECT_DOUBLE_EQ ((double) knob->getScriptObjectProperty (ContentKeys::middlePosition), -6.0 + 12.0 * 0.25);
    // The value arrives with float precision. 1.1f widened to a double is about 1.10000002, so an
    // exact comparison with 1.1 would fail.
    EXPECT_EQ ((double) knob->getValue(), (double) 1.1f);
    EXPECT_EQ (knob->getScriptObjectProperty (ContentKeys::processorId).toString(), "Network FX");
    EXPECT_EQ (knob->getScriptObjectProperty (ContentKeys::parameterId).toString(), "Gain");
    EXPECT_FALSE (knob->hasControlCallback());

    auto* box = component (p, "C");
    // The maximum of a combo box otherwise follows its item count, which would be 2 here. After
    // linking the items are gone and the maximum is the parameter's 6.
    box->linkToParameter (parameter);
    EXPECT_EQ (box->getScriptObjectProperty (ContentKeys::items).toString(), "");
    EXPECT_EQ ((double) box->getScriptObjectProperty (ContentKeys::max), 6.0);
}

// Editors offer the instance's own fonts after the fixed names, by alias or else own name, each once.
TEST_F (ComponentTypesTest, FontOptionsListTheInstancesOwnFontsAfterTheFixedNames)
{
    // The three calls cover the naming rules: a font with an alias, one without that is listed
    // under its own name, and a second font under an alias already taken, which must not add a
    // second "Brand".
    mc.addCustomTypeface (CompiledTypefaces::getLatoBold(), "Brand");
    mc.addCustomTypeface (CompiledTypefaces::getLatoRegular());
    mc.addCustomTypeface (CompiledTypefaces::getCodeRegular(), "Brand");
    const auto ownName = CompiledTypefaces::getLatoRegular()->getName();
    // The list is taken by value, so each call extends its own copy and the fixed names passed in
    // are not changed.
    const auto withOwn = [&ownName] (juce::StringArray fixed) {
        fixed.addArray (juce::StringArray { juce::String ("Brand"), ownName });
        return fixed;
    };
    EXPECT_EQ (mc.getCustomFontNames(), withOwn ({}));

    auto& p = init ("Content.addComboBox(\"C\", 0, 0);\nContent.addLabel(\"L\", 0, 0);\n"
                    "Content.addViewport(\"V\", 0, 0);\nContent.addFloatingTile(\"T\", 0, 0);\n"
                    "Content.addMultipageDialog(\"D\", 0, 0);\n");

    // leading must match the start of the options exactly and in order. systemFamiliesFollow tells
    // whether names may come after it.
    struct Case
    {
        const char* component;
        juce::Identifier property;
        juce::StringArray leading;
        bool systemFamiliesFollow;
    };

    // The types differ in small ways: the label offers no system families, and the dialog has no
    // "Default" entry at its head.
    const Case cases[] = {
        { "C", ContentKeys::fontName, withOwn ({ "Default", "Oxygen", "Source Code Pro" }), true },
        { "L", ContentKeys::fontName, withOwn ({ "Default", "Oxygen", "Source Code Pro" }), false },
        { "V", ContentKeys::fontName, withOwn ({ "Default", "Oxygen", "Source Code Pro" }), true },
        { "T", ContentKeys::Font, withOwn ({ "Default", "Oxygen", "Source Code Pro" }), true },
        { "D", ContentKeys::Font, withOwn ({ "Oxygen", "Source Code Pro" }), true },
    };

    // The installed fonts differ between machines, so the test takes the list at run time and
    // checks membership instead of a fixed count. On a machine without any, nothing may follow the
    // leading names, which the size check allows for.
    const auto systemFamilies = juce::Font::findAllTypefaceNames();

    for (const auto& c : cases)
    {
        const auto options = component (p, c.component)->getOptionsFor (c.property);
        // This has to stop the test, because the next line builds an array from c.leading.size()
        // strings starting at options.begin(). With fewer options it would read past the end.
        ASSERT_GE (options.size(), c.leading.size()) << c.component;
        EXPECT_EQ (juce::StringArray (options.begin(), c.leading.size()), c.leading) << c.component;
        EXPECT_EQ (options.size() > c.leading.size(), c.systemFamiliesFollow && ! systemFamilies.isEmpty()) << c.component;

        for (int i = c.leading.size(); i < options.size(); ++i)
            EXPECT_TRUE (systemFamilies.contains (options[i])) << c.component << ": " << options[i];
    }

    for (const auto& f : component (p, "C")->getOptionsFor (ContentKeys::fontName))
        EXPECT_FALSE (f.startsWith (".")) << "hidden system families stay out";

    EXPECT_EQ (component (p, "C")->getOptionsFor (ContentKeys::popupAlignment),
               juce::StringArray ({ "bottom", "top", "topRight", "bottomRight" }));
    EXPECT_EQ (component (p, "C")->getOptionsFor (ContentKeys::fontStyle), juce::Font::findAllTypefaceStyles ("Arial"));

    const auto labelStyles = component (p, "L")->getOptionsFor (ContentKeys::fontStyle);
    // An empty list would make the index below -1, so the test ends here in that case.
    ASSERT_FALSE (labelStyles.isEmpty());
    EXPECT_EQ (labelStyles[labelStyles.size() - 1], "Password");
    EXPECT_FALSE (component (p, "L")->getOptionsFor (ContentKeys::alignment).isEmpty());
}

// Combo box items count the list, not the calls; lines split at LF, CR LF and CR.
TEST_F (ComponentTypesTest, ComboBoxItems)
{
    // C has four lines, of which the empty one and the one with only spaces are dropped, so its
    // maximum is 2. E builds its list by three addItem calls, so the maximum is 3 and value 2
    // picks "Y". W mixes two kinds of line break in one text.
    auto& p = init ("const c = Content.addComboBox(\"C\");\nc.set(\"items\", \"A\\n\\n  \\nB\");\nGlobals.max = c.get(\"max\");\n"
                    "const e = Content.addComboBox(\"E\");\ne.addItem(\"X\");\ne.addItem(\"Y\");\ne.addItem(\"Z\");\n"
                    "Globals.emax = e.get(\"max\");\ne.setValue(2);\nGlobals.text = e.getItemText();\n"
                    "const w = Content.addComboBox(\"W\");\nw.set(\"items\", \"One\\r\\nTwo\\rThree\");\n");
    EXPECT_EQ ((int) global ("max"), 2);
    EXPECT_EQ ((int) global ("emax"), 3);
    EXPECT_EQ (global ("text").toString(), "Y");

    auto* w = dynamic_cast<Content::ScriptComboBox*> (component (p, "W"));
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getItemList(), juce::StringArray ({ "One", "Two", "Three" }));
    EXPECT_EQ ((int) w->getScriptObjectProperty (ContentKeys::max), 3);
}

// Labels hold texts only; a button's popup data is checked before anything is stored; colours
// read back unsigned; an unknown property is reported and reads and writes nothing.
TEST_F (ComponentTypesTest, LabelsButtonsAndCommonProperties)
{
    // The label first gets a text and then a number, so a kept "text" shows that the number was
    // refused. M goes through the text property instead, where 5 is turned into the text "5". The
    // last line asks for K twice and compares the two results.
    auto& p = init ("const l = Content.addLabel(\"L\");\nl.setValue(\"text\");\nl.setValue(5);\nGlobals.label = l.getValue();\n"
                    "const m = Content.addLabel(\"M\");\nm.set(\"text\", 5);\nGlobals.set = m.getValue();\n"
                    "const b = Content.addButton(\"B\");\nb.setColour(2, 0xFB111111);\nGlobals.colour = b.get(\"itemColour2\");\n"
                    "b.setPopupData({\"a\": 1}, [1, 2, 3, 4]);\n"
                    "Globals.same = Content.addKnob(\"K\", 1, 2) == Content.addKnob(\"K\", 3, 4);\n");
    EXPECT_EQ (global ("label").toString(), "text");
    EXPECT_EQ (global ("set").toString(), "5");
    // 0xFB111111 is 4212199697, more than a signed 32-bit integer holds; read as one it would be
    // -82767599. The comparison is therefore made in 64 bits.
    EXPECT_EQ ((juce::int64) global ("colour"), (juce::int64) 4212199697);
    EXPECT_TRUE ((bool) global ("same"));
    // L, M, B and K: the second addKnob("K") hands back the existing component and adds none.
    EXPECT_EQ (content (p).getNumComponents(), 4);

    auto* b = dynamic_cast<Content::ScriptButton*> (component (p, "B"));
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->getPopupPosition(), juce::Rectangle<int> (1, 2, 3, 4));

    // A button keeps the types of its defaults, hides its range and can be a host parameter;
    // its reset takes the integer part of the default.
    EXPECT_EQ (b->getScriptObjectProperty (ContentKeys::numStrips), juce::var ("2"));
    EXPECT_TRUE (b->getScriptObjectProperty (ContentKeys::isMomentary).isInt());
    EXPECT_TRUE (b->isPropertyDeactivated (ContentKeys::min));
    EXPECT_TRUE (b->isPropertyDeactivated (ContentKeys::max));
    EXPECT_FALSE (b->isPropertyDeactivated (ContentKeys::isPluginParameter));
    // 0.7 has the integer part 0, so the reset gives 0 and not 0.7 or a rounded 1. The value is
    // set to 1 first so that the reset has something to change.
    b->setScriptObjectProperty (ContentKeys::defaultValue, 0.7);
    b->setValue (1);
    b->resetValueToDefault();
    EXPECT_EQ ((double) b->getValue(), 0.0);

    // The cursor names follow juce's standard cursors; an unknown name is the normal cursor.
    EXPECT_EQ (b->getOptionsFor (ContentKeys::mouseCursor).size(), 20);
    EXPECT_EQ (Content::ScriptButton::getStandardCursorIndex ("PointingHandCursor"), (int) juce::MouseCursor::PointingHandCursor);
    EXPECT_EQ (Content::ScriptButton::getStandardCursorIndex ("BottomRightCornerResizeCursor"), (int) juce::MouseCursor::BottomRightCornerResizeCursor);
    // Cursor names match by exact case, so the lower-case spelling counts as unknown.
    EXPECT_EQ (Content::ScriptButton::getStandardCursorIndex ("pointinghandcursor"), (int) juce::MouseCursor::NormalCursor);

    // The array has two numbers where four are needed, which ends onInit with a script error. The
    // component is made before that, so it can still be looked up; the test fetches it anew after
    // the compile and does not go on with b.
    setCallbacks (p, { { CB::onInit, "const b = Content.addButton(\"B\");\nb.setPopupData({\"b\": 2}, [1, 2]);" } });
    const auto r = compile (p).r;
    EXPECT_TRUE (r.getErrorMessage().contains ("position must be an array with this structure: [x, y, w, h]")) << r.getErrorMessage();
    auto* failed = dynamic_cast<Content::ScriptButton*> (component (p, "B"));
    ASSERT_NE (failed, nullptr);
    EXPECT_EQ (failed->getPopupData().getProperty ("b", 0).toString(), "2") << "the data is stored before the position fails";
    EXPECT_TRUE (failed->getPopupPosition().isEmpty());

    // Unlike the bad popup position, an unknown property does not stop the script: the compile
    // succeeds, the read gives a void value, and only the console tells of it.
    setCallbacks (p, { { CB::onInit, "const k = Content.addKnob(\"K\");\nGlobals.missing = k.get(\"noSuchProperty\");\n"
                                     "k.set(\"noSuchProperty\", 1);" } });
    EXPECT_TRUE (compile (p).r.wasOk());
    EXPECT_TRUE (global ("missing").isVoid());
    EXPECT_TRUE (consoleShows ("the property noSuchProperty does not exist"));
}

// Stored values come back typed: numbers stay doubles, texts on a slider are numbers or the
// default, broken JSON keeps the value and is reported. A number is held to the range of a
// control a host can automate, NaN gives the default; a panel that is no host parameter keeps
// its number.
TEST_F (ComponentTypesTest, StoredValuesComeBackTyped)
{
    // The limits of G are set before its default, because a default is held to the current range:
    // -6 would not fit a new knob's 0 to 1. The nonzero default also lets the cases tell a
    // fallback to the default from a plain 0.
    auto& p = init ("Content.addKnob(\"K\");\nContent.addLabel(\"L\");\n"
                    "const g = Content.addKnob(\"G\");\ng.set(\"min\", -24);\ng.set(\"max\", 24);\ng.set(\"defaultValue\", -6);\n"
                    "Content.addButton(\"B\");\nContent.addComboBox(\"C\").set(\"items\", \"a\\nb\\nc\");\n"
                    "Content.addPanel(\"Free\");\nContent.addPanel(\"Hosted\");");
    auto* k = component (p, "K");
    auto* l = component (p, "L");
    auto* g = component (p, "G");
    auto* b = component (p, "B");
    auto* combo = component (p, "C");
    auto* freePanel = component (p, "Free");
    auto* hostedPanel = component (p, "Hosted");
    // Free and Hosted differ in this one property, so the different results for a stored 7, which
    // are 7 and 1, come from it alone.
    hostedPanel->setScriptObjectProperty (ContentKeys::isPluginParameter, true);
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        Content::ScriptComponent* target;
        juce::var stored;
        juce::var expected;
    };

    // For G, numbers out of range go to the nearest limit, whether stored as a double, a text or
    // an integer beyond 32 bits. Values that are not finite or not numeric give the default, so
    // infinity becomes -6 and not 24. The combo box has three items, so 9 becomes 3 and -2 becomes
    // 1. On the label, "0.1" stays a text.
    const Case cases[] = {
        { k, "0.1", 0.1 },
        { k, "abc", 0.0 },
        { k, 0.1, 0.1 },
        { l, "0.1", "0.1" },
        { l, "abc", "abc" },
        { g, 100.0, 24.0 },
        { g, 3.0e38, 24.0 },
        { g, "1e6", 24.0 },
        { g, (juce::int64) 99999999999, 24.0 },
        { g, nan, -6.0 },
        { g, std::numeric_limits<double>::infinity(), -6.0 },
        { g, "nan", -6.0 },
        { g, "abc", -6.0 },
        { g, 12.5, 12.5 },
        { b, 5, 1.0 },
        { combo, 9, 3.0 },
        { combo, -2, 1.0 },
        { freePanel, 7, 7.0 },
        { freePanel, nan, 0.0 },
        { hostedPanel, 7, 1.0 },
    };

    for (const auto& c : cases)
    {
        const auto v = c.target->readStoredValue (c.stored);
        // The kind is compared first, since a text "0.1" cast to double equals 0.1 and the number
        // check alone would accept it.
        EXPECT_EQ (v.isString(), c.expected.isString()) << c.stored.toString();

        if (c.expected.isString())
            EXPECT_EQ (v.toString(), c.expected.toString());
        else
            EXPECT_EQ ((double) v, (double) c.expected) << c.stored.toString();
    }

    // 0.5 differs from K's default of 0, so the next check can tell a kept value from the default
    // that an unreadable text like "abc" gives.
    k->setValue (0.5);
    EXPECT_EQ ((double) k->readStoredValue ("JSON[1, 2"), 0.5);
    EXPECT_TRUE (consoleShows ("not valid JSON"));
    EXPECT_EQ (k->readStoredValue ("JSON[1, 2]").size(), 2);

    // JSON nested past the reader's depth is refused the same way; integers past 64 bits, also
    // those a slider holding such numbers saves, come back as doubles.
    EXPECT_EQ ((double) k->readStoredValue ("JSON" + juce::String::repeatedString ("[", 20000)), 0.5);
    // The text has 20000 opening brackets and no closing one. The message about depth shows that
    // reading ends at the depth limit, before the missing brackets could matter.
    EXPECT_TRUE (consoleShows ("nests deeper than 512 levels"));

    // The first number is above the 64-bit maximum of about 9.22e18, and its nearest double is
    // 1e20. The second is exactly the smallest 64-bit integer and has to come back without loss.
    const auto big = k->readStoredValue ("JSON[99999999999999999999, -9223372036854775808]");
    ASSERT_EQ (big.size(), 2);
    EXPECT_TRUE (big[0].isDouble());
    EXPECT_DOUBLE_EQ ((double) big[0], 1.0e20);
    EXPECT_EQ ((juce::int64) big[1], std::numeric_limits<juce::int64>::min());

    // The round trip goes through the saved form: export writes the array, readStoredValue reads
    // it again. The largest 64-bit integer shows a detour through double, which cannot hold it
    // exactly and would round it up to 2 to the power of 63.
    k->setValue (juce::Array<juce::var> { 1.0e20, std::numeric_limits<juce::int64>::max() });
    const auto saved = k->exportAsValueTree().getProperty (ContentKeys::value);
    const auto restored = k->readStoredValue (saved);
    ASSERT_EQ (restored.size(), 2) << saved.toString();
    EXPECT_DOUBLE_EQ ((double) restored[0], 1.0e20) << saved.toString();
    EXPECT_EQ ((juce::int64) restored[1], std::numeric_limits<juce::int64>::max()) << saved.toString();
}
} // namespace norvo::test

namespace norvo::test
{
// The tree keeps only what differs from the defaults, except the bounds; onInit runs no
// control callback for changed().
TEST_F (ComponentTypesTest, PropertyStorage)
{
    // visible goes to false and back, so the second write has to take away what the first one
    // stored. Globals.calls is copied within onInit, right after changed(), so the check covers
    // exactly the time while onInit runs.
    auto& p = addScript ({ { CB::onInit, "Globals.calls = 0;\nconst b = Content.addButton(\"B\", 0, 0);\n"
                                         "b.set(\"visible\", false);\nb.set(\"visible\", true);\nb.set(\"x\", 0);\n"
                                         "b.setPosition(0, 0, 100, 15);\nGlobals.bounds = b.getLocalBounds(10);\n"
                                         "Globals.processor = b.get(\"processorId\");\nb.changed();\nGlobals.afterChanged = Globals.calls;" },
                           { CB::onControl, "function onControl(c, v) { Globals.calls += 1; }" } });
    // The tree is inspected directly, because reading the property from the component gives the
    // default as well and would not show whether it is stored.
    const auto tree = content (p).contentPropertyTree.getChildWithProperty (ContentKeys::id, "B");
    ASSERT_TRUE (tree.isValid());
    EXPECT_FALSE (tree.hasProperty (ContentKeys::visible)) << "a default is not stored";
    EXPECT_TRUE (tree.hasProperty (ContentKeys::x)) << "the bounds stay";
    // The processorId of a button that is not linked is a single space, not an empty text.
    EXPECT_EQ (global ("processor").toString(), " ");
    // An inset of 10 on a 100 by 15 component gives a width of 100 - 20 = 80. The height would be
    // 15 - 20 = -5 and is held at 0.
    EXPECT_EQ (juce::JSON::toString (global ("bounds"), true), "[10, 10, 80, 0]");
    EXPECT_EQ ((int) global ("afterChanged"), 0);
}
} // namespace norvo::test

namespace norvo::test
{
// A MIDI callback runs on the audio thread: a property write there is a script error and changes
// nothing.
TEST_F (ComponentTypesTest, PropertyWritesOnTheAudioThreadAreRefused)
{
    // The write sits in the note callback, so the script compiles without error and the refusal
    // can only come when a note is played.
    auto& p = addScript ({ { CB::onInit, "Content.addKnob(\"K\", 1, 2);" },
                           { CB::onNoteOn, "function onNoteOn()\n{\n\tContent.getComponent(\"K\").set(\"x\", 50);\n}\n" } });
    renderHostBlock();
    audio.run ([&] { process ({ NorvoEvent (NorvoEvent::Type::NoteOn, 60, 100) }); });

    // The error of a callback is found in the processor's last result. The position still reads 1,
    // the x given at creation, and not the 50 the callback tried to write.
    EXPECT_TRUE (p.getLastResult().getErrorMessage().contains ("audio thread")) << p.getLastResult().getErrorMessage();
    EXPECT_EQ ((int) component (p, "K")->getScriptObjectProperty (ContentKeys::x), 1);
}
} // namespace norvo::test

namespace norvo::test
{
namespace
{
// Keeps every announced level in order, so that a repeated, a missing and a misplaced announcement
// all show up in one comparison.
struct ZLevelCounter : public Content::ScriptComponent::ZLevelListener
{
    void zLevelChanged (int newLevel) override { levels.add (newLevel); }
    void wantsToGrabFocus() override { ++grabs; }
    void wantsToLoseFocus() override { ++losses; }

    juce::Array<int> levels;
    int grabs = 0, losses = 0;
};
} // namespace

// The common methods: a colour equal to its default is not stored, z-levels are announced once
// per change (an unknown name as none), focus requests reach the first view or all, pseudo states add up, a caption sits
// above its component.
TEST_F (ComponentTypesTest, CommonMethods)
{
    // The key list has three entries, of which the empty text describes no key, so two remain. K
    // is placed at x 5 and then moved into B at x 50, which gives it the global position 55.
    auto& p = init ("const b = Content.addButton(\"B\", 50, 80);\nb.setColour(2, 0xFB111111);\nb.setPosition(50, 80, 128, 48);\n"
                    "b.setStyleSheetPseudoState(\":hover:focus\");\nb.setConsumedKeyPresses([\"F5\", \"\", {\"keyCode\": 65}]);\n"
                    "b.setStyleSheetClass(\".big\");\nb.setStyleSheetProperty(\"c\", 0xFF112233, \"color\");\n"
                    "const k = Content.addKnob(\"K\", 5, 6);\nk.set(\"parentComponent\", \"B\");\nGlobals.gx = k.getGlobalPositionX();\n"
                    "Globals.children = b.getChildComponents().length;");
    auto* b = component (p, "B");
    EXPECT_EQ ((juce::int64) b->getScriptObjectProperty (ContentKeys::itemColour2), (juce::int64) 4212199697);
    EXPECT_FALSE (b->getPropertyTree().hasProperty (ContentKeys::itemColour2)) << "the default is not stored";
    EXPECT_EQ (b->getPseudoState(), 40);
    EXPECT_EQ (b->getConsumedKeyPresses().size(), 2) << "the broken description is left out";
    EXPECT_EQ (b->getStyleSheetProperties().getProperty ("class").toString(), ".scriptbutton .big");
    // The type "color" turns the number into a text with eight hex digits, alpha first.
    EXPECT_EQ (b->getStyleSheetProperties().getProperty ("c").toString(), "#FF112233");
    EXPECT_EQ ((int) global ("gx"), 55);
    EXPECT_EQ ((int) global ("children"), 1);

    ZLevelCounter first, second;
    b->addZLevelListener (&first);
    b->addZLevelListener (&second);
    b->setZLevel ("Front");
    b->setZLevel ("Front");
    b->setZLevel ("front");
    // Three calls lead to two announcements: "Front" is announced as 2, the second "Front" changes
    // nothing, and "front" falls back to -1.
    EXPECT_EQ (first.levels, juce::Array<int> ({ 2, -1 })) << "an unknown name is no level";
    EXPECT_EQ (b->getZLevel(), -1);
    EXPECT_TRUE (consoleShows ("B: unknown z-level \"front\""));

    evaluateWith (p, juce::var (b), "h.grabFocus()");
    evaluateWith (p, juce::var (b), "h.loseFocus()");
    // The view added first gets the focus request and the second gets none, whereas the request to
    // lose focus reaches the second as well. The order of the two addZLevelListener calls decides
    // this.
    EXPECT_EQ (first.grabs, 1);
    EXPECT_EQ (second.grabs, 0);
    EXPECT_EQ (second.losses, 1);
    // The component was given the addresses of these local objects, so they are taken out before
    // they go out of scope.
    b->removeZLevelListener (&first);
    b->removeZLevelListener (&second);

    // The script changes levels on its thread while views come and go on the message thread:
    // no change is inside a view once its removal returned.
    struct Witness : public Content::ScriptComponent::ZLevelListener, public RemovalWitness
    {
        // Every announcement is passed on to the witness, which is how a call that comes after the
        // removal can be counted.
        void zLevelChanged (int) override { witnessCall(); }
    };

    bool front = false;
    ZLevelCounter staying;
    // This listener stays registered during the whole race. Without it, a count of no late calls
    // would also result if nothing had been announced at all.
    b->addZLevelListener (&staying);
    const auto late = countLateCalls<Witness> (
        [&] {
            // The level has to alternate, since setting the same one again is not announced and
            // the views would get no calls to race with.
            front = ! front;
            b->setZLevel (front ? "Front" : "Back");
        },
        [&] (Witness& w) { b->addZLevelListener (&w); }, [&] (Witness& w) { b->removeZLevelListener (&w); });
    b->removeZLevelListener (&staying);

    EXPECT_EQ (late, 0);
    EXPECT_FALSE (staying.levels.isEmpty()) << "the script's thread told the views";

    // The caption is made from native code after onInit has ended, so the test sets the flag for
    // component creation itself.
    content (p).allowComponentCreation = true;
    auto* caption = content (p).addCaptionLabel ("Caption", "Rate", *b);
    ASSERT_NE (caption, nullptr);
    // The caption takes x and width from the button at (50, 80) with its 128 by 48 pixels. Its own
    // height is 20, so it starts at 80 - 20 = 60 and ends where the button begins.
    EXPECT_EQ ((int) caption->getScriptObjectProperty (ContentKeys::x), 50);
    EXPECT_EQ ((int) caption->getScriptObjectProperty (ContentKeys::y), 60);
    EXPECT_EQ ((int) caption->getScriptObjectProperty (ContentKeys::width), 128);
    EXPECT_EQ ((int) caption->getScriptObjectProperty (ContentKeys::height), 20);
    EXPECT_EQ (caption->getValue().toString(), "Rate");
}

// The slider's modifier object names the actions and flags; a stored setting gives the widget
// its groups, actions left out keep their usual first group alone. The value popup's function
// is let go with the other script values.
TEST_F (ComponentTypesTest, SliderModifierGroups)
{
    // TextInput gets one flag and FineTune an array: each array element becomes a group of its
    // own, and flags joined with | stay together in one group. The other two actions are left
    // alone so that their usual groups can be checked.
    auto& p = init ("const s = Content.addKnob(\"S\");\nconst m = s.createModifiers();\nGlobals.other = m != s.createModifiers();\n"
                    "Globals.dc = m.doubleClick;\ns.setModifiers(m.TextInput, m.doubleClick);\n"
                    "s.setModifiers(\"FineTune\", [m.shiftDown | m.cmdDown, m.doubleClick]);\n"
                    "s.setValuePopupFunction(function(v) { return v + \" units\"; });");
    auto* s = dynamic_cast<Content::ScriptSlider*> (component (p, "S"));
    ASSERT_NE (s, nullptr);
    EXPECT_TRUE ((bool) global ("other"));
    EXPECT_EQ ((int) global ("dc"), 512);

    using Groups = std::array<int, 3>;
    // Unused groups are 0. doubleClick is 512, so TextInput has it as its first group, and
    // FineTune has it second, after the joined shiftDown and cmdDown.
    const std::pair<const char*, Groups> cases[] = { { "TextInput", { 512, 0, 0 } },
                                                     { "FineTune", { 9, 512, 0 } },
                                                     { "ResetToDefault", { 516, 0, 0 } },
                                                     { "ContextMenu", { 32, 0, 0 } } };

    // An action without any stored or usual groups would give three zeros here, which matches none
    // of the expected entries and so fails the check.
    for (const auto& [action, groups] : cases)
        EXPECT_EQ (s->getModifierGroups (action).value_or (Groups {}), groups) << action;

    // The function is checked before the drop too, so that the void value afterwards shows that
    // dropScriptValues removed it.
    EXPECT_TRUE (s->getValuePopupFunction().isObject());
    content (p).dropScriptValues();
    EXPECT_TRUE (s->getValuePopupFunction().isVoid()) << "the function goes before the engine";
}
} // namespace norvo::test

namespace norvo::test
{
// A component's functions run with the component as "this": a key function, a panel's timer.
TEST_F (ComponentTypesTest, ComponentFunctionsSeeTheirComponentAsThis)
{
    auto& p = init ("const b = Content.addButton(\"B\", 0, 0);\nb.setConsumedKeyPresses(\"all\");\n"
                    "b.setKeyPressCallback(function(e) { Globals.keySelf = this.getId(); });\n"
                    "const t = Content.addPanel(\"T\", 0, 0);\n"
                    "t.setTimerCallback(function() { Globals.timerSelf = this.getId(); });\n");
    auto* b = component (p, "B");
    auto* t = dynamic_cast<Content::ScriptPanel*> (component (p, "T"));
    ASSERT_NE (b, nullptr);
    ASSERT_NE (t, nullptr);

    // B consumes all keys, so a plain "a" counts as handled. The result tells only that the key
    // was taken; whether the function ran is seen in Globals.keySelf below.
    EXPECT_TRUE (b->handleKeyPress (juce::KeyPress ('a')));
    t->startTimer (30);
    // Both functions leave the id they see as "this" in Globals. The loop is run until the id is
    // there, so the test does not rely on the functions having run by the time handleKeyPress or
    // startTimer returns.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("keySelf").toString() == "B"; }));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("timerSelf").toString() == "T"; }, 3000));
    // The timer repeats, so it is stopped before the test ends.
    t->stopTimer();
}
} // namespace norvo::test

namespace norvo::test
{
// Every type keeps the common properties at 0 to 26 and its own from 27 on; the property list a
// script reads follows that order and leaves out what the type does not use.
TEST_F (ComponentTypesTest, PropertiesFollowTheirIndexOrder)
{
    // Joins a script array into one text for comparison. A value that is no array gives an empty
    // text, which then differs from the expected list.
    const auto texts = [] (const juce::var& list) {
        juce::StringArray t;

        if (auto* a = list.getArray())
            for (const auto& v : *a)
                t.add (v.toString());

        return t.joinIntoString (",");
    };

    auto& p = init ("Content.addLabel(\"L\", 0, 0);\nContent.addPanel(\"P\", 0, 0);\nContent.addViewport(\"V\", 0, 0);\n"
                    "Content.addButton(\"B\", 0, 0);\n");

    const struct
    {
        const char* name;
        const char* firstOwnProperty;
    } cases[] = { { "L", "fontName" }, { "P", "borderSize" }, { "V", "scrollBarThickness" }, { "B", "filmstripImage" } };

    for (const auto& c : cases)
    {
        // The call names the base class because the new variable hides the member function of the
        // same name, even within its own initialiser.
        auto* component = ContentTest::component (p, c.name);
        ASSERT_NE (component, nullptr) << c.name;

        // The common properties take the indices 0 to 26, so 27 is the first one a type can use
        // for itself. A property added to the common ones would shift this index for every type.
        EXPECT_EQ (component->getIdFor (27).toString(), c.firstOwnProperty) << c.name;

        juce::StringArray inIndexOrder;

        // The expected list is built from the component's own indices, not written out, so it
        // stays valid when a type gains a property. Deactivated ones are skipped, as the script's
        // list leaves them out.
        for (int i = 0; i < component->getNumIds(); ++i)
            if (! component->isPropertyDeactivated (component->getIdFor (i)))
                inIndexOrder.add (component->getIdFor (i).toString());

        // The script sees the component passed to evaluateWith under the name h.
        EXPECT_EQ (texts (evaluateWith (p, juce::var (component), "h.getAllProperties()")), inIndexOrder.joinIntoString (",")) << c.name;
    }
}
} // namespace norvo::test
