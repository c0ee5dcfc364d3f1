#include "scripting/content/tests/ViewTestSupport.h"

#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/WorkerMessageLock.h"

#include "engine/modules/synths/MacroControlBroadcaster.h"
#include "scripting/api/tests/CompilationWait.h"
#include "scripting/content/ScriptComponentTypes.h"
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/ScriptTableListModel.h"
#include "scripting/content/ScriptedViewport.h"
#include "scripting/content/views/ComboBoxWrapper.h"
#include "scripting/content/views/PanelWrapper.h"
#include "ui/css/widgets/BorderPanel.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/SlowBuilds.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <thread>

namespace norvo::test
{
namespace
{
const juce::Colour red { 0xFFFF0000 }, blue { 0xFF0000FF };
const juce::Colour background { 0xff252525 };

// One widget that fills the whole 200 x 100 interface in red.
const char* const redInterface = "Content.makeFrontInterface(200, 100);\n"
                                 "const box = Content.addLabel(\"Box\", 0, 0);\n"
                                 "box.set(\"width\", 200);\n"
                                 "box.set(\"height\", 100);\n"
                                 "box.set(\"bgColour\", 0xFFFF0000);\n";

// Hears what the content tells its views, and on which thread.
struct RebuildSpy : public ScriptingApi::Content::RebuildListener
{
    void contentWasRebuilt() override { add ("rebuilt"); }
    void contentRebuildStateChanged (bool isRebuilding) override { add (isRebuilding ? "start" : "end"); }

    void add (const juce::String& what)
    {
        heard.add (what);
        allOnMessageThread = allOnMessageThread && juce::MessageManager::existsAndIsCurrentThread();
    }

    juce::StringArray heard;
    bool allOnMessageThread = true;
};

// A slider whose widget is a two-thumb slider, whatever its style.
struct TwoThumbWrapper : public ScriptCreatedComponentWrapper
{
    TwoThumbWrapper (ScriptContentComponent* view, int componentIndex) : ScriptCreatedComponentWrapper (view, componentIndex)
    {
        component = std::make_unique<juce::Slider> (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
        component->setName (getScriptComponent()->getName().toString());
        initAllProperties();
    }

    using ScriptCreatedComponentWrapper::updateComponent;
    void updateComponent() override {}
};

struct TwoThumbSlider : public ScriptingApi::Content::ScriptSlider
{
    using ScriptSlider::ScriptSlider;

    ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int componentIndex) override
    {
        return new TwoThumbWrapper (view, componentIndex);
    }
};

// A new folder for screenshots named "shot", and the script call that asks for one there.
struct ShotFolder
{
    ShotFolder() { folder.getFile().createDirectory(); }

    juce::String scriptCall (const juce::String& area) const
    {
        return "Content.createScreenshot(" + area + ", FileSystem.fromAbsolutePath(\"" + folder.getFile().getFullPathName() + "\"), \"shot\")";
    }

    const juce::TemporaryFile folder;
    const juce::File shot { folder.getFile().getChildFile ("shot.png") };
};

juce::Image readPng (const juce::File& f)
{
    juce::FileInputStream in (f);
    return in.openedOk() ? juce::PNGImageFormat().decodeImage (in) : juce::Image();
}

// A script's thread that writes again and again (pausing between writes as given) until it is
// stopped. One still writing past a generous ceiling gives up, so a message loop that never
// gets its turn back fails the test rather than hanging it.
class ScriptThreadWriter
{
public:
    ScriptThreadWriter (std::function<void (int)> write, std::chrono::microseconds pause)
        : thread ([this, write = std::move (write), pause] {
              const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds (20 * brindle::test::waitCeilingScale);

              for (int i = 0; writing.load(); ++i)
              {
                  write (i);
                  written = true;

                  if (pause.count() > 0)
                      std::this_thread::sleep_for (pause);

                  if (std::chrono::steady_clock::now() > ceiling)
                  {
                      gaveUp = true;
                      return;
                  }
              }
          })
    {
        while (! written.load() && ! gaveUp.load())
            std::this_thread::yield();
    }

    ~ScriptThreadWriter() { stop(); }

    // Ends the writes; false when the writer had given up before.
    bool stop()
    {
        writing = false;

        if (thread.joinable())
            thread.join();

        return ! gaveUp.load();
    }

private:
    std::atomic<bool> writing { true }, written { false }, gaveUp { false };
    std::thread thread;
};
} // namespace

//==============================================================================
// Widgets are placed once all exist: a child listed before its parent sits in the parent's
// widget and shows there.
TEST_F (ContentViewTest, ChildListedBeforeItsParentIsShownInsideIt)
{
    usePlainWidgets();
    showInterface ("Content.makeFrontInterface(200, 100);\n"
                   "const child = Content.addLabel(\"Child\", 10, 10);\n"
                   "const parent = Content.addLabel(\"Parent\", 50, 20);\n"
                   "child.set(\"parentComponent\", \"Parent\");\n"
                   "parent.set(\"width\", 100);\n"
                   "parent.set(\"height\", 60);\n"
                   "parent.set(\"bgColour\", 0xFF0000FF);\n"
                   "child.set(\"width\", 20);\n"
                   "child.set(\"height\", 20);\n"
                   "child.set(\"bgColour\", 0xFFFF0000);\n");

    ASSERT_EQ (shownContent().getComponentIndex (shownContent().getComponentWithName ("Child")), 0) << "the child comes first";
    auto* child = widget ("Child");
    auto* parent = widget ("Parent");
    ASSERT_NE (child, nullptr);
    ASSERT_NE (parent, nullptr);

    EXPECT_EQ (child->getParentComponent(), parent);
    EXPECT_EQ (parent->getParentComponent(), &view());
    EXPECT_TRUE (child->isVisible());
    EXPECT_EQ (child->getBounds(), juce::Rectangle<int> (10, 10, 20, 20));

    EXPECT_EQ (pixelAt (65, 35), red) << "the child, at its parent's position plus its own";
    EXPECT_EQ (pixelAt (120, 60), blue) << "the parent";
    EXPECT_EQ (pixelAt (5, 5), background) << "the view's own background";
}

// A stored interface whose components name each other as parent shows the tree the refusal left:
// the first inside the second, the second in the view, and the view paints.
TEST_F (ContentViewTest, StoredParentsInACycleShowAsATree)
{
    usePlainWidgets();
    showInterface ("Content.makeFrontInterface(200, 100);\n"
                   "const a = Content.addLabel(\"A\", 10, 10);\n"
                   "const b = Content.addLabel(\"B\", 20, 20);\n");

    auto stored = shownContent().contentPropertyTree.createCopy();
    ASSERT_EQ (stored.getNumChildren(), 2);
    stored.getChild (0).setProperty (ContentKeys::parentComponent, "B", nullptr);
    stored.getChild (1).setProperty (ContentKeys::parentComponent, "A", nullptr);
    shownContent().restoreInterfaceData (stored, true);
    deliverUpdates();

    auto* a = widget ("A");
    auto* b = widget ("B");
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (a->getParentComponent(), b);
    EXPECT_EQ (b->getParentComponent(), &view());
    EXPECT_EQ (shownContent().getComponentWithName ("B")->getScriptObjectProperty (ContentKeys::parentComponent).toString(), "");
    EXPECT_TRUE (view().createComponentSnapshot (view().getLocalBounds()).isValid());
}

// A stored interface of 2,000 components, nine under each of 200 parents, shows each widget in
// its parent's widget at its stored place.
TEST_F (ContentViewTest, AStoredInterfaceOfThousandsOfComponentsShowsEachInItsParent)
{
    usePlainWidgets();
    showInterface ("Content.makeFrontInterface(600, 400);\n");

    constexpr int numParents = 200, childrenEach = 9;
    auto stored = shownContent().contentPropertyTree.createCopy();

    for (int p = 0; p < numParents; ++p)
    {
        juce::ValueTree parent (ContentKeys::Component);
        parent.setProperty (ContentKeys::type, "ScriptLabel", nullptr);
        parent.setProperty (ContentKeys::id, "P" + juce::String (p), nullptr);
        parent.setProperty (ContentKeys::y, p * 2, nullptr);

        for (int c = 0; c < childrenEach; ++c)
        {
            juce::ValueTree child (ContentKeys::Component);
            child.setProperty (ContentKeys::type, "ScriptLabel", nullptr);
            child.setProperty (ContentKeys::id, "C" + juce::String (p) + "_" + juce::String (c), nullptr);
            child.setProperty (ContentKeys::parentComponent, "P" + juce::String (p), nullptr);
            child.setProperty (ContentKeys::x, c * 3, nullptr);
            parent.appendChild (child, nullptr);
        }

        stored.appendChild (parent, nullptr);
    }

    shownContent().restoreInterfaceData (stored, true);
    deliverUpdates();
    ASSERT_EQ (shownContent().getNumComponents(), numParents * (childrenEach + 1));

    for (int p = 0; p < numParents; ++p)
    {
        const auto parentName = "P" + juce::String (p);
        auto* parent = widget (parentName.toRawUTF8());
        ASSERT_NE (parent, nullptr) << parentName;
        ASSERT_EQ (parent->getParentComponent(), &view()) << parentName;
        EXPECT_EQ (parent->getY(), p * 2) << parentName;

        for (int c = 0; c < childrenEach; ++c)
        {
            const auto childName = "C" + juce::String (p) + "_" + juce::String (c);
            auto* child = widget (childName.toRawUTF8());
            ASSERT_NE (child, nullptr) << childName;
            ASSERT_EQ (child->getParentComponent(), parent) << childName;
            EXPECT_EQ (child->getX(), c * 3) << childName;
        }
    }
}

// A script that moves a widget at run time: into another component's widget (found by the
// component's name, though a knob's widget is named after its text), back into the view with
// an empty name, and nowhere for a name that no component has.
TEST_F (ContentViewTest, ParentComponentMovesTheWidgetAtRunTime)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const k = Content.addKnob(\"K\", 100, 50);\n"
                   "k.set(\"text\", \"Gain\");\n"
                   "const l = Content.addLabel(\"L\", 5, 6);\n");

    ASSERT_NE (widget ("L"), nullptr);
    ASSERT_EQ (widget ("L")->getParentComponent(), &view());

    // The moved tree may give the view new widgets: they are looked up after each step.
    const struct
    {
        const char* parentName;
        const char* expectedParent;
    } cases[] = { { "K", "K" }, { "", nullptr }, { "K", "K" }, { "Nobody", "K" } };

    for (const auto& c : cases)
    {
        eval (module(), juce::String ("l.set(\"parentComponent\", \"") + c.parentName + "\")");
        deliverUpdates();
        auto* label = widget ("L");
        ASSERT_NE (label, nullptr);
        juce::Component* expected = c.expectedParent != nullptr ? widget (c.expectedParent) : &view();
        EXPECT_EQ (label->getParentComponent(), expected) << "parentComponent \"" << c.parentName << "\"";
        EXPECT_EQ (label->getPosition(), juce::Point<int> (5, 6)) << "parentComponent \"" << c.parentName << "\"";
    }
}

// A bound that is no usable pixel count keeps the widget where it was and is reported; the next
// usable value applies again.
TEST_F (ContentViewTest, UnusableBoundsKeepTheWidgetsBounds)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const k = Content.addKnob(\"K\", 10, 20);\n");

    ASSERT_NE (widget ("K"), nullptr);

    const struct
    {
        const char* property;
        const char* value;
        const char* report;
    } cases[] = { { "y", "1.0e9", "is no usable position" },
                  { "height", "Math.sqrt(-1)", "is no usable size" },
                  { "x", "\"left\"", "K: left is no usable position" },
                  { "width", "-20", "K: -20 is no usable size" } };

    for (const auto& c : cases)
    {
        const auto before = widget ("K")->getBounds();
        eval (module(), juce::String ("k.set(\"") + c.property + "\", " + c.value + ")");
        deliverUpdates();
        EXPECT_EQ (widget ("K")->getBounds(), before) << c.property << " " << c.value;
        EXPECT_TRUE (consoleShows (c.report)) << c.property << " " << c.value;
        eval (module(), juce::String ("k.set(\"") + c.property + "\", " + juce::String (c.property[0] == 'x' || c.property[0] == 'y' ? 10 : 40) + ")");
        deliverUpdates();
    }

    EXPECT_EQ (widget ("K")->getBounds(), juce::Rectangle<int> (10, 10, 40, 40)) << "usable values apply again";
}

// Both roads to new components give new widgets for them, and the values stay.
TEST_F (ContentViewTest, RebuildsWithNewWidgetsAndKeepsTheValues)
{
    const std::pair<const char*, std::function<void()>> triggers[] = {
        { "a recompile", [this] { ScriptChainTest::compile (module()); } },
        { "a rebuild from the interface tree", [this] { shownContent().rebuildComponentsFromValueTree(); } },
    };

    for (const auto& [name, trigger] : triggers)
    {
        SCOPED_TRACE (name);
        usePlainWidgets();
        showInterface ("Content.makeFrontInterface(200, 100);\n"
                       "const knob = Content.addKnob(\"Knob\", 10, 10);\n");
        eval (module(), "knob.setValue(0.7)");

        const juce::WeakReference<ScriptCreatedComponentWrapper> before (wrapper ("Knob"));
        ASSERT_NE (before.get(), nullptr);

        trigger();
        deliverUpdates();

        auto* knob = shownContent().getComponentWithName ("Knob");
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (before.get(), nullptr) << "the old wrapper went";
        ASSERT_EQ (view().getNumWrappers(), 1);
        ASSERT_NE (wrapper ("Knob"), nullptr);
        EXPECT_EQ (wrapper ("Knob")->getScriptComponent(), knob) << "the new wrapper shows the new component";
        EXPECT_NEAR ((double) knob->getValue(), 0.7, 1e-6);
        EXPECT_EQ (widget ("Knob")->getParentComponent(), &view());
        EXPECT_FALSE (view().isRebuilding());
    }
}

// The content tells its views when a rebuild starts and ends, always on the message thread,
// so no wrapper goes on the thread that rebuilds.
TEST_F (ContentViewTest, ContentTellsItsViewsOfARebuildOnTheMessageThread)
{
    usePlainWidgets();
    showInterface (redInterface);

    RebuildSpy spy;
    shownContent().addRebuildListener (&spy);

    shownContent().rebuildComponentsFromValueTree();
    EXPECT_EQ (spy.heard.joinIntoString (" "), "start end rebuilt") << "on the message thread, at once";

    spy.heard.clear();
    std::thread rebuilder ([this] { shownContent().rebuildComponentsFromValueTree(); });
    rebuilder.join();
    EXPECT_TRUE (spy.heard.isEmpty()) << "nothing on the rebuilding thread";

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return spy.heard.size() == 3; }));
    EXPECT_EQ (spy.heard.joinIntoString (" "), "start end rebuilt");
    EXPECT_TRUE (spy.allOnMessageThread);
    ASSERT_NE (wrapper ("Box"), nullptr);
    EXPECT_EQ (wrapper ("Box")->getScriptComponent(), shownContent().getComponentWithName ("Box"));

    shownContent().removeRebuildListener (&spy);
}

// A content rebuilt on a script's thread goes there while the message thread tells its views of
// the end of that rebuild: the notice that is under way ends without it, and a content that went
// tells nothing more.
TEST (ContentLifetimeTest, AContentThatGoesWhileItsRebuildNoticeRunsTellsNothingMore)
{
    // A generous ceiling: a side that never arrives fails the checks below instead.
    static const auto waitFor = [] (const std::atomic<bool>& flag) {
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        while (! flag.load() && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
    };

    struct WaitingSpy : public RebuildSpy
    {
        void contentRebuildStateChanged (bool isRebuilding) override
        {
            RebuildSpy::contentRebuildStateChanged (isRebuilding);

            if (! isRebuilding)
            {
                endHeard = true;
                waitFor (contentGone);
            }
        }

        std::atomic<bool> endHeard { false }, contentGone { false };
    };

    WaitingSpy spy;
    std::thread scriptThread ([&spy] {
        juce::ReferenceCountedObjectPtr<ScriptingApi::Content> c (new ScriptingApi::Content (nullptr));
        c->addRebuildListener (&spy);
        c->rebuildComponentsFromValueTree();

        waitFor (spy.endHeard);
        c = nullptr;
        spy.contentGone = true;
    });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return spy.contentGone.load(); }, 10000));
    scriptThread.join();

    // Whatever was posted before this marker has run once it has.
    EXPECT_TRUE (brindle::test::deliverPostedMessages());

    EXPECT_EQ (spy.heard.joinIntoString (" "), "start end");
    EXPECT_TRUE (spy.allOnMessageThread);
}

// While the content rebuilds the view holds no widgets and is covered; the cover goes with
// the end of the rebuild, which rebuilds nothing itself.
TEST_F (ContentViewTest, RebuildingCoversTheEmptiedView)
{
    usePlainWidgets();
    showInterface (redInterface);
    ASSERT_EQ (pixelAt (100, 80), red);

    view().contentRebuildStateChanged (true);
    EXPECT_EQ (view().getNumWrappers(), 0);
    EXPECT_TRUE (view().isRebuilding());

    const auto covered = pixelAt (100, 80);
    EXPECT_LT (covered.getBrightness(), 0.05f) << "black at 0xCC over the background";
    const auto middle = view().createComponentSnapshot ({ 50, 40, 100, 20 });
    float brightest = 0.0f;

    for (int y = 0; y < middle.getHeight(); ++y)
        for (int x = 0; x < middle.getWidth(); ++x)
            brightest = juce::jmax (brightest, middle.getPixelAt (x, y).getBrightness());

    EXPECT_GT (brightest, 0.8f) << "the white text in the middle";

    brindle::test::runMessageLoopFor (150);
    view().contentRebuildStateChanged (false);
    EXPECT_FALSE (view().isRebuilding());
    EXPECT_EQ (view().getNumWrappers(), 0) << "the rebuild broadcaster brings the widgets back, not this";
    EXPECT_EQ (pixelAt (100, 80), background);
}

// A content without components: no wrappers, the background, and the overlay follows the size;
// the value-popup style is the content's.
TEST_F (ContentViewTest, ContentWithoutComponentsShowsTheBackground)
{
    showInterface ("Content.makeFrontInterface(300, 80);\n"
                   "Content.setValuePopupData({\"fontSize\": 20});\n");
    ASSERT_NE (view().getValuePopupProperties(), nullptr);
    EXPECT_EQ (view().getValuePopupProperties()->fontSize, 20.0f);
    EXPECT_EQ (view().getNumWrappers(), 0);
    EXPECT_EQ (pixelAt (150, 40), background);

    view().setSize (320, 90);
    EXPECT_EQ (view().getPopupOverlay().getBounds(), view().getLocalBounds());
    EXPECT_FALSE (view().getPopupOverlay().isVisible());
}

//==============================================================================
// A screenshot is a PNG of the area, clipped to the view, drawn at the scale of the view's
// parents.
TEST_F (ContentViewTest, ScreenshotIsAPngOfTheClippedAreaAtTheParentsScale)
{
    struct Case
    {
        const char* name;
        const char* area;
        float parentScale;
        int width, height;
    };

    const Case cases[] = {
        { "inside the view", "[20, 10, 50, 40]", 1.0f, 50, 40 },
        { "reaching beyond the view", "[150, 60, 100, 100]", 1.0f, 50, 40 },
        { "under a parent scaled by 2", "[0, 0, 40, 20]", 2.0f, 80, 40 },
    };

    usePlainWidgets();
    showInterface (redInterface);
    const ShotFolder shots;
    ASSERT_TRUE (shots.folder.getFile().isDirectory());
    const auto& shot = shots.shot;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        shot.deleteFile();

        juce::Component parent;
        parent.addAndMakeVisible (view());
        parent.setTransform (juce::AffineTransform::scale (c.parentScale));

        eval (module(), shots.scriptCall (c.area));
        EXPECT_FALSE (shot.existsAsFile()) << "written on the message thread, after the script call";
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return shot.existsAsFile(); }));

        const auto image = readPng (shot);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_EQ (image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2), red);

        parent.removeChildComponent (&view());
    }
}

// A folder that is a file is reported, and no listener is asked.
TEST_F (ContentViewTest, ScreenshotIntoAFileInsteadOfAFolderIsReported)
{
    usePlainWidgets();
    showInterface (redInterface);
    const juce::TemporaryFile notAFolder;
    ASSERT_TRUE (notAFolder.getFile().replaceWithText ("a file"));

    eval (module(), "Content.createScreenshot([0, 0, 50, 40], FileSystem.fromAbsolutePath(\"" + notAFolder.getFile().getFullPathName() + "\"), \"shot\")");
    EXPECT_TRUE (consoleShows ("is not a folder and cannot be made one"));
    EXPECT_EQ (notAFolder.getFile().loadFileAsString(), "a file");
}

// A folder that has the picture's name stays a folder, and the script hears why nothing was written.
TEST_F (ContentViewTest, ScreenshotOntoAFolderOfItsNameIsReportedAndTheFolderStays)
{
    usePlainWidgets();
    showInterface (redInterface);
    const ShotFolder shots;
    ASSERT_TRUE (shots.shot.createDirectory());

    eval (module(), shots.scriptCall ("[0, 0, 50, 40]"));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return consoleShows ("was not written: it is a folder"); }));
    EXPECT_TRUE (shots.shot.isDirectory());
}

// The picture's name from the script is a file in its folder: a leading "~" is a plain name, and
// one that leads out of the folder is reported and writes nothing. The first row is the control.
TEST_F (ContentViewTest, ScreenshotNamesStayInsideTheirFolder)
{
    usePlainWidgets();
    showInterface (redInterface);

    struct Case
    {
        const char* name;
        const char* writtenAs; // below the folder, or null when refused
    };

    const Case cases[] = { { "shot", "shot.png" }, { "~shot", "~shot.png" }, { "../shot", nullptr } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ShotFolder shots;
        const auto folder = shots.folder.getFile();
        const auto inside = [&folder] (const juce::String& name) { return juce::File (folder.getFullPathName() + "/" + name); };

        eval (module(), "Content.createScreenshot([0, 0, 50, 40], FileSystem.fromAbsolutePath(\"" + folder.getFullPathName() + "\"), \"" + c.name + "\")");

        if (c.writtenAs != nullptr)
        {
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return inside (c.writtenAs).existsAsFile(); }));
            EXPECT_TRUE (readPng (inside (c.writtenAs)).isValid());
        }
        else
        {
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return consoleShows ("createScreenshot: The path \"../shot\" leaves its folder"); }));
            EXPECT_FALSE (folder.getSiblingFile ("shot.png").exists());
        }
    }
}

// A view closed before its posted screenshot runs writes nothing.
TEST_F (ContentViewTest, ScreenshotOfAViewClosedMeanwhileWritesNothing)
{
    usePlainWidgets();
    showInterface (redInterface);
    const ShotFolder shots;
    ASSERT_TRUE (shots.folder.getFile().isDirectory());
    const auto& shot = shots.shot;

    view().makeScreenshot (shot, { 0.0f, 0.0f, 50.0f, 40.0f });
    contentView.reset();
    brindle::test::runMessageLoopFor (50);
    EXPECT_FALSE (shot.exists());
}

// A write that fails leaves the old picture as it was and says why.
TEST_F (ContentViewTest, FailedScreenshotKeepsTheOldFileAndIsReported)
{
    usePlainWidgets();
    showInterface (redInterface);
    const ShotFolder shots;
    ASSERT_TRUE (shots.folder.getFile().isDirectory());
    const auto& shot = shots.shot;
    ASSERT_TRUE (shot.replaceWithText ("old"));

    {
        // Files of this process may not grow past 32 bytes for a while: the picture's write
        // comes up short, as on a full disk.
        struct ScopedFileSizeLimit
        {
            ScopedFileSizeLimit()
            {
                getrlimit (RLIMIT_FSIZE, &previous);
                previousHandler = std::signal (SIGXFSZ, SIG_IGN);
                rlimit small = previous;
                small.rlim_cur = 32;
                setrlimit (RLIMIT_FSIZE, &small);
            }

            ~ScopedFileSizeLimit()
            {
                setrlimit (RLIMIT_FSIZE, &previous);
                std::signal (SIGXFSZ, previousHandler);
            }

            rlimit previous {};
            void (*previousHandler) (int) = nullptr;
        } limit;

        view().makeScreenshot (shot, { 0.0f, 0.0f, 50.0f, 40.0f });
        brindle::test::runMessageLoopFor (50);
    }

    EXPECT_EQ (shot.loadFileAsString(), "old");
    EXPECT_TRUE (consoleShows ("was not written")) << "the failure is reported";
    EXPECT_EQ (shots.folder.getFile().getNumberOfChildFiles (juce::File::findFiles), 1) << "no half-written file is left";
}

// The script that asks for a screenshot never waits for the message thread for long: one that
// holds the script lock while the message thread waits for it still finishes.
TEST_F (ContentViewTest, ScreenshotWhileTheMessageThreadWaitsForTheScriptLockFinishes)
{
    usePlainWidgets();
    showInterface (redInterface);
    const ShotFolder shots;
    ASSERT_TRUE (shots.folder.getFile().isDirectory());
    const auto& shot = shots.shot;
    auto& scriptLock = mc.getScriptLock();
    std::atomic<bool> scriptHoldsTheLock { false };

    std::thread scriptSide ([&] {
        const juce::ScopedLock sl (scriptLock);
        scriptHoldsTheLock = true;
        eval (module(), shots.scriptCall ("[0, 0, 50, 40]"));
    });

    while (! scriptHoldsTheLock.load())
        std::this_thread::yield();

    // The message thread waits for the lock without running its loop; the guard keeps a
    // deadlock from hanging the test.
    const auto giveUp = juce::Time::getMillisecondCounter() + 20000;
    bool gotTheLock = false;

    while (! (gotTheLock = scriptLock.tryEnter()) && juce::Time::getMillisecondCounter() < giveUp)
        std::this_thread::yield();

    EXPECT_TRUE (gotTheLock) << "the script waited for the message thread";

    if (gotTheLock)
        scriptLock.exit();

    scriptSide.join();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return shot.existsAsFile(); })) << "the picture comes once the message thread runs";
    EXPECT_EQ (readPng (shot).getWidth(), 50);
}

// Views of a combo box are made and deleted on the message thread while the script changes its
// z-level on another: each change reaches only wrappers that still stand, and the last one set
// reaches the view that stays.
TEST_F (ContentViewTest, ZLevelChangesFromTheScriptsThreadMeetWrappersThatGoOnlyWhole)
{
    showInterface ("Content.makeFrontInterface(200, 100);\n"
                   "const box = Content.addComboBox(\"Box\", 0, 0);\n"
                   "box.set(\"items\", \"A\\nB\");\n");
    auto* box = shownContent().getComponentWithName ("Box");
    ASSERT_NE (box, nullptr);
    ASSERT_NE (dynamic_cast<ScriptCreatedComponentWrappers::ComboBoxWrapper*> (wrapper ("Box")), nullptr);

    // Each round the script changes the level a few times while the message thread deletes the
    // last view and makes the next one.
    constexpr int rounds = 40;
    std::atomic<int> rebuilding { 0 };
    std::thread script ([&] {
        for (int round = 1; round <= rounds; ++round)
        {
            while (rebuilding.load() < round)
                std::this_thread::yield();

            for (int i = 0; i < 10; ++i)
                box->setZLevel (i % 2 == 0 ? "Front" : "Back");
        }
    });

    for (int round = 1; round <= rounds; ++round)
    {
        rebuilding = round;
        contentView = std::make_unique<ScriptContentComponent> (&module());
        brindle::test::runMessageLoopFor (1);
    }

    script.join();
    contentView->setSize (200, 100);
    brindle::test::runMessageLoopFor (20);
    ASSERT_FALSE (widget ("Box")->isAlwaysOnTop());

    std::thread last ([&] { box->setZLevel ("AlwaysOnTop"); });
    last.join();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return widget ("Box")->isAlwaysOnTop(); }));
}

// A script's thread that changes a component's z-level and asks for the focus without pause
// while the message thread runs: the message loop's rounds go on, and the level set last is
// the one the widget takes. Each request once posted a call of its own.
TEST_F (ContentViewTest, ZLevelsSetWithoutPauseOnTheScriptsThreadLeaveTheMessageLoopItsTurns)
{
    showInterface ("Content.makeFrontInterface(200, 100);\n"
                   "const box = Content.addComboBox(\"Box\", 0, 0);\n"
                   "const other = Content.addComboBox(\"Other\", 0, 0);\n");
    auto* box = shownContent().getComponentWithName ("Box");
    ASSERT_NE (box, nullptr);

    {
        ScriptThreadWriter script (
            [box] (int i) {
                box->setZLevel (i % 2 == 0 ? "Front" : "Back");
                box->refreshComponent (BroadcasterComponent::RefreshMode::LoseFocus);
            },
            std::chrono::microseconds (0));

        for (int round = 0; round < 100; ++round)
            brindle::test::runMessageLoopFor (1);

        EXPECT_TRUE (script.stop()) << "the message loop's rounds ended only once the writer gave up";
    }

    std::thread last ([&] { box->setZLevel ("AlwaysOnTop"); });
    last.join();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return widget ("Box")->isAlwaysOnTop(); }));
}

// A script that redraws guides, swaps a panel's paint routine or adds and takes off child panels
// without pause, on its thread under the script lock: the message loop's rounds go on while it
// writes, and what it did last reaches the view. Each of these once posted a call of its own per
// change, or re-posted during its own run, so one pass of the loop took them all.
TEST_F (ContentViewTest, RedrawsAndChildPanelsAskedWithoutPauseLeaveTheMessageLoopItsTurns)
{
    struct Case
    {
        const char* what;
        const char* write;
        const char* last;
        std::function<bool()> arrived;
    };

    const Case cases[] = {
        { "visual guides", "if (i % 50 == 0) Content.addVisualGuide(0, 0); Content.addVisualGuide([0, 10], 0xFFFF0000);",
          "Content.addVisualGuide(0, 0)", [this] { return shownContent().visualGuides.isEmpty(); } },
        { "paint routines", "p.setPaintRoutine(i % 2 == 0 ? red : blue);", "p.setPaintRoutine(0)",
          [this] {
              auto* b = dynamic_cast<BorderPanel*> (widget ("P"));
              return b != nullptr && ! b->isUsingCustomPaintRoutine;
          } },
        { "child panels", "var c = p.addChildPanel(); c.removeFromParent();", "kept = p.addChildPanel()",
          [this] {
              auto* w = dynamic_cast<ScriptCreatedComponentWrappers::PanelWrapper*> (wrapper ("P"));
              return w != nullptr && w->getNumChildWrappers() == 1;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        showInterface (juce::String ("Content.makeFrontInterface(200, 100);\n"
                                     "var i = 0, kept;\n"
                                     "const p = Content.addPanel(\"P\", 0, 0);\n"
                                     "const red = function(g) { g.fillAll(0xFFFF0000); };\n"
                                     "const blue = function(g) { g.fillAll(0xFF0000FF); };\n"
                                     "function write() { for (var j = 0; j < 100; j++) { i++; ")
                       + c.write + " } }\n");
        ASSERT_NE (wrapper ("P"), nullptr);

        {
            ScriptThreadWriter script (
                [this] (int) {
                    const juce::ScopedLock sl (mc.getScriptLock());
                    eval (module(), "write()");
                },
                std::chrono::microseconds (0));

            for (int round = 0; round < 100; ++round)
                brindle::test::runMessageLoopFor (1);

            EXPECT_TRUE (script.stop()) << "the message loop's rounds ended only once the writer gave up";
        }

        std::thread last ([&] {
            const juce::ScopedLock sl (mc.getScriptLock());
            eval (module(), c.last);
        });
        last.join();
        EXPECT_TRUE (brindle::test::runMessageLoopUntil (c.arrived));
    }
}

// The script writes a component's properties on its thread, under the script lock, while the
// message thread makes views and deletes them, whose wrappers join and leave the component as
// they go, reading its properties: the text written last reaches the view that stays. The views
// once read the tree the script's thread writes, and a text replaced there was freed under them.
TEST_F (ContentViewTest, PropertiesWrittenOnTheScriptsThreadMeetWrappersThatJoinAndLeave)
{
    showInterface ("Content.makeFrontInterface(200, 100);\nconst box = Content.addLabel(\"Box\", 0, 0);\n");
    auto* box = shownContent().getComponentWithName ("Box");
    ASSERT_NE (box, nullptr);

    const auto write = [this, box] (const juce::String& text) {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        box->setScriptObjectPropertyWithChangeMessage (ContentKeys::text, text);
    };

    std::atomic<bool> writing { true }, written { false };
    std::thread script ([&] {
        for (int i = 0; writing.load(); ++i)
        {
            write ("text " + juce::String (i % 10));
            written = true;
        }
    });

    while (! written.load())
        std::this_thread::yield();

    for (int round = 0; round < 40; ++round)
    {
        contentView = std::make_unique<ScriptContentComponent> (&module());
        brindle::test::runMessageLoopFor (1);
    }

    writing = false;
    script.join();
    std::thread last ([&] { write ("last"); });
    last.join();

    contentView->setSize (200, 100);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        auto* label = dynamic_cast<juce::Label*> (widget ("Box"));
        return label != nullptr && label->getText() == "last";
    }));
}

// The script's thread writes a component's text without pause while the message thread makes
// views of it join and leave again and again: the writer goes on through the joins and leaves,
// none of which it waits for, a view deleted once it left hears nothing more, and the view that
// stays shows the text written last. The writer once took a lock for each change that every
// join and leave took too.
TEST_F (ContentViewTest, AWriterGoesOnWhileTheMessageThreadAddsAndRemovesViews)
{
    showInterface ("Content.makeFrontInterface(200, 100);\nconst box = Content.addLabel(\"Box\", 0, 0);\n");
    auto* box = shownContent().getComponentWithName ("Box");
    ASSERT_NE (box, nullptr);

    struct CountingView : public AsyncValueTreePropertyListener
    {
        explicit CountingView (UpdateDispatcher* d) : AsyncValueTreePropertyListener (juce::ValueTree(), d) {}
        void handleCoalescedPropertyChange (juce::ValueTree&, const juce::Identifier&) override {}
    };

    std::atomic<int> writes { 0 };
    int writesBefore = 0, writesAfter = 0;

    {
        ScriptThreadWriter script (
            [&] (int i) {
                const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
                box->setScriptObjectPropertyWithChangeMessage (ContentKeys::text, "text " + juce::String (i % 10));
                ++writes;
            },
            std::chrono::microseconds (0));

        writesBefore = writes.load();

        for (int round = 0; round < 2000; ++round)
        {
            auto joining = std::make_unique<CountingView> (&shownContent().getUpdateDispatcher());
            box->addPropertyView (joining.get());
            box->removePropertyView (joining.get());
            joining.reset();

            if (round % 100 == 0)
            {
                contentView = std::make_unique<ScriptContentComponent> (&module());
                brindle::test::runMessageLoopFor (1);
            }
        }

        writesAfter = writes.load();
        EXPECT_TRUE (script.stop()) << "the message thread's joins and leaves ended only once the writer gave up";
    }

    EXPECT_GT (writesAfter, writesBefore) << "the writer went on while views joined and left";

    std::thread last ([&] {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        box->setScriptObjectPropertyWithChangeMessage (ContentKeys::text, "last");
    });
    last.join();

    contentView->setSize (200, 100);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        auto* label = dynamic_cast<juce::Label*> (widget ("Box"));
        return label != nullptr && label->getText() == "last";
    }));
}

// A script that moves a component between two parents on its own thread while the view places
// and shows its widget on the message thread: the view only ever finds one of the two as the
// parent, and shows the widget in the parent it was moved into last. A mover that never pauses
// once kept one posted rebuild always waiting, so a pass of the message loop never ended; many
// components make each rebuild outlast a move by far.
TEST_F (ContentViewTest, AComponentMovedOnTheScriptsThreadIsPlacedInItsLastParent)
{
    const struct
    {
        const char* mover;
        std::chrono::microseconds pause;
        int extraComponents;
    } cases[] = {
        { "a mover that pauses", std::chrono::microseconds (200), 0 },
        { "a mover without pause", std::chrono::microseconds (0), 0 },
        { "a mover without pause beside many components", std::chrono::microseconds (0), 150 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mover);
        const auto extras = "for (i = 0; i < " + juce::String (c.extraComponents) + "; i++)\n    Content.addLabel(\"Extra\" + i, 0, 100);\n";
        showInterface ("Content.makeFrontInterface(300, 200);\n"
                       "const a = Content.addPanel(\"A\", 0, 0);\n"
                       "const b = Content.addPanel(\"B\", 150, 0);\n"
                       "const l = Content.addLabel(\"L\", 5, 6);\n"
                       + extras);
        auto& content = shownContent();
        auto* label = content.getComponentWithName ("L");
        auto* a = content.getComponentWithName ("A");
        auto* b = content.getComponentWithName ("B");
        ASSERT_TRUE (label != nullptr && a != nullptr && b != nullptr);
        ASSERT_EQ (content.getNumComponents(), 3 + c.extraComponents);

        const auto move = [this, label] (const char* parentName) {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            label->setScriptObjectPropertyWithChangeMessage (ContentKeys::parentComponent, juce::String (parentName));
        };

        juce::StringArray unexpected;

        {
            ScriptThreadWriter script ([&] (int i) { move (i % 2 == 0 ? "A" : "B"); }, c.pause);

            for (int round = 0; round < 200; ++round)
            {
                if (auto* p = label->getParentScriptComponent(); p != a && p != b)
                    unexpected.addIfNotAlreadyThere (p == nullptr ? "none" : p->getName().toString());

                label->isShowing (true);
                brindle::test::runMessageLoopFor (1);
            }

            EXPECT_TRUE (script.stop()) << "the message loop's rounds ended only once the mover gave up";
        }

        std::thread last ([&] { move ("B"); });
        last.join();

        EXPECT_TRUE (unexpected.isEmpty()) << "parents found: " << unexpected.joinIntoString (", ");
        EXPECT_EQ (label->getParentScriptComponent(), b);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] {
            auto* w = widget ("L");
            return w != nullptr && widget ("B") != nullptr && w->getParentComponent() == widget ("B");
        }));
    }
}

// A script's thread that keeps setting a component's properties, with pauses or without, while
// the message thread makes the view anew again and again, each view reading every property of
// every component: the rebuilds go on, and the values the script set last are the ones placed.
// Readers once took one lock that the writer took again at once, and waited for it through each
// of its holds.
TEST_F (ContentViewTest, ViewsRebuiltWhileTheScriptsThreadKeepsSettingPropertiesPlaceItsLastValues)
{
    const struct
    {
        const char* writes;
        std::function<void (ScriptingApi::Content::ScriptComponent&, int)> write;
        std::function<void (ScriptingApi::Content::ScriptComponent&)> last;
    } cases[] = {
        { "moves between two parents",
          [] (ScriptingApi::Content::ScriptComponent& l, int i) { l.setScriptObjectPropertyWithChangeMessage (ContentKeys::parentComponent, i % 2 == 0 ? "A" : "B"); },
          [] (ScriptingApi::Content::ScriptComponent& l) { l.setScriptObjectPropertyWithChangeMessage (ContentKeys::parentComponent, "B"); } },
        { "positions and texts",
          [] (ScriptingApi::Content::ScriptComponent& l, int i) {
              l.setScriptObjectPropertyWithChangeMessage (ContentKeys::x, i % 40);
              l.setScriptObjectPropertyWithChangeMessage (ContentKeys::text, "text " + juce::String (i % 7));
          },
          [] (ScriptingApi::Content::ScriptComponent& l) {
              l.setScriptObjectPropertyWithChangeMessage (ContentKeys::parentComponent, "B");
              l.setScriptObjectPropertyWithChangeMessage (ContentKeys::x, 45);
          } },
    };

    for (const auto& c : cases)
        for (const int pause : { 200, 0 })
        {
            SCOPED_TRACE (juce::String (c.writes) + (pause > 0 ? ", with pauses" : ", without pause"));
            showInterface ("Content.makeFrontInterface(300, 200);\n"
                           "const a = Content.addPanel(\"A\", 0, 0);\n"
                           "const b = Content.addPanel(\"B\", 150, 0);\n"
                           "const l = Content.addLabel(\"L\", 5, 6);\n");
            auto* label = shownContent().getComponentWithName ("L");
            ASSERT_NE (label, nullptr);

            {
                ScriptThreadWriter script (
                    [&] (int i) {
                        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
                        c.write (*label, i);
                    },
                    std::chrono::microseconds (pause));

                for (int round = 0; round < 100; ++round)
                {
                    contentView = std::make_unique<ScriptContentComponent> (&module());
                    brindle::test::runMessageLoopFor (1);
                }

                EXPECT_TRUE (script.stop()) << "the message loop's rounds ended only once the writer gave up";
            }

            std::thread last ([&] {
                const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
                c.last (*label);
            });
            last.join();

            contentView->setSize (300, 200);
            const auto text = label->getScriptObjectProperty (ContentKeys::text).toString();
            const int x = label->getScriptObjectProperty (ContentKeys::x);
            const auto placed = [&] {
                auto* w = dynamic_cast<juce::Label*> (widget ("L"));
                return w != nullptr && widget ("B") != nullptr && w->getParentComponent() == widget ("B") && w->getX() == x && w->getText() == text;
            };

            EXPECT_TRUE (brindle::test::runMessageLoopUntil (placed)) << "the label shows \"" << text << "\" at x " << x << " in B";
        }
}

// Two threads set a component's value without pause (a script's thread and a processor's
// connection, say) while the message thread reads it: each read is a value one of them set,
// whole, and the value set last after them is the one every later read finds.
TEST_F (ContentViewTest, AValueSetFromTwoThreadsIsReadWholeAndEndsAtTheLastOneSet)
{
    showInterface ("Content.makeFrontInterface(200, 100);\nconst box = Content.addPanel(\"Box\", 0, 0);\n");
    auto* box = shownContent().getComponentWithName ("Box");
    ASSERT_NE (box, nullptr);

    const juce::StringArray texts[] = { { "a text long enough to live on the heap", "b" },
                                        { "another text long enough for the heap", "c" } };
    // A read before either writer's first value lands meets the value the panel started with.
    const auto before = box->getValue().toString();
    std::atomic<bool> writing { true };
    std::atomic<int> started { 0 };
    std::vector<std::thread> writers;

    for (const auto& own : texts)
        writers.emplace_back ([&, own] {
            ++started;

            for (int i = 0; writing.load(); ++i)
                box->setValue (own[i % own.size()]);
        });

    while (started.load() < 2)
        std::this_thread::yield();

    juce::StringArray unexpected;

    for (int i = 0; i < 20000; ++i)
        if (const auto v = box->getValue().toString(); ! texts[0].contains (v) && ! texts[1].contains (v) && v != before)
            unexpected.addIfNotAlreadyThere ("\"" + v + "\"");

    writing = false;

    for (auto& w : writers)
        w.join();

    std::thread last ([box] { box->setValue ("last"); });
    last.join();

    EXPECT_TRUE (unexpected.isEmpty()) << "read: " << unexpected.joinIntoString (", ");
    juce::StringArray afterLast;

    for (int i = 0; i < 1000; ++i)
        afterLast.addIfNotAlreadyThere (box->getValue().toString());

    EXPECT_EQ (afterLast.joinIntoString (", "), "last");
}

// Whatever reads a component's properties off the writing thread (a view, a preset restore on
// the loading thread) meets each value whole: a text written or one put back to its default.
TEST_F (ContentViewTest, PropertiesReadWhileAnotherThreadWritesThemArriveWhole)
{
    showInterface ("Content.makeFrontInterface(200, 100);\nconst box = Content.addLabel(\"Box\", 0, 0);\n");
    auto* box = shownContent().getComponentWithName ("Box");
    ASSERT_NE (box, nullptr);

    // The default text is the name, which a write of it takes out of the tree again.
    const juce::StringArray texts { "Box", "a text long enough to live on the heap", "b", "another text long enough for the heap" };
    std::atomic<bool> writing { true };
    std::thread script ([&] {
        for (int i = 0; writing.load(); ++i)
        {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            box->setScriptObjectPropertyWithChangeMessage (ContentKeys::text, texts[i % texts.size()]);
        }
    });

    const struct
    {
        const char* reader;
        std::function<juce::var()> read;
    } readers[] = {
        { "the property", [box] { return box->getScriptObjectProperty (ContentKeys::text); } },
        { "the broadcaster's property", [box] { return box->getComponentProperty (ContentKeys::text); } },
    };

    for (const auto& r : readers)
    {
        SCOPED_TRACE (r.reader);
        juce::StringArray unexpected;

        for (int i = 0; i < 20000; ++i)
            if (const auto text = r.read().toString(); ! texts.contains (text))
                unexpected.addIfNotAlreadyThere ("\"" + text + "\"");

        EXPECT_TRUE (unexpected.isEmpty()) << "read: " << unexpected.joinIntoString (", ");
    }

    writing = false;
    script.join();

    std::thread last ([&] {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        box->setScriptObjectPropertyWithChangeMessage (ContentKeys::text, "last");
    });
    last.join();
    EXPECT_EQ (box->getScriptObjectProperty (ContentKeys::text).toString(), "last");
    EXPECT_TRUE (box->hasStoredProperty (ContentKeys::text));
}

// Views that go leave the broadcasters of the components the script keeps: the fades and
// repaints, a panel's cursor, a viewport's position and a table's refreshes and repaints. The
// view that stays is still listed, and once none is the cursor's pooled timer stops.
TEST_F (ContentViewTest, ViewsThatGoLeaveTheBroadcastersOfTheComponentsThatStay)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const p = Content.addPanel(\"P\", 0, 0);\n"
                   "const v = Content.addViewport(\"V\", 0, 50);\n"
                   "const t = Content.addViewport(\"T\", 0, 100);\n"
                   "t.setTableMode({});\n");
    auto& p = dynamic_cast<ScriptingApi::Content::ScriptPanel&> (*shownContent().getComponentWithName ("P"));
    auto& v = dynamic_cast<ScriptingApi::Content::ScriptedViewport&> (*shownContent().getComponentWithName ("V"));
    auto& t = dynamic_cast<ScriptingApi::Content::ScriptedViewport&> (*shownContent().getComponentWithName ("T"));
    ASSERT_NE (t.getTableModel(), nullptr);

    struct Case
    {
        const char* what;
        std::function<int()> listeners;
    };

    const auto table = t.getTableModel();
    const Case cases[] = {
        { "P fade", [&] { return p.fadeBroadcaster.getNumListeners(); } },
        { "P repaint", [&] { return p.repaintBroadcaster.getNumListeners(); } },
        { "P cursor", [&] { return p.cursorBroadcaster.getNumListeners(); } },
        { "V fade", [&] { return v.fadeBroadcaster.getNumListeners(); } },
        { "V position", [&] { return v.positionBroadcaster.getNumListeners(); } },
        { "T repaint", [&] { return t.repaintBroadcaster.getNumListeners(); } },
        { "T position", [&] { return t.positionBroadcaster.getNumListeners(); } },
        { "T rows", [&] { return table->tableRefreshBroadcaster.getNumListeners(); } },
        { "T columns", [&] { return table->columnRepaintBroadcaster.getNumListeners(); } },
    };

    auto second = std::make_unique<ScriptContentComponent> (&module());

    for (const auto& c : cases)
        EXPECT_EQ (c.listeners(), 2) << c.what;

    contentView.reset();

    for (const auto& c : cases)
        EXPECT_EQ (c.listeners(), 1) << c.what << ": the view that stays";

    EXPECT_TRUE (p.cursorBroadcaster.isLockFreeUpdateRunning());
    second.reset();

    for (const auto& c : cases)
        EXPECT_EQ (c.listeners(), 0) << c.what;

    EXPECT_FALSE (p.cursorBroadcaster.isLockFreeUpdateRunning());
}

//==============================================================================
// A value change reaches the wrapper of that component and no other.
TEST_F (ContentViewTest, ValueChangeReachesOnlyItsWrapper)
{
    usePlainWidgets();
    showInterface ("Content.makeFrontInterface(200, 100);\n"
                   "const a = Content.addKnob(\"A\", 0, 0);\n"
                   "const b = Content.addKnob(\"B\", 0, 50);\n");
    auto* a = dynamic_cast<PlainWidgetWrapper*> (wrapper ("A"));
    auto* b = dynamic_cast<PlainWidgetWrapper*> (wrapper ("B"));
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    deliverUpdates();
    a->values.clear();
    b->values.clear();

    eval (module(), "b.setValue(0.25)");
    deliverUpdates();

    EXPECT_TRUE (a->values.isEmpty());
    ASSERT_EQ (b->values.size(), 1);
    EXPECT_EQ ((double) b->values[0], 0.25);
}

// No content to show keeps the widgets of the one shown.
TEST_F (ContentViewTest, ANullContentLeavesTheWidgetsAsTheyAre)
{
    showInterface ("Content.makeFrontInterface(200, 100);\n"
                   "const a = Content.addKnob(\"A\", 0, 0);\n");
    auto* before = wrapper ("A");
    ASSERT_NE (before, nullptr);

    view().setNewContent (nullptr);
    EXPECT_EQ (view().getNumWrappers(), 1);
    EXPECT_EQ (wrapper ("A"), before);
}

// Only a compilation of the view's own module rebuilds it.
TEST_F (ContentViewTest, OnlyItsOwnModulesCompilationRebuildsTheView)
{
    usePlainWidgets();
    showInterface (redInterface);
    auto& other = addInterface ("Content.addKnob(\"Other\", 0, 0);");
    const juce::WeakReference<ScriptCreatedComponentWrapper> box (wrapper ("Box"));

    ScriptChainTest::compile (other);
    deliverUpdates();
    EXPECT_NE (box.get(), nullptr) << "another module's compilation leaves the widgets";

    ScriptChainTest::compile (module());
    deliverUpdates();
    EXPECT_EQ (box.get(), nullptr);
    EXPECT_NE (wrapper ("Box"), nullptr);
}

// A deleted module takes the widgets with it; a change message after that disables the view.
TEST_F (ContentViewTest, DeletedModuleEmptiesTheViewAndAChangeThenDisablesIt)
{
    usePlainWidgets();
    showInterface (redInterface);
    const auto keepContent = shownContent().getScriptObject();

    module().sendDeleteMessage();
    mc.chain->getMidiProcessorChain().getHandler()->remove (&module());
    interfaceModule = nullptr;

    EXPECT_EQ (view().getNumWrappers(), 0);
    EXPECT_EQ (view().getModule(), nullptr);
    EXPECT_TRUE (view().isEnabled());

    view().changeListenerCallback (nullptr);
    EXPECT_FALSE (view().isEnabled());
}

// A script's builder deletes a module on its own thread: it announces the deletion under the
// message manager's lock, then the module and its content go there while the message thread goes
// on telling the view of changes. The view is empty and disabled, and reads nothing of either.
TEST_F (ContentViewTest, AModuleDeletedOnAnotherThreadLeavesItsViewEmptyAndReadsNothingOfIt)
{
    usePlainWidgets();
    showInterface (redInterface);
    auto* deleted = &module();
    interfaceModule = nullptr;

    std::atomic<bool> announced { false }, gone { false };
    std::thread builder ([&] {
        {
            const WorkerMessageLock mm;
            deleted->sendDeleteMessage();
        }

        announced = true;
        mc.chain->getMidiProcessorChain().getHandler()->remove (deleted);
        gone = true;
    });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        view().changeListenerCallback (nullptr);
        return gone.load();
    }));
    builder.join();
    ASSERT_TRUE (announced.load());

    EXPECT_EQ (view().getNumWrappers(), 0);
    EXPECT_EQ (view().getModule(), nullptr);
    EXPECT_EQ (view().getShownContent(), nullptr);
    EXPECT_FALSE (view().isEnabled());
}

// An instance torn down on a host's thread, its interface's view still open, removes its modules
// on that thread as it goes. The view hears of it under the message manager's lock, as it does of
// a builder's deletion, so the message thread's reads of the view meanwhile meet its content and
// widgets whole or gone.
TEST_F (ContentViewTest, AModuleAnInstanceRemovesAsItGoesOnAHostsThreadLeavesItsOpenViewEmptyAndReadsNothingOfIt)
{
    // Told beside the view, as the view is.
    struct LockWitness : public Processor::DeleteListener
    {
        void processorDeleted (Processor*) override
        {
            ++told;
            toldUnlocked += juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager() ? 0 : 1;
        }

        std::atomic<int> told { 0 }, toldUnlocked { 0 };
    };

    usePlainWidgets();
    showInterface (redInterface);
    LockWitness witness;
    module().addDeleteListener (&witness);
    interfaceModule = nullptr;
    mc.markAsBeingDeleted();

    std::atomic<bool> gone { false };
    std::thread host ([&] {
        mc.chain->getMidiProcessorChain().getHandler()->clearAsync (nullptr);
        gone = true;
    });

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] {
        view().resized();
        view().keyPressed (juce::KeyPress ('a'));
        view().changeListenerCallback (nullptr);
        return gone.load();
    }));
    host.join();

    EXPECT_EQ (witness.told.load(), 1);
    EXPECT_EQ (witness.toldUnlocked.load(), 0) << "told without the message manager's lock";
    EXPECT_EQ (mc.chain->getMidiProcessorChain().getHandler()->getNumProcessors(), 0);
    EXPECT_EQ (view().getNumWrappers(), 0);
    EXPECT_EQ (view().getModule(), nullptr);
    EXPECT_EQ (view().getShownContent(), nullptr);
    EXPECT_FALSE (view().isEnabled());
}

// A view left open when its whole instance goes (a host that deletes the instance first) keeps
// nothing of it: its module's deletion makes it let go of the listeners it made with the
// instance's dispatcher, so its own end later touches nothing freed.
TEST_F (ContentViewTest, AViewThatOutlivesItsInstanceLeavesNothingOfItWhenItGoes)
{
    usePlainWidgets();
    auto instance = std::make_unique<PooledController>();
    instance->prepareToPlay (44100.0, 512);
    auto& shown = ScriptChainTest::addCompiledInterface (instance->chain->getMidiProcessorChain(), redInterface);
    auto outliving = std::make_unique<ScriptContentComponent> (&shown);
    ASSERT_EQ (outliving->getNumWrappers(), 1);

    // Torn down as the plug-in does: the tree is cleared, with the instance marked as going.
    if (auto* t = instance->getScriptingThread())
        t->stopAndFlush();

    instance->markAsBeingDeleted();
    instance->clearPreset (juce::dontSendNotification);
    instance.reset();
    EXPECT_EQ (outliving->getModule(), nullptr);
    EXPECT_EQ (outliving->getNumWrappers(), 0);
    outliving.reset();
}

// A macro that still names the control that once sat at an index loses that connection, and
// the console says so; a connection whose name matches stays.
TEST_F (ContentViewTest, StaleMacroConnectionIsRemovedAndReported)
{
    usePlainWidgets();
    showInterface ("Content.makeFrontInterface(200, 100);\n"
                   "const a = Content.addKnob(\"A\", 0, 0);\n"
                   "const b = Content.addKnob(\"B\", 0, 50);\n");
    auto* macros = dynamic_cast<MacroControlBroadcaster*> (mc.getMainSynthChain());
    ASSERT_NE (macros, nullptr);
    const auto range = RangeMapping::makeRange (0.0, 1.0);
    macros->getMacroControlData (0)->addParameter (&module(), 0, "Gone", {}, range, false);
    macros->getMacroControlData (1)->addParameter (&module(), 1, "B", {}, range, false);

    view().setNewContent (&shownContent());

    EXPECT_EQ (macros->getMacroControlData (0)->getNumParameters(), 0);
    EXPECT_EQ (macros->getMacroControlData (1)->getNumParameters(), 1);
    EXPECT_TRUE (consoleShows ("Macro 1 was connected to Gone, which is now A"));
}

// The content's key callbacks: a registered key is used and its callback gets the full key
// object; the same key with other modifiers is not used.
TEST_F (ContentViewTest, KeyPressUsesTheContentsCallbacks)
{
    showInterface ("Content.makeFrontInterface(200, 100);\n"
                   "var lastKey = \"\";\n"
                   "Content.setKeyPressCallback(\"F5\", function(e) { lastKey = e.description + (e.specialKey ? \" special\" : \"\") + (e.shift ? \" shift\" : \"\"); });\n");

    EXPECT_FALSE (view().keyPressed (juce::KeyPress (juce::KeyPress::F5Key, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (view().keyPressed (juce::KeyPress (juce::KeyPress::F6Key)));
    EXPECT_TRUE (view().keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));

    const auto lastKey = [this] {
        const juce::ScopedLock sl (mc.getScriptLock());
        return eval (module(), "lastKey").toString();
    };

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return lastKey().isNotEmpty(); }));
    EXPECT_EQ (lastKey(), "F5 special");
}

// A popup panel shows above the dimmed interface; a click on the dimmed part closes both, and
// a second click does nothing.
TEST_F (ContentViewTest, PopupPanelShowsOverTheOverlayAndAClickClosesIt)
{
    showInterface ("Content.makeFrontInterface(200, 100);\n"
                   "const popup = Content.addPanel(\"Popup\", 20, 20);\n");
    auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (shownContent().getComponentWithName ("Popup"));
    ASSERT_NE (panel, nullptr);

    PlainWidget panelWidget ("Popup");
    panelWidget.setBounds (20, 20, 60, 40);
    view().addChildComponent (panelWidget);

    view().showPopupPanel (panel, &panelWidget);
    auto& overlay = view().getPopupOverlay();
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_TRUE (panelWidget.isVisible());
    EXPECT_TRUE (panel->isShownAsPopup());
    EXPECT_GT (view().getIndexOfChildComponent (&panelWidget), view().getIndexOfChildComponent (&overlay)) << "the panel above the overlay";

    const auto dimmed = pixelAt (150, 80);
    EXPECT_LT (dimmed.getBrightness(), juce::Colour (background).getBrightness()) << "0x99000000 over the interface";

    const juce::Point<float> where (150.0f, 80.0f);
    const auto now = juce::Time::getCurrentTime();
    overlay.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &overlay, &overlay, now, where, now, 1, false));
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (panelWidget.isVisible());
    EXPECT_FALSE (panel->isShownAsPopup());
    EXPECT_EQ (view().getCurrentPopupPanel(), nullptr);

    view().closePopupPanel();
    EXPECT_FALSE (overlay.isVisible());
    view().removeChildComponent (&panelWidget);
}

// The script lets go of the panel shown as popup on its own thread (a recompile makes it anew)
// while the message thread reads the popup again and again: the panel read stays whole, and once
// the view rebuilt no popup is shown, as the new panel is not one yet.
TEST_F (ContentViewTest, APopupPanelTheScriptLetsGoOfOnItsThreadIsReadWholeAndClosesWithTheRebuild)
{
    showInterface ("Content.makeFrontInterface(200, 100);\n"
                   "const popup = Content.addPanel(\"Popup\", 20, 20);\n");
    auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (shownContent().getComponentWithName ("Popup"));
    ASSERT_NE (panel, nullptr);

    PlainWidget panelWidget ("Popup");
    view().addChildComponent (panelWidget);
    view().showPopupPanel (panel, &panelWidget);
    ASSERT_TRUE (view().getPopupOverlay().isVisible());

    constexpr int rounds = 20;
    const auto compiled = makeCompilationCount();
    std::atomic<bool> reading { false }, done { false };
    std::thread recompiler ([&] {
        // The recompiles start once the popup was read: ones that all ended first left nothing read.
        while (! reading.load())
            std::this_thread::yield();

        for (int i = 0; i < rounds; ++i)
            compileCounted (module(), compiled);

        done = true;
    });

    juce::StringArray read;

    do
    {
        if (auto* shown = view().getCurrentPopupPanel())
            read.addIfNotAlreadyThere (shown->getName().toString() + (shown->isShownAsPopup() ? " shown" : " hidden"));

        reading = true;
    } while (! done.load());

    recompiler.join();
    ASSERT_TRUE (waitForCompilations (*compiled, rounds));
    deliverUpdates();

    EXPECT_EQ (read, juce::StringArray ({ "Popup shown" }));
    EXPECT_EQ (view().getCurrentPopupPanel(), nullptr);
    EXPECT_FALSE (view().getPopupOverlay().isVisible()) << "the overlay dims the interface for a popup that is gone";
    view().removeChildComponent (&panelWidget);
}

// The view shows a popup panel, closing the others, while the script's thread shows another
// popup or compiles again, which lets its panels go: the content's list of popups is read whole,
// and the popup shown last is the one shown.
TEST_F (ContentViewTest, PopupsShownOnTwoThreadsLeaveTheLastOneShown)
{
    struct Case
    {
        const char* name;
        // Says when what it started is done.
        std::function<void (const SharedCompilationCount&)> scriptSide;
    };

    const Case cases[] = {
        { "the script shows another popup",
          [this] (const SharedCompilationCount& finished) {
              const juce::ScopedLock sl (mc.getScriptLock());
              eval (module(), "other.showAsPopup(true)");
              finished->fetch_add (1);
          } },
        { "the script compiles again",
          [this] (const SharedCompilationCount& finished) { compileCounted (module(), finished); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        showInterface ("Content.makeFrontInterface(200, 100);\n"
                       "const popup = Content.addPanel(\"Popup\", 20, 20);\n"
                       "const other = Content.addPanel(\"Other\", 40, 40);\n");

        constexpr int rounds = 20;
        const auto finished = makeCompilationCount();
        std::atomic<bool> done { false };
        std::thread script ([&] {
            for (int i = 0; i < rounds; ++i)
                c.scriptSide (finished);

            done = true;
        });

        while (! done.load())
        {
            if (auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (shownContent().getComponentWithName ("Popup")))
                view().showPopupPanel (panel, nullptr);

            view().closePopupPanel();
        }

        script.join();
        ASSERT_TRUE (waitForCompilations (*finished, rounds));
        deliverUpdates();

        auto* popup = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (shownContent().getComponentWithName ("Popup"));
        auto* other = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (shownContent().getComponentWithName ("Other"));
        ASSERT_NE (popup, nullptr);
        ASSERT_NE (other, nullptr);
        view().showPopupPanel (popup, nullptr);
        EXPECT_TRUE (popup->isShownAsPopup());
        EXPECT_FALSE (other->isShownAsPopup());

        {
            const juce::ScopedLock sl (mc.getScriptLock());
            eval (module(), "other.showAsPopup(true)");
        }

        EXPECT_TRUE (other->isShownAsPopup());
        EXPECT_FALSE (popup->isShownAsPopup()) << "the script's popup closes the others";
        view().closePopupPanel();
    }
}

// Refreshing puts the thumbs of a two-thumb slider at the script slider's range, or at 0 and 1
// when its style is not "Range".
TEST_F (ContentViewTest, RefreshSetsTheThumbsOfARangeSlider)
{
    const std::pair<const char*, juce::Range<double>> cases[] = {
        { "r.setStyle(\"Range\"); r.setMinValue(0.2); r.setMaxValue(0.6);", { 0.2, 0.6 } },
        { "r.setStyle(\"Horizontal\");", { 0.0, 1.0 } },
    };

    for (const auto& [script, thumbs] : cases)
    {
        SCOPED_TRACE (script);
        ScriptingApi::Content::setComponentCreator (ComponentTypeIds::ScriptSlider, [] (ScriptingApi::Content& c, const juce::Identifier& name, int x, int y) {
            return new TwoThumbSlider (c, name, x, y);
        });
        showInterface (juce::String ("Content.makeFrontInterface(200, 100);\nconst r = Content.addKnob(\"R\", 0, 0);\n") + script);
        auto* slider = dynamic_cast<juce::Slider*> (widget ("R"));
        ASSERT_NE (slider, nullptr);
        slider->setMinAndMaxValues (0.4, 0.5, juce::dontSendNotification);

        view().refreshAllWidgets();
        EXPECT_DOUBLE_EQ (slider->getMinValue(), thumbs.getStart());
        EXPECT_DOUBLE_EQ (slider->getMaxValue(), thumbs.getEnd());
    }
}

// The script's text input shows in the widget it names, or in the view when it names none.
TEST_F (ContentViewTest, TextInputShowsInTheNamedWidgetOrInTheView)
{
    const std::pair<const char*, const char*> cases[] = { { "Box", "Box" }, { "", "the view" } };

    for (const auto& [parentName, shownIn] : cases)
    {
        SCOPED_TRACE (shownIn);
        usePlainWidgets();
        showInterface (redInterface);
        juce::Component* expected = juce::String (parentName).isEmpty() ? static_cast<juce::Component*> (&view()) : widget (parentName);
        ASSERT_NE (expected, nullptr);

        eval (module(), juce::String ("Content.showModalTextInput({\"parentComponent\": \"") + parentName + "\", \"x\": 10, \"y\": 10, \"width\": 80, \"height\": 20}, function(ok, text) {})");

        const auto hasEditor = [expected] {
            for (auto* child : expected->getChildren())
                if (dynamic_cast<juce::TextEditor*> (child) != nullptr)
                    return true;

            return false;
        };

        EXPECT_TRUE (brindle::test::runMessageLoopUntil (hasEditor));
    }
}

// The module's change notification refreshes every widget from its component.
TEST_F (ContentViewTest, ModuleChangeNotificationRefreshesTheWidgets)
{
    usePlainWidgets();
    showInterface (redInterface);
    auto* box = widget ("Box");
    ASSERT_NE (box, nullptr);
    box->setBounds (30, 30, 10, 10);
    box->setVisible (false);

    module().sendOtherChangeMessage (Processor::ContentChanged);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return box->getBounds() == juce::Rectangle<int> (0, 0, 200, 100); }));
    EXPECT_TRUE (box->isVisible());
}
} // namespace norvo::test
