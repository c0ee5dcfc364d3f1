#include "frontend/FrontendEditor.h"
#include "frontend/InstanceCreation.h"
#include "ui/css/widgets/BorderPanel.h"
#include "panels/InterfaceContentPanel.h"
#include "tests/support/GlDrivers.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/WindowCapture.h"
#include "tests/support/WindowManagerAtoms.h"

#include <gtest/gtest.h>

namespace
{
using namespace norvo;
using brindle::test::runMessageLoopUntil;

// Keeps the GL driver loaded for the leak check once the editor's context came up, and counts
// its frames.
struct FrameProbe : public juce::Component,
                    public juce::OpenGLRenderer
{
    void newOpenGLContextCreated() override { brindle::test::keepGlDriversLoaded(); }
    void renderOpenGL() override { ++frames; }
    void openGLContextClosing() override {}

    std::atomic<int> frames { 0 };
};

// The product's editor on the virtual display, as a host opens it, with the OpenGL setting as
// given.
class EditorOpenGLTest : public ::testing::Test
{
protected:
    ~EditorOpenGLTest() override { close(); }

    void open (bool withOpenGL)
    {
        close();
        juce::StringArray errors;
        product = createInstance (getEmbeddedContent(), errors);
        ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
        product->useOpenGL = withOpenGL;

        editor.reset (dynamic_cast<FrontendProcessorEditor*> (product->createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return editor->getInterfacePanel().getContentView() != nullptr; }, 10000));

        if (auto* holder = editor->getGlContextHolder())
        {
            probe.setBounds (0, 0, 1, 1);
            editor->addChildComponent (probe);
            probe.setVisible (true);
            holder->registerOpenGlRenderer (&probe);
        }
    }

    void close()
    {
        // Whether or not the context came up far enough for the probe to see a frame, a driver
        // it loaded stays loaded for the leak check, so its own leaks keep their names.
        brindle::test::keepGlDriversLoaded();

        if (editor != nullptr)
            if (auto* holder = editor->getGlContextHolder())
                holder->unregisterOpenGlRenderer (&probe);

        if (editor != nullptr)
            editor->removeChildComponent (&probe);

        editor.reset();
        product.reset();
        brindle::test::keepGlDriversLoaded();
    }

    // A capture taken once the interface stopped changing: two in a row that agree.
    juce::Image settledCapture()
    {
        juce::Image last;
        juce::Image settled;

        runMessageLoopUntil (
            [&] {
                auto now = brindle::test::captureWindow (*editor);
                const auto same = last.isValid() && brindle::test::shareOfDifferentPixels (now, last, 0) == 0.0;
                last = now;

                if (same)
                    settled = now;

                return same;
            },
            10000);

        return settled;
    }

    brindle::test::ScratchHome home;
    std::unique_ptr<FrontendProcessor> product;
    std::unique_ptr<FrontendProcessorEditor> editor;
    FrameProbe probe;
};
} // namespace

TEST_F (EditorOpenGLTest, WithTheSettingOnTheEditorPaintsTheInterfaceThroughAContextAsItDoesWithout)
{
    ASSERT_TRUE (brindle::test::windowManagerAtomsMade) << "no display";

    open (false);
    EXPECT_FALSE (editor->isUsingOpenGL());
    EXPECT_EQ (editor->getGlContextHolder(), nullptr);
    brindle::test::runMessageLoopFor (500);
    const auto software = settledCapture();
    ASSERT_TRUE (software.isValid());

    open (true);
    EXPECT_TRUE (editor->isUsingOpenGL());
    auto* holder = editor->getGlContextHolder();
    ASSERT_NE (holder, nullptr);
    EXPECT_TRUE (holder->getContext().isAttached());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return probe.frames.load() > 10; }, 20000)) << "no frames from the context";
    EXPECT_NE (holder->getContext().getRawContext(), nullptr);

    const auto throughOpenGL = settledCapture();
    ASSERT_TRUE (throughOpenGL.isValid());

    // The renderers draw text and edges with their own smoothing: nearly every pixel agrees.
    EXPECT_LT (brindle::test::shareOfDifferentPixels (software, throughOpenGL, 40), 0.02);

    // A black picture would agree with a black interface: the interface shows more than that.
    const juce::Image black (juce::Image::RGB, throughOpenGL.getWidth(), throughOpenGL.getHeight(), true);
    EXPECT_GT (brindle::test::shareOfDifferentPixels (throughOpenGL, black, 0), 0.05);
}

TEST_F (EditorOpenGLTest, TheInterfacesPanelsBecomeClientsOfTheEditorsContext)
{
    ASSERT_TRUE (brindle::test::windowManagerAtomsMade) << "no display";
    open (true);
    auto* holder = editor->getGlContextHolder();
    ASSERT_NE (holder, nullptr);

    int panels = 0;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c) {
        if (auto* p = dynamic_cast<BorderPanel*> (&c))
        {
            ++panels;
            EXPECT_EQ (p->getGlContextHolder(), holder);
        }

        for (auto* child : c.getChildren())
            visit (*child);
    };

    visit (*editor);
    EXPECT_EQ (holder->getNumClients(), panels + 1) << "the panels and the probe";
}

TEST_F (EditorOpenGLTest, TheBackendLookUpsAnswerNoneAndTheRootTileIsTheEditors)
{
    open (false);
    ComponentWithBackendConnection& connection = *editor;
    EXPECT_EQ (connection.findBackendWindow(), nullptr);
    EXPECT_EQ (connection.findBackendPanel(), nullptr);
    EXPECT_EQ (connection.findRootTile(), &editor->getRootTile());
}
