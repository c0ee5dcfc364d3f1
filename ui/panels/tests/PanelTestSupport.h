#pragma once

#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/resources/ResourceHost.h"

namespace norvo::test
{
/** An instance whose message boxes are kept, title and text, in the order they were shown. */
struct MessageCountingController : public SynthTestController, public ResourceHost
{
    FileHandlerBase* getProjectFileHandler() override { return nullptr; }
    void showMessageWindow (const juce::String& title, const juce::String& text, int) override { messages.add (title + ": " + text); }

    juce::StringArray messages;
};
} // namespace norvo::test
