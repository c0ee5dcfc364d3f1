#include "engine/core/processors/FactoryType.h"
#include "engine/modules/midi/MidiKeys.h"
#include "frontend/FrontendEditor.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/content/ScriptMultipageDialog.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"
#include "ui/dialogs/core/Dialog.h"
#include "ui/toolkit/VisitComponents.h"

#include <gtest/gtest.h>

namespace
{
using Backdrop = norvo::ScriptingApi::Content::ScriptMultipageDialog::Backdrop;
using brindle::test::runMessageLoopUntil;

void addInterface (norvo::FrontendProcessor& processor, const juce::String& code)
{
    auto& midi = dynamic_cast<norvo::ModulatorSynth&> (*processor.getMainSynthChain()).getMidiProcessorChain();
    auto* factory = midi.getFactoryType();
    auto* p = factory->createProcessor (factory->getProcessorTypeIndex (norvo::MidiTypeIds::ScriptProcessor), "Interface");
    ASSERT_TRUE (midi.getHandler()->add (p, nullptr));
    auto& script = *dynamic_cast<norvo::JavascriptMidiProcessor*> (p);
    script.getSnippet (norvo::JavascriptMidiProcessor::onInit)->replaceAllContent (code);

    bool done = false;
    script.compileScript ([&] (const norvo::JavascriptProcessor::SnippetResult&) { done = true; });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return done; }, 5000));
}

Backdrop* findBackdrop (juce::Component& root)
{
    Backdrop* found = nullptr;

    norvo::visitComponentsRecursively (&root, [&found] (juce::Component* c) {
        found = dynamic_cast<Backdrop*> (c);
        return found != nullptr;
    });

    return found;
}

norvo::multipage::Dialog* shownDialog (juce::Component& root)
{
    auto* b = findBackdrop (root);
    return b != nullptr ? dynamic_cast<norvo::multipage::Dialog*> (b->getDialog()) : nullptr;
}

int brightPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;

    return n;
}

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
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_TRUE (runMessageLoopUntil ([&] { return shownDialog (*editor) != nullptr; }, 5000));
        auto* dialog = shownDialog (*editor);

        EXPECT_EQ (dialog->getProgressText(), "Step 1 / 2");
        EXPECT_EQ (dialog->nextButton.getButtonText(), "Next");
        EXPECT_EQ (dialog->getNumPages(), 2);
        EXPECT_EQ (dialog->getWidth(), 420);
        EXPECT_EQ (dialog->getHeight(), 300);

        juce::Image snapshot;
        const auto dialogArea = editor->getLocalArea (dialog, dialog->getLocalBounds());
        const auto nextArea = editor->getLocalArea (&dialog->nextButton, dialog->nextButton.getLocalBounds());
        const auto titleArea = editor->getLocalArea (&dialog->header, dialog->header.getLocalBounds());

        // The frame is painted from its sheet over the darkened backdrop, with the title and
        // the buttons' texts on it.
        ASSERT_TRUE (runMessageLoopUntil ([&] {
            snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
            return brightPixels (snapshot, nextArea) > 10 && brightPixels (snapshot, titleArea) > 10;
        },
                                          5000));

        const auto outside = snapshot.getPixelAt (5, 5);
        const auto inside = snapshot.getPixelAt (dialogArea.getX() + 3, dialogArea.getCentreY());
        EXPECT_NE (outside, inside);
        EXPECT_GT (nextArea.getWidth(), 0);
    }

    // A new view of the same content shows the open dialog again.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownDialog (*editor) != nullptr; }, 5000));

    shownDialog (*editor)->cancelButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownDialog (*editor) == nullptr; }, 5000));

    editor.reset (processor.createEditor());
    brindle::test::runMessageLoopFor (300);
    EXPECT_EQ (shownDialog (*editor), nullptr);
}
