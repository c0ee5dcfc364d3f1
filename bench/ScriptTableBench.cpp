// A script table read in a MIDI callback: 100 getTableValue calls per onNoteOn, against the
// same 100 reads of the table's own lookup in C++ and the component's method called directly.
#include "bench/InterfaceHost.h"
#include "engine/data/Table.h"
#include "scripting/content/ScriptComplexDataComponents.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace norvo;

// Sets the C++ loops and the item counts. The script loop in runNoteOns has its own 100 in its
// text, so the two have to change together.
constexpr int readsPerNote = 100;

// Compiles twice: the base class runs the script that adds the table, then the constructor puts in
// the note-on callback and compiles again.
struct TableHost : public brindle::bench::InterfaceHost
{
    explicit TableHost (const juce::String& onNoteOn) : InterfaceHost ("const t = Content.addTable(\"T\", 0, 0);")
    {
        if (! ok || content == nullptr)
            return;

        processor->getSnippet (JavascriptMidiProcessor::onNoteOn)->replaceAllContent ("function onNoteOn()\n{\n" + onNoteOn + "\n}\n");
        ok = processor->compileInternal().r.wasOk();
        // Fetched again after the second compile, so the component comes from the current content
        // and not from the pointer stored before it.
        content = dynamic_cast<ScriptingApi::Content*> (processor->getScriptingContent());
        component = content != nullptr ? dynamic_cast<ScriptingApi::Content::ScriptTable*> (content->getComponent (0)) : nullptr;

        if (component != nullptr)
            if (auto* table = dynamic_cast<SampleLookupTable*> (component->getShownData()))
                table->addTablePoint (0.5f, 1.0f);
    }

    // Stays null if either compile fails or the component is not a table; the benchmarks test only
    // this.
    ScriptingApi::Content::ScriptTable* component = nullptr;
};

// 100 loop steps per onNoteOn around the expression.
void runNoteOns (benchmark::State& state, const juce::String& loopBody)
{
    // The velocity depends on the sum, so the script uses what it reads. With the plain body "i *
    // 0.01" the sum is about 49.5, which is not above 50, and the velocity is set to 1.
    TableHost host ("var v = 0.0;\nfor (var i = 0; i < 100; i++)\n    v += " + loopBody + ";\nMessage.setVelocity(1 + (v > 50.0 ? 1 : 0));");

    if (host.component == nullptr)
    {
        state.SkipWithError ("compile failed");
        return;
    }

    NorvoEvent e (NorvoEvent::Type::NoteOn, 60, 100);

    for (auto _ : state)
    {
        host.processor->processNorvoEvent (e);
        benchmark::DoNotOptimize (e);
    }

    state.SetItemsProcessed (state.iterations() * readsPerNote);
}

void BM_ScriptGetTableValueInNoteOn (benchmark::State& state)
{
    runNoteOns (state, "t.getTableValue(i * 0.01)");
}
BENCHMARK (BM_ScriptGetTableValueInNoteOn);

// The same loop without the call: what the interpreter's loop itself costs.
void BM_ScriptLoopWithoutTableInNoteOn (benchmark::State& state)
{
    runNoteOns (state, "i * 0.01");
}
BENCHMARK (BM_ScriptLoopWithoutTableInNoteOn);

void BM_ComponentGetTableValue (benchmark::State& state)
{
    // The callback's body stays empty because this benchmark calls the component from C++ and
    // sends no event.
    TableHost host ("");

    if (host.component == nullptr)
    {
        state.SkipWithError ("compile failed");
        return;
    }

    for (auto _ : state)
    {
        double v = 0.0;

        for (int i = 0; i < readsPerNote; ++i)
            v += host.component->getTableValue (i * 0.01);

        // Keeps the compiler from dropping the loop, whose sum is not used otherwise.
        benchmark::DoNotOptimize (v);
    }

    state.SetItemsProcessed (state.iterations() * readsPerNote);
}
BENCHMARK (BM_ComponentGetTableValue);

void BM_DirectTableLookupBaseline (benchmark::State& state)
{
    // A table on its own, without host or component, leaves just the interpolated lookup to be
    // timed.
    SampleLookupTable table;
    table.addTablePoint (0.5f, 1.0f);

    for (auto _ : state)
    {
        double v = 0.0;

        for (int i = 0; i < readsPerNote; ++i)
            v += table.getInterpolatedValue (i * 0.01);

        benchmark::DoNotOptimize (v);
    }

    state.SetItemsProcessed (state.iterations() * readsPerNote);
}
BENCHMARK (BM_DirectTableLookupBaseline);
} // namespace
