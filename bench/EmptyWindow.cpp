// An empty JUCE window, the baseline for the Standalone's idle cost on the same display: it
// runs only JUCE's own clocks. Built from the same JUCE modules as the product.
//
//   build/bench/brindle-empty-window [WIDTH HEIGHT]
//
// opens a document window whose content is WIDTH x HEIGHT (the product's editor size by
// default) and stays until it is closed.

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct EmptyWindow : public juce::DocumentWindow
{
    EmptyWindow (int w, int h) : juce::DocumentWindow ("Empty", juce::Colours::darkgrey, juce::DocumentWindow::allButtons)
    {
        auto* content = new juce::Component();
        content->setSize (w, h);
        setContentOwned (content, true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

struct EmptyWindowApp : public juce::JUCEApplication
{
    const juce::String getApplicationName() override { return "brindle-empty-window"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String& commandLine) override
    {
        const auto args = juce::StringArray::fromTokens (commandLine, true);
        const int w = args.size() >= 2 ? args[0].getIntValue() : 900;
        const int h = args.size() >= 2 ? args[1].getIntValue() : 600;
        window = std::make_unique<EmptyWindow> (juce::jmax (1, w), juce::jmax (1, h));
    }

    void shutdown() override { window.reset(); }

    std::unique_ptr<EmptyWindow> window;
};
} // namespace

START_JUCE_APPLICATION (EmptyWindowApp)
