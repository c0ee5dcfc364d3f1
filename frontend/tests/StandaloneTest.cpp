#include "engine/resources/FileHandlerBase.h"
#include "frontend/InstanceCreation.h"
#include "frontend/StandaloneDevice.h"
#include "frontend/tests/ScreenInterface.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/tests/FirstFrontInterface.h"
#include "scripting/content/ScriptComponentTypes.h"
#include "scripting/content/ScriptingApiContent.h"
#include "tests/support/RenderWhileWaiting.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
using Values = std::map<juce::String, double>;

// The built Standalone program as a process of its own on the virtual display, with the test's
// (scratch) home; reached only through the server, as a user reaches it.
class StandaloneRun
{
public:
    StandaloneRun()
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // Its error output (a sanitizer's report, a crash's last words) is kept for the failure.
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, errors.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char* arguments[] = { const_cast<char*> (BRINDLE_STANDALONE_BINARY), nullptr };

        if (posix_spawn (&pid, BRINDLE_STANDALONE_BINARY, &actions, nullptr, arguments, environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
    }

    ~StandaloneRun()
    {
        if (running())
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    StandaloneRun (const StandaloneRun&) = delete;
    StandaloneRun& operator= (const StandaloneRun&) = delete;

    // A give-up, not a measure: the child answers in a second, but on a machine shared with
    // builds a shorter one failed runs that were only slow. A program that ended answers no more,
    // so the wait ends with it.
    bool until (const std::function<bool()>& predicate, int timeoutMs = 60000)
    {
        return brindle::test::runMessageLoopUntil ([&] { return predicate() || ! running(); }, timeoutMs) && predicate();
    }

    // For a failure: how the program ended, if it did, and what it wrote to its error output.
    juce::String ending()
    {
        if (running())
            return {};

        juce::String s;
        s << "\nthe program ended";

        if (WIFEXITED (status))
            s << " with exit code " << WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            s << " on signal " << WTERMSIG (status);

        return s << ":\n"
                 << errors.getFile().loadFileAsString().getLastCharacters (4000);
    }

    // Its window shown, the interface drawn in it, and the pointer's events reaching it.
    bool isUp()
    {
        return pid > 0 && until ([this] { return interfaceOrigin().has_value() && screen.isDrawn(); }) && screen.takesThePointer();
    }

    // The interface lies at the window's foot, inside its border, under the title bar and the
    // notice the program shows over it once its audio device is set up.
    std::optional<juce::Point<int>> interfaceOrigin()
    {
        const auto w = brindle::test::topLevelWindowOfProcess (pid);

        if (! w.has_value() || w->screenBounds.getWidth() < brindle::test::ScreenInterface::width)
            return {};

        window = *w;
        const auto border = (w->screenBounds.getWidth() - brindle::test::ScreenInterface::width) / 2;
        return juce::Point<int> (w->screenBounds.getX() + border, w->screenBounds.getBottom() - border - brindle::test::ScreenInterface::height);
    }

    // Closes its window as a window manager does for the user, and waits for the program to end;
    // asks again while it runs, as a close that comes while it is busy can go unanswered.
    bool quit()
    {
        for (int i = 0; i < 10 && running(); ++i)
            if (! brindle::test::askToClose (window.id) || until ([this] { return ! running(); }, 1000))
                break;

        return ! running();
    }

    bool running()
    {
        if (pid <= 0 || exited)
            return false;

        exited = waitpid (pid, &status, WNOHANG) == pid;
        return ! exited;
    }

    juce::TemporaryFile errors { ".txt" };
    pid_t pid = -1;
    bool exited = false;
    int status = 0;
    brindle::test::ShownWindow window;
    // A program of its own, started cold, answers more slowly than an editor in the test's process
    // on a busy machine: its waits are twice as long.
    brindle::test::ScreenInterface screen { [this] (const std::function<bool()>& p, int timeoutMs) { return until (p, 2 * timeoutMs); },
                                            [this] { return interfaceOrigin().value_or (juce::Point<int>()); } };
};

// The controls' values a preset file holds.
Values presetValues (const juce::File& preset)
{
    Values v;

    if (auto xml = juce::parseXML (preset))
        if (auto* content = xml->getChildByName ("Content"))
            for (auto* control : content->getChildWithTagNameIterator ("Control"))
                v[control->getStringAttribute ("id")] = control->getDoubleAttribute ("value");

    return v;
}

// The state the Standalone keeps in its settings file when it quits, as the values of the named
// controls in a fresh instance that restores it: once they hold what is expected of them, or
// after the wait.
Values storedStateValues (const juce::File& settings, const Values& names, const std::function<bool (const Values&)>& expected)
{
    Values v;
    const auto xml = juce::parseXML (settings);
    juce::MemoryBlock state;

    if (xml == nullptr)
        return v;

    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
            state.fromBase64Encoding (value->getStringAttribute ("val"));

    if (state.getSize() == 0)
        return v;

    juce::StringArray errors;
    auto product = norvo::createInstance (norvo::getEmbeddedContent(), errors);
    product->prepareToPlay (44100.0, 512);
    product->setStateInformation (state.getData(), (int) state.getSize());

    auto* front = norvo::test::firstFrontInterface (product.get());
    auto& content = *dynamic_cast<norvo::ScriptingApi::Content*> (front->getScriptingContent());
    const auto read = [&] {
        v.clear();

        for (const auto& [id, ignored] : names)
            if (auto* c = content.getComponentWithName (id))
                v[id] = (double) c->getValue();
    };

    // The restore may finish with the audio.
    brindle::test::renderUntil (*product, [&] {
        read();
        return expected (v);
    });
    return v;
}

juce::String describe (const Values& v)
{
    juce::String s;

    for (const auto& [id, value] : v)
        s << id << "=" << value << " ";

    return s;
}

bool near (const Values& a, const Values& b)
{
    if (a.size() != b.size())
        return false;

    for (const auto& [id, value] : a)
        if (b.count (id) == 0 || std::abs (b.at (id) - value) > 1.0e-4)
            return false;

    return true;
}
} // namespace

// The Standalone saves a preset from its menu into the user folder of its home; started again it
// lists it and loads it, and the state it keeps when it quits holds the preset's values.
TEST (StandalonePresetSavingTest, APresetSavedInTheStandaloneIsListedAndLoadsAfterARestart)
{
    const brindle::test::ScratchHome home;
    const auto preset = norvo::getUserPresetDirectory().getChildFile ("My Sound.preset");
    const auto settings = home.folder.getChildFile (".config/Brindle.settings");
    int menuHeightBefore = 0;
    Values saved;

    {
        StandaloneRun run;
        ASSERT_TRUE (run.isUp()) << run.ending() << run.screen.lastMiss;
        auto& screen = run.screen;

        // The cabinet's switch off (its lamp dims) and two notches up on the peak's gain.
        ASSERT_TRUE (screen.click (screen.cabinetSwitch));
        ASSERT_TRUE (run.until ([&] { return ! screen.cabinetIsLit(); })) << "the cabinet's lamp" << run.ending();
        const auto knob = [&] { return screen.capture (screen.peakGainKnob); };
        const auto before = knob();
        ASSERT_TRUE (screen.wheel (screen.peakGainDial, true) && screen.wheel (screen.peakGainDial, true));
        ASSERT_TRUE (run.until ([&] { return brindle::test::shareOfDifferentPixels (knob(), before, 8) > 0.0; })) << "the gain's knob" << run.ending();

        menuHeightBefore = screen.presetMenuHeight();
        ASSERT_GT (menuHeightBefore, 0);
        ASSERT_TRUE (screen.saveAs ("My Sound"));
        ASSERT_TRUE (run.until ([&] { return preset.existsAsFile(); })) << "no preset in " << preset.getParentDirectory().getFullPathName() << run.ending();
        saved = presetValues (preset);
        ASSERT_EQ (saved.count ("CabinetOn"), 1u) << preset.loadFileAsString();
        EXPECT_EQ (saved["CabinetOn"], 0.0);
        EXPECT_GT (saved["MidGain"], 0.0);

        // Another preset before the program quits: the next one, past the end of the list, is
        // the first of the FACTORY bank, with the cabinet on.
        ASSERT_TRUE (screen.pointAt (screen.nextPreset, screen.nextPresetFace));
        ASSERT_TRUE (screen.click (screen.nextPreset));
        ASSERT_TRUE (run.until ([&] { return screen.cabinetIsLit(); })) << "the cabinet's lamp" << run.ending();
        ASSERT_TRUE (run.quit());
    }

    const auto other = storedStateValues (settings, saved, [&] (const Values& v) { return v.at ("CabinetOn") == 1.0; });
    ASSERT_FALSE (other.empty()) << settings.loadFileAsString();
    EXPECT_EQ (other.at ("CabinetOn"), 1.0) << describe (other);
    EXPECT_FALSE (near (other, saved)) << describe (other);

    {
        StandaloneRun run;
        ASSERT_TRUE (run.isUp()) << run.ending() << run.screen.lastMiss;
        auto& screen = run.screen;
        EXPECT_TRUE (screen.cabinetIsLit()) << "the stored state is restored: the cabinet on";

        // The menu has one item more, the saved preset's, under the FACTORY bank's. (The bar
        // names a FACTORY preset: choosing the one it names would load nothing, as the menu
        // reports only a change of its choice.)
        const auto menu = screen.openPresetMenu();
        ASSERT_TRUE (menu.has_value());
        const auto itemHeight = menu->screenBounds.getHeight() - menuHeightBefore;
        ASSERT_GT (itemHeight, 10) << "the saved preset is listed";
        ASSERT_TRUE (screen.choosePresetMenuRow (*menu, 2, itemHeight));
        ASSERT_TRUE (run.until ([&] { return ! screen.cabinetIsLit(); })) << "the preset's cabinet is off" << run.ending();
        ASSERT_TRUE (run.quit());
    }

    const auto loaded = storedStateValues (settings, saved, [&] (const Values& v) { return near (v, saved); });
    EXPECT_TRUE (near (loaded, saved)) << describe (loaded) << "\n"
                                       << describe (saved);
}

// The standalone program's window may delete its instance, or tear it down, before the posted
// look-up of its device runs: that instance is left alone, and the next one still gets its device.
TEST (StandaloneDeviceTest, AnInstanceDeletedOrTornDownWhileItsDeviceLookUpIsPostedIsLeftAlone)
{
    const brindle::test::ScratchHome home;
    juce::AudioDeviceManager device;
    juce::AudioProcessorPlayer player;

    struct Case
    {
        const char* name;
        std::function<void (std::unique_ptr<norvo::FrontendProcessor>&)> meanwhile;
        bool reached;
    };

    const Case cases[] = {
        { "deleted", [] (std::unique_ptr<norvo::FrontendProcessor>& p) { p = nullptr; }, false },
        { "torn down", [] (std::unique_ptr<norvo::FrontendProcessor>& p) { p->dropPostedScaleChanges(); }, false },
        { "left to run, after those", [] (std::unique_ptr<norvo::FrontendProcessor>&) {}, true },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        auto instance = std::make_unique<norvo::FrontendProcessor>();
        std::atomic<int> lookUps { 0 };

        norvo::attachStandaloneDeviceLater (*instance, [&] (juce::AudioProcessor& p) -> norvo::StandaloneDevice {
            ++lookUps;
            EXPECT_EQ (&p, instance.get());
            return { &device, &player };
        });

        tc.meanwhile (instance);

        // A call posted after it runs after it: once it ran, the first has had its turn.
        ASSERT_TRUE (brindle::test::deliverPostedMessages (10000));

        EXPECT_EQ (lookUps.load(), tc.reached ? 1 : 0);

        if (instance != nullptr)
        {
            EXPECT_EQ (instance->deviceManager, tc.reached ? &device : nullptr);
            EXPECT_EQ (instance->callback, tc.reached ? &player : nullptr);
            instance->deviceManager = nullptr;
            instance->callback = nullptr;
        }
    }
}

// A musician with a JACK server running routes the Standalone (and the workbench) through it: the
// audio device types offer JACK beside ALSA. JUCE opens the JACK library only when asked for a
// device of that type, so the type is there with or without a server.
TEST (StandaloneDeviceTest, TheAudioDeviceTypesOfferJackBesideAlsa)
{
    juce::AudioDeviceManager devices;
    juce::StringArray types;

    for (auto* type : devices.getAvailableDeviceTypes())
        types.add (type->getTypeName());

    EXPECT_TRUE (types.contains ("ALSA")) << types.joinIntoString (", ");
    EXPECT_TRUE (types.contains ("JACK")) << types.joinIntoString (", ");
}
