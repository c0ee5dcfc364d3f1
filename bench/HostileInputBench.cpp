// Readers of outside text and the trees they build, each fed a hostile input at n and 10 n:
// style sheets (many rules, many selector groups in one rule, a selector of many parts, a value of
// many tokens), a layout of many tiles, a dialog page of many elements, a network of many nodes
// and of deeply nested chains, many copies of a numbered node pasted one by one, a preset
// restored into an interface of many controls, a preset of many buttons of one radio group all
// on, an interface of many controls built again from its stored tree, an onInit that adds many
// knobs, and markdown pages of many headlines, list items, table rows, unclosed links or links in
// one item or cell.
// Each time should grow about tenfold.
#include "bench/BenchJson.h"
#include "bench/InterfaceHost.h"
#include "scripting/content/ContentKeys.h"
#include "panels/FloatingTile.h"
#include "patchgraph/core/tests/TestNodes.h"
#include "patchgraph/editor/NodeClipboard.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "ui/css/Parser.h"
#include "ui/docs/markdown/MarkdownElements.h"
#include "ui/dialogs/core/Dialog.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace norvo;

// The argument picks the shape: 0 rules, 1 selector groups, 2 descendant parts, 3 value tokens,
// 4 declarations of names of their own in one rule, 5 variables in one rule, 6 rules of one
// selector, each declaring a name of its own.
juce::String hostileSheet (int shape, int n)
{
    juce::MemoryOutputStream css;

    for (int i = 0; i < n; ++i)
    {
        switch (shape)
        {
            case 0: css << ".c" << i << " { color: #" << juce::String::toHexString (0x100000 + i) << "; margin: " << (i % 9) << "px; }\n"; break;
            case 1: css << (i > 0 ? ", " : "") << ".c" << i; break;
            case 2: css << (i > 0 ? " " : "") << ".c" << (i % 7); break;
            case 3: css << (i > 0 ? " " : "") << (i % 9) << "px"; break;
            case 4: css << "p" << i << ": 1px; "; break;
            case 5: css << "--v" << i << ": 1px; "; break;
            default: css << ".a { p" << i << ": 1px; }\n"; break;
        }
    }

    if (shape == 1 || shape == 2)
        css << " { color: red; }";
    else if (shape == 3)
        return ".a { transition: " + css.toString() + "; }";
    else if (shape == 4 || shape == 5)
        return ".a { " + css.toString() + "}";

    return css.toString();
}

void BM_HostileStyleSheet (benchmark::State& state)
{
    const auto text = hostileSheet ((int) state.range (0), (int) state.range (1));

    for (auto _ : state)
    {
        auto outcome = simple_css::Parser::parseToCollection (text);
        benchmark::DoNotOptimize (outcome.result.wasOk());
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * text.getNumBytesAsUTF8());
}
BENCHMARK (BM_HostileStyleSheet)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6 }, { 2000, 20000 } })->Unit (benchmark::kMillisecond);

// A stacking container of n empty tiles, read from its description and laid out.
void BM_HostileLayoutOfManyTiles (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::MemoryOutputStream json;
    json << R"({"Type": "VerticalTile", "Content": [)";

    for (int i = 0; i < (int) state.range (0); ++i)
        json << (i > 0 ? ", " : "") << R"({"Type": "Empty", "Title": "t)" << i << R"("})";

    json << "]}";
    const auto description = brindle::bench::parseJson (json.toString());

    for (auto _ : state)
    {
        FloatingTile root (nullptr, nullptr, description);
        root.setBounds (0, 0, 800, 600);
        benchmark::DoNotOptimize (root.getCurrentFloatingPanel());
    }
}
BENCHMARK (BM_HostileLayoutOfManyTiles)->Arg (300)->Arg (3000)->Unit (benchmark::kMillisecond);

// One dialog page of n buttons in a list, built and shown.
void BM_HostileDialogPage (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::MemoryOutputStream json;
    json << R"({"Children": [{"Type": "List", "Children": [)";

    for (int i = 0; i < (int) state.range (0); ++i)
        json << (i > 0 ? ", " : "") << R"({"Type": "Button", "ID": "b)" << i << R"(", "Text": "Button )" << i << R"("})";

    json << "]}]}";
    const auto description = brindle::bench::parseJson (json.toString());
    multipage::State::Ptr dialogState (new multipage::State());
    dialogState->reset (description);
    multipage::Dialog dialog (description, *dialogState);
    dialog.setBounds (0, 0, 600, 1000);

    for (auto _ : state)
        benchmark::DoNotOptimize (dialog.refreshCurrentPage());
}
BENCHMARK (BM_HostileDialogPage)->Arg (300)->Arg (3000)->Unit (benchmark::kMillisecond);

// A root holding n chains each inside the one before, each with a gain.
juce::ValueTree nestedChains (int n)
{
    auto root = patchgraph::test::makeChain ("root", {});
    auto inner = root;

    for (int i = 0; i < n; ++i)
    {
        auto next = patchgraph::test::makeChain ("chain" + juce::String (i), { patchgraph::test::makeNode ("core.test_gain", "gain" + juce::String (i)) });
        inner.getChildWithName (patchgraph::NetworkKeys::Nodes).addChild (next, -1, nullptr);
        inner = next;
    }

    return root;
}

// The argument picks the shape: 0 a chain of n gains, 1 n chains each inside the one before.
void BM_HostileNetwork (benchmark::State& state)
{
    patchgraph::test::TestFactory::install();
    norvo::test::TestController mc;
    patchgraph::test::TestHolder holder (mc);
    const auto n = (int) state.range (1);
    auto root = patchgraph::test::makeChain ("root", {});

    if (state.range (0) == 0)
    {
        for (int i = 0; i < n; ++i)
            root.getChildWithName (patchgraph::NetworkKeys::Nodes).addChild (patchgraph::test::makeNode ("core.test_gain", "gain" + juce::String (i)), -1, nullptr);
    }
    else
    {
        root = nestedChains (n);
    }

    const auto tree = patchgraph::test::makeNetworkTree ("hostile", root);

    for (auto _ : state)
    {
        patchgraph::DspNetwork::Ptr network (new patchgraph::DspNetwork (&holder, tree.createCopy(), false));
        benchmark::DoNotOptimize (network->getNodeList().size());
    }
}
BENCHMARK (BM_HostileNetwork)->ArgsProduct ({ { 0 }, { 100, 1000 } })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HostileNetwork)->ArgsProduct ({ { 1 }, { 10, 100 } })->Unit (benchmark::kMillisecond);

// A network file of n chains each inside the one before, up to about as deep as a file may nest:
// building it (argument 0) and tearing it down (argument 1) are timed apart.
void BM_HostileNestedNetwork (benchmark::State& state)
{
    patchgraph::test::TestFactory::install();
    norvo::test::TestController mc;
    patchgraph::test::TestHolder holder (mc);
    const auto tree = patchgraph::test::makeNetworkTree ("nested", nestedChains ((int) state.range (1)));
    const bool timeTeardown = state.range (0) == 1;

    for (auto _ : state)
    {
        if (timeTeardown)
            state.PauseTiming();

        patchgraph::DspNetwork::Ptr network (new patchgraph::DspNetwork (&holder, tree.createCopy(), false));
        benchmark::DoNotOptimize (network->getNodeList().size());

        if (timeTeardown)
            state.ResumeTiming();
        else
            state.PauseTiming();

        network = nullptr;

        if (! timeTeardown)
            state.ResumeTiming();
    }
}
BENCHMARK (BM_HostileNestedNetwork)->ArgsProduct ({ { 0, 1 }, { 12, 120 } })->Unit (benchmark::kMillisecond);

// n chains added to the root by a script and then each moved into the one before, as a script
// nests them, a hundred deep at most (the hundredth starts again in the root), then torn down.
void BM_HostileNestingByScript (benchmark::State& state)
{
    patchgraph::test::TestFactory::install();
    norvo::test::TestController mc;
    patchgraph::test::TestHolder holder (mc);
    const auto n = (int) state.range (0);
    const auto tree = patchgraph::test::makeNetworkTree ("nesting", patchgraph::test::makeChain ("root", {}));

    for (auto _ : state)
    {
        patchgraph::DspNetwork::Ptr network (new patchgraph::DspNetwork (&holder, tree.createCopy(), false));
        juce::var parent (network->getRootNode());
        juce::Array<juce::var> chains;

        for (int i = 0; i < n; ++i)
            chains.add (network->createAndAdd ("container.chain", "chain" + juce::String (i), parent));

        for (int i = 1; i < n; ++i)
            if (auto* node = dynamic_cast<patchgraph::NodeBase*> (chains[i].getObject()); node != nullptr && i % 100 != 0)
                node->setParent (chains[i - 1], -1);

        benchmark::DoNotOptimize (network->getNodeList().size());
    }
}
BENCHMARK (BM_HostileNestingByScript)->Arg (100)->Arg (1000)->Unit (benchmark::kMillisecond);

// A chain of n gains, one of them with an error, taken out of the root by a script and put back:
// only the taking out is timed.
void BM_HostileDetachByScript (benchmark::State& state)
{
    patchgraph::test::TestFactory::install();
    norvo::test::TestController mc;
    patchgraph::test::TestHolder holder (mc);
    auto inner = patchgraph::test::makeChain ("inner", {});

    for (int i = 0; i < (int) state.range (0); ++i)
        inner.getChildWithName (patchgraph::NetworkKeys::Nodes).addChild (patchgraph::test::makeNode ("core.test_gain", "gain" + juce::String (i)), -1, nullptr);

    patchgraph::DspNetwork::Ptr network (new patchgraph::DspNetwork (&holder, patchgraph::test::makeNetworkTree ("detach", patchgraph::test::makeChain ("root", { inner })), false));
    auto* node = network->getNodeWithId ("inner");
    const juce::var root (network->getRootNode());

    for (auto _ : state)
    {
        state.PauseTiming();
        network->getErrorHandler().addError (network->getNodeWithId ("gain0"), patchgraph::Error { patchgraph::Error::InitialisationError, 0, 0 });
        state.ResumeTiming();

        node->setParent (juce::var(), -1);

        state.PauseTiming();
        node->setParent (root, -1);
        state.ResumeTiming();
    }
}
BENCHMARK (BM_HostileDetachByScript)->Arg (400)->Arg (1000)->Arg (2000)->Arg (4000)->Unit (benchmark::kMillisecond);

// n copies of a node of a numbered id pasted into the root one after another, as a user pastes
// them: each copy's id is the next free number.
void BM_HostilePasteOfCopies (benchmark::State& state)
{
    patchgraph::test::TestFactory::install();
    norvo::test::TestController mc;
    patchgraph::test::TestHolder holder (mc);
    const auto n = (int) state.range (0);
    const auto tree = patchgraph::test::makeNetworkTree ("paste", patchgraph::test::makeChain ("root", { patchgraph::test::makeNode ("core.test_gain", "gain1") }));
    const auto copied = patchgraph::test::makeNode ("core.test_gain", "gain1");

    for (auto _ : state)
    {
        state.PauseTiming();
        patchgraph::DspNetwork::Ptr network (new patchgraph::DspNetwork (&holder, tree.createCopy(), false));
        state.ResumeTiming();

        for (int i = 0; i < n; ++i)
            patchgraph::NodeClipboard::insert (copied, network->getRootNode(), -1, false);

        benchmark::DoNotOptimize (network->getNodeList().size());

        state.PauseTiming();
        network = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK (BM_HostilePasteOfCopies)->Arg (300)->Arg (3000)->Unit (benchmark::kMillisecond);

// The stored trees of n sliders named prefix0, prefix1 ... added to the interface's tree; false,
// with the benchmark skipped, when the interface was not built.
bool addStoredSliders (benchmark::State& state, brindle::bench::InterfaceHost& host, int n, const char* prefix)
{
    if (! host.ok || host.content == nullptr)
    {
        state.SkipWithError ("the interface was not built");
        return false;
    }

    for (int i = 0; i < n; ++i)
    {
        juce::ValueTree c (ContentKeys::Component);
        c.setProperty (ContentKeys::type, "ScriptSlider", nullptr);
        c.setProperty (ContentKeys::id, prefix + juce::String (i), nullptr);
        c.setProperty (ContentKeys::x, (i % 10) * 50, nullptr);
        c.setProperty (ContentKeys::width, 48, nullptr);
        c.setProperty (ContentKeys::height, 48, nullptr);
        host.content->contentPropertyTree.appendChild (c, nullptr);
    }

    return true;
}

// A preset of n values of controls of a type, named prefix0, prefix1 ..., stored last first when
// reversed.
juce::ValueTree storedValues (int n, const char* type, const char* prefix, const juce::var& value, bool reversed)
{
    juce::ValueTree values (ContentKeys::Content);

    for (int i = 0; i < n; ++i)
    {
        juce::ValueTree v ("Control");
        v.setProperty (ContentKeys::type, type, nullptr);
        v.setProperty (ContentKeys::id, prefix + juce::String (reversed ? n - 1 - i : i), nullptr);
        v.setProperty (ContentKeys::value, value, nullptr);
        values.appendChild (v, nullptr);
    }

    return values;
}

// A preset of n control values restored into an interface of n sliders.
void BM_HostilePresetRestore (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    brindle::bench::InterfaceHost host ("Content.makeFrontInterface(600, 400);");
    const auto n = (int) state.range (0);

    if (! addStoredSliders (state, host, n, "K"))
        return;

    const auto values = storedValues (n, "ScriptSlider", "K", 0.5, true);
    host.content->rebuildComponentsFromValueTree();

    for (auto _ : state)
        host.content->restoreControlValuesFromPreset (values);

    state.counters["components"] = host.content->getNumComponents();
}
BENCHMARK (BM_HostilePresetRestore)->Arg (500)->Arg (5000)->Unit (benchmark::kMillisecond);

// A preset that stores all of n buttons of one radio group as on, restored into an interface of
// those buttons.
void BM_HostileRadioGroupRestore (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    brindle::bench::InterfaceHost host ("Content.makeFrontInterface(600, 400);");
    const auto n = (int) state.range (0);

    if (! host.ok || host.content == nullptr)
    {
        state.SkipWithError ("the interface was not built");
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        juce::ValueTree c (ContentKeys::Component);
        c.setProperty (ContentKeys::type, "ScriptButton", nullptr);
        c.setProperty (ContentKeys::id, "B" + juce::String (i), nullptr);
        c.setProperty (ContentKeys::radioGroup, 1, nullptr);
        host.content->contentPropertyTree.appendChild (c, nullptr);
    }

    const auto values = storedValues (n, "ScriptButton", "B", 1, false);
    host.content->rebuildComponentsFromValueTree();

    for (auto _ : state)
        host.content->restoreControlValuesFromPreset (values);

    state.counters["components"] = host.content->getNumComponents();
}
BENCHMARK (BM_HostileRadioGroupRestore)->Arg (500)->Arg (5000)->Unit (benchmark::kMillisecond);

// An interface of n sliders built again from the tree a state stored, as a restore builds it.
void BM_HostileInterfaceFromState (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    brindle::bench::InterfaceHost host ("Content.makeFrontInterface(600, 400);");

    if (! addStoredSliders (state, host, (int) state.range (0), "S"))
        return;

    for (auto _ : state)
        host.content->rebuildComponentsFromValueTree();

    state.counters["components"] = host.content->getNumComponents();
}
BENCHMARK (BM_HostileInterfaceFromState)->Arg (200)->Arg (2000)->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
// An onInit that adds n knobs, each under a name of its own, compiled and run.
void BM_HostileScriptOfManyKnobs (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto script = "Content.makeFrontInterface(600, 400);\nfor (i = 0; i < " + juce::String (state.range (0))
                        + "; i++)\n    Content.addKnob(\"K\" + i, (i % 10) * 50, 0);\n";

    for (auto _ : state)
    {
        brindle::bench::InterfaceHost host (script);

        if (! host.ok || host.content == nullptr)
        {
            state.SkipWithError ("the interface was not built");
            return;
        }

        benchmark::DoNotOptimize (host.content->getNumComponents());
    }
}
BENCHMARK (BM_HostileScriptOfManyKnobs)->Arg (500)->Arg (5000)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace

namespace
{
// The argument picks the shape: 0 headlines, 1 list items, 2 table rows, 3 unclosed links, 4 links
// in one list item, 5 links in one table cell, each parsed and laid out at 850 pixels.
void BM_HostileMarkdown (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::MemoryOutputStream text;

    if (state.range (0) == 2 || state.range (0) == 5)
        text << "| a | b |\n|---|---|\n";

    if (state.range (0) == 4)
        text << "- ";
    else if (state.range (0) == 5)
        text << "| ";

    for (int i = 0; i < (int) state.range (1); ++i)
    {
        switch (state.range (0))
        {
            case 0: text << "## Headline\n\n"; break;
            case 1: text << "- item " << i << " with *some* text\n"; break;
            case 2: text << "| " << i << " | `code` |\n"; break;
            case 3: text << "[a "; break;
            default: text << "[l" << i << "](#a) "; break;
        }
    }

    const auto page = text.toString();

    for (auto _ : state)
    {
        norvo::MarkdownParser parser (page);
        parser.parse();
        float height = 0.0f;

        for (auto* e : parser.getElements())
            height += e->getHeightForWidth (850.0f);

        benchmark::DoNotOptimize (height);
    }
}
BENCHMARK (BM_HostileMarkdown)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5 }, { 1000, 10000 } })->Unit (benchmark::kMillisecond);
} // namespace
