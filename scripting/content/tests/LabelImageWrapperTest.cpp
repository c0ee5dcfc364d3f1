/*
 * Builds small scripted interfaces and checks that what the script sets on labels and images
 * reaches the real widgets, and that typed text finds its way back to the script. Every test calls
 * showInterface with a script, then inspects the widget, its wrapper or the script component
 * behind it. Later changes run through eval on the module, and deliverUpdates has to follow before
 * the widget is checked, since the changes are not applied by eval itself. Tests that type need a
 * real window with the keyboard focus, so they repeat on a fresh interface when the focus is lost.
 */
#include "engine/core/CompiledTypefaces.h"
#include "engine/resources/PoolHelpers.h"
#include "scripting/content/ScriptImage.h"
#include "scripting/content/tests/ViewTestSupport.h"
#include "scripting/content/views/ImageWrapper.h"
#include "scripting/content/views/LabelWrapper.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RepaintCounter.h"
#include "ui/css/widgets/ImageComponentWithMouseCallback.h"
#include "ui/toolkit/widgets/MultilineLabel.h"

namespace norvo::test
{
namespace
{
using ScriptCreatedComponentWrappers::ImageWrapper;
using ScriptCreatedComponentWrappers::LabelWrapper;
using brindle::test::RepaintCounter;
using brindle::test::runMessageLoopFor;
using brindle::test::runMessageLoopUntil;
using brindle::test::samePixels;

// Hears what the image widget itself sends.
struct WidgetEvents : public MouseCallbackComponent::Listener
{
    // Both kinds of event raise the same counter, so it tells that something was sent but not
    // what.
    void mouseCallback (const juce::var&) override { ++count; }
    void fileDropCallback (const juce::var&) override { ++count; }

    int count = 0;
};

// The callback is registered before the extra lines run, and each value it hears goes into the
// script's seen array, which the fixture reads back. The extra text is pasted in as it stands, so
// it has to be whole statements, or empty for a label with its defaults.
juce::String labelScript (const juce::String& extra)
{
    return "const l = Content.addLabel(\"L\", 0, 0);\n"
           "var seen = [];\n"
           "l.setControlCallback(function(c, v) { seen.push(v); });\n"
           + extra;
}

// Gives the tests typed access to widgets by their script names, and the steps for a real edit.
// The lookup runs again on each call, so loops that call showInterface several times get the
// widget of the current interface.
class LabelImageWrapperTest : public ContentViewTest
{
protected:
    MultilineLabel& label (const char* name = "L")
    {
        auto* l = dynamic_cast<MultilineLabel*> (widget (name));
        EXPECT_NE (l, nullptr) << name << " is no multi-line label";
        return *l;
    }

    ImageComponentWithMouseCallback& image (const char* name = "Img")
    {
        auto* i = dynamic_cast<ImageComponentWithMouseCallback*> (widget (name));
        EXPECT_NE (i, nullptr) << name << " is no image widget";
        return *i;
    }

    // The second argument asks for JSON on a single line, so the result can be compared with short
    // texts: "[]" before any value and "[\"abc\"]" after one.
    juce::String seen() { return juce::JSON::toString (eval (module(), "seen"), true); }

    using EditorRef = juce::Component::SafePointer<juce::TextEditor>;

    // Opens the label's editor in a window, gives it the keyboard focus and types the text. The
    // tests share one display, and another test's window may take the focus meanwhile, which
    // ends the edit: false then, and the caller starts again on a fresh interface.
    bool typeIntoEditor (MultilineLabel& l, const char* text, EditorRef& editor)
    {
        // A component can take the keyboard focus only while it is showing, so the view becomes a
        // visible window before the editor is opened.
        view().addToDesktop (0);
        view().setVisible (true);
        l.showEditor();
        // The safe pointer turns null when the editor is deleted, which is how the callers notice
        // that the edit ended behind their back.
        editor = l.getCurrentTextEditor();

        // The comma makes each pass ask for the focus again and then yield whether the editor has
        // it; false leaves child components out of the answer. The pointer is tested inside the
        // lambda too, because the running message loop may delete the editor between two passes.
        if (editor == nullptr || ! runMessageLoopUntil ([&] { return editor != nullptr && (editor->grabKeyboardFocus(), editor->hasKeyboardFocus (false)); }))
            return false;

        // The text goes in one character at a time, and the editor is looked at again before each
        // one, as it may vanish midway. Each char is turned into one code point, so the text must
        // be plain ASCII.
        for (auto* c = text; *c != 0 && editor != nullptr; ++c)
            editor->insertTextAtCaret (juce::String::charToString ((juce::juce_wchar) *c));

        return editor != nullptr;
    }

    // After this many lost attempts the editing tests fail with a message of their own, so a test
    // that never got to type does not pass unnoticed.
    static constexpr int maxFocusAttempts = 10;

    // An image whose top half is one colour and the bottom half another, in the project's pool.
    juce::String writeTwoToneImage (const juce::String& fileName, int width, int height, juce::Colour top, juce::Colour bottom)
    {
        // The whole picture takes the bottom colour first and the upper part is then painted over.
        // An odd height gives the top the smaller share: 5 rows become 2 on top and 3 below. The
        // returned text goes into the scripts without added quotes.
        auto picture = filledImage (width, height, bottom);
        picture.clear ({ 0, 0, width, height / 2 }, top);
        return writeImage (fileName, picture);
    }
};
} // namespace

//==============================================================================
TEST_F (LabelImageWrapperTest, LabelsMakeLabelWrappersAndImagesImageWrappers)
{
    showInterface ("Content.addLabel(\"L\", 0, 0);\nContent.addImage(\"Img\", 0, 40);\n");

    EXPECT_NE (dynamic_cast<LabelWrapper*> (wrapper ("L")), nullptr);
    EXPECT_NE (dynamic_cast<ImageWrapper*> (wrapper ("Img")), nullptr);
    EXPECT_EQ (label().getText(), "L") << "a new label shows its name";
}

// The built-in faces by name and style, the code face, the project's own typeface by alias.
TEST_F (LabelImageWrapperTest, LabelFontsFollowNameStyleAndSize)
{
    // The alias is registered before the loop, since the script names it while its interface is
    // being built.
    mc.addCustomTypeface (CompiledTypefaces::getLatoBold(), "Brand");

    struct Case
    {
        const char* name;
        const char* style;
        juce::Typeface::Ptr expected;
    };

    // A style with no face of its own falls back: Italic gives the regular face, and Bold leaves
    // the code face as it is. For "Brand" the style is "plain" and the bold face is still
    // expected, because the alias stands for exactly the typeface registered under it.
    for (const auto& c : { Case { "Default", "Bold", CompiledTypefaces::getLatoBold() },
                           Case { "Default", "plain", CompiledTypefaces::getLatoRegular() },
                           Case { "Oxygen", "Bold", CompiledTypefaces::getLatoBold() },
                           Case { "Oxygen", "Italic", CompiledTypefaces::getLatoRegular() },
                           Case { "Source Code Pro", "Bold", CompiledTypefaces::getCodeRegular() },
                           Case { "Brand", "plain", CompiledTypefaces::getLatoBold() } })
    {
        showInterface (juce::String ("const l = Content.addLabel(\"L\", 0, 0);\nl.set(\"fontName\", \"") + c.name
                       + "\");\nl.set(\"fontStyle\", \"" + c.style + "\");\nl.set(\"fontSize\", 21);\n");

        const auto font = label().getFont();
        // This compares pointers, so the label must use the very same typeface object and not
        // merely one that looks alike.
        EXPECT_EQ (font.getTypefacePtr().get(), c.expected.get()) << c.name << " " << c.style;
        EXPECT_FLOAT_EQ (font.getHeight(), 21.0f) << c.name << " " << c.style;
    }
}

// A text the script sets as the value after onInit reaches the shown label; the editable state
// is the script's to set during onInit only.
TEST_F (LabelImageWrapperTest, ValueTextsArriveAndEditableIsSetDuringInitOnly)
{
    showInterface ("const l = Content.addLabel(\"L\", 0, 0);\nl.setEditable(false);\n"
                   "const m = Content.addLabel(\"M\", 0, 40);\n");
    auto* l = shownContent().getComponentWithName ("L");
    auto* m = shownContent().getComponentWithName ("M");
    ASSERT_NE (l, nullptr);
    ASSERT_NE (m, nullptr);
    EXPECT_FALSE ((bool) l->getScriptObjectProperty (ContentKeys::editable));

    // M was left editable during onInit, so a late call that did take effect would turn the
    // property false and show up below.
    eval (module(), "m.setEditable(false)");
    eval (module(), "l.setValue(\"later\")");
    deliverUpdates();
    EXPECT_TRUE ((bool) m->getScriptObjectProperty (ContentKeys::editable)) << "after onInit the call changes nothing";
    EXPECT_EQ (label().getText(), "later");
}

TEST_F (LabelImageWrapperTest, LabelFontSizeChangesArriveWithoutARebuild)
{
    showInterface ("const l = Content.addLabel(\"L\", 0, 0);\nl.set(\"fontName\", \"Default\");\n");
    // The script sets a name but no size, so 13 is the size a label starts with.
    EXPECT_FLOAT_EQ (label().getFont().getHeight(), 13.0f);

    eval (module(), "l.set(\"fontSize\", 30)");
    deliverUpdates();
    EXPECT_FLOAT_EQ (label().getFont().getHeight(), 30.0f);

    // The square root of -1 is NaN. The size was changed to 30 just before, so a fall back to the
    // starting 13 would fail the check as surely as a NaN height.
    eval (module(), "l.set(\"fontSize\", Math.sqrt(-1))");
    deliverUpdates();
    EXPECT_FLOAT_EQ (label().getFont().getHeight(), 30.0f) << "a size that is no number keeps the last one";
}

// A name the script gave that no font has is told on the console; the default name is not.
TEST_F (LabelImageWrapperTest, AFontNameThatNamesNoFontIsReported)
{
    showInterface ("const l = Content.addLabel(\"L\", 0, 0);\nl.set(\"fontName\", \"Nowhere Sans\");\n"
                   "Content.addLabel(\"Plain\", 0, 40);\n");
    const juce::String missing ("L: there is no font \"Nowhere Sans\"");
    EXPECT_TRUE (consoleShows (missing));

    // A second font property changes while the name stays wrong. If the report were made on every
    // font update, the count below would be 2.
    eval (module(), "l.set(\"fontSize\", 20)");
    deliverUpdates();

    int reports = 0;

    // The whole console history is searched: the report for L is counted, and a message starting
    // with the other label's name would mean that the default font name was reported too.
    for (const auto& m : mc.getConsoleHandler().getHistory())
    {
        reports += m.text.contains (missing) ? 1 : 0;
        EXPECT_FALSE (m.text.contains ("Plain:")) << m.text;
    }

    EXPECT_EQ (reports, 1) << "told once";
}

// The closed label shows one star per character, drawn as its look draws the text "***".
TEST_F (LabelImageWrapperTest, PasswordStyleShowsAsterisks)
{
    showInterface ("const l = Content.addLabel(\"L\", 0, 0);\nl.set(\"text\", \"abc\");\nl.set(\"fontStyle\", \"Password\");\n"
                   "l.set(\"bgColour\", 0xFF000000);\n");
    auto& shown = label();
    ASSERT_TRUE (shown.showsPassword());
    // The text itself stays readable to the program; only the drawing is masked.
    EXPECT_EQ (shown.getText(), "abc");

    // This second label copies everything that affects the drawing, so the snapshots can differ
    // only if the shown label paints something other than three stars.
    MultilineLabel stars ("stars");
    stars.setLookAndFeel (&shown.getLookAndFeel());
    stars.setFont (shown.getFont());
    stars.setJustificationType (shown.getJustificationType());
    stars.setBorderSize (shown.getBorderSize());

    // findColour also returns colours that come from the look or a parent. Setting them directly
    // gives the reference label the same ones although it has no parent.
    for (auto id : { juce::Label::textColourId, juce::Label::backgroundColourId, juce::Label::outlineColourId })
        stars.setColour (id, shown.findColour (id));

    stars.setText ("***", juce::dontSendNotification);
    stars.setBounds (shown.getLocalBounds());

    EXPECT_TRUE (samePixels (shown.createComponentSnapshot (shown.getLocalBounds()), stars.createComponentSnapshot (stars.getLocalBounds())));

    eval (module(), "l.set(\"fontStyle\", \"plain\")");
    deliverUpdates();
    EXPECT_FALSE (shown.showsPassword());
    // Lets go of the borrowed look while the shown label that supplied it still exists.
    stars.setLookAndFeel (nullptr);
}

TEST_F (LabelImageWrapperTest, AlignmentNamesSetTheJustificationAndUnknownOnesCentre)
{
    struct Case
    {
        const char* name;
        int flags;
    };

    // "middle" is not among the known names and stands for any unknown one, which must end up
    // centred.
    for (const auto& c : { Case { "left", juce::Justification::left }, Case { "topRight", juce::Justification::topRight },
                           Case { "centredBottom", juce::Justification::centredBottom }, Case { "middle", juce::Justification::centred } })
    {
        showInterface (juce::String ("const l = Content.addLabel(\"L\", 0, 0);\nl.set(\"alignment\", \"") + c.name + "\");\n");
        // The label keeps the alignment in two places, one for its own text and one for its
        // editor. Both must follow, or the text would jump when an edit starts.
        EXPECT_EQ (label().getJustificationType().getFlags(), c.flags) << c.name;
        EXPECT_EQ (label().justification, c.flags) << c.name << ": the editor's justification";
    }
}

// The highlighted text is black over a light text colour and white over a dark one, always
// opaque; the highlight, caret and editing text take the text colour, the outlines itemColour.
TEST_F (LabelImageWrapperTest, HighlightedTextContrastsWithTheTextColour)
{
    struct Case
    {
        juce::uint32 textColour;
        juce::Colour highlighted;
    };

    // Pure blue counts as dark, although its blue channel is full, and yellow as light. The yellow
    // case is half transparent, yet the expected black has full alpha, so equality also proves
    // that the text colour's alpha is not carried over.
    for (const auto& c : { Case { 0xFF202020, juce::Colours::white }, Case { 0xFFE0E0E0, juce::Colours::black },
                           Case { 0xFF0000FF, juce::Colours::white }, Case { 0x80FFFF00, juce::Colours::black } })
    {
        // The colour enters the script as a decimal number, for example 4280295456 for 0xFF202020.
        // The green itemColour equals none of the text colours, so a mix-up of the two would show.
        showInterface (labelScript ("l.set(\"textColour\", " + juce::String (c.textColour) + ");\nl.set(\"itemColour\", 0xFF00FF00);\n"));
        auto& shown = label();
        const auto text = juce::Colour (c.textColour);
        EXPECT_EQ (shown.findColour (juce::TextEditor::highlightedTextColourId), c.highlighted) << text.toDisplayString (true);
        EXPECT_EQ (shown.findColour (juce::TextEditor::highlightColourId), text);
        EXPECT_EQ (shown.findColour (juce::CaretComponent::caretColourId), text);
        EXPECT_EQ (shown.findColour (juce::Label::textWhenEditingColourId), text);
        EXPECT_EQ (shown.findColour (juce::Label::outlineColourId), juce::Colour (0xFF00FF00));
        EXPECT_EQ (shown.findColour (juce::TextEditor::focusedOutlineColourId), juce::Colour (0xFF00FF00));
    }
}

// Without "updateEachKey" the typed text stays in the editor until the edit ends; then it is
// the value and the control callback hears it once.
TEST_F (LabelImageWrapperTest, AFinishedEditReachesTheValueAndTheControlCallback)
{
    // An attempt that keeps the focus runs to the return. One that loses it starts over with a new
    // interface and so with an empty seen array.
    for (int attempt = 0; attempt < maxFocusAttempts; ++attempt)
    {
        showInterface (labelScript (""));
        auto& shown = label();
        EditorRef editor;

        if (! typeIntoEditor (shown, "abc", editor))
            continue;

        // Two check intervals give a value that was sent too early the time to arrive, so the
        // empty list below means something.
        runMessageLoopFor (2 * LabelWrapper::valueCheckIntervalMs);

        // If the editor closed by itself the text may already have been handed over, and the
        // checks for an unfinished edit would no longer apply.
        if (editor == nullptr)
            continue;

        EXPECT_EQ (seen(), "[]");
        // The value is still the label's name, as the typed text has not left the editor.
        EXPECT_EQ (eval (module(), "l.getValue()").toString(), "L");

        // Passing false keeps the typed text; true would throw it away and no value would be sent.
        shown.hideEditor (false);
        // The callback runs later, from the message loop, so the test waits for it. The old value
        // was "L" and the new one is "abc", not "Labc": the typed text takes its place.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return seen() == "[\"abc\"]"; })) << seen();
        EXPECT_EQ (eval (module(), "l.getValue()").toString(), "abc");
        return;
    }

    FAIL() << "the editor lost the keyboard focus in every attempt";
}

// Typed text reaches the value while the editor is open, one check per interval: "abc"
// typed at once arrives as one value; nothing more while the text stays; a script's value is
// not written into the open editor.
TEST_F (LabelImageWrapperTest, UpdateEachKeySendsTheTypedTextAtMostOncePerInterval)
{
    for (int attempt = 0; attempt < maxFocusAttempts; ++attempt)
    {
        showInterface (labelScript ("l.set(\"updateEachKey\", true);\n"));
        auto& shown = label();
        EditorRef editor;

        if (! typeIntoEditor (shown, "abc", editor))
            continue;

        // The result is stored and not checked yet, because a lost focus could also explain a
        // missing value, and that case must lead to another attempt.
        const bool arrived = runMessageLoopUntil ([&] { return seen() != "[]"; });
        // The wait goes on past the first value, so that a repeated one would have time to appear
        // in the list.
        runMessageLoopFor (2 * LabelWrapper::valueCheckIntervalMs);

        if (editor == nullptr)
            continue;

        EXPECT_TRUE (arrived) << "no value arrived while typing";
        EXPECT_EQ (seen(), "[\"abc\"]") << "one value, and nothing more while the text stays";
        EXPECT_EQ (eval (module(), "l.getValue()").toString(), "abc");

        // The wrapper is called directly, which puts the value to the label at once while its
        // editor is open.
        wrapper ("L")->updateValue ("from the script");
        EXPECT_EQ (editor->getText(), "abc");
        EXPECT_NE (shown.getText(), "from the script");

        shown.hideEditor (false);
        // The same call as before with the editor now closed, so the open editor is the only thing
        // that can explain the different outcome.
        wrapper ("L")->updateValue ("from the script");
        EXPECT_EQ (shown.getText(), "from the script") << "a closed editor shows the value again";
        return;
    }

    FAIL() << "the editor lost the keyboard focus in every attempt";
}

TEST_F (LabelImageWrapperTest, GrabFocusOpensTheEditorOnlyOfAnEditableLabel)
{
    // The label is editable by default, so the second round adds nothing to the script.
    for (bool editable : { false, true })
    {
        showInterface (labelScript (editable ? "" : "l.set(\"editable\", false);\n"));
        EXPECT_EQ (label().isEditableOnSingleClick(), editable);

        eval (module(), "l.grabFocus()");
        deliverUpdates();
        EXPECT_EQ (label().isBeingEdited(), editable) << (editable ? "editable" : "not editable");
        // Ends the edit and drops its text before the next round builds a new interface; the label
        // that was not editable has no editor to close.
        label().hideEditor (true);
    }
}

// A label made editable after its widget was built takes clicks from then on, and back.
TEST_F (LabelImageWrapperTest, EditableDecidesWhetherTheLabelTakesClicks)
{
    showInterface ("const l = Content.addLabel(\"L\", 0, 0);\nl.set(\"editable\", false);\n");

    // The label starts out not editable, so both rounds are real changes, first on and then off
    // again.
    for (bool editable : { true, false })
    {
        eval (module(), juce::String ("l.set(\"editable\", ") + (editable ? "true" : "false") + ")");
        deliverUpdates();

        // self starts with the opposite of the expected answer, so a call that left it untouched
        // would fail the check.
        bool self = ! editable, children = false;
        label().getInterceptsMouseClicks (self, children);
        EXPECT_EQ (self, editable);
        EXPECT_EQ (label().isEditableOnSingleClick(), editable);
    }
}

//==============================================================================
TEST_F (LabelImageWrapperTest, ImageScaleIsNeverBelowATenth)
{
    struct Case
    {
        const char* scale;
        double shown;
    };

    // 0.05 is positive but still under the limit, so it is raised to 0.1 just as 0 and -2 are,
    // while 0.5 and 2 pass unchanged.
    for (const auto& c : { Case { "0", 0.1 }, Case { "-2", 0.1 }, Case { "0.05", 0.1 }, Case { "0.5", 0.5 }, Case { "2", 2.0 } })
    {
        showInterface (juce::String ("const img = Content.addImage(\"Img\", 0, 0);\nimg.set(\"scale\", ") + c.scale + ");\n");
        EXPECT_DOUBLE_EQ (image().scale, c.shown) << c.scale;
    }
}

// Equal values leave the widget alone, whether the picture is pooled or the placeholder.
TEST_F (LabelImageWrapperTest, AnEqualAlphaRepaintsNothing)
{
    const auto file = writeTwoToneImage ("tone.png", 50, 50, juce::Colours::red, juce::Colours::blue);

    // The empty line leaves the image without a file, which gives the placeholder; the other line
    // loads the pooled picture.
    for (const auto& fileLine : { juce::String(), "img.set(\"fileName\", " + file + ");\n" })
    {
        showInterface ("const img = Content.addImage(\"Img\", 0, 0);\n" + fileLine + "img.setAlpha(0.5);\n");
        auto& shown = image();
        auto* w = wrapper ("Img");
        // The wrapper is told about a property by its index, and a negative index would mean the
        // component does not have it.
        const int alphaIndex = w->getScriptComponent()->getIndexFor (ContentKeys::alpha);
        ASSERT_GE (alphaIndex, 0);

        // The widget takes ownership of the counter and hears its repaints through it. Setting the
        // cached image to null at the end of the round deletes the counter, so it must not be used
        // after that.
        auto* counter = new RepaintCounter();
        shown.setCachedComponentImage (counter);
        // Attaching the counter triggers a repaint of its own, so the count starts again from zero
        // here.
        counter->count = 0;

        // Both ways to update are tried with the alpha the script already set: the single
        // property, then all properties at once.
        w->updateComponent (alphaIndex, 0.5);
        w->updateComponent();
        EXPECT_EQ (counter->count, 0) << fileLine;

        // A real change must repaint exactly once, which also proves that the counter works and
        // the zero above was no accident.
        eval (module(), "img.setAlpha(0.25)");
        deliverUpdates();
        EXPECT_EQ (counter->count, 1) << fileLine;
        EXPECT_FLOAT_EQ (shown.alpha, 0.25f);

        shown.setCachedComponentImage (nullptr);
    }
}

TEST_F (LabelImageWrapperTest, AnImageWithoutAFileShowsThePlaceholderAtItsSize)
{
    showInterface ("const img = Content.addImage(\"Img\", 5, 6);\nimg.set(\"width\", 80);\nimg.set(\"height\", 40);\n");
    auto& shown = image();

    EXPECT_EQ (shown.getBounds(), juce::Rectangle<int> (5, 6, 80, 40));
    // The two pictures are separate objects, so their pixels are compared, not the images
    // themselves.
    EXPECT_TRUE (samePixels (shown.image, createMissingImagePlaceholder (80, 40)));
}

// The pooled picture lands at the component's bounds in the view, the right way up.
TEST_F (LabelImageWrapperTest, APooledPngIsDrawnAtTheWidgetsBounds)
{
    const auto file = writeTwoToneImage ("tone.png", 40, 40, juce::Colours::red, juce::Colours::blue);
    showInterface ("Content.setWidth(100);\nContent.setHeight(100);\nconst img = Content.addImage(\"Img\", 30, 20);\n"
                   "img.set(\"width\", 40);\nimg.set(\"height\", 40);\nimg.set(\"fileName\", "
                   + file + ");\n");
    deliverUpdates();

    EXPECT_EQ (image().getBounds(), juce::Rectangle<int> (30, 20, 40, 40));
    // The widget covers x 30 to 69 and y 20 to 59, and the colours change at y 40. The points lie
    // just inside the corners of each half, so a picture that was shifted, scaled or upside down
    // would miss at least one of them.
    EXPECT_EQ (pixelAt (31, 21), juce::Colours::red);
    EXPECT_EQ (pixelAt (68, 38), juce::Colours::red);
    EXPECT_EQ (pixelAt (31, 42), juce::Colours::blue);
    EXPECT_EQ (pixelAt (68, 58), juce::Colours::blue);
    EXPECT_NE (pixelAt (28, 21), juce::Colours::red) << "nothing is drawn left of the widget";
    EXPECT_NE (pixelAt (50, 61), juce::Colours::blue) << "nothing is drawn below the widget";

    const auto pooled = image().image;
    eval (module(), "img.set(\"blendMode\", \"Multiply\")");
    deliverUpdates();
    auto* scriptImage = dynamic_cast<ScriptingApi::Content::ScriptImage*> (wrapper ("Img")->getScriptComponent());
    ASSERT_NE (scriptImage, nullptr);
    // Comparing images with == asks whether they share the same pixel data. The blended picture
    // must be another image than the pooled one, and the very one the script component holds.
    EXPECT_NE (image().image, pooled);
    EXPECT_EQ (image().image, scriptImage->getImage()) << "a blend mode shows the blended picture";
}

// The widget sends its events at the offered level; the wrapper passes none of them on.
TEST_F (LabelImageWrapperTest, ImageMouseEventsReachNoScript)
{
    // The script counts in its control callback and in onControl, so a call by either route would
    // be noticed.
    showInterface ("const img = Content.addImage(\"Img\", 0, 0);\nimg.set(\"allowCallbacks\", \"All Callbacks\");\n"
                   "var calls = 0;\nimg.setControlCallback(function(c, v) { calls++; });\n"
                   "function onControl(c, v) { calls++; }\n");
    auto& shown = image();
    EXPECT_EQ (shown.callbackLevel, MouseCallbackComponent::AllCallbacks);

    WidgetEvents events;
    shown.addMouseCallbackListener (&events);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // The event is made by hand and given straight to the widget, so no window or real mouse is
    // needed. The same event serves for press and release, both at (10, 10).
    const juce::MouseEvent down (source, { 10.0f, 10.0f }, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &shown, &shown, juce::Time::getCurrentTime(), { 10.0f, 10.0f }, juce::Time::getCurrentTime(), 1, false);
    shown.mouseDown (down);
    shown.mouseUp (down);
    // Anything still waiting gets delivered first, so that a late call to the script would be
    // counted.
    deliverUpdates();

    EXPECT_GT (events.count, 0) << "the widget sent nothing";
    EXPECT_EQ ((int) eval (module(), "calls"), 0);
    // The listener lives on the stack and the widget holds only its address, so it is taken off
    // before it goes out of scope.
    shown.removeMouseCallbackListener (&events);
}

TEST_F (LabelImageWrapperTest, PopupItemsAreTheNonBlankLinesAsTheyAre)
{
    // The text has five lines. The empty one and the one of three spaces are dropped, the carriage
    // return goes with the line break, and the space after "Two" and the tab before "Three" stay.
    EXPECT_EQ (ImageWrapper::getPopupMenuItems ("One\n\n   \nTwo \r\n\tThree").joinIntoString ("|"), "One|Two |\tThree");
    EXPECT_TRUE (ImageWrapper::getPopupMenuItems ("").isEmpty());

    // The doubled backslashes reach the script as \n, which the script turns into line breaks. The
    // unknown callback level must end up as no callbacks.
    showInterface ("const img = Content.addImage(\"Img\", 0, 0);\nimg.set(\"popupMenuItems\", \"A\\n\\nB\");\n"
                   "img.set(\"popupOnRightClick\", false);\nimg.set(\"allowCallbacks\", \"No such level\");\n");
    EXPECT_EQ (image().popupMenuItems.joinIntoString ("|"), "A|B");
    EXPECT_FALSE (image().popupOnRightClick);
    EXPECT_EQ (image().callbackLevel, MouseCallbackComponent::NoCallbacks);
}
} // namespace norvo::test
