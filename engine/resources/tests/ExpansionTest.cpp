#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/resources/ExpansionHandler.h"
#include "engine/resources/ExpansionKeys.h"
#include "engine/resources/FullInstrumentExpansion.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/resources/tests/ExpansionPackageFixture.h"
#include "engine/resources/tests/PoolTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ThreadAsleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace norvo;
using brindle::test::TestFileHandler;
using brindle::test::writeExpansionPackage;
using brindle::test::TestResourceHost;

namespace
{
struct DialogHost : public TestResourceHost
{
    void showMessageWindow (const juce::String& title, const juce::String&, int) override
    {
        EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
        messages.add (title);
    }

    juce::StringArray messages;
};

struct RecordingListener : public ExpansionHandler::Listener
{
    void expansionListChanged (Expansion* e) override { lists.add (e); }
    void expansionPackLoaded (Expansion* e) override { packs.add (e); }
    void expansionInstalled (Expansion* e) override { installed.add (e); }
    void logMessage (const juce::String& text, bool critical) override { (critical ? errors : log).add (text); }

    juce::Array<Expansion*> lists, packs, installed;
    juce::StringArray log, errors;
};

class ExpansionTest : public ::testing::Test
{
protected:
    ExpansionTest()
    {
        host.project = &project;
        handler.setExpansionType<Expansion>();
        handler.addListener (&listener);
        folder = handler.getExpansionFolder();
    }

    ~ExpansionTest() override { root.deleteRecursively(); }

    juce::File makeExpansionFolder (const juce::String& name, const juce::String& info = {})
    {
        auto f = folder.getChildFile (name);
        f.createDirectory();
        f.getChildFile (ExpansionKeys::infoFileName).replaceWithText (info.isNotEmpty() ? info : "<ExpansionInfo Name=\"" + name + "\"/>");
        return f;
    }

    brindle::test::ScratchHome home;
    juce::File root { juce::File::createTempFile ("expansions") };
    DialogHost host;
    TestFileHandler project { host, root };
    norvo::test::SynthTestController mc;
    ExpansionHandler handler { mc, host };
    RecordingListener listener;
    juce::File folder;
};
} // namespace

// A new info file carries the five properties in order; a file's own extra attributes survive
// the rewrite; a packed info file stops every write; a broken file is left as the user wrote it.
TEST_F (ExpansionTest, InfoFileIsCompletedInOrderAndOnlyWrittenWhenSafe)
{
    auto plain = folder.getChildFile ("Plain");
    plain.createDirectory();
    Expansion e (host, plain);
    EXPECT_EQ (e.getWildcard(), "{EXP::}");
    ASSERT_TRUE (e.initialise().wasOk());

    auto xml = juce::parseXML (plain.getChildFile (ExpansionKeys::infoFileName));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ExpansionInfo");
    juce::StringArray names;

    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i));

    EXPECT_EQ (names.joinIntoString (","), "Name,Version,ProjectName,ProjectVersion,Tags");
    EXPECT_EQ (e.getWildcard(), "{EXP::Plain}");
    EXPECT_TRUE (plain.getChildFile ("SampleMaps").isDirectory());
    EXPECT_EQ (e.getSubDirectory (FileHandlerBase::Scripts), juce::File());
    EXPECT_EQ (std::system (("xmllint --noout '" + plain.getChildFile (ExpansionKeys::infoFileName).getFullPathName() + "'").toRawUTF8()), 0);

    const auto extra = makeExpansionFolder ("Extra", "<Pack Name=\"Mine\" Description=\"kept\"><Child a=\"1\"/></Pack>");
    Expansion withExtra (host, extra);
    withExtra.initialise();
    xml = juce::parseXML (extra.getChildFile (ExpansionKeys::infoFileName));
    EXPECT_EQ (xml->getTagName(), "Pack");
    EXPECT_EQ (xml->getStringAttribute ("Name"), "Mine");
    EXPECT_EQ (xml->getStringAttribute ("Description"), "kept");
    EXPECT_EQ (xml->getStringAttribute ("Version"), "1.0.0");
    EXPECT_NE (xml->getChildByName ("Child"), nullptr);

    auto packed = folder.getChildFile ("Packed");
    packed.createDirectory();
    packed.getChildFile (ExpansionKeys::packedInfoFileName).replaceWithText ("x");
    {
        Expansion p (host, packed);
        p.initialise();
    }
    EXPECT_FALSE (packed.getChildFile (ExpansionKeys::infoFileName).exists());

    const juce::String brokenText = "<ExpansionInfo Name=\"Broken\"";
    const auto broken = makeExpansionFolder ("Broken", brokenText);
    {
        Expansion b (host, broken);
        EXPECT_TRUE (b.initialise().wasOk());
        EXPECT_EQ (b.getName(), "Broken") << "the folder name stands in";
    }
    EXPECT_EQ (broken.getChildFile (ExpansionKeys::infoFileName).loadFileAsString(), brokenText);
}

// Only sub-folders that hold an info file are expansions; the list is in code-point order; a
// failed expansion keeps one entry however often the folder is scanned.
TEST_F (ExpansionTest, ScanListsExpansionFoldersSortedAndFailuresOnce)
{
    makeExpansionFolder ("alpha");
    makeExpansionFolder ("Beta");
    folder.getChildFile (ExpansionKeys::infoFileName).replaceWithText ("<ExpansionInfo/>");
    folder.getChildFile ("NotOne").getChildFile (ExpansionKeys::infoFileName).createDirectory();

    EXPECT_TRUE (handler.scanForExpansions());
    EXPECT_EQ (handler.getExpansionNames().joinIntoString (","), "Beta,alpha");
    EXPECT_FALSE (handler.scanForExpansions());
    EXPECT_EQ (handler.getExpansionForWildcardReference ("{EXP::alpha}Images/a.png"), handler.getListedExpansions()[1]);
    EXPECT_EQ (handler.getExpansionForWildcardReference ("{EXP::alp}ha}x"), nullptr);

    handler.setCurrentExpansion (handler.getListedExpansions()[0]);
    handler.setAllowedExpansionTypes ({});
    EXPECT_TRUE (handler.getListedExpansions().isEmpty());
    EXPECT_EQ (handler.getCurrentExpansion(), nullptr);
    ASSERT_EQ (handler.getFailedExpansions().size(), 2);
    EXPECT_EQ (handler.getInitialisationError (handler.getFailedExpansions()[0]), "Trying to load a FileBased expansion");

    handler.scanForExpansions();
    handler.scanForExpansions();
    EXPECT_EQ (handler.getFailedExpansions().size(), 2) << "a failed folder is not added again";

    handler.setAllowedExpansionTypes ({ Expansion::FileBased });
    EXPECT_EQ (handler.getExpansionNames().joinIntoString (","), "Beta,alpha");
    EXPECT_TRUE (handler.getFailedExpansions().isEmpty());
}

// An expansion whose folder the user deleted is not made again by the next rebuild: it fails with
// a text that names the folder and leaves the list; a folder that is still there stays listed.
TEST_F (ExpansionTest, AnExpansionWhoseFolderWasDeletedIsNotMadeAgain)
{
    const auto gone = makeExpansionFolder ("Gone");
    makeExpansionFolder ("Kept");
    ASSERT_TRUE (handler.scanForExpansions());
    ASSERT_EQ (handler.getExpansionNames().joinIntoString (","), "Gone,Kept");

    ASSERT_TRUE (gone.deleteRecursively());
    handler.applyAllowedExpansionTypes();

    EXPECT_FALSE (gone.exists());
    EXPECT_EQ (handler.getExpansionNames().joinIntoString (","), "Kept");
    ASSERT_EQ (handler.getFailedExpansions().size(), 1);
    EXPECT_TRUE (handler.getInitialisationError (handler.getFailedExpansions()[0]).contains (gone.getFullPathName()));
    EXPECT_TRUE (listener.log.joinIntoString ("\n").contains (gone.getFullPathName()));
}

// Two folders whose info files give one name would share every reference ("{EXP::Same}...") and
// every cached resource: the folder first by path is listed, the other fails with a text naming
// both, and takes its place once the first is gone.
TEST_F (ExpansionTest, ASecondExpansionOfOneNameIsRefusedUntilTheFirstIsGone)
{
    const auto second = makeExpansionFolder ("B", "<ExpansionInfo Name=\"Same\"/>");
    const auto first = makeExpansionFolder ("A", "<ExpansionInfo Name=\"Same\"/>");
    makeExpansionFolder ("Other");

    handler.scanForExpansions();
    EXPECT_EQ (handler.getExpansionNames().joinIntoString (","), "Other,Same");
    ASSERT_NE (handler.getExpansionForWildcardReference ("{EXP::Same}x"), nullptr);
    EXPECT_EQ (handler.getExpansionForWildcardReference ("{EXP::Same}x")->getRootFolder(), first);
    ASSERT_EQ (handler.getFailedExpansions().size(), 1);
    EXPECT_EQ (handler.getFailedExpansions()[0]->getRootFolder(), second);

    const auto error = handler.getInitialisationError (handler.getFailedExpansions()[0]);
    EXPECT_TRUE (error.contains ("\"Same\"") && error.contains (first.getFullPathName())) << error;
    EXPECT_TRUE (listener.log.contains (error));

    // A scan and a rebuild keep it so.
    handler.scanForExpansions();
    handler.applyAllowedExpansionTypes();
    EXPECT_EQ (handler.getExpansionNames().joinIntoString (","), "Other,Same");
    EXPECT_EQ (handler.getExpansionForWildcardReference ("{EXP::Same}x")->getRootFolder(), first);

    ASSERT_TRUE (first.deleteRecursively());
    handler.applyAllowedExpansionTypes();
    EXPECT_EQ (handler.getExpansionNames().joinIntoString (","), "Other,Same");
    ASSERT_NE (handler.getExpansionForWildcardReference ("{EXP::Same}x"), nullptr);
    EXPECT_EQ (handler.getExpansionForWildcardReference ("{EXP::Same}x")->getRootFolder(), second);
}

// A reference names the expansion whose wildcard it starts with, so a file name holding "}" is
// found in its expansion, and an expansion whose name holds "}" gets the file after its whole
// wildcard; of two wildcards that both fit, the longer name's wins.
TEST_F (ExpansionTest, AReferenceFindsTheExpansionWhoseWildcardItStartsWith)
{
    struct ForwardingHost : public TestResourceHost
    {
        FileHandlerBase* getExpansionForWildcardReference (const juce::String& r) override { return handler->getExpansionForWildcardReference (r); }
        bool areExpansionsEnabled() const override { return true; }
        ExpansionHandler* handler = nullptr;
    } forwarding;

    forwarding.handler = &handler;
    const auto plain = makeExpansionFolder ("A");
    const auto braced = makeExpansionFolder ("AB", "<ExpansionInfo Name=\"A}b\"/>");
    makeExpansionFolder ("alpha");
    handler.scanForExpansions();

    const struct
    {
        const char* reference;
        juce::File root;
        const char* tail;
    } cases[] = {
        { "{EXP::A}Pad {soft}.png", plain, "Pad {soft}.png" },
        { "{EXP::A}b}x.png", braced, "x.png" },
        { "{EXP::A}x.png", plain, "x.png" },
        { "{EXP::alp}ha}x.png", {}, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reference);
        auto* e = handler.getExpansionForWildcardReference (c.reference);
        EXPECT_EQ (e != nullptr ? e->getRootFolder() : juce::File(), c.root);

        const PoolHelpers::Reference ref (forwarding, c.reference, FileHandlerBase::Images);

        if (c.tail == nullptr)
            continue;

        EXPECT_EQ (ref.mode, PoolHelpers::Reference::ExpansionFile);
        EXPECT_EQ (ref.file, c.root.getChildFile ("Images").getChildFile (c.tail));
    }
}

// A property set at run time is saved into the info file when the expansion goes, unless the
// file was replaced on disk meanwhile (an updated pack): then the new file is left as it is.
TEST_F (ExpansionTest, AnInfoFileReplacedOnDiskIsNotOverwrittenWhenTheExpansionGoes)
{
    const juce::String replacement ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<ExpansionInfo Name=\"Pack\" Version=\"2.0.0\"/>\n");

    for (const bool replaced : { false, true })
    {
        SCOPED_TRACE (replaced);
        const auto pack = makeExpansionFolder (replaced ? "Replaced" : "Kept");
        const auto info = pack.getChildFile (ExpansionKeys::infoFileName);
        auto e = std::make_unique<Expansion> (host, pack);
        ASSERT_TRUE (e->initialise().wasOk());
        e->setProperty ("Description", "set at run time");

        // Written with CRLF line ends, as another program may write it.
        if (replaced)
        {
            ASSERT_TRUE (info.replaceWithText (replacement, false, false, "\r\n"));
        }

        const auto before = info.loadFileAsString();
        e.reset();
        const auto text = info.loadFileAsString();

        if (replaced)
            EXPECT_EQ (text, before);
        else
            EXPECT_TRUE (text.contains ("set at run time")) << text;
    }
}

// The expansions folder's link file, saved with a line break by a text editor, still leads to the
// folder it names.
TEST_F (ExpansionTest, AnExpansionsFolderLinkEndingInALineBreakLeadsToItsFolder)
{
    const auto elsewhere = root.getChildFile ("Elsewhere");
    elsewhere.createDirectory();
    folder.getChildFile (FileHandlerBase::linkFileName).replaceWithText (elsewhere.getFullPathName() + "\r\n");

    ExpansionHandler linked { mc, host };
    EXPECT_EQ (linked.getExpansionFolder(), elsewhere);
}

// A made expansion is listed with a complete info file and announced; a refused one (a product
// without expansions, a type that is not allowed, a failing initialisation) leaves the folder as
// the user chose it: no info file, no sub-folders, nothing listed or kept as failed.
TEST_F (ExpansionTest, CreatingAnExpansionForAFolderListsItOrLeavesNoTrace)
{
    struct FailingExpansion : public Expansion
    {
        using Expansion::Expansion;

        juce::Result initialise() override
        {
            Expansion::initialise();
            return juce::Result::fail ("The pack is broken");
        }
    };

    const auto made = folder.getChildFile ("Made");
    made.createDirectory();
    ASSERT_TRUE (handler.createExpansionForFolder (made).wasOk());
    EXPECT_EQ (handler.getExpansionNames().joinIntoString (","), "Made");
    EXPECT_TRUE (handler.createExpansionForFolder (made).wasOk()) << "a listed folder stays listed once";
    EXPECT_EQ (handler.getListedExpansions().size(), 1);
    EXPECT_TRUE (made.getChildFile (ExpansionKeys::infoFileName).loadFileAsString().contains ("Name=\"Made\""));
    brindle::test::runMessageLoopUntil ([&] { return ! listener.lists.isEmpty(); });
    EXPECT_EQ (listener.lists.size(), 1);

    const std::function<void()> refusals[] = {
        [&] { handler.setExpansionType<ExpansionHandler::Disabled>(); },
        [&] { handler.setExpansionType<FailingExpansion>(); },
        [&] {
            handler.setExpansionType<Expansion>();
            handler.setAllowedExpansionTypes ({});
        },
    };

    for (const auto& refuse : refusals)
    {
        handler.setExpansionType<Expansion>();
        handler.setAllowedExpansionTypes ({ Expansion::FileBased });
        refuse();

        const auto target = folder.getChildFile ("Refused");
        target.deleteRecursively();
        target.createDirectory();
        target.getChildFile ("Samples").createDirectory();
        target.getChildFile ("notes.txt").replaceWithText ("mine");

        const auto r = handler.createExpansionForFolder (target);
        EXPECT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().isNotEmpty());
        EXPECT_FALSE (ExpansionHandler::isExpansionFolder (target));
        EXPECT_FALSE (target.getChildFile ("Images").exists());
        EXPECT_TRUE (target.getChildFile ("Samples").isDirectory()) << "what the user had stays";
        EXPECT_EQ (target.getChildFile ("notes.txt").loadFileAsString(), "mine");
        EXPECT_EQ (handler.getExpansionForRootFolder (target), nullptr);

        for (auto* failed : handler.getFailedExpansions())
            EXPECT_NE (failed->getRootFolder(), target);
    }

    EXPECT_TRUE (handler.createExpansionForFolder (folder.getChildFile ("Missing")).failed());
}

// Presets name the expansions whose pools hold anything.
TEST_F (ExpansionTest, ExpansionsWithLoadedResourcesAreInUse)
{
    makeExpansionFolder ("Empty");
    const auto used = makeExpansionFolder ("Used");
    used.getChildFile ("SampleMaps").createDirectory();
    used.getChildFile ("SampleMaps/Map.xml").replaceWithText ("<samplemap ID=\"Map\"/>");
    handler.scanForExpansions();

    EXPECT_EQ (handler.getExpansionNames().joinIntoString (","), "Empty,Used");
    EXPECT_EQ (handler.getNamesOfExpansionsInUse().joinIntoString (","), "Used");
}

// Every initialisation fills the sample-map and MIDI pools from the folders as they are now: a file
// removed since the last one is no longer listed.
TEST_F (ExpansionTest, InitialisingAgainRefillsThePoolsFromTheFolders)
{
    const auto dir = makeExpansionFolder ("Refill");
    dir.getChildFile ("SampleMaps").createDirectory();
    dir.getChildFile ("SampleMaps/One.xml").replaceWithText ("<samplemap ID=\"One\"/>");
    dir.getChildFile ("SampleMaps/Two.xml").replaceWithText ("<samplemap ID=\"Two\"/>");

    Expansion e (host, dir);
    ASSERT_TRUE (e.initialise().wasOk());
    auto& maps = e.getPoolCollection()->getSampleMapPool();
    EXPECT_EQ (maps.getNumLoadedFiles(), 2);
    EXPECT_TRUE (maps.isFullyLoaded());

    ASSERT_TRUE (dir.getChildFile ("SampleMaps/Two.xml").deleteFile());
    ASSERT_TRUE (e.initialise().wasOk());
    EXPECT_EQ (maps.getNumLoadedFiles(), 1);
    EXPECT_EQ (maps.getReference (0).file.getFileName(), "One.xml");
    EXPECT_TRUE (maps.isFullyLoaded());
}

// The product's own type makes nothing and finds nothing.
TEST_F (ExpansionTest, DisabledTypeListsNothing)
{
    makeExpansionFolder ("Pack");
    handler.setExpansionType<ExpansionHandler::Disabled>();
    EXPECT_FALSE (handler.scanForExpansions());
    EXPECT_TRUE (handler.getListedExpansions().isEmpty());
    EXPECT_EQ (handler.getExpansionForWildcardReference ("{EXP::Pack}"), nullptr);
    EXPECT_FALSE (FullInstrumentExpansion::isExpansionTypeFull());
    EXPECT_EQ (FullInstrumentExpansion::getCurrentFullExpansion (handler), nullptr);
}

TEST_F (ExpansionTest, NewerFrameworkVersionsWarnButStillBecomeCurrent)
{
    struct Case
    {
        const char* version;
        bool warns;
    };

    int i = 0;

    for (auto c : { Case { "4.1.0", false }, Case { "4.0.9", false }, Case { "v4.1.0", false }, Case { "5.0", false },
                    Case { "", false }, Case { "4.1.1", true }, Case { "4.2.0", true }, Case { "5.0.0", true } })
    {
        const auto name = "V" + juce::String (i++);
        makeExpansionFolder (name, "<ExpansionInfo Name=\"" + name + "\" NorvoVersion=\"" + c.version + "\"/>");
        handler.scanForExpansions();
        listener.log.clear();
        ASSERT_TRUE (handler.setCurrentExpansionByName (name));
        EXPECT_EQ (handler.getCurrentExpansion()->getName(), name);
        EXPECT_EQ (listener.log.size(), c.warns ? 1 : 0) << c.version;
    }

    EXPECT_TRUE (handler.setCurrentExpansionByName ({}));
    EXPECT_EQ (handler.getCurrentExpansion(), nullptr);
    EXPECT_FALSE (handler.setCurrentExpansionByName ("Missing"));
}

// A package names its target by a plain folder name; anything else installs nowhere.
TEST_F (ExpansionTest, PackageTargetsArePlainFolderNames)
{
    const auto source = root.getChildFile ("download");
    source.createDirectory();

    for (auto [metadata, ok] : { std::pair { "{\"NxiName\": \"Pack\"}", true }, std::pair { "{\"NxiName\": \"../x\"}", false },
                                 std::pair { "{\"NxiName\": \"a/b\"}", false }, std::pair { "{\"NxiName\": \"..\"}", false },
                                 std::pair { "{\"NxiName\": \"\"}", false }, std::pair { "not json", false } })
    {
        const auto target = handler.getTargetFolderForPackage (writeExpansionPackage (source, metadata, {}));
        EXPECT_EQ (target == folder.getChildFile ("Pack"), ok) << metadata;
        EXPECT_EQ (target == juce::File(), ! ok) << metadata;
    }

    EXPECT_EQ (handler.getTargetFolderForPackage (writeExpansionPackage (source, juce::String::repeatedString ("[", 200000), {})), juce::File());

    source.getChildFile ("Truncated.vpk1").replaceWithText ("ab");
    EXPECT_FALSE (handler.installFromResourceFile (source.getChildFile ("Truncated.vpk1"), source));
}

// An installation puts the package's header in place as "info.nxi" and lists the expansion; a
// package that fails to extract keeps the old "info.nxi" and says so.
TEST_F (ExpansionTest, InstallReplacesTheMetadataOnlyWhenComplete)
{
    const auto source = root.getChildFile ("download");
    const auto samples = root.getChildFile ("library");
    source.createDirectory();
    samples.createDirectory();

    ASSERT_TRUE (handler.installFromResourceFile (writeExpansionPackage (source, "{\"NxiName\": \"Pack\"}", "HEAD1"), samples));
    const auto nxi = folder.getChildFile ("Pack").getChildFile (ExpansionKeys::packedInfoFileName);
    EXPECT_EQ (nxi.loadFileAsString(), "HEAD1");
    ASSERT_EQ (handler.getListedExpansions().size(), 1);
    EXPECT_EQ (listener.installed.getLast(), handler.getListedExpansions()[0]);
    EXPECT_TRUE (folder.getChildFile ("Pack/Samples/LinkOSX").existsAsFile());

    listener.log.clear();
    ASSERT_TRUE (handler.installFromResourceFile (writeExpansionPackage (source, "{\"NxiName\": \"Pack\"}", "HEAD2", false), samples));
    EXPECT_EQ (nxi.loadFileAsString(), "HEAD1");
    EXPECT_TRUE (listener.errors.contains ("The expansion package Package.vpk1 could not be installed"));
    EXPECT_EQ (handler.getListedExpansions().size(), 1);

    // The extraction's status lines are also what the instance shows as its loading message.
    const auto blocked = root.getChildFile ("a file").getChildFile ("library");
    ASSERT_TRUE (root.getChildFile ("a file").replaceWithText ("x"));
    listener.log.clear();
    ASSERT_TRUE (handler.installFromResourceFile (writeExpansionPackage (source, "{\"NxiName\": \"Pack\"}", "HEAD3"), blocked));
    EXPECT_TRUE (listener.log.contains ("Can't create target directory"));
    EXPECT_EQ (mc.getSampleManager().getPreloadMessage(), "Can't create target directory");
}

// Scans and re-initialisations on one thread while others resolve references and names.
TEST_F (ExpansionTest, LookupsDuringRebuildsSeeWholeExpansions)
{
    for (const auto* name : { "A", "B", "C" })
        makeExpansionFolder (name);

    handler.scanForExpansions();
    std::atomic<bool> stop { false };
    std::vector<std::thread> readers;

    for (int r = 0; r < 3; ++r)
        readers.emplace_back ([&] {
            while (! stop.load())
                for (const auto* ref : { "{EXP::A}x", "{EXP::B}y", "{EXP::C}z" })
                {
                    if (auto* e = handler.getExpansionForWildcardReference (ref))
                    {
                        EXPECT_TRUE (e->getWildcard().startsWith ("{EXP::"));
                    }
                }
        });

    for (int i = 0; i < 20; ++i)
    {
        handler.applyAllowedExpansionTypes();
        handler.scanForExpansions();
    }

    stop = true;

    for (auto& t : readers)
        t.join();

    EXPECT_EQ (handler.getListedExpansions().size(), 3);
}

// The default state comes back once per switch to no expansion; an invalid one is reported on
// the message thread; a module tree of another type is ignored.
TEST_F (ExpansionTest, FullInstrumentDefaultHandlerRestoresOncePerSwitch)
{
    makeExpansionFolder ("Pack");
    handler.scanForExpansions();
    auto* pack = handler.getListedExpansions()[0];

    FullInstrumentExpansion::DefaultHandler invalid (mc, handler, host, {});
    invalid.expansionPackLoaded (nullptr);
    EXPECT_TRUE (host.messages.isEmpty()) << "nothing to restore before an expansion was current";

    for (int i = 0; i < 2; ++i)
    {
        invalid.expansionPackLoaded (pack);
        invalid.expansionPackLoaded (nullptr);
        invalid.expansionPackLoaded (nullptr);
    }

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return host.messages.size() == 2; }));
    EXPECT_EQ (host.messages[0], "No valid container");

    host.messages.clear();
    FullInstrumentExpansion::DefaultHandler other (mc, handler, host, juce::ValueTree ("Processor", { { "Type", "Other" } }));
    other.expansionPackLoaded (pack);
    other.expansionPackLoaded (nullptr);
    brindle::test::runMessageLoopFor (50);
    EXPECT_TRUE (host.messages.isEmpty());
}

// A listener removed on one thread while the installation's thread calls it: the removal returns
// once the call left it, so the listener may go right after.
TEST_F (ExpansionTest, AListenerRemovedWhileTheInstallationCallsItIsLeftBeforeTheRemovalReturns)
{
    struct HeldAtTheStart : public ExpansionHandler::Listener
    {
        void expansionInstallStarted (const juce::File&, const juce::File&, const juce::File&) override
        {
            std::unique_lock<std::mutex> sl (lock);
            inside = true;
            changed.notify_all();
            changed.wait_for (sl, std::chrono::minutes (1), [this] { return released; });
            inside = false;
        }

        std::mutex lock;
        std::condition_variable changed;
        bool inside = false, released = false;
    } held;

    const auto source = root.getChildFile ("download");
    const auto samples = root.getChildFile ("library");
    source.createDirectory();
    samples.createDirectory();
    const auto package = writeExpansionPackage (source, "{\"NxiName\": \"Pack\"}", "HEAD1");
    handler.addListener (&held);

    std::atomic<bool> installedOk { false };
    std::thread installation ([&] { installedOk = handler.installFromResourceFile (package, samples); });

    {
        std::unique_lock<std::mutex> sl (held.lock);
        ASSERT_TRUE (held.changed.wait_for (sl, std::chrono::minutes (1), [&] { return held.inside; })) << "the installation never started";
    }

    std::atomic<pid_t> removerId { 0 };
    std::atomic<bool> removed { false };
    bool insideAfterTheRemoval = false;
    std::thread remover ([&] {
        removerId = brindle::test::currentKernelThreadId();
        handler.removeListener (&held);
        const std::lock_guard<std::mutex> sl (held.lock);
        insideAfterTheRemoval = held.inside;
        removed = true;
    });

    // The removal either returned at once or waits for the call.
    const auto cap = std::chrono::steady_clock::now() + std::chrono::minutes (1);

    while (! removed.load() && ! brindle::test::waitUntilAsleep (removerId, 1) && std::chrono::steady_clock::now() < cap)
    {
    }

    {
        const std::lock_guard<std::mutex> sl (held.lock);
        held.released = true;
        held.changed.notify_all();
    }

    remover.join();
    installation.join();
    EXPECT_FALSE (insideAfterTheRemoval) << "the removal returned while the installation's call was inside the listener";
    EXPECT_TRUE (installedOk.load());
    ASSERT_FALSE (listener.installed.isEmpty()) << "the listener left listed hears the installation";
    EXPECT_EQ (listener.installed.getLast(), handler.getListedExpansions()[0]);
}

// A handler that goes while its restore waits on the loading thread for the audio to stop
// restores nothing: the waiting job does not reach it. The control keeps its handler.
TEST_F (ExpansionTest, ADefaultHandlerGoneBeforeItsWaitingRestoreRestoresNothing)
{
    makeExpansionFolder ("Pack");
    handler.scanForExpansions();
    auto* pack = handler.getListedExpansions()[0];

    mc.prepareToPlay (44100.0, 512);
    juce::AudioSampleBuffer block (2, 512);
    juce::MidiBuffer midi;
    const auto render = [&] {
        block.clear();
        mc.processBlockInChunks (block, midi);
    };

    render();

    for (const bool gone : { false, true })
    {
        mc.chain->setId ("Before");
        auto restorer = std::make_unique<FullInstrumentExpansion::DefaultHandler> (
            mc, handler, host, juce::ValueTree ("Processor", { { "Type", SynthTypeIds::SynthChain.toString() }, { "ID", "Restored" } }));

        restorer->expansionPackLoaded (pack);
        restorer->expansionPackLoaded (nullptr);

        if (gone)
            restorer.reset();

        // Jobs for the loading thread run in their order: once this one ran, the restore had its turn.
        std::atomic<bool> after { false };
        mc.getKillStateHandler().deferToThread (
            mc.getMainSynthChain(), [&after] (Processor*) {
                after = true;
                return SafeFunctionCall::Status::OK;
            },
            MainController::KillStateHandler::TargetThread::SampleLoadingThread);

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
            render();
            return after.load();
        }));

        EXPECT_EQ (mc.chain->getId(), gone ? "Before" : "Restored") << gone;
    }
}
