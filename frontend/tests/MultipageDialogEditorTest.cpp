/*
 * Runs interface scripts in a whole frontend instance and works the dialogs they open through
 * clicks, keys, snapshots and the component tree. The tests share one path: the script is compiled
 * into a new processor, an editor is created, and the message loop runs until the dialog is found
 * in it. Dialogs, pages and callbacks arrive through that loop, so most checks poll with a time
 * limit instead of reading once. A dialog belongs to the view that shows it, so pointers into it
 * must not be used once that view is gone or has built its dialog again.
 */
#include "engine/core/processors/FactoryType.h"
#include "engine/core/updates/PooledUIUpdater.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/resources/FileHandlerBase.h"
#include "frontend/FrontendEditor.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/tests/CompilationWait.h"
#include "scripting/content/ScriptMultipageDialog.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"
#include "ui/css/CSSImage.h"
#include "ui/dialogs/core/CoreDialogSystem.h"
#include "ui/dialogs/core/PageBase.h"
#include "ui/dialogs/elements/TagList.h"
#include "ui/dialogs/elements/Button.h"
#include "ui/dialogs/elements/Choice.h"
#include "ui/dialogs/elements/TextInput.h"
#include "ui/dialogs/elements/TextPages.h"
#include "ui/toolkit/VisitComponents.h"
#include "ui/toolkit/tests/DialogTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Backdrop = norvo::ScriptingApi::Content::ScriptMultipageDialog::Backdrop;
using brindle::test::runMessageLoopUntil;

// Ticked by the instance's interface updater once it runs a round after this was made.
struct TickSeen : public norvo::PooledUIUpdater::SimpleTimer
{
    explicit TickSeen (norvo::PooledUIUpdater* ticking) : SimpleTimer (ticking, true) {}
    void timerCallback() override { ticked = true; }
    // Goes from false to true once and is never cleared, so polling can't miss a short tick.
    bool ticked = false;
};

// Returns nothing because gtest's fatal asserts need a void function. Such a failure ends only
// this helper, not the test that called it, so a caller that needs the script checks the pointer
// it gets through "added".
void addInterface (norvo::FrontendProcessor& processor, const juce::String& code, norvo::JavascriptMidiProcessor** added = nullptr)
{
    auto& midi = dynamic_cast<norvo::ModulatorSynth&> (*processor.getMainSynthChain()).getMidiProcessorChain();
    auto* factory = midi.getFactoryType();
    // The chain's own factory turns the type's id into an index and creates the processor from
    // that.
    auto* p = factory->createProcessor (factory->getProcessorTypeIndex (norvo::MidiTypeIds::ScriptProcessor), "Interface");
    ASSERT_TRUE (midi.getHandler()->add (p, nullptr));
    auto& script = *dynamic_cast<norvo::JavascriptMidiProcessor*> (p);

    // Handed out before compiling, so the caller has the pointer even when the compilation fails.
    if (added != nullptr)
        *added = &script;

    // The whole callback is replaced, so nothing of a default text is left in front of the script.
    script.getSnippet (norvo::JavascriptMidiProcessor::onInit)->replaceAllContent (code);

    ASSERT_TRUE (norvo::test::waitForCompilation (*norvo::test::startCompiling (script)));

    // The dialog hears the script's show() at the updater's next round, and so does every view
    // made by then, which builds its dialog again: the one a test found and pressed in goes.
    const TickSeen tick (processor.getGlobalUIUpdater());
    // The timer lives on this stack frame, which the lambda refers to, and unregisters when the
    // helper returns.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return tick.ticked; }, 5000));
}

// Gives null when the tree has no backdrop.
Backdrop* findBackdrop (juce::Component& root)
{
    Backdrop* found = nullptr;

    norvo::visitComponentsRecursively (&root, [&found] (juce::Component* c) {
        // The result is overwritten at each component visited, so the walk has to end at the first
        // match. Returning true does that; otherwise the next component would reset it to null.
        found = dynamic_cast<Backdrop*> (c);
        return found != nullptr;
    });

    return found;
}

// Null covers both a missing backdrop and a backdrop without a dialog. The tests therefore use the
// same call to wait for a dialog to open and for it to close.
norvo::multipage::Dialog* shownDialog (juce::Component& root)
{
    auto* b = findBackdrop (root);
    return b != nullptr ? dynamic_cast<norvo::multipage::Dialog*> (b->getDialog()) : nullptr;
}

// Counts the pixels that are clearly light, which stands for light text on a dark ground. The
// right and bottom edges are exclusive, and an empty area gives 0.
int brightPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;

    return n;
}

// Two pages give the "Step 1 / 2" text and a "Next" button. The dialog is smaller than the 600 by
// 400 interface, so some backdrop stays visible around it for the colour comparison.
const char* const dialogScript = R"(Content.makeFrontInterface(600, 400);
const d = Content.addMultipageDialog("D", 0, 0);
d.set("width", 600);
d.set("height", 400);
d.set("text", "Set-up");
d.set("DialogWidth", 420);
d.set("DialogHeight", 300);
d.addPage();
d.addPage();
d.show(false);
)";
} // namespace

TEST (MultipageDialogEditor, AScriptsDialogDrawsItsFrameClosesOnCancelAndOnlyAnOpenOneComesBack)
{
    const brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    addInterface (processor, dialogScript);

    {
        // This editor lives in its own block, so it is destroyed with the dialog still open before
        // the next one is made. What survives has to come from the processor.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_TRUE (runMessageLoopUntil ([&] { return shownDialog (*editor) != nullptr; }, 5000));
        auto* dialog = shownDialog (*editor);

        EXPECT_EQ (dialog->getProgressText(), "Step 1 / 2");
        EXPECT_EQ (dialog->nextButton.getButtonText(), "Next");
        EXPECT_EQ (dialog->getNumPages(), 2);
        EXPECT_EQ (dialog->getWidth(), 420);
        EXPECT_EQ (dialog->getHeight(), 300);

        juce::Image snapshot;
        // The areas are converted to the editor's coordinates, which are also the pixel
        // coordinates of its snapshot.
        const auto dialogArea = editor->getLocalArea (dialog, dialog->getLocalBounds());
        const auto nextArea = editor->getLocalArea (&dialog->nextButton, dialog->nextButton.getLocalBounds());
        const auto titleArea = editor->getLocalArea (&dialog->header, dialog->header.getLocalBounds());

        // The frame is painted from its sheet over the darkened backdrop, with the title and
        // the buttons' texts on it.
        ASSERT_TRUE (runMessageLoopUntil ([&] {
            // Each poll takes a new picture, and the one that passed is kept for the colour checks
            // that follow.
            snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
            return brightPixels (snapshot, nextArea) > 10 && brightPixels (snapshot, titleArea) > 10;
        },
                                          5000));

        const auto outside = snapshot.getPixelAt (5, 5);
        // Three pixels in from the left edge at half height, a spot on the frame away from the
        // title and the buttons. The other sample, at 5, 5, lies on the backdrop.
        const auto inside = snapshot.getPixelAt (dialogArea.getX() + 3, dialogArea.getCentreY());
        EXPECT_NE (outside, inside);
        EXPECT_GT (nextArea.getWidth(), 0);
    }

    // A new view of the same content shows the open dialog again.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownDialog (*editor) != nullptr; }, 5000));

    // The dialog is looked up again because the earlier pointer died with the first editor.
    // triggerClick() only posts the click, so the closing has to be waited for.
    shownDialog (*editor)->cancelButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownDialog (*editor) == nullptr; }, 5000));

    // The argument is evaluated first, so the new view is made while the old one still exists.
    editor.reset (processor.createEditor());
    // Absence can't be polled for. The loop runs for a fixed time so that a dialog that wrongly
    // came back would have had its chance to appear.
    brindle::test::runMessageLoopFor (300);
    EXPECT_EQ (shownDialog (*editor), nullptr);
}

namespace
{
// The image refers to its asset as "${logo}", and the asset entry has no data here; it is filled
// in before the export. The column holds two texts that have to end up side by side.
const char* const shippedDescription = R"({
    "Properties": {"Header": "Shipped"},
    "LayoutData": {"DialogWidth": 520, "DialogHeight": 420, "ConfirmClose": false},
    "StyleData": {},
    "Children": [{"Type": "List", "ID": "page", "Children": [
        {"Type": "Column", "ID": "row", "Children": [
            {"Type": "SimpleText", "ID": "left", "Text": "Left side"},
            {"Type": "SimpleText", "ID": "right", "Text": "Right side"}]},
        {"Type": "SimpleText", "ID": "note", "Text": "Plain words"},
        {"Type": "Image", "ID": "logo", "Source": "${logo}", "Style": "width: 200px; height: 100px;"},
        {"Type": "MarkdownText", "ID": "notes", "Text": "Some **marked** words"}]}],
    "Assets": [{"Type": 0, "ID": "logo"}]})";

// The picture is 200 pixels wide and pure red. The width identifies it in the component tree, and
// the colour identifies it in the snapshot.
juce::MemoryBlock redPng()
{
    juce::Image image (juce::Image::RGB, 200, 100, true);
    image.clear (image.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// A data file made the way the product ships one: a dialog with its assets, through the
// installed system's export.
juce::File writeShippedFile (const juce::File& folder)
{
    auto description = juce::JSON::parse (shippedDescription);
    // A juce::var holds its object by reference, so setting the property through this lookup
    // changes the description itself. It has to happen before the state is reset from it, or the
    // export would lack the picture.
    description["Assets"][0].getDynamicObject()->setProperty ("Data", redPng());

    // The system has to be installed before get() is asked for it.
    norvo::multipage::installDialogSystem();
    auto system = norvo::multipage::DialogSystem::get();
    auto state = system->createState();
    state->reset (description);
    auto dialog = system->createDialog (description, *state);

    const auto file = folder.getChildFile ("shipped.dat");
    // A FileOutputStream appends to a file that already exists, so the folder must not hold a
    // "shipped.dat" yet.
    juce::FileOutputStream out (file);
    EXPECT_TRUE (system->exportState (*state, out).wasOk());
    // The stream stays open until the function returns, so the flush hands the buffered bytes over
    // at a known point.
    out.flush();
    // The dialog was built on the state, so it goes before the state is emptied.
    dialog.reset();
    state->reset ({});
    return file;
}

juce::String loadingScript (const juce::File& file)
{
    // The first raw string ends at the quote that opens the path, because the bracket and quote
    // after it are the C++ delimiter. The second begins with the closing quote. The script
    // therefore reads fromAbsolutePath("<path>"), with the path inserted unescaped; it must not
    // contain a quote or a backslash.
    return R"(Content.makeFrontInterface(700, 500);
const d = Content.addMultipageDialog("D", 0, 0);
d.set("width", 700);
d.set("height", 500);
d.set("text", "Shipped");
d.set("DialogWidth", 520);
d.loadFromDataFile(FileSystem.fromAbsolutePath(")"
           + file.getFullPathName() + R"("));
d.show(false);
)";
}

struct ShownPage
{
    // Kept in the order of the walk, so two loads of the same dialog can be compared as whole
    // lists.
    juce::StringArray texts;
    // In the dialog's coordinates, which makes them comparable between two editors. They stay
    // empty when the element is not found.
    juce::Rectangle<int> left, right;
    bool imageShown = false;
};

// Visible up to the dialog: the editor itself is not on the desktop here.
bool shownIn (juce::Component& c, juce::Component& dialog)
{
    // Climbs from the component through its parents and stops short of the dialog, whose own
    // visibility is not looked at. One hidden parent is enough to count the component as hidden.
    for (auto* p = &c; p != nullptr && p != &dialog; p = p->getParentComponent())
        if (! p->isVisible())
            return false;

    return true;
}

// Takes a snapshot by value of what the dialog shows at this moment. The result stays usable after
// the dialog is rebuilt or gone, and calling it again while polling picks up elements that came
// later.
ShownPage readShownPage (norvo::multipage::Dialog& dialog)
{
    ShownPage p;

    norvo::visitComponentsRecursively (&dialog, [&] (juce::Component* c) {
        if (auto* t = dynamic_cast<norvo::simple_css::FlexboxComponent::SimpleTextDisplay*> (c); t != nullptr && shownIn (*t, dialog))
            p.texts.add (t->text);

        // The results are combined with "or", so another image visited later can't undo a match.
        if (auto* image = dynamic_cast<norvo::simple_css::CSSImage*> (c))
            p.imageShown = p.imageShown || (shownIn (*image, dialog) && image->getImage().getWidth() == 200);

        // Returning false keeps the walk going through the whole tree, unlike the search for the
        // backdrop.
        return false;
    });

    if (auto* left = dialog.findPageBaseForID ("left"))
        p.left = dialog.getLocalArea (left, left->getLocalBounds());

    if (auto* right = dialog.findPageBaseForID ("right"))
        p.right = dialog.getLocalArea (right, right->getLocalBounds());

    return p;
}
} // namespace

TEST (MultipageDialogEditor, AShippedDataFileShowsItsPagesAndItsExportLoadsBackTheSame)
{
    const brindle::test::ScratchHome home;
    // The file has to be there before the interface is added, since the script loads it while
    // compiling.
    const auto file = writeShippedFile (home.folder);

    norvo::FrontendProcessor processor;
    norvo::JavascriptMidiProcessor* script = nullptr;
    addInterface (processor, loadingScript (file), &script);
    ASSERT_NE (script, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownDialog (*editor) != nullptr; }, 5000));
    auto* dialog = shownDialog (*editor);
    EXPECT_EQ (dialog->getWidth(), 520);

    ShownPage first;
    // The last reading is the one that passed, so the checks below use it without reading again.
    // On a timeout the message lists what was found instead.
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        first = readShownPage (*dialog);
        return first.imageShown && first.texts.contains ("Plain words");
    },
                                      5000))
        << first.texts.joinIntoString ("|") << " image " << (int) first.imageShown;

    EXPECT_TRUE (first.texts.contains ("Left side"));
    EXPECT_TRUE (first.texts.contains ("Right side"));
    EXPECT_EQ (first.left.getY(), first.right.getY());
    // The same top edge and no horizontal overlap together mean that the column put its children
    // in one row, in their order.
    EXPECT_LT (first.left.getRight(), first.right.getX());

    // The picture is drawn in the real editor.
    auto* logo = dialog->findPageBaseForID ("logo");
    ASSERT_NE (logo, nullptr);
    const auto logoArea = editor->getLocalArea (logo, logo->getLocalBounds());
    juce::Image snapshot;
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
        const auto centre = snapshot.getPixelAt (logoArea.getCentreX(), logoArea.getCentreY());
        // Pure red is 255, 0, 0. The limits leave room for scaling and blending but rule out a
        // white or grey placeholder.
        return centre.getRed() > 200 && centre.getGreen() < 60;
    },
                                      5000));

    // The markdown is laid out in the dialog's style (its sheet sizes every headline level)
    // and drawn.
    auto* notes = dynamic_cast<norvo::multipage::factory::MarkdownText*> (dialog->findPageBaseForID ("notes"));
    ASSERT_NE (notes, nullptr);
    const auto& style = notes->getDisplay().getRenderer().getStyleData();
    // The entries count from 0, so index 3 is the fourth headline level.
    EXPECT_EQ (style.margins[3].elementType, (int) norvo::simple_css::ElementType::Headline4);
    EXPECT_TRUE (style.useSpecialBoldFont);
    EXPECT_GT (notes->getDisplay().getHeight(), 10);
    const auto notesArea = editor->getLocalArea (notes, notes->getLocalBounds());
    // Reads the snapshot taken while waiting for the picture, so the words have to be drawn by the
    // time the picture is.
    EXPECT_GT (brightPixels (snapshot, notesArea), 40);

    // The script's own export writes the same dialog again: a fresh instance shows it.
    auto* content = dynamic_cast<norvo::ScriptingApi::Content*> (script->getScriptingContent());
    ASSERT_NE (content, nullptr);
    auto* component = dynamic_cast<norvo::ScriptingApi::Content::ScriptMultipageDialog*> (content->getComponentWithName ("D"));
    ASSERT_NE (component, nullptr);
    // The number of published ids is pinned, so adding or removing one needs a matching change
    // here.
    EXPECT_EQ (component->getProperty ("ids").getDynamicObject()->getProperties().size(), 88);

    juce::MemoryBlock exported;
    // The export comes as text in JUCE's own base 64 form. Decoding gives the bytes of a data
    // file, which the second script loads like the first one.
    ASSERT_TRUE (exported.fromBase64Encoding (component->exportAsMonolith ({})));
    const auto again = home.folder.getChildFile ("again.dat");
    ASSERT_TRUE (again.replaceWithData (exported.getData(), exported.getSize()));

    // A separate processor has none of the first one's state, so what it shows can only come from
    // the exported file.
    norvo::FrontendProcessor fresh;
    addInterface (fresh, loadingScript (again));
    std::unique_ptr<juce::AudioProcessorEditor> freshEditor (fresh.createEditor());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownDialog (*freshEditor) != nullptr; }, 5000));

    ShownPage second;
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        // The dialog is looked up at each poll instead of being kept, so a rebuilt one is picked
        // up.
        second = readShownPage (*shownDialog (*freshEditor));
        return second.imageShown && second.texts.contains ("Plain words");
    },
                                      5000));
    EXPECT_EQ (second.texts, first.texts);
    EXPECT_EQ (second.left, first.left);
    EXPECT_EQ (second.right, first.right);
}

namespace
{
juce::String installerScript (const juce::File& sampleFolder)
{
    // The sample folder is put into the state before the link file writer is added, whose ID names
    // that same value. The wait has 1000 steps, so it is still under way when the test presses
    // Cancel. As above, the path goes into the script's text unescaped.
    return R"(Content.makeFrontInterface(700, 500);
const d = Content.addMultipageDialog("D", 0, 0);
d.set("width", 700);
d.set("height", 500);
d.set("text", "Installer");
d.set("DialogWidth", 520);
d.set("DialogHeight", 400);
const p = d.addPage();
d.add(p, "OperatingSystem", {});
d.add(p, "PersistentSettings", {"ID": "prefs", "Filename": "prefs", "ParseJSON": true, "Items": "volume: 0.5"});
d.getState().sampleFolder = ")"
           + sampleFolder.getFullPathName() + R"(";
d.add(p, "AppDataFileWriter", {"ID": "sampleFolder", "Target": "LinkFile"});
d.add(p, "DummyWait", {"ID": "wait", "Text": "Installing", "NumTodo": 1000, "WaitTime": 20});
d.addPage();
d.show(false);
)";
}
} // namespace

TEST (MultipageDialogEditor, AnInstallerDialogPublishesItsConstantsWritesTheLinkFileRunsItsTaskAndCancelStopsIt)
{
    const brindle::test::ScratchHome home;
    const auto samples = home.folder.getChildFile ("Samples");
    ASSERT_TRUE (samples.createDirectory().wasOk());

    norvo::FrontendProcessor processor;
    addInterface (processor, installerScript (samples));

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownDialog (*editor) != nullptr; }, 5000));
    auto* dialog = shownDialog (*editor);
    // This counted pointer keeps the state alive after Cancel has closed the dialog, when the test
    // still asks it about running jobs.
    norvo::multipage::State::Ptr state (dialog->getState());
    ASSERT_NE (state, nullptr);

    // The task's bar moves while its job runs on the state's thread.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dialog->findPageBaseForID ("wait") != nullptr; }, 5000));
    auto job = state->getCurrentJob();
    // There may be no current job at first, so each poll fetches it again until one has made some
    // progress. It is kept afterwards to read its progress once it has stopped.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return (job = state->getCurrentJob()) != nullptr && job->getShownProgress() > 0.0; }, 5000));
    const auto firstProgress = job->getShownProgress();
    // A second, higher reading shows that the progress really moves and was not just set once at
    // the start.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return job->getShownProgress() > firstProgress; }, 5000));

    const auto values = state->getGlobalState();
    // This expects the tests to run on Linux.
    EXPECT_TRUE ((bool) values["LINUX"]);
    EXPECT_EQ (values["LINK_FILENAME"].toString(), "LinkOSX");
    // The setting is found under its own name at the top level of the state, not below the ID
    // "prefs".
    EXPECT_EQ (values["volume"].toString(), "0.5");
    // Reading the link file back shows that it was written to the place where the product looks
    // for it.
    EXPECT_EQ (norvo::getSampleFolderFromLinkFile(), samples);

    dialog->cancelButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownDialog (*editor) == nullptr; }, 5000));
    // The dialog's disappearance does not say that the job's thread is done, so that gets a wait
    // of its own.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! state->isRunningJobs(); }, 2000));
    const auto stoppedAt = job->getShownProgress();
    brindle::test::runMessageLoopFor (200);
    // Two equal readings 200 ms apart show that the job stands still, and a value below 1.0 shows
    // that it was stopped and did not simply finish.
    EXPECT_EQ (job->getShownProgress(), stoppedAt);
    EXPECT_LT (stoppedAt, 1.0);
}

namespace
{
// A click on a tag runs the list's code. That calls the action "tell", whose code calls onTags
// with the action's id and the state's values, and then moves on one page. For the first tag the
// function stores "tell" + ":" + "Red".
const char* const scriptedDialog = R"(Content.makeFrontInterface(600, 400);
const d = Content.addMultipageDialog("D", 0, 0);
d.set("width", 600);
d.set("height", 400);
d.set("DialogWidth", 420);
d.set("DialogHeight", 300);
Globals.received = "";
function onTags(id, values) { Globals.received = id + ":" + values.tags[0]; }
const p = d.addPage();
d.add(p, "TagList", {"ID": "tags", "Items": ["Red", "Green"], "Code": "document.callAction('tell'); document.navigate(1);"});
d.add(p, "JavascriptFunction", {"ID": "tell", "EventTrigger": "OnCall", "Code": d.bindCallback("onTags", onTags, SyncNotification)});
d.addPage();
d.show(false);
)";

} // namespace

TEST (MultipageDialogEditor, AClickRunsTheElementsScriptWhichCallsTheComponentsFunctionAndNavigatesOn)
{
    const brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    addInterface (processor, scriptedDialog);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    // isShowing() is true only for components with a window on the desktop, so this editor has to
    // be put there, unlike those of the other tests.
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownDialog (*editor) != nullptr; }, 5000));
    auto* dialog = shownDialog (*editor);
    EXPECT_EQ (dialog->getProgressText(), "Step 1 / 2");

    auto* tags = dynamic_cast<norvo::multipage::factory::TagList*> (dialog->findPageBaseForID ("tags"));
    ASSERT_NE (tags, nullptr);
    ASSERT_EQ (tags->tagButtons.size(), 2);
    // A button without a size yet has no centre to aim at, so the click waits for the layout.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return tags->tagButtons[0]->isShowing() && tags->tagButtons[0]->getWidth() > 0; }, 5000));

    norvo::test::clickAt (*editor, editor->getLocalPoint (tags->tagButtons[0], tags->tagButtons[0]->getLocalBounds().getCentre()).toFloat());

    // The tag's code called the "OnCall" action, which called the component's function, then
    // moved the dialog on past the page's check.
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        auto* shown = shownDialog (*editor);
        // Null is tolerated here, because the dialog may be missing for a moment while the loop
        // runs.
        return shown != nullptr && shown->getProgressText() == "Step 2 / 2";
    },
                                      5000));
    // The id is that of the action that was called, not that of the list that was clicked.
    EXPECT_EQ (processor.getGlobalVariableObject()->getProperty ("received").toString(), "tell:Red");
    EXPECT_EQ (shownDialog (*editor)->getState()->getGlobalState()["tags"][0].toString(), "Red");
    // Takes the window away before the editor and its processor are destroyed.
    editor->removeFromDesktop();
}

namespace
{
// "Required" makes the empty name block Next, and "CallOnTyping" sends the value on while it is
// typed. "ValueMode" set to "Index" makes the choice store a number. The counter in the bound
// function tells how often it was called.
const char* const formScript = R"(Content.makeFrontInterface(700, 500);
Globals.typed = "";
Globals.calls = 0;
function onName(id, value) { Globals.typed = value; Globals.calls = Globals.calls + 1; }
const d = Content.addMultipageDialog("D", 0, 0);
d.set("width", 700);
d.set("height", 500);
d.set("text", "Form");
d.set("DialogWidth", 520);
d.set("DialogHeight", 400);
const p = d.addPage();
d.add(p, "TextInput", {"ID": "name", "Text": "Name", "Required": true, "CallOnTyping": true,
                       "Code": d.bindCallback("onName", onName, SyncNotification)});
d.add(p, "Choice", {"ID": "colour", "Text": "Colour", "Items": ["Red", "Green"], "ValueMode": "Index"});
d.add(p, "Button", {"ID": "agree", "Text": "Agree"});
d.addPage();
d.show(false);
)";
} // namespace

TEST (MultipageDialogEditor, AScriptsFormTakesTypedKeysBlocksNextUntilFilledAndHandsTheValueToTheBoundFunction)
{
    const brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    addInterface (processor, formScript);
    auto* globals = processor.getGlobalVariableObject();

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownDialog (*editor) != nullptr; }, 5000));
    auto* dialog = shownDialog (*editor);
    ASSERT_NE (dialog, nullptr);
    norvo::multipage::State::Ptr state (dialog->getState());
    ASSERT_NE (state, nullptr);

    auto* input = dynamic_cast<norvo::multipage::factory::TextInput*> (dialog->findPageBaseForID ("name"));
    auto* choice = dynamic_cast<norvo::multipage::factory::Choice*> (dialog->findPageBaseForID ("colour"));
    auto* agree = dynamic_cast<norvo::multipage::factory::Button*> (dialog->findPageBaseForID ("agree"));
    ASSERT_NE (input, nullptr);
    ASSERT_NE (choice, nullptr);
    ASSERT_NE (agree, nullptr);

    // Laid out in the editor: the field has room and its label is beside it.
    EXPECT_GT (input->getEditor().getWidth(), 100);
    EXPECT_GT (input->getEditor().getHeight(), 10);

    // Nothing has been typed yet, so this click must fail the page's check. The page index stays
    // 0, and the field is reported as the one in error.
    dialog->nextButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dialog->getCurrentErrorPage() != nullptr; }, 5000));
    EXPECT_EQ (state->getCurrentPageIndex(), 0);
    EXPECT_EQ (dialog->getCurrentErrorPage(), input);

    for (auto c : juce::String ("Ann"))
        input->getEditor().keyPressed (juce::KeyPress ((int) c, 0, c));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return globals->getProperty ("typed").toString() == "Ann"; }, 3000));
    // The three keys arrive without the message loop running in between, and the function is
    // called once with the whole text, not once for each key.
    EXPECT_EQ ((int) globals->getProperty ("calls"), 1);

    // The synchronous notification takes effect before the call returns. The button's click is
    // posted, so its value has to be waited for.
    choice->getComboBox().setSelectedItemIndex (1, juce::sendNotificationSync);
    agree->getButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return (bool) state->getGlobalState()["agree"]; }));

    dialog->nextButton.triggerClick();
    // The same click as before now succeeds, since the name is filled in.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return state->getCurrentPageIndex() == 1; }));
    // Item 1 is "Green", stored as its index and not as its text.
    EXPECT_EQ ((int) state->getGlobalState()["colour"], 1);
    EXPECT_EQ (state->getGlobalState()["name"].toString(), "Ann");
}

namespace
{
// The items give the field its completion list. Without "CallOnTyping" the function is expected to
// hear of the value through the pick.
const char* const completionScript = R"(Content.makeFrontInterface(700, 500);
Globals.fruit = "";
function onFruit(id, value) { Globals.fruit = value; }
const d = Content.addMultipageDialog("D", 0, 0);
d.set("width", 700);
d.set("height", 500);
d.set("text", "Fruit");
d.set("DialogWidth", 520);
d.set("DialogHeight", 400);
const p = d.addPage();
d.add(p, "TextInput", {"ID": "fruit", "Text": "Fruit", "Items": ["Apple", "Pineapple", "Banana"],
                       "Code": d.bindCallback("onFruit", onFruit, SyncNotification)});
d.show(false);
)";
} // namespace

TEST (MultipageDialogEditor, AFieldsCompletionListOpensInTheEditorAndItsPickReachesTheBoundFunction)
{
    const brindle::test::ScratchHome home;
    norvo::FrontendProcessor processor;
    addInterface (processor, completionScript);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownDialog (*editor) != nullptr; }, 5000));
    auto* dialog = shownDialog (*editor);
    ASSERT_NE (dialog, nullptr);

    auto* input = dynamic_cast<norvo::multipage::factory::TextInput*> (dialog->findPageBaseForID ("fruit"));
    ASSERT_NE (input, nullptr);
    auto& field = input->getEditor();

    // Keys as the window hands them on: the field's listeners first, then the field.
    const auto press = [&] (const juce::KeyPress& key) { return input->navigator.keyPressed (key, &field) || field.keyPressed (key); };

    // Escape lists every item, in the editor below the field rather than inside the dialog.
    press (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return input->popup != nullptr; }, 3000));
    // As a child of the editor the list is not clipped at the dialog's edge.
    EXPECT_EQ (input->popup->getParentComponent(), editor.get());
    EXPECT_EQ (input->popup->visibleItems, juce::StringArray ({ "Apple", "Pineapple", "Banana" }));
    const auto fieldArea = editor->getLocalArea (&field, field.getLocalBounds());
    // The list touches the field's lower edge and starts 10 pixels further left: a field at x 100
    // with its bottom at 240 puts it at 90, 240.
    EXPECT_EQ (input->popup->getPosition(), juce::Point<int> (fieldArea.getX() - 10, fieldArea.getBottom()));

    // One step down goes from "Apple" to "Pineapple", so Return picks the second item.
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::downKey)));
    press (juce::KeyPress (juce::KeyPress::returnKey));

    // The pick has to arrive in three places: the script's function, the field's text and the
    // dialog's state.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return processor.getGlobalVariableObject()->getProperty ("fruit").toString() == "Pineapple"; }, 3000));
    EXPECT_EQ (field.getText(), "Pineapple");
    EXPECT_EQ (dialog->getState()->getGlobalState()["fruit"].toString(), "Pineapple");
    // The list closes after the pick, and the field lets go of it through the message loop, hence
    // the wait.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return input->popup == nullptr; }, 3000));
}
