#include "scripting/api/ScriptedMidiPlayer.h"

#include "engine/modules/midi/MidiKeys.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "scripting/engine/NorvoJavascriptEngine.h"

namespace norvo::test
{
namespace
{
using namespace ScriptingObjects;

// One track with one note, two bars of 4/4.
NorvoMidiSequence::Ptr makeSequence()
{
    juce::MidiFile f;
    f.setTicksPerQuarterNote (960);
    juce::MidiMessageSequence t;
    t.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    t.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);
    t.updateMatchedPairs();
    f.addTrack (t);

    NorvoMidiSequence::Ptr s = new NorvoMidiSequence();
    s->loadFrom (f);
    auto sig = s->getTimeSignature();
    sig.numBars = 2.0;
    s->setTimeSignature (sig);
    return s;
}

class ScriptedMidiPlayerTest : public ScriptChainTest
{
protected:
    ScriptedMidiPlayerTest()
    {
        player = &addByType<MidiPlayer> (MidiTypeIds::MidiPlayer);
        script = &addScript ({});
        handle = juce::var (new ScriptingMidiProcessor (script, player));
        handle = eval ("h.asMidiPlayer()");
    }

    juce::var eval (const juce::String& expression) { return evaluateWith (*script, handle, expression); }

    MidiPlayer* player = nullptr;
    JavascriptMidiProcessor* script = nullptr;
    juce::var handle;
};

TEST_F (ScriptedMidiPlayerTest, ConvertsBothWaysAndGivesDefaultsWithoutASequence)
{
    ASSERT_NE (dynamic_cast<ScriptedMidiPlayer*> (handle.getObject()), nullptr);
    EXPECT_EQ (dynamic_cast<ScriptingMidiProcessor*> (eval ("h.asMidiProcessor()").getObject())->getModule(), player);

    const juce::var notAPlayer (new ScriptingMidiProcessor (script, &addByType (MidiTypeIds::Transposer)));
    const auto none = dynamic_cast<ApiClass*> (notAPlayer.getObject());
    int index = 0, numArgs = 0;
    ASSERT_TRUE (none->findFunction ("asMidiPlayer", index, numArgs));
    const auto converted = none->callFunction (index, nullptr, 0);
    EXPECT_TRUE (converted.isUndefined());

    EXPECT_TRUE ((bool) eval ("h.isEmpty()"));
    EXPECT_FALSE ((bool) eval ("h.play(0)"));
    EXPECT_FALSE ((bool) eval ("h.record(0)"));
    EXPECT_EQ ((int) eval ("h.getNumTracks()"), 0);
    EXPECT_EQ ((int) eval ("h.getLastPlayedNotePosition()"), -1);

    player->addSequence (new NorvoMidiSequence(), false);
    player->addSequence (makeSequence(), false);
    EXPECT_TRUE ((bool) eval ("h.isSequenceEmpty(1)"));
    EXPECT_FALSE ((bool) eval ("h.isSequenceEmpty(2)"));
    EXPECT_TRUE ((bool) eval ("h.isSequenceEmpty(5)"));
    player->clearSequences (true);
    EXPECT_FALSE ((bool) eval ("h.setTimeSignature({NumBars: 4, Nominator: 4, Denominator: 4})"));
    EXPECT_EQ ((int) eval ("h.getTicksPerQuarter()"), 960);
}

TEST_F (ScriptedMidiPlayerTest, TransportFollowsTheSyncFlag)
{
    player->addSequence (makeSequence(), true);
    EXPECT_FALSE ((bool) eval ("h.isEmpty()"));
    EXPECT_EQ ((int) eval ("h.getNumSequences()"), 1);
    EXPECT_EQ ((int) eval ("h.getNumTracks()"), 1);

    EXPECT_TRUE ((bool) eval ("h.play(0)"));
    EXPECT_TRUE ((bool) eval ("h.stop(0)"));
    // The player's answer, not a fixed false.
    EXPECT_TRUE ((bool) eval ("h.record(0)"));
    EXPECT_TRUE ((bool) eval ("h.stop(0)"));

    // Sync needs the master clock's grid; without it nothing changes.
    eval ("h.setSyncToMasterClock(true)");
    EXPECT_FALSE (player->isSyncedToMasterClock());

    mc.getMasterClock().setGridEnabled (true, 8);
    eval ("h.setSyncToMasterClock(true)");
    ASSERT_TRUE (player->isSyncedToMasterClock());
    EXPECT_FALSE ((bool) eval ("h.play(0)"));
    EXPECT_FALSE ((bool) eval ("h.stop(0)"));
    EXPECT_FALSE ((bool) eval ("h.record(0)"));
    eval ("h.setSyncToMasterClock(false)");
    EXPECT_FALSE (player->isSyncedToMasterClock());
}

TEST_F (ScriptedMidiPlayerTest, PositionTimeSignatureAndRatioRefuseWhatIsOutOfRange)
{
    player->addSequence (makeSequence(), true);

    // The seek lands with the next block, which moves on by 512 of the sequence's 176,400 samples.
    eval ("h.play(0)");
    renderHostBlock();
    eval ("h.setPlaybackPosition(0.5)");
    renderHostBlock();
    EXPECT_NEAR ((double) eval ("h.getPlaybackPosition()"), 0.5, 0.005);
    eval ("h.setPlaybackPosition(-1.0)");
    renderHostBlock();
    EXPECT_NEAR ((double) eval ("h.getPlaybackPosition()"), 0.0, 0.005);
    eval ("h.stop(0)");

    EXPECT_EQ ((double) eval ("h.getTimeSignature().NumBars"), 2.0);
    EXPECT_FALSE ((bool) eval ("h.setTimeSignature({NumBars: 0, Nominator: 4, Denominator: 4})"));
    EXPECT_FALSE ((bool) eval ("h.setTimeSignature(12)"));
    EXPECT_EQ (player->getCurrentSequence()->getTimeSignature().numBars, 2.0);

    EXPECT_TRUE ((bool) eval ("h.setTimeSignatureToSequence(1, {NumBars: 3, Nominator: 3, Denominator: 4, LoopStart: 0.5, LoopEnd: 0.25})"));
    const auto sig = player->getCurrentSequence()->getTimeSignature();
    EXPECT_EQ (sig.numBars, 3.0);
    EXPECT_EQ (sig.nominator, 3.0);
    EXPECT_GE (sig.loopEnd, sig.loopStart);
    EXPECT_DOUBLE_EQ (player->getCurrentSequence()->getLengthInQuarters(), 9.0);
    EXPECT_TRUE (eval ("h.getTimeSignatureFromSequence(5)").isUndefined() || eval ("h.getTimeSignatureFromSequence(5)").isVoid());

    for (auto* bad : { "0", "-2", "Math.sqrt(-1)" })
    {
        eval (juce::String ("h.setGlobalPlaybackRatio(") + bad + ")");
        EXPECT_EQ (mc.getGlobalPlaybackRatio(), 1.0) << bad;
    }

    eval ("h.setGlobalPlaybackRatio(2.0)");
    EXPECT_EQ (mc.getGlobalPlaybackRatio(), 2.0);

    eval ("h.setUseGlobalUndoManager(true)");
    EXPECT_EQ (player->getUndoManager(), mc.getUndoManager());
    eval ("h.setUseGlobalUndoManager(false)");
    EXPECT_EQ (player->getUndoManager(), nullptr);
    eval ("h.undo()");

    eval ("h.clearAllSequences()");
    EXPECT_EQ (player->getNumSequences(), 0);
}

TEST_F (ScriptedMidiPlayerTest, ADeletedPlayerGivesEveryDefault)
{
    player->addSequence (makeSequence(), true);
    midiChain().getHandler()->remove (player);

    EXPECT_TRUE ((bool) eval ("h.isEmpty()"));
    EXPECT_FALSE ((bool) eval ("h.play(0)"));
    EXPECT_EQ ((int) eval ("h.getNumSequences()"), 0);
    EXPECT_EQ ((double) eval ("h.getPlaybackPosition()"), 0.0);
    eval ("h.setPlaybackPosition(0.5)");
    eval ("h.clearAllSequences()");
    EXPECT_EQ (dynamic_cast<ScriptedMidiPlayer*> (handle.getObject())->getDebugValue(), "");
}
} // namespace
} // namespace norvo::test
