/*
 * Exercises the script-facing FileSystem and Settings calls: statements run in a hosted script,
 * and the tests compare what comes back, what the console prints or what a callback leaves in a
 * global. The file tests work in a temporary folder that the fixture deletes. The dialog and debug
 * mode tests pump the message loop, because their results arrive after the script call has
 * returned. The device test puts a small JUCE device type into a real AudioDeviceManager, so a
 * setting travels through the manager to an open device without sound hardware.
 */
#include "scripting/api/tests/HostedScriptSupport.h"

#include "engine/core/debug/DebugLogger.h"
#include "scripting/api/ScriptFile.h"
#include "scripting/api/ScriptingApiFileSystem.h"

#include <thread>

namespace norvo::test
{
namespace
{
// A device that opens with whatever it is asked for and plays nothing.
class TestDevice : public juce::AudioIODevice
{
public:
    TestDevice() : juce::AudioIODevice ("Test Device", "Test") {}

    // Four outputs make two stereo pairs, which lets the device test switch to pair 1 and back to
    // pair 0.
    juce::StringArray getOutputChannelNames() override { return { "Out 1", "Out 2", "Out 3", "Out 4" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 22050.0, 44100.0, 48000.0 }; }
    // The script's list is expected to leave out 32, 192 and 2048, and to hold 96 once that is the
    // open size.
    juce::Array<int> getAvailableBufferSizes() override { return { 32, 64, 96, 128, 192, 256, 512, 1024, 2048 }; }
    int getDefaultBufferSize() override { return 512; }

    // The empty string is JUCE's sign for success. Mask, rate and size are kept as given, so the
    // getters report to the manager just what it asked for.
    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double rate, int size) override
    {
        activeOutputs = outputs;
        sampleRate = rate;
        bufferSize = size;
        opened = true;
        return {};
    }

    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    // The callback is kept but not called: the pointer only makes isPlaying() true until stop()
    // clears it.
    void start (juce::AudioIODeviceCallback* c) override { callback = c; }
    void stop() override { callback = nullptr; }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger activeOutputs;
    double sampleRate = 44100.0;
    int bufferSize = 512;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class TestDeviceType : public juce::AudioIODeviceType
{
public:
    TestDeviceType() : juce::AudioIODeviceType ("Test") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return wantInputNames ? juce::StringArray() : juce::StringArray ("Test Device"); }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    // There is one output device, so a device is index 0 as an output; as an input, or when null,
    // it is -1, JUCE's "not found".
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override { return d != nullptr && ! asInput ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    // The caller owns the new device. An unknown output name gives null, and the input name is
    // ignored since the type has no inputs.
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        return outputName == "Test Device" ? new TestDevice() : nullptr;
    }
};

class FileSystemSettingsTest : public HostedScriptTest
{
protected:
    ~FileSystemSettingsTest() override { folder.deleteRecursively(); }

    // createTempFile only picks an unused path. The folder comes into being when a test creates a
    // file below it, as create() makes the parent folders too.
    juce::File folder { juce::File::createTempFile ("file-system") };
};

TEST_F (FileSystemSettingsTest, FindFilesLeavesOutHiddenEntries)
{
    // ".secret/d.txt" has a visible name inside a hidden folder, so a recursive "*.txt" search
    // that checked only the file's own name would list it.
    for (const auto* name : { "a.txt", ".hidden", ".DS_Store", "sub/b.txt", "sub/.DS_Store", "sub/c.wav", ".secret/d.txt" })
        ASSERT_TRUE (folder.getChildFile (name).create());

    auto& p = addScript ("const var dir = FileSystem.fromAbsolutePath(\"" + folder.getFullPathName() + "\");");

    struct Case
    {
        const char* wildcard;
        bool recursive;
        juce::StringArray names;
    };

    // The names must stand in case-sensitive order, as the result is sorted that way before
    // comparing. "*" lists the folder "sub" itself; "*.txt" drops it and still descends into it.
    const std::vector<Case> cases {
        { "*", true, { "a.txt", "sub", "sub/b.txt", "sub/c.wav" } },
        { "*", false, { "a.txt", "sub" } },
        { "*.txt", true, { "a.txt", "sub/b.txt" } },
    };

    for (const auto& c : cases)
    {
        const auto found = eval (p, juce::String ("FileSystem.findFiles(dir, \"") + c.wildcard + "\", " + (c.recursive ? "true" : "false") + ")");
        juce::StringArray names;

        for (const auto& f : *found.getArray())
            names.add (dynamic_cast<ScriptingObjects::ScriptFile*> (f.getObject())->getFile().getRelativePathFrom (folder));

        // A directory scan promises no order, so the names are sorted to make the comparison
        // stable.
        names.sort (false);
        EXPECT_EQ (names, c.names) << c.wildcard << c.recursive;
    }

    EXPECT_EQ (eval (p, "FileSystem.findFiles(\"" + folder.getFullPathName() + "\", \"*\", true)").size(), 0) << "a text is no folder";
    // A relative path gives undefined, while an absolute one gives a file object even if nothing
    // exists there.
    EXPECT_TRUE (eval (p, "FileSystem.fromAbsolutePath(\"relative/x\")").isUndefined());
    EXPECT_TRUE (eval (p, "FileSystem.fromAbsolutePath(\"/nowhere/x\")").isObject());
    EXPECT_EQ (eval (p, "FileSystem.descriptionOfSizeInBytes(1)").toString(), "1 byte");
    const auto roots = eval (p, "FileSystem.findFileSystemRoots()");
    ASSERT_EQ (roots.size(), 1);
    EXPECT_EQ (dynamic_cast<ScriptingObjects::ScriptFile*> (roots[0].getObject())->getFile(), juce::File ("/"));
}

// Where the system has no file dialog of its own, the choosers are the toolkit's browser: what
// the user picks there reaches the callback as a file.
TEST_F (FileSystemSettingsTest, TheChoosersHandTheirPickToTheCallback)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the system's own dialog would open";

    // This creates "sub", the folder the browser is moved to, and the file to be opened. "new.txt"
    // is left uncreated, because saving has to accept a name that does not exist yet.
    ASSERT_TRUE (folder.getChildFile ("sub/a.txt").create());
    auto& p = addScript ("const var dir = FileSystem.fromAbsolutePath(\"" + folder.getFullPathName() + "\");\n"
                                                                                                       "inline function onChosen(f) { Globals.chosen = f.toString(0); }\n");

    // A null pick means no name is typed, so the browser's current folder is the answer. The
    // button text tells the confirm button from the dialog's others.
    struct Case
    {
        const char* call;
        const char* pick;
        const char* button;
        juce::File expected;
    };

    const Case cases[] = {
        { "FileSystem.browseForDirectory(dir, onChosen)", nullptr, "Open", folder.getChildFile ("sub") },
        { "FileSystem.browse(dir, false, \"*.txt\", onChosen)", "a.txt", "Open", folder.getChildFile ("sub/a.txt") },
        { "FileSystem.browse(dir, true, \"*.txt\", onChosen)", "new.txt", "Save", folder.getChildFile ("sub/new.txt") },
    };

    const auto chosen = [this] {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        return mc.getGlobalVariableObject()->getProperty ("chosen").toString();
    };

    for (const auto& c : cases)
    {
        // The global is emptied first, so the path awaited below can only come from this case's
        // callback.
        run (p, "Globals.chosen = \"\";\n" + juce::String (c.call) + ";");

        juce::FileChooserDialogBox* box = nullptr;
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
            box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
            return box != nullptr;
        })) << c.call;

        juce::FileBrowserComponent* browser = nullptr;
        juce::TextButton* confirm = nullptr;

        // The browser and the buttons sit two levels down, inside the dialog's content component,
        // hence the nested loop.
        for (auto* child : box->getChildren())
            for (auto* inner : child->getChildren())
            {
                if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (inner))
                    browser = b;
                else if (auto* t = dynamic_cast<juce::TextButton*> (inner); t != nullptr && t->getButtonText() == c.button)
                    confirm = t;
            }

        ASSERT_NE (browser, nullptr) << c.call;
        ASSERT_NE (confirm, nullptr) << c.call;
        // The dialog was opened on the parent folder. Moving it to "sub" shows that the callback
        // gets the browser's state and not the folder the script passed in.
        browser->setRoot (folder.getChildFile ("sub"));

        if (c.pick != nullptr)
            browser->setFileName (c.pick);

        // triggerClick() only posts the click, so nothing happens until the message loop runs in
        // the next wait.
        confirm->triggerClick();
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return chosen() == c.expected.getFullPathName(); })) << c.call << ": " << chosen();
        // The dialog must be gone before the next case, whose search for a modal box would
        // otherwise find this one.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; })) << c.call;
    }
}

// The key and the cipher text come from an independent modular exponentiation: the primes
// 2^89 - 1 and 2^107 - 1, e = 65537, and the text's UTF-8 bytes read least significant first.
TEST_F (FileSystemSettingsTest, RsaMatchesModularExponentiationAndRefusesLongTexts)
{
    // A key is "exponent,modulus" in hex: 10001 is 65537. The modulus has 196 bits, so a text of
    // 24 bytes (192 bits) fits below it, while the 25 bytes tried further down need 199.
    const juce::String privateKey = "2781d87e2781d87e2781d856a59f79e0861f79e0861f79e09,ffffffffffffffffffffff7fffe0000000000000000000001";
    const juce::String publicKey = "10001,ffffffffffffffffffffff7fffe0000000000000000000001";
    // The u-umlaut takes two bytes in UTF-8, so this text is 12 bytes long and not 11. It checks
    // that bytes are packed, not characters.
    const auto text = juce::String::fromUTF8 ("Brindle \xc3\xbcnd");

    ScriptingApi::FileSystem fs (mc.chain.get());
    const auto encrypted = fs.encryptWithRSA (text, privateKey);
    EXPECT_EQ (encrypted, "b4bad0c1d1ecc7711c3a89d654a5d56f1b55d3f337f1ebeb1");
    EXPECT_EQ (ScriptingApi::FileSystem::decryptWithRSA (encrypted, publicKey), text);

    // 25 bytes of "x" lie above the modulus: the transform would garble them.
    EXPECT_EQ (fs.encryptWithRSA (juce::String::repeatedString ("x", 25), privateKey), "");

    // Among these are a zero modulus, a cipher that is not hex and a number above the modulus.
    // They have to give an empty text, not a garbled one.
    for (const auto& [cipher, key] : std::vector<std::pair<juce::String, juce::String>> {
             { encrypted, "0,0" }, { encrypted, "" }, { "xyz", publicKey }, { "", publicKey }, { "ffffffffffffffffffffffffffffffffffffffffffffffffffff", publicKey } })
        EXPECT_EQ (ScriptingApi::FileSystem::decryptWithRSA (cipher, key), "") << cipher << " / " << key;
}

// A key longer than any real one would hold the script's thread for hours in the transform: it
// is refused with its reason instead.
TEST_F (FileSystemSettingsTest, RsaRefusesKeysLongerThanRealOnes)
{
    auto& p = addScript();
    // 20000 hex digits are 80000 bits, far past the limit of 4096.
    const auto huge = juce::String::repeatedString ("f", 19999) + "," + juce::String::repeatedString ("f", 20000);
    const juce::String tooLong = "The key is longer than 4096 bits";

    // Encrypting through the script lets the reason reach the console; the static decrypt call
    // below is checked for its empty result alone.
    run (p, "var e = FileSystem.encryptWithRSA(\"abc\", \"" + huge + "\");");
    EXPECT_EQ (eval (p, "e").toString(), "");
    EXPECT_TRUE (consoleHas (tooLong));
    EXPECT_EQ (ScriptingApi::FileSystem::decryptWithRSA ("abc", huge), "");
}

TEST_F (FileSystemSettingsTest, SettingsClampTheZoomAndRefuseToEndTheHost)
{
    auto& p = addScript();

    struct Case
    {
        double zoom, stored;
    };

    // The zoom is held between 0.25 and 2.0. 1.3 comes back as the nearest float, about
    // 1.29999995, so the expected value takes the same detour through float.
    for (const auto& c : { Case { 3.0, 2.0 }, Case { 0.1, 0.25 }, Case { 1.3, (double) 1.3f }, Case { -1.0, 0.25 } })
    {
        run (p, "Settings.setZoomLevel(" + juce::String (c.zoom) + ");");
        EXPECT_EQ ((double) eval (p, "Settings.getZoomLevel()"), c.stored) << c.zoom;
    }

    // The call must return and leave only a console line, or the test process would end here.
    run (p, "Settings.crashAndBurn();");
    EXPECT_TRUE (consoleHas ("crashAndBurn"));

    // Channel 0 is the all-channels flag alone.
    run (p, "Settings.toggleMidiChannel(3, true); Settings.toggleMidiChannel(0, false);");
    // With the flag off, channel 3 keeps its own state and 4 stays off, so clearing channel 0 does
    // not touch the single channels.
    EXPECT_FALSE ((bool) eval (p, "Settings.isMidiChannelEnabled(0)"));
    EXPECT_TRUE ((bool) eval (p, "Settings.isMidiChannelEnabled(3)"));
    EXPECT_FALSE ((bool) eval (p, "Settings.isMidiChannelEnabled(4)"));
    run (p, "Settings.toggleMidiChannel(0, true); Settings.toggleMidiChannel(17, false);");
    EXPECT_TRUE ((bool) eval (p, "Settings.isMidiChannelEnabled(0)"));
    // 17 is past the last MIDI channel, so it reads as disabled even while the all-channels flag
    // is on.
    EXPECT_FALSE ((bool) eval (p, "Settings.isMidiChannelEnabled(17)"));
    EXPECT_TRUE ((bool) eval (p, "Settings.isMidiChannelEnabled(3)"));
}

// The logger's file, timer and listeners belong to the message thread; a script switches it from
// its own thread too.
TEST_F (FileSystemSettingsTest, DebugModeSwitchedFromAnyThreadReachesTheLoggerOnTheMessageThread)
{
    struct Heard : public DebugLogger::Listener
    {
        void loggingStarted() override { note (started); }
        void loggingStopped() override { note (stopped); }

        void note (int& count)
        {
            ++count;
            // The flag is sticky: one call from another thread keeps it set, whatever thread later
            // calls come from.
            offMessageThread = offMessageThread || ! juce::MessageManager::existsAndIsCurrentThread();
        }

        int started = 0, stopped = 0;
        bool offMessageThread = false;
    };

    auto& p = addScript();
    auto& logger = mc.getDebugLogger();

    for (const bool fromScriptThread : { false, true })
    {
        Heard heard;
        logger.addListener (&heard);

        const auto switchTo = [&] (bool on) {
            const auto call = juce::String ("Settings.setEnableDebugMode(") + (on ? "true" : "false") + ");";

            if (fromScriptThread)
                std::thread ([&] { run (p, call); }).join();
            else
                run (p, call);
        };

        switchTo (true);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return heard.started == 1; })) << fromScriptThread;
        EXPECT_TRUE (logger.isSwitchedOn()) << fromScriptThread;
        EXPECT_TRUE (logger.getLogFile().existsAsFile()) << fromScriptThread;

        switchTo (false);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return heard.stopped == 1; })) << fromScriptThread;
        EXPECT_FALSE (logger.isSwitchedOn()) << fromScriptThread;
        EXPECT_FALSE (heard.offMessageThread) << fromScriptThread;

        // The listener lives on this round's stack and the logger outlives it, so it has to be
        // removed before the scope ends.
        logger.removeListener (&heard);
    }
}

TEST_F (FileSystemSettingsTest, DeviceQueriesFollowTheOpenDeviceAndAreNeutralInThePlugin)
{
    auto& p = addScript();

    // The plug-in: the host owns the device.
    EXPECT_EQ ((double) eval (p, "Settings.getCurrentSampleRate()"), -1.0);
    EXPECT_EQ (eval (p, "Settings.getAvailableDeviceTypes()").size(), 0);
    EXPECT_EQ (eval (p, "Settings.getAvailableBufferSizes()").size(), 0);
    EXPECT_EQ ((int) eval (p, "Settings.getCurrentOutputChannel()"), 0);
    run (p, "Settings.setOutputChannel(1);");
    EXPECT_TRUE (consoleHas ("in a plug-in the host chooses the outputs"));

    juce::AudioDeviceManager devices;
    // JUCE creates the platform's device types only while its list is empty, so adding this one
    // first keeps real hardware out.
    devices.addAudioDeviceType (std::make_unique<TestDeviceType>());
    devices.setCurrentAudioDeviceType ("Test", true);
    ASSERT_EQ (devices.initialise (0, 2, nullptr, false), "");
    // From here the same queries answer from this manager instead of giving the plug-in's neutral
    // values.
    mc.deviceManager = &devices;

    // 96 is opened first, which puts it in the list below among the powers of two; 192, also
    // offered by the device, stays out.
    run (p, "Settings.setBufferSize(96);");
    EXPECT_EQ (juce::JSON::toString (eval (p, "Settings.getAvailableBufferSizes()"), true), "[64, 96, 128, 256, 512, 1024]");
    EXPECT_EQ (juce::JSON::toString (eval (p, "Settings.getAvailableSampleRates()"), true), "[\"44100\", \"48000\"]");
    EXPECT_EQ (juce::JSON::toString (eval (p, "Settings.getAvailableOutputChannels()"), true), "[\"Out 1 + Out 2\", \"Out 3 + Out 4\"]");
    EXPECT_EQ (eval (p, "Settings.getCurrentAudioDevice()").toString(), "Test Device");

    run (p, "Settings.setOutputChannel(1);");
    EXPECT_EQ ((int) eval (p, "Settings.getCurrentOutputChannel()"), 1);
    // The pair is changed behind the script's back, so the next query shows that the answer is
    // read from the device and not remembered from the script's last call.
    EXPECT_TRUE (AudioProcessorDriver::setOutputChannelPair (&devices, 0));
    EXPECT_EQ ((int) eval (p, "Settings.getCurrentOutputChannel()"), 0);
    EXPECT_FALSE (AudioProcessorDriver::setOutputChannelPair (nullptr, 0));
    EXPECT_FALSE (AudioProcessorDriver::setOutputChannelPair (&devices, -1));

    // The manager is a local and dies before the fixture's instance, which must not keep a pointer
    // to it.
    mc.deviceManager = nullptr;
}
} // namespace
} // namespace norvo::test
