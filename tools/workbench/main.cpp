/*
 * Runs the workbench as a desktop application: it parses the options, builds the product, then
 * opens the window and starts the audio. Unreadable arguments end it with code 2, and a refused
 * file or a picture that could not be written with code 1. With a time limit, a timer takes the
 * picture and quits. The window refers to the workbench, so shutdown() takes things down in the
 * reverse order.
 */
#include "tools/screenshot/PngFile.h"
#include "tools/workbench/Workbench.h"
#include "ui/toolkit/widgets/PendingXEvents.h"

#include <cstdio>

namespace
{
using namespace norvo;

using namespace norvo::workbench;

class WorkbenchWindow : public juce::DocumentWindow
{
public:
    explicit WorkbenchWindow (Workbench& workbench)
        : juce::DocumentWindow ("Brindle Workbench", juce::Colour (0xff161616), juce::DocumentWindow::allButtons)
    {
        // A click that came while a timer asked the display something is handed out at once.
        PendingXEvents::watch();
        setUsingNativeTitleBar (true);
        // The window takes its size from the content here, and centreWithSize() below then reads
        // that size.
        setContentOwned (new WorkbenchComponent (workbench), true);
        setResizable (true, false);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    // The application owns the window, so closing asks it to quit and leaves the deleting to
    // shutdown().
    void closeButtonPressed() override { juce::JUCEApplicationBase::quit(); }
};

class WorkbenchApplication : public juce::JUCEApplication, private juce::Timer
{
public:
    const juce::String getApplicationName() override { return "brindle-workbench"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        juce::String error;
        const auto parsed = WorkbenchOptions::parse (getCommandLineParameterArray(), error);

        if (! parsed)
        {
            std::fprintf (stderr, "brindle-workbench: %s\n%s\n", error.toRawUTF8(), WorkbenchOptions::usage());
            setApplicationReturnValue (2);
            // quit() only asks the message loop to end, so the return is needed; shutdown() still
            // runs, with no workbench made.
            quit();
            return;
        }

        options = *parsed;
        workbench = std::make_unique<Workbench> (options);

        for (const auto& e : workbench->getErrors())
            std::fprintf (stderr, "brindle-workbench: %s\n", e.toRawUTF8());

        // A file asked for on the command line that cannot be opened ends the run: the window
        // would show the product without it.
        for (const auto& e : workbench->getRefusedOptions())
            std::fprintf (stderr, "brindle-workbench: %s\n", e.toRawUTF8());

        if (! workbench->getRefusedOptions().isEmpty())
        {
            setApplicationReturnValue (1);
            quit();
            return;
        }

        window = std::make_unique<WorkbenchWindow> (*workbench);
        workbench->startAudio();

        // Started last, so the time counts from the open window and not from the loading. A value
        // of 0 or less sets no limit.
        if (options.quitAfterMs > 0)
            startTimer (options.quitAfterMs);
    }

    void shutdown() override
    {
        // No picture may be taken during the teardown, and the audio must stop before the product
        // it renders goes.
        stopTimer();

        if (workbench != nullptr)
            workbench->stopAudio();

        window.reset();
        workbench.reset();
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}

private:
    void timerCallback() override
    {
        stopTimer();

        // A default File means no picture was asked for. It is taken before quit(), while the
        // window still exists, and a failure changes the exit code but still quits.
        if (options.screenshot != juce::File() && window != nullptr)
        {
            auto* content = window->getContentComponent();

            if (auto r = writePng (content->createComponentSnapshot (content->getLocalBounds()), options.screenshot); r.failed())
            {
                std::fprintf (stderr, "brindle-workbench: %s\n", r.getErrorMessage().toRawUTF8());
                setApplicationReturnValue (1);
            }
        }

        quit();
    }

    WorkbenchOptions options;
    std::unique_ptr<Workbench> workbench;
    std::unique_ptr<WorkbenchWindow> window;
};
} // namespace

// The product as the plug-in makes it, with its interface, its networks' editors and the script
// debugger's views in one window.
START_JUCE_APPLICATION (WorkbenchApplication)
