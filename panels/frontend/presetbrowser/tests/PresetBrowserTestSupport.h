#pragma once

#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/ResourceHost.h"
#include "engine/resources/UserPresetHandler.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/ScratchWorkingFolder.h"
#include "panels/frontend/presetbrowser/PresetBrowser.h"

#include <gtest/gtest.h>

#include <memory>

namespace norvo::test
{
using brindle::test::ScratchWorkingFolder;

/** The front interface of the test instance: one value, stored in and restored from presets. */
class PresetValueEffect : public GainEffect, public UserPresetInterfaceSource
{
public:
    explicit PresetValueEffect (ProcessorModelHost* host) : GainEffect (host, 1.0f, "Interface") {}

    bool isFrontInterfaceSource() const override { return true; }
    juce::String getInterfaceSourceId() const override { return getId(); }
    juce::ValueTree exportInterfaceValues() const override;
    void restoreInterfaceValues (const juce::ValueTree& v) override;

    double value = 0.0;
};

/** An instance with user presets whose questions the test answers and whose messages and log
    lines it reads. */
class PresetBrowserController : public SynthTestController, public ResourceHost
{
public:
    PresetBrowserController();
    ~PresetBrowserController() override;

    FileHandlerBase* getProjectFileHandler() override { return nullptr; }
    UserPresetHandler* getUserPresetHandler() override { return handler.get(); }
    void logMessage (const juce::String& m) override { logged.add (m); }
    void showOkCancelWindow (const juce::String& title, const juce::String& text, int, OkCancelCallback onAnswer) override;
    void showMessageWindow (const juce::String& title, const juce::String& text, int) override { messages.add (title + ": " + text); }

    /** Answers the oldest open question; false when none is open. */
    bool answer (bool ok);
    juce::String nextQuestionTitle() const { return questions.isEmpty() ? juce::String() : questions.getFirst().first; }

    PresetValueEffect* fx = nullptr;
    std::unique_ptr<UserPresetHandler> handler;
    juce::StringArray logged, messages;
    juce::Array<std::pair<juce::String, OkCancelCallback>> questions;
};

/** A left click at the component's centre, as JUCE's mouse source delivers it. */
juce::MouseEvent clickAt (juce::Component& c, juce::Point<float> position = { -1.0f, -1.0f });

/** A scratch home whose "User Presets" tree the test fills, an instance over it and a browser. */
class PresetBrowserTest : public ::testing::Test
{
protected:
    PresetBrowserTest();
    ~PresetBrowserTest() override;

    /** Writes a preset at the path below the root (tags and notes optional) and returns it. */
    juce::File writePreset (const juce::String& relativePath, double value = 0.0, const juce::String& tags = {},
                            const juce::String& notes = {});

    /** A browser over the tree as it is now. */
    PresetBrowser& makeBrowser();

    /** Runs the message loop until every column's listing (of the test's browser, or the one
        given) has arrived; false on a timeout. */
    bool settle (PresetBrowser* other = nullptr);

    /** Clicks a row of a column the way a user does. */
    void clickRow (PresetBrowserColumn& column, int row);

    /** Runs the message loop until the instance has told its listeners of the current preset. */
    bool waitForLoad (const juce::File& f);

    PresetBrowserColumn& column (int index) { return *browser->getColumn (index); }
    juce::File selectedFile (int columnIndex);

    brindle::test::ScratchHome home;
    const juce::File root { getUserPresetDirectory() };
    std::unique_ptr<PresetBrowserController> mc;
    std::unique_ptr<PresetBrowser> browser;
};
} // namespace norvo::test
