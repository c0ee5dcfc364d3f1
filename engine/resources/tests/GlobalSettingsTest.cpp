/*
 * Checks the two readers of the settings files in the app data folder: NorvoSettings::Data, which
 * builds a tree of categories with defaults, and GlobalSettingManager, which holds values such as
 * scale factor, disk mode and voice multiplier and hands some of them to an engine. Most tests
 * write a file, let a fresh object read it and compare the values. Scopes matter here: a manager
 * can write the general settings file when it is destroyed, so tests of the written file end the
 * manager's block first, and tests that a read writes nothing compare while it is still alive.
 */
#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/resources/FrontendHandler.h"
#include "engine/resources/GlobalSettingManager.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/tests/PoolTestSupport.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Mutator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace
{
using namespace norvo;
namespace K = SettingsKeys;

class SettingsTest : public ::testing::Test
{
protected:
    juce::File appData() const { return getAppDataDirectory(); }

    // ASSERT_TRUE needs a function that returns void, and it ends this helper only: after a failed
    // write the calling test runs on with the failure recorded.
    void writeDeviceFile (const juce::String& xml) const
    {
        ASSERT_TRUE (appData().getChildFile (NorvoSettings::Data::deviceSettingsFileName).replaceWithText (xml));
    }

    void writeGeneralFile (const juce::String& text) const
    {
        ASSERT_TRUE (GlobalSettingManager::getGeneralSettingsFile().replaceWithText (text));
    }

    // Declared ahead of the controller, so the scratch home is set up before the controller is
    // built and goes after it.
    brindle::test::ScratchHome home;
    test::SynthTestController mc;
};

// Keeps order and duplicates, so that one comparison checks which children a tree has, where they
// stand and how often they occur.
juce::StringArray childTypes (const juce::ValueTree& v)
{
    juce::StringArray s;

    for (const auto& c : v)
        s.add (c.getType().toString());

    return s;
}

TEST_F (SettingsTest, WithoutFilesTheTreeHoldsTheDefaultsInOrder)
{
    NorvoSettings::Data data (mc);
    const auto& tree = data.getTree();

    EXPECT_EQ (tree.getType(), K::SettingRoot);
    EXPECT_EQ (childTypes (tree), juce::StringArray ({ "OtherSettings", "AudioSettings", "MidiSettings", "DocSettings" }));
    EXPECT_EQ (childTypes (tree.getChild (0)),
               juce::StringArray ({ "UseOpenGL", "GlobalSamplePath", "EnableAutosave", "AutosaveInterval",
                                    "AudioThreadGuardEnabled", "ExternalEditorPath", "AutoShowWorkspace",
                                    "EnableShaderLineNumbers", "ShowWelcomeScreen", "GlobalNorvoScaleFactor" }));
    // Without a device file the audio and MIDI categories are still there, but empty. Their
    // places, 1 and 2, are the ones a device file can take over, as the test of its root element
    // shows.
    EXPECT_EQ (tree.getChild (1).getNumChildren(), 0);
    EXPECT_EQ (tree.getChild (2).getNumChildren(), 0);
    EXPECT_EQ (childTypes (tree.getChild (3)), juce::StringArray ({ "DocRepository", "RefreshOnStartup" }));
    // The default is an empty string and not a void value, which is what an unknown key gives.
    EXPECT_EQ (data.getSetting (K::DocRepository), juce::var (juce::String()));
    EXPECT_EQ (data.getSetting (K::RefreshOnStartup), juce::var (true));
}

TEST_F (SettingsTest, TheDocumentationSettingsAreSavedToTheirFileAndReadByTheNextInstance)
{
    const auto repository = appData().getChildFile ("repo").getFullPathName();

    {
        // This instance ends with the block, so the one built below has to get the repository from
        // the file.
        NorvoSettings::Data data (mc);
        data.setSetting (SettingsSectionKeys::DocSettings, K::DocRepository, repository);
        EXPECT_EQ (data.getSetting (K::DocRepository), juce::var (repository));
        ASSERT_TRUE (data.saveCategory (SettingsSectionKeys::DocSettings).wasOk());

        // Categories without a file of their own are not written.
        EXPECT_TRUE (data.saveCategory (SettingsSectionKeys::OtherSettings).failed());
    }

    const auto file = NorvoSettings::Data::getFileForSetting (SettingsSectionKeys::DocSettings);
    EXPECT_EQ (file, appData().getChildFile ("DocSettings.xml"));
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    NorvoSettings::Data fresh (mc);
    EXPECT_EQ (fresh.getSetting (K::DocRepository), juce::var (repository));
    // This switch was not set before the save, so its default has to come through saving and
    // reading unchanged.
    EXPECT_EQ (fresh.getSetting (K::RefreshOnStartup), juce::var (true));
}

TEST_F (SettingsTest, GetSettingTurnsSwitchesIntoBooleansAndKeepsOtherValues)
{
    writeDeviceFile ("<AUDIO><Custom value=\"yes\"/><UseOpenGL value=\"Yes\"/></AUDIO>");
    NorvoSettings::Data data (mc);

    struct Case
    {
        const char* key;
        juce::var expected;
    };

    // CodeFontSize, CompileTimeout and EnableCallstack are in neither the default tree nor the
    // device file, yet they have values: getSetting answers for known keys that the tree lacks.
    // NoSuchKey is unknown altogether and gives a void value.
    const Case cases[] = {
        { "CodeFontSize", 17.0 },
        { "CompileTimeout", 5.0 },
        { "EnableCallstack", false },
        { "AutosaveInterval", 5 },
        { "GlobalNorvoScaleFactor", "100%" },
        { "UseOpenGL", false }, // OtherSettings comes first and holds its default
        { "Custom", "yes" },    // only "Yes" and "No" are switches
        { "NoSuchKey", juce::var() },
    };

    for (const auto& c : cases)
    {
        const auto v = data.getSetting (c.key);
        // var compares numbers across types, so 5 and 5.0 would count as equal; the type check
        // tells an int setting from a double one.
        EXPECT_TRUE (v.hasSameTypeAs (c.expected) && v == c.expected) << c.key << ": " << v.toString();
    }
}

TEST_F (SettingsTest, DeviceFileRootDecidesWhetherItIsACategory)
{
    // A DEVICESETUP root is not a category: the tree keeps its four default categories, and
    // AudioSettings stays empty although the file was found.
    writeDeviceFile ("<DEVICESETUP deviceType=\"ALSA\"/>");
    {
        NorvoSettings::Data data (mc);
        EXPECT_EQ (childTypes (data.getTree()), juce::StringArray ({ "OtherSettings", "AudioSettings", "MidiSettings", "DocSettings" }));
        EXPECT_EQ (data.getTree().getChild (1).getNumChildren(), 0);
    }

    writeDeviceFile ("<Foreign><Level value=\"3\"/></Foreign>");
    NorvoSettings::Data data (mc);
    // Any other root is taken as a category under its own name. It stands in the place of
    // AudioSettings and of MidiSettings, hence twice, and its children can be read like other
    // settings.
    EXPECT_EQ (childTypes (data.getTree()), juce::StringArray ({ "OtherSettings", "Foreign", "Foreign", "DocSettings" }));
    EXPECT_EQ ((int) data.getSetting ("Level"), 3);
}

TEST (ChannelPairs, NamesTakeTheCommonPartOnce)
{
    struct Case
    {
        const char* a;
        const char* b;
        const char* expected;
    };

    // A shared beginning is written once, but a number is not split: "Out 11" and "Out 12" have
    // "Out 1" in common, and the result is still "Out 11 + 12", not "Out 11 + 2". Names with
    // nothing in common are joined whole.
    const Case cases[] = { { "Output 1", "Output 2", "Output 1 + 2" },
                           { "Left", "Right", "Left + Right" },
                           { "Out 11", "Out 12", "Out 11 + 12" } };

    for (const auto& c : cases)
        EXPECT_EQ (NorvoSettings::getChannelPairName (c.a, c.b), c.expected);

    // A device with just enough behind it to be constructed. The test relies on its output names;
    // the other overrides are there because the base class declares them pure virtual.
    struct ThreeOutputs : public juce::AudioIODevice
    {
        ThreeOutputs() : juce::AudioIODevice ("three", "test") {}
        // Three names leave the last without a partner, and the spaces around it show that a name
        // standing alone is trimmed.
        juce::StringArray getOutputChannelNames() override { return { "Left", "Right", " Centre " }; }
        juce::StringArray getInputChannelNames() override { return {}; }
        juce::Array<double> getAvailableSampleRates() override { return {}; }
        juce::Array<int> getAvailableBufferSizes() override { return {}; }
        int getDefaultBufferSize() override { return 512; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
        void close() override {}
        bool isOpen() override { return false; }
        void start (juce::AudioIODeviceCallback*) override {}
        void stop() override {}
        bool isPlaying() override { return false; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return 512; }
        double getCurrentSampleRate() override { return 44100.0; }
        int getCurrentBitDepth() override { return 24; }
        juce::BigInteger getActiveOutputChannels() const override { return {}; }
        juce::BigInteger getActiveInputChannels() const override { return {}; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }
    } device;

    EXPECT_EQ (NorvoSettings::getChannelPairs (&device), juce::StringArray ({ "Left + Right", "Centre" }));
    EXPECT_TRUE (NorvoSettings::getChannelPairs (nullptr).isEmpty());
}

//==============================================================================
// Runs xmllint on a file; true when it is well-formed.
bool passesXmllint (const juce::File& f)
{
    // The result is 0 only if the command ran and succeeded, so a machine without xmllint gives
    // false as well. The single quotes keep a path with spaces together as one argument.
    return std::system (("xmllint --noout '" + f.getFullPathName() + "' 2>/dev/null").toRawUTF8()) == 0;
}

TEST_F (SettingsTest, FirstCloseWritesTheDefaultsInOrder)
{
    {
        // There is no file to read yet. Nothing in this block asks for a write either; the file
        // appears when the manager is destroyed at its end.
        GlobalSettingManager m;
        m.readGeneralSettings (mc, nullptr);
    }

    const auto f = GlobalSettingManager::getGeneralSettingsFile();
    ASSERT_TRUE (f.existsAsFile());
    EXPECT_TRUE (passesXmllint (f));
    // Compared as a whole, so the order of the attributes, the number format ("1.0", not "1") and
    // the line wrapping are all fixed by this test.
    EXPECT_EQ (f.loadFileAsString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
               "<GLOBAL_SETTINGS DISK_MODE=\"0\" SCALE_FACTOR=\"1.0\" VOICE_AMOUNT_MULTIPLIER=\"2\"\n"
               "                 MIDI_CHANNELS=\"1\" SAMPLES_FOUND=\"0\" OPEN_GL=\"0\"/>\n");
}

// A close rewrites the file only where it would change: an instance that changed nothing (an
// offline render) leaves it as the last one wrote it, and one that changed a setting writes it.
TEST_F (SettingsTest, ACloseThatChangesNothingLeavesTheFileAsItIs)
{
    {
        GlobalSettingManager m;
        m.readGeneralSettings (mc, nullptr);
    }

    const auto f = GlobalSettingManager::getGeneralSettingsFile();
    const auto written = f.loadFileAsString();
    // A date far in the past (month 0 is January) makes a rewrite visible even where file times
    // are coarse; two writes within one test could otherwise carry the same time.
    const juce::Time longAgo (2001, 0, 1, 0, 0);
    ASSERT_TRUE (f.setLastModificationTime (longAgo));

    {
        GlobalSettingManager m;
        m.readGeneralSettings (mc, nullptr);
    }

    EXPECT_EQ (f.getLastModificationTime(), longAgo);
    EXPECT_EQ (f.loadFileAsString(), written);

    {
        GlobalSettingManager m;
        m.readGeneralSettings (mc, nullptr);
        // The file holds DISK_MODE 0 from the first close, so this one change makes the content
        // differ and the close has to write.
        m.setDiskMode (1);
    }

    EXPECT_NE (f.getLastModificationTime(), longAgo);
    EXPECT_TRUE (f.loadFileAsString().contains ("DISK_MODE=\"1\""));
}

TEST_F (SettingsTest, SettingsRoundTripThroughTheFile)
{
    {
        // This manager reads nothing: its values come from the calls below and reach the file when
        // the block ends.
        GlobalSettingManager m;
        NorvoEvent::ChannelFilterData filter;
        filter.setEnableAllChannels (false);
        filter.setEnableMidiChannel (1, true);
        // With all channels switched off and channel 1 switched on, the exported value is 2, which
        // the file then holds as MIDI_CHANNELS. The default written by a first close is 1.
        m.channelData = filter.exportData();
        m.setVoiceAmountMultiplier (8);
        m.setDiskMode (1);
        m.setGlobalScaleFactor (1.5, juce::dontSendNotification);
    }

    EXPECT_TRUE (GlobalSettingManager::getGeneralSettingsFile().loadFileAsString().contains ("MIDI_CHANNELS=\"2\""));

    // A fresh instance's engine gets what the file holds: the sample manager its disk mode, the
    // generators there and those made later their voice multiplier.
    test::SynthTestController fresh;
    // The soft limit is the voice limit divided by the multiplier. It starts at 64 / 2 = 32 with
    // the default multiplier, becomes 64 / 8 = 8 once the file is read, and 64 / 4 = 16 after the
    // change to 4 further down.
    const auto limit = (int) fresh.chain->getAttribute (ModulatorSynth::VoiceLimit);
    ASSERT_EQ (limit, 64);
    ASSERT_EQ (fresh.chain->getSoftVoiceLimit(), 32);

    GlobalSettingManager m;
    m.readGeneralSettings (fresh, nullptr);
    EXPECT_EQ (m.channelData.load(), 2);
    EXPECT_EQ (m.getVoiceAmountMultiplier(), 8);
    EXPECT_EQ (m.getDiskMode(), 1);
    EXPECT_EQ (m.getGlobalScaleFactor(), 1.5);
    EXPECT_FALSE (fresh.chain->getChannelFilter().areAllChannelsEnabled());
    EXPECT_TRUE (fresh.chain->getChannelFilter().isChannelEnabled (1));
    EXPECT_EQ (fresh.getSampleManager().getDiskMode(), 1);
    EXPECT_EQ (fresh.chain->getSoftVoiceLimit(), 8);
    EXPECT_EQ (ModulatorSynthChain (&fresh, "later", 4).getSoftVoiceLimit(), 8);

    // Changes reach the same engine; a multiplier below 1 is refused.
    m.setVoiceAmountMultiplier (4);
    m.setVoiceAmountMultiplier (0);
    m.setDiskMode (0);
    EXPECT_EQ (m.getVoiceAmountMultiplier(), 4);
    EXPECT_EQ (fresh.chain->getSoftVoiceLimit(), 16);
    EXPECT_EQ (fresh.getSampleManager().getDiskMode(), 0);
}

TEST_F (SettingsTest, DeviceScaleFactorIsSinglePrecisionAndGeneralSettingsOverrideIt)
{
    writeDeviceFile ("<DEVICESETUP SCALE_FACTOR=\"1.1\" OPEN_GL=\"1\"/>");

    {
        GlobalSettingManager m;
        m.readDeviceSettings();
        // The device file's factor passes through a float. 1.1f widened to double is about
        // 1.10000002, so a comparison with the double 1.1 would fail.
        EXPECT_EQ (m.getGlobalScaleFactor(), (double) 1.1f);
        EXPECT_TRUE (m.useOpenGL.load());
    }

    // Written after the block, because closing the first manager can write this file too. 1.25 is
    // exact in both float and double, so precision plays no part in the last check.
    writeGeneralFile ("<GLOBAL_SETTINGS SCALE_FACTOR=\"1.25\"/>");
    GlobalSettingManager m;
    m.readDeviceSettings();
    m.readGeneralSettings (mc, nullptr);
    EXPECT_EQ (m.getGlobalScaleFactor(), 1.25);
}

// A host started under a locale that writes "1,5" reads the files as any other does.
TEST_F (SettingsTest, ScaleFactorsReadTheSameUnderADecimalCommaLocale)
{
    // Under such a locale the C library's number functions stop at the point and would read "1.5"
    // and "1.75" both as 1. The expected factors therefore show that the readers do not depend on
    // the locale.
    brindle::test::DecimalCommaLocale locale;

    // The test needs a suitable locale installed on the machine; without one it would pass without
    // having checked anything, so it is skipped.
    if (! locale.isActive())
        GTEST_SKIP() << "no locale with a decimal comma could be set";

    writeDeviceFile ("<DEVICESETUP SCALE_FACTOR=\"1.5\"/>");

    {
        GlobalSettingManager m;
        m.readDeviceSettings();
        EXPECT_EQ (m.getGlobalScaleFactor(), 1.5);
    }

    writeGeneralFile ("<GLOBAL_SETTINGS SCALE_FACTOR=\"1.75\"/>");
    GlobalSettingManager m;
    m.readDeviceSettings();
    m.readGeneralSettings (mc, nullptr);
    EXPECT_EQ (m.getGlobalScaleFactor(), 1.75);
}

TEST_F (SettingsTest, BadFilesAndValuesKeepTheDefaults)
{
    // OTHER_ROOT has usable values under the wrong root, so none of them may be taken. The last
    // two files have the right root but values that are no number, not finite, negative or
    // followed by other text: "4x" has to give the default 2, not 4.
    const char* files[] = {
        "not xml at all",
        "",
        "<OTHER_ROOT DISK_MODE=\"1\" SCALE_FACTOR=\"2.0\" VOICE_AMOUNT_MULTIPLIER=\"4\"/>",
        "<GLOBAL_SETTINGS DISK_MODE=\"x\" SCALE_FACTOR=\"NaN\" VOICE_AMOUNT_MULTIPLIER=\"abc\" MIDI_CHANNELS=\"\"/>",
        "<GLOBAL_SETTINGS SCALE_FACTOR=\"-1.0\" VOICE_AMOUNT_MULTIPLIER=\"4x\"/>",
    };

    for (const auto* text : files)
    {
        writeGeneralFile (text);
        GlobalSettingManager m;
        m.readGeneralSettings (mc, nullptr);
        EXPECT_EQ (m.getDiskMode(), 0) << text;
        EXPECT_EQ (m.getGlobalScaleFactor(), 1.0) << text;
        EXPECT_EQ (m.getVoiceAmountMultiplier(), 2) << text;
        EXPECT_EQ (m.channelData.load(), 1) << text;
        // Compared while the manager is alive, because its destruction can write the file. The
        // next pass puts its own text there before it reads.
        EXPECT_EQ (GlobalSettingManager::getGeneralSettingsFile().loadFileAsString(), text) << "read must not write";
    }

    GlobalSettingManager m;

    // The setter keeps the same rule as the reader: a factor has to be finite and above zero. Each
    // of these is refused, so the initial 1.0 stays.
    for (double bad : { 0.0, -2.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        m.setGlobalScaleFactor (bad, juce::dontSendNotification);
        EXPECT_EQ (m.getGlobalScaleFactor(), 1.0);
    }
}

// Files the checked XML reader refuses, nested 20,000 deep or ending in a UTF-8 lead byte, give
// the defaults for the general and the device settings and the settings tree alike.
TEST_F (SettingsTest, FilesTheCheckedReaderRefusesKeepTheDefaults)
{
    // Appends the tail as raw bytes behind the text, since an incomplete UTF-8 sequence should
    // reach the file without passing through a juce::String. strlen leaves the terminator out.
    const auto bytesOf = [] (const juce::String& text, const char* tail) {
        juce::MemoryBlock b (text.toRawUTF8(), text.getNumBytesAsUTF8());
        b.append (tail, std::strlen (tail));
        return b;
    };
    // Well-formed but for its depth, so only the depth can refuse it.
    const auto deep = juce::String::repeatedString ("<a>", 20000) + juce::String::repeatedString ("</a>", 20000);
    // Each attribute here differs from its default, so a single value taken from a refused file
    // would show in the checks below. The element is left open for the cases to fill and close.
    const juce::String general = "<GLOBAL_SETTINGS DISK_MODE=\"1\" SCALE_FACTOR=\"2.0\" VOICE_AMOUNT_MULTIPLIER=\"4\" OPEN_GL=\"1\">";
    const juce::String device = "<DEVICESETUP SCALE_FACTOR=\"1.5\" OPEN_GL=\"1\">";

    struct Case
    {
        const char* what;
        juce::MemoryBlock generalFile, deviceFile;
    };

    // 0xC3 announces one more byte and 0xE2 0x82 is the start of a sequence of three, so both
    // files end in the middle of a character. In the last case the general file gets no bytes;
    // replaceWithData then deletes it, and the manager runs without one.
    const Case cases[] = {
        { "20,000 levels", bytesOf (general + deep + "</GLOBAL_SETTINGS>", ""), bytesOf (device + deep + "</DEVICESETUP>", "") },
        { "a lead byte at the end", bytesOf (general + "</GLOBAL_SETTINGS>", "\xc3"), bytesOf (device + "</DEVICESETUP>", "\xe2\x82") },
        { "a foreign device root 20,000 levels deep", {}, bytesOf ("<Foreign><Level value=\"3\"/>" + deep + "</Foreign>", "") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (GlobalSettingManager::getGeneralSettingsFile().replaceWithData (c.generalFile.getData(), c.generalFile.getSize()));
        ASSERT_TRUE (appData().getChildFile (NorvoSettings::Data::deviceSettingsFileName).replaceWithData (c.deviceFile.getData(), c.deviceFile.getSize()));

        GlobalSettingManager m;
        m.readDeviceSettings();
        m.readGeneralSettings (mc, nullptr);
        EXPECT_EQ (m.getDiskMode(), 0);
        EXPECT_EQ (m.getGlobalScaleFactor(), 1.0);
        EXPECT_EQ (m.getVoiceAmountMultiplier(), 2);
        EXPECT_FALSE (m.useOpenGL.load());

        NorvoSettings::Data data (mc);
        EXPECT_EQ (childTypes (data.getTree()), juce::StringArray ({ "OtherSettings", "AudioSettings", "MidiSettings", "DocSettings" }));
        // Had the foreign root been accepted, it would have replaced two categories and "Level"
        // would read 3, as it does for the shallow file in the test of the device file's root.
        EXPECT_TRUE (data.getSetting ("Level").isVoid());
    }
}

TEST_F (SettingsTest, AFailedWriteIsReportedAndKeepsTheOldFile)
{
    writeGeneralFile ("<GLOBAL_SETTINGS DISK_MODE=\"1\"/>");
    const auto folder = appData().getFullPathName();

    // Root writes into read-only folders, but not into immutable ones.
    const bool isRoot = geteuid() == 0;
    // Mode 0555 still lets the folder be entered and its files be read, so the old content can be
    // compared afterwards.
    const auto lock = isRoot ? "chattr +i '" + folder + "'" : "chmod 0555 '" + folder + "'";
    const auto unlock = isRoot ? "chattr -i '" + folder + "'" : "chmod 0755 '" + folder + "'";

    // chattr fails, for instance, on a file system without the immutable flag. Nothing has been
    // locked then, so the test can leave without unlocking.
    if (std::system (lock.toRawUTF8()) != 0)
        GTEST_SKIP() << "the folder cannot be made unwritable here";

    GlobalSettingManager m;
    // The lock is on the folder and not on the file itself, so the failure expected here is that
    // of a write which needs to create a file in the folder.
    const auto r = m.writeGeneralSettings();
    // Unlocked before the checks, so that the folder is writable again for whatever follows,
    // including a write when the manager closes.
    std::system (unlock.toRawUTF8());

    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains (GlobalSettingManager::getGeneralSettingsFile().getFullPathName()));
    EXPECT_EQ (GlobalSettingManager::getGeneralSettingsFile().loadFileAsString(), "<GLOBAL_SETTINGS DISK_MODE=\"1\"/>");
}

TEST_F (SettingsTest, ScaleFactorListenersHearChangesOnly)
{
    struct Listener : public GlobalSettingManager::ScaleFactorListener
    {
        void scaleFactorChanged (float f) override { heard.add (f); }
        juce::Array<float> heard;
    };

    GlobalSettingManager m;
    Listener l;
    // Added twice on purpose. The manager lists a listener once: the first change is heard a
    // single time, and one removal is enough to silence it.
    m.addScaleFactorListener (&l);
    m.addScaleFactorListener (&l);

    m.setGlobalScaleFactor (2.0, juce::sendNotificationSync);
    // The factor is 2.0 already, so this call changes nothing and is not reported.
    m.setGlobalScaleFactor (2.0, juce::sendNotificationSync);
    EXPECT_EQ (l.heard, juce::Array<float> ({ 2.0f }));

    m.removeScaleFactorListener (&l);
    m.setGlobalScaleFactor (3.0, juce::sendNotificationSync);
    EXPECT_EQ (l.heard.size(), 1);

    // Asynchronous changes arrive on the message thread, unless their manager went first.
    m.addScaleFactorListener (&l);
    m.setGlobalScaleFactor (4.0, juce::sendNotificationAsync);
    // Still 1 here, because an asynchronous change is not told inside the setter; it needs the
    // message loop, which runs on the next line.
    EXPECT_EQ (l.heard.size(), 1);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return l.heard.size() == 2; }));

    {
        // Destroyed while its notification is still waiting. The message must not be delivered for
        // a manager that no longer exists.
        GlobalSettingManager gone;
        gone.addScaleFactorListener (&l);
        gone.setGlobalScaleFactor (5.0, juce::sendNotificationAsync);
    }

    // Gives a stray notification time to arrive, as its absence could not be seen without running
    // the loop. The final list lacks 3.0, sent while the listener was off the list, and 5.0, whose
    // manager was gone.
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (l.heard, juce::Array<float> ({ 2.0f, 4.0f }));
}

// A listener that takes itself or another off while it hears a change: every listener still
// listed hears it once, one taken off before its turn does not.
TEST_F (SettingsTest, ScaleFactorListenersTakenOffWhileAChangeIsToldSkipNoOther)
{
    struct Listener : public GlobalSettingManager::ScaleFactorListener
    {
        void scaleFactorChanged (float) override
        {
            ++numHeard;

            // Empty for the second and third listener, and calling an empty std::function throws.
            if (onChange)
                onChange();
        }

        int numHeard = 0;
        std::function<void()> onChange;
    };

    for (const auto takesOffTheNext : { false, true })
    {
        SCOPED_TRACE (takesOffTheNext ? "takes off the next" : "takes off itself");
        GlobalSettingManager m;
        Listener first, second, third;

        // The first listener is told first, so when it takes off the second, that one has not had
        // its turn yet.
        first.onChange = [&] { m.removeScaleFactorListener (takesOffTheNext ? &second : &first); };

        for (auto* l : { &first, &second, &third })
            m.addScaleFactorListener (l);

        m.setGlobalScaleFactor (2.0, juce::sendNotificationSync);
        EXPECT_EQ (first.numHeard, 1);
        // The count of 1 guards the case where the first takes itself off: in a plain walk by
        // index the second would move into the free slot, the walk would go on with the third, and
        // the second would hear nothing.
        EXPECT_EQ (second.numHeard, takesOffTheNext ? 0 : 1);
        EXPECT_EQ (third.numHeard, 1);
    }
}

TEST_F (SettingsTest, StoredSamplesFoundDoesNotSkipTheSampleCheck)
{
    // The file claims that the samples were found. The folder linked below is empty, so the
    // outcome shows whether the claim or the check decides.
    writeGeneralFile ("<GLOBAL_SETTINGS SAMPLES_FOUND=\"1\"/>");

    brindle::test::TestResourceHost host;
    FrontendHandler handler (host);
    host.project = &handler;

    // A monolith sample map whose files are missing from the linked sample folder.
    const auto samples = home.folder.getChildFile ("Samples");
    samples.createDirectory();
    ASSERT_TRUE (appData().getChildFile (FileHandlerBase::linkFileName).replaceWithText (samples.getFullPathName()));

    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "Piano", nullptr);
    map.setProperty ("SaveMode", 2, nullptr);
    map.setProperty ("MicPositions", ";", nullptr);
    map.appendChild (juce::ValueTree ("sample"), nullptr);

    auto& pool = handler.getPoolCollection()->getSampleMapPool();
    const auto mapFile = home.folder.getChildFile ("Piano.xml");
    ASSERT_TRUE (map.createXml()->writeTo (mapFile));
    // Carries the sample map from one pool to the other. A second host and handler load it from
    // XML and write their pool into this block, then go at the end of the scope, so the handler
    // under test gets the map from these bytes alone.
    juce::MemoryBlock block;
    {
        brindle::test::TestResourceHost writerHost;
        brindle::test::TestFileHandler writer (writerHost, home.folder.getChildFile ("writer"));
        auto& writerPool = writer.getPoolCollection()->getSampleMapPool();
        ASSERT_TRUE (writerPool.loadFromReference (
            PoolHelpers::Reference (writerHost, mapFile.getFullPathName(), FileHandlerBase::SampleMaps),
            PoolHelpers::FindOrLoadStrong));
        ASSERT_TRUE (writerPool.getDataProvider().writePool (new juce::MemoryOutputStream (block, false)).wasOk());
    }
    // The second argument makes the stream keep a copy of its own, so it does not depend on how
    // long the block lives.
    ASSERT_TRUE (pool.getDataProvider().restorePool (new juce::MemoryInputStream (block, true)).wasOk());

    GlobalSettingManager m;
    // Other tests pass a null handler here; this one passes a real handler, whose sample state the
    // read has to settle by looking for the files.
    m.readGeneralSettings (mc, &handler);
    EXPECT_FALSE (handler.areSamplesFound());
}
} // namespace

// Mutated settings files from disk are read without a crash, leave the values usable and are never
// written back by the read.
TEST_F (SettingsTest, MutatedSettingsFilesKeepUsableValues)
{
    // Both texts start out well-formed with usable values, so a light mutation still gets past the
    // XML reader and reaches the handling of the single values.
    const juce::String general = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GLOBAL_SETTINGS DISK_MODE=\"0\" SCALE_FACTOR=\"1.25\" "
                                 "MICRO_TUNING=\"0.0\" SAMPLES_FOUND=\"0\" VOICE_AMOUNT_MULTIPLIER=\"4\" MIDI_CHANNELS=\"3\"/>\n";
    const juce::String device = "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Out\" SCALE_FACTOR=\"1.1\" OPEN_GL=\"1\"/>";
    brindle::test::Mutator mutator (41);

    for (int i = brindle::test::fuzzIterations (600); --i >= 0;)
    {
        const auto generalBytes = mutator.mutate (general);
        const auto deviceBytes = mutator.mutate (device);
        const auto generalFile = GlobalSettingManager::getGeneralSettingsFile();
        ASSERT_TRUE (generalFile.replaceWithData (generalBytes.getData(), generalBytes.getSize()));
        ASSERT_TRUE (appData().getChildFile (NorvoSettings::Data::deviceSettingsFileName).replaceWithData (deviceBytes.getData(), deviceBytes.getSize()));

        GlobalSettingManager m;
        m.readDeviceSettings();
        m.readGeneralSettings (mc, nullptr);
        // Built for the sake of its constructor, which has to get through the mutated device file.
        NorvoSettings::Data data (mc);

        const auto scale = m.getGlobalScaleFactor();
        // No particular value can be expected, since a mutation may leave a different but valid
        // number. What has to hold is that the factor is finite and positive and the multiplier at
        // least 1.
        EXPECT_TRUE (std::isfinite (scale) && scale > 0.0) << scale;
        EXPECT_GT (m.getVoiceAmountMultiplier(), 0);

        juce::MemoryBlock after;
        // A mutation that leaves no bytes makes replaceWithData delete the file. The load then
        // finds nothing, both sizes are 0, and the file counts as unchanged.
        generalFile.loadFileAsData (after);
        // An empty block has no buffer, and its comparison would hand memcmp a null pointer.
        const auto unchanged = after.getSize() == generalBytes.getSize() && (after.isEmpty() || after == generalBytes);
        EXPECT_TRUE (unchanged) << "read must not write";
    }
}
