// One synchronous onNoteOn that inserts, finds and removes 64 held events on an event stack and
// writes and reads the 128 entries of a MIDI list by subscript. Baseline: the same work on script
// arrays. Also the cost of an empty onNoteOn with the debug log's callback measurement on and off,
// and of the writes the debugger reads from another thread: a number stack filled and emptied, a
// MIDI list filled, searched and cleared, a message holder edited field by field.
#include "bench/ScriptProcessorHost.h"
#include "tests/support/ScratchHome.h"

#include <benchmark/benchmark.h>

namespace
{
using ScriptHost = brindle::bench::ScriptProcessorHost;

const char* const holders = "const hs = [];\n"
                            "for (i = 0; i < 64; i++) { var h = Engine.createMessageHolder(); h.setTimestamp(i); hs.push(h); }\n"
                            "var sum = 0;\n";

const char* const containersInit = "const s = Engine.createUnorderedStack();\ns.setIsEventStack(true, s.BitwiseEqual);\n"
                                   "const l = Engine.createMidiList();\n";

const char* const containersCallback = "for (i = 0; i < 64; i++) s.insert(hs[i]);\n"
                                       "for (i = 0; i < 64; i++) sum += s.contains(hs[i]) ? 1 : 0;\n"
                                       "for (i = 0; i < 64; i++) s.remove(hs[i]);\n"
                                       "for (i = 0; i < 128; i++) l[i] = i;\n"
                                       "for (i = 0; i < 128; i++) sum += l[i];\n";

const char* const arraysInit = "const a = [];\na.reserve(128);\nconst m = [];\nfor (i = 0; i < 128; i++) m.push(-1);\n";

const char* const arraysCallback = "for (i = 0; i < 64; i++) a.push(hs[i]);\n"
                                   "for (i = 0; i < 64; i++) sum += a.contains(hs[i]) ? 1 : 0;\n"
                                   "for (i = 0; i < 64; i++) a.remove(hs[i]);\n"
                                   "for (i = 0; i < 128; i++) m[i] = i;\n"
                                   "for (i = 0; i < 128; i++) sum += m[i];\n";

const char* const debuggedInit = "const ns = Engine.createUnorderedStack();\nconst nl = Engine.createMidiList();\n"
                                 "const m = Engine.createMessageHolder();\nvar found = 0;\n";

const char* const debuggedCallback = "for (i = 0; i < 64; i++) ns.insert(i);\n"
                                     "for (i = 0; i < 64; i++) ns.remove(i);\n"
                                     "for (i = 0; i < 16; i++) { nl.fill(i); found += nl.getValueAmount(i) + nl.getIndex(i); }\n"
                                     "nl.clear();\n"
                                     "for (i = 0; i < 64; i++) { m.setNoteNumber(i); m.setVelocity(i); }\n";

void BM_StackAndMidiListInACallback (benchmark::State& state)
{
    ScriptHost host;
    host.runNoteOns (state, juce::String (holders) + containersInit, containersCallback);
}
BENCHMARK (BM_StackAndMidiListInACallback)->Unit (benchmark::kMicrosecond);

void BM_ScriptArraysInACallbackBaseline (benchmark::State& state)
{
    ScriptHost host;
    host.runNoteOns (state, juce::String (holders) + arraysInit, arraysCallback);
}
BENCHMARK (BM_ScriptArraysInACallbackBaseline)->Unit (benchmark::kMicrosecond);

void emptyNoteOns (benchmark::State& state, bool measured)
{
    brindle::test::ScratchHome home;
    ScriptHost host;

    if (measured)
        host.mc.getDebugLogger().startLogging();

    host.runNoteOns (state, {}, "{}");

    if (measured)
        host.mc.getDebugLogger().stopLogging();
}

void BM_DebuggedObjectsInACallback (benchmark::State& state)
{
    ScriptHost host;
    host.runNoteOns (state, debuggedInit, debuggedCallback);
}
BENCHMARK (BM_DebuggedObjectsInACallback)->Unit (benchmark::kMicrosecond);

void BM_EmptyNoteOnMeasured (benchmark::State& state) { emptyNoteOns (state, true); }
BENCHMARK (BM_EmptyNoteOnMeasured);

void BM_EmptyNoteOnUnmeasured (benchmark::State& state) { emptyNoteOns (state, false); }
BENCHMARK (BM_EmptyNoteOnUnmeasured);
} // namespace
