#include "scripting/api/tests/ScriptTestSupport.h"

#include "scripting/api/ScriptFile.h"
#include "tests/support/MessageLoop.h"

#include <thread>

namespace norvo::test
{
namespace
{
using ScriptingObjects::ScriptFile;

juce::String runTool (const juce::StringArray& command)
{
    juce::ChildProcess p;
    return p.start (command) ? p.readAllProcessOutput() : juce::String();
}

class ScriptFileTest : public ::testing::Test
{
protected:
    juce::var file (const juce::String& relative) const { return juce::var (new ScriptFile (nullptr, folder.getFile().getChildFile (relative))); }
    static ScriptFile& of (const juce::var& v) { return *ScriptFile::fromVar (v); }

    juce::TemporaryFile folder;

    void SetUp() override { folder.getFile().createDirectory(); }
    void TearDown() override { folder.getFile().deleteRecursively(); }
};
} // namespace

TEST_F (ScriptFileTest, NamesItsPathInEachFormat)
{
    const ScriptFile f (nullptr, juce::File ("/a/b/c.txt"));
    const std::pair<int, const char*> cases[] = { { 0, "/a/b/c.txt" }, { 1, "c" }, { 2, ".txt" }, { 3, "c.txt" }, { 7, "" }, { -1, "" } };

    for (auto& [format, expected] : cases)
        EXPECT_EQ (f.toString (format), expected) << format;
}

TEST_F (ScriptFileTest, HashesAsSha256SumDoesAndZerosForAMissingFile)
{
    auto empty = file ("empty.bin");
    ASSERT_TRUE (of (empty).getFile().create().wasOk());
    auto text = file ("text.txt");
    ASSERT_TRUE (of (text).writeString ("Brindle\nfile"));

    for (auto* f : { &empty, &text })
        EXPECT_EQ (of (*f).getHash(), runTool ({ "sha256sum", of (*f).getFile().getFullPathName() }).upToFirstOccurrenceOf (" ", false, false));

    EXPECT_EQ (of (file ("missing")).getHash(), juce::String::repeatedString ("0", 64));
}

TEST_F (ScriptFileTest, EncipheredObjectsReadBackOnlyWithTheirKey)
{
    auto f = file ("secret.dat");
    auto* o = new juce::DynamicObject();
    o->setProperty ("a", 1);
    o->setProperty ("text", juce::String::fromUTF8 ("gr\xc3\xbc\xc3\x9f"));
    const juce::var value (o);
    const auto key80 = juce::String::repeatedString ("k", 72) + "ABCDEFGH";

    ASSERT_TRUE (of (f).writeEncryptedObject (value, key80));
    const auto stored = of (f).getFile().loadFileAsString();
    EXPECT_EQ (stored.upToFirstOccurrenceOf (".", false, false).getIntValue() % 8, 0);

    EXPECT_EQ (juce::JSON::toString (of (f).loadEncryptedObject (juce::String::repeatedString ("k", 72)), true), juce::JSON::toString (value, true));
    EXPECT_TRUE (of (f).loadEncryptedObject ("wrong").isVoid());

    ASSERT_TRUE (of (f).writeString ("[1, 2"));
    EXPECT_TRUE (of (f).loadAsObject().isVoid());
    EXPECT_TRUE (of (f).loadEncryptedObject ("k").isVoid());
}

TEST_F (ScriptFileTest, WritesXmlThatAnIndependentParserReadsAndReadsItBack)
{
    auto f = file ("doc.xml");
    const juce::var o (new juce::DynamicObject());
    o.getDynamicObject()->setProperty ("a", 1);

    ASSERT_TRUE (of (f).writeAsXmlFile (o, "Root"));
    EXPECT_EQ (runTool ({ "xmllint", "--noblanks", of (f).getFile().getFullPathName() }).trim(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root a=\"1\"/>");

    const auto back = of (f).loadFromXmlFile();
    EXPECT_TRUE (back["a"].isInt());
    EXPECT_EQ ((int) back["a"], 1);
    EXPECT_FALSE (of (f).writeAsXmlFile (o, "no root"));
}

TEST_F (ScriptFileTest, WritingOverAFolderLeavesTheFolder)
{
    auto target = file ("sub");
    ASSERT_TRUE (of (target).getFile().createDirectory().wasOk());
    ASSERT_TRUE (of (target).getFile().getChildFile ("inside.txt").replaceWithText ("kept"));

    EXPECT_FALSE (of (target).writeString ("new"));
    EXPECT_FALSE (of (target).writeObject (juce::Array<juce::var> { 1 }));
    EXPECT_FALSE (of (target).writeAsXmlFile (juce::var (new juce::DynamicObject()), "Root"));
    EXPECT_FALSE (of (target).writeAudioFile (juce::Array<juce::var> { 0.5 }, 44100.0, 16));
    EXPECT_FALSE (of (target).writeMidiFile (juce::Array<juce::var>(), {}));
    EXPECT_EQ (of (target).getFile().getChildFile ("inside.txt").loadFileAsString(), "kept");
}

TEST_F (ScriptFileTest, AFileMadeReadOnlyKeepsItsContentAndStaysReadOnly)
{
    auto source = file ("source.txt");
    ASSERT_TRUE (of (source).writeString ("source"));
    const auto object = juce::var (new juce::DynamicObject());

    const std::pair<const char*, std::function<bool (ScriptFile&)>> writes[] = {
        { "writeString", [] (ScriptFile& f) { return f.writeString ("new"); } },
        { "writeObject", [&] (ScriptFile& f) { return f.writeObject (object); } },
        { "writeEncryptedObject", [&] (ScriptFile& f) { return f.writeEncryptedObject (object, "key"); } },
        { "writeAsXmlFile", [&] (ScriptFile& f) { return f.writeAsXmlFile (object, "Root"); } },
        { "writeAudioFile", [] (ScriptFile& f) { return f.writeAudioFile (juce::Array<juce::var> { 0.5 }, 44100.0, 16); } },
        { "writeMidiFile", [] (ScriptFile& f) { return f.writeMidiFile (juce::Array<juce::var>(), {}); } },
        { "copy", [&] (ScriptFile& f) { return of (source).copy (juce::var (&f)); } },
    };

    for (const auto& [name, write] : writes)
    {
        for (const bool readOnly : { true, false })
        {
            auto target = file (juce::String ("target-") + name + ".wav");
            ASSERT_TRUE (of (target).getFile().replaceWithText ("old"));
            ASSERT_TRUE (of (target).getFile().setReadOnly (readOnly));

            EXPECT_EQ (write (of (target)), ! readOnly) << name;
            EXPECT_EQ (of (target).getFile().loadFileAsString() == "old", readOnly) << name;
            EXPECT_EQ (! of (target).getFile().hasWriteAccess() || ScriptFile::isMarkedReadOnly (of (target).getFile()), readOnly) << name;
            of (target).getFile().setReadOnly (false);
        }
    }
}

TEST_F (ScriptFileTest, RenameMoveAndCopyNeverDeleteWhatStandsAtTheTarget)
{
    ASSERT_TRUE (folder.getFile().getChildFile ("inner/c.txt").createDirectory().wasOk());
    auto source = file ("inner/a.txt");
    auto sibling = file ("inner/b.txt");
    ASSERT_TRUE (of (source).writeString ("mine"));
    ASSERT_TRUE (of (sibling).writeString ("theirs"));

    EXPECT_THROW (of (source).rename ("b"), juce::String);
    EXPECT_THROW (of (source).move (sibling), juce::String);
    EXPECT_THROW (of (source).rename ("c"), juce::String);
    EXPECT_THROW (of (source).move (file ("inner/c.txt")), juce::String);
    EXPECT_EQ (of (source).loadAsString(), "mine");
    EXPECT_EQ (of (sibling).loadAsString(), "theirs");
    EXPECT_THROW (of (source).copy (file ("inner/c.txt")), juce::String);
    EXPECT_FALSE (of (file ("inner/c.txt")).copy (sibling));
    EXPECT_TRUE (of (file ("inner/c.txt")).getFile().isDirectory());
    EXPECT_EQ (of (sibling).loadAsString(), "theirs");

    // a copy over a file replaces it, as copies do
    EXPECT_TRUE (of (source).copy (file ("inner/copy.txt")));
    EXPECT_TRUE (of (sibling).copy (file ("inner/copy.txt")));
    EXPECT_EQ (of (file ("inner/copy.txt")).loadAsString(), "theirs");
    EXPECT_TRUE (of (source).rename ("a"));
    EXPECT_TRUE (of (source).move (file ("inner/moved.txt")));
    EXPECT_TRUE (of (file ("inner/moved.txt")).rename ("renamed"));
    EXPECT_EQ (of (file ("inner/renamed.txt")).loadAsString(), "mine");
}

TEST_F (ScriptFileTest, ANewNameNamesAFileInTheSameFolder)
{
    // a name JUCE would read from the working folder lands there: keep that in the test's folder
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (folder.getFile().setAsCurrentWorkingDirectory());
    ASSERT_TRUE (folder.getFile().getChildFile ("inner").createDirectory().wasOk());
    auto source = file ("inner/a.txt");
    ASSERT_TRUE (of (source).writeString ("mine"));

    for (auto* name : { "../out", "sub/x", "", ".", ".." })
        EXPECT_THROW (of (source).rename (name), juce::String) << name;

    EXPECT_THROW (of (source).rename (folder.getFile().getChildFile ("abs").getFullPathName()), juce::String);
    EXPECT_EQ (of (source).loadAsString(), "mine");

    EXPECT_EQ (of (file ("inner")).getChildFile ("~draft").getFullPathName(), folder.getFile().getFullPathName() + "/inner/~draft");
    EXPECT_EQ (of (file ("inner")).getChildFile ("~/x").getFullPathName(), folder.getFile().getFullPathName() + "/inner/~/x");
    EXPECT_EQ (of (file ("inner")).getChildFile ("../x").getFullPathName(), folder.getFile().getFullPathName() + "/x");
    EXPECT_TRUE (of (source).rename ("~draft"));
    EXPECT_EQ (juce::File (folder.getFile().getFullPathName() + "/inner/~draft.txt").loadFileAsString(), "mine");

    const ScriptFile draft (nullptr, juce::File (folder.getFile().getFullPathName() + "/inner/~draft.txt"));
    EXPECT_EQ (draft.getNonExistentSibling().getFullPathName(), folder.getFile().getFullPathName() + "/inner/~draft2.txt");
    EXPECT_EQ (of (file ("inner/a1.txt")).getNonExistentSibling().getFullPathName(), folder.getFile().getFullPathName() + "/inner/a1.txt");
    ASSERT_TRUE (of (file ("inner/a1.txt")).writeString ("taken"));
    EXPECT_EQ (of (file ("inner/a1.txt")).getNonExistentSibling().getFullPathName(), folder.getFile().getFullPathName() + "/inner/a1_2.txt");
    previous.setAsCurrentWorkingDirectory();
}

TEST_F (ScriptFileTest, StartsAProgramWithAnArgumentListAndNoShell)
{
    auto script = file ("print.sh");
    const auto out = folder.getFile().getChildFile ("out.txt");
    ASSERT_TRUE (of (script).writeString ("#!/bin/sh\nprintf '%s|' \"$@\" > \"" + out.getFullPathName() + "\"\n"));
    ASSERT_TRUE (of (script).getFile().setExecutePermission (true));

    ASSERT_TRUE (of (script).startAsProcess ("one \"two words\" ';touch " + folder.getFile().getChildFile ("injected").getFullPathName() + "'"));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return out.loadFileAsString().isNotEmpty(); }));
    EXPECT_EQ (out.loadFileAsString(), "one|two words|;touch " + folder.getFile().getChildFile ("injected").getFullPathName() + "|");
    EXPECT_FALSE (folder.getFile().getChildFile ("injected").exists());
    EXPECT_FALSE (of (file ("missing")).startAsProcess (""));
}

} // namespace norvo::test

namespace norvo::test
{
namespace
{
// Keeps the reveals asked for in place of the file browser, with the thread each ran on.
struct RevealRecorder
{
    RevealRecorder()
    {
        ScriptFile::setRevealFunction ([this] (const juce::File& f) {
            revealed.add (f.getFullPathName());
            onMessageThread.add (juce::MessageManager::getInstance()->isThisTheMessageThread());
        });
    }

    ~RevealRecorder()
    {
        ScriptFile::setRevealFunction ([] (const juce::File& f) { f.revealToUser(); });
    }

    juce::StringArray revealed;
    juce::Array<bool> onMessageThread;
};
} // namespace

TEST_F (ScriptFileTest, ADebuggerDoubleClickRevealsThePathOnceOnTheMessageThreadAndNothingForAGoneObject)
{
    RevealRecorder recorder;
    juce::Component debugger;
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::leftButtonModifier, 0.0f,
                                  0.0f, 0.0f, 0.0f, 0.0f, &debugger, &debugger, now, {}, now, 2, false);

    auto kept = file ("kept.txt");
    auto gone = file ("gone.txt");

    // the debugger of a script that runs on its own thread
    std::thread asker ([&] {
        of (kept).onDoubleClick (click, &debugger);
        of (gone).onDoubleClick (click, &debugger);
    });
    asker.join();

    gone = juce::var();
    brindle::test::runMessageLoopFor (50);

    EXPECT_EQ (recorder.revealed, juce::StringArray (of (kept).getFile().getFullPathName()));
    EXPECT_EQ (recorder.onMessageThread, juce::Array<bool> { true });
}
} // namespace norvo::test
