// The shared readers of outside data, and the component properties a script or a stored tree
// hands over, each fed a hostile input at n and 10 n: JSON texts, XML texts and stored trees that
// are long, deep or wide, and objects of properties for many components or of many properties for
// one. Each time should grow about tenfold.
#include "base/CheckedJson.h"
#include "base/TextValidation.h"
#include "base/ValueTreeReader.h"
#include "bench/InterfaceHost.h"
#include "scripting/content/ContentKeys.h"
#include "scripting/content/ScriptComponent.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace norvo;

juce::String repeated (const juce::String& piece, int times)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < times; ++i)
        out << piece;

    return out.toString();
}

// The argument picks the shape: 0 an array of n objects, 1 one object of n keys, 2 arrays n deep.
void BM_HostileCheckedJson (benchmark::State& state)
{
    const auto n = (int) state.range (1);
    juce::MemoryOutputStream text;

    switch (state.range (0))
    {
        case 0:
            text << "[";
            for (int i = 0; i < n; ++i)
                text << (i > 0 ? ", " : "") << R"({"id": "c)" << i << R"(", "x": )" << i << "}";
            text << "]";
            break;
        case 1:
            text << "{";
            for (int i = 0; i < n; ++i)
                text << (i > 0 ? ", " : "") << "\"k" << i << "\": " << i;
            text << "}";
            break;
        default: text << repeated ("[", n) << repeated ("]", n); break;
    }

    const auto json = text.toString();

    for (auto _ : state)
    {
        juce::var result;
        juce::String error;
        benchmark::DoNotOptimize (parseCheckedJson (json, result, error));
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * json.getNumBytesAsUTF8());
}
// Shape 1 past 4,096 names is refused where the count passes; below it the names' look-ups show.
BENCHMARK (BM_HostileCheckedJson)->ArgsProduct ({ { 0, 1 }, { 10000, 100000 } })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HostileCheckedJson)->ArgsProduct ({ { 1 }, { 400, 4000 } })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HostileCheckedJson)->ArgsProduct ({ { 2 }, { 50, 500 } })->Unit (benchmark::kMicrosecond);

// The argument picks the shape: 0 n sibling elements, 1 elements n deep, 2 one element of n
// attributes; each checked and parsed as a file from outside is.
void BM_HostileCheckedXml (benchmark::State& state)
{
    const auto n = (int) state.range (1);
    juce::MemoryOutputStream text;

    switch (state.range (0))
    {
        case 0: text << "<a>" << repeated ("<b id=\"x\" v=\"1\"/>", n) << "</a>"; break;
        case 1: text << repeated ("<a>", n) << repeated ("</a>", n); break;
        default:
            text << "<a";
            for (int i = 0; i < n; ++i)
                text << " x" << i << "=\"" << i << "\"";
            text << "/>";
            break;
    }

    const auto xml = text.toString();

    for (auto _ : state)
    {
        juce::String error;
        benchmark::DoNotOptimize (parseCheckedXml (xml.toRawUTF8(), xml.getNumBytesAsUTF8(), error));
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * xml.getNumBytesAsUTF8());
}
BENCHMARK (BM_HostileCheckedXml)->ArgsProduct ({ { 0 }, { 10000, 100000 } })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HostileCheckedXml)->ArgsProduct ({ { 1 }, { 25, 250 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_HostileCheckedXml)->ArgsProduct ({ { 2 }, { 400, 4000 } })->Unit (benchmark::kMillisecond);

// The argument picks the shape: 0 a tree of n children, 1 trees n deep, 2 one tree of n
// properties; each written as a state stores it and read back through the checked reader.
void BM_HostileStoredTree (benchmark::State& state)
{
    const auto n = (int) state.range (1);
    juce::ValueTree root ("T");

    switch (state.range (0))
    {
        case 0:
            for (int i = 0; i < n; ++i)
                root.appendChild (juce::ValueTree ("C").setProperty ("id", "c" + juce::String (i), nullptr), nullptr);
            break;
        case 1:
            for (auto [inner, left] = std::pair (root, n); --left >= 0;)
            {
                juce::ValueTree child ("C");
                inner.appendChild (child, nullptr);
                inner = child;
            }
            break;
        default:
            for (int i = 0; i < n; ++i)
                root.setProperty ("p" + juce::String (i), i, nullptr);
            break;
    }

    juce::MemoryOutputStream out;
    root.writeToStream (out);
    const auto bytes = out.getMemoryBlock();

    for (auto _ : state)
    {
        juce::String error;
        benchmark::DoNotOptimize (ValueTreeReader::read (bytes.getData(), bytes.getSize(), error));
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes.getSize());
}
BENCHMARK (BM_HostileStoredTree)->ArgsProduct ({ { 0 }, { 10000, 100000 } })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HostileStoredTree)->ArgsProduct ({ { 1 }, { 50, 500 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_HostileStoredTree)->ArgsProduct ({ { 2 }, { 400, 4000, 10000 } })->Unit (benchmark::kMillisecond);

// The argument picks the shape: 0 n sliders each given an object of a few properties, 1 one
// slider given an object of n properties (all but a few unknown to it).
void BM_HostileComponentProperties (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto n = (int) state.range (1);
    const bool manyComponents = state.range (0) == 0;
    brindle::bench::InterfaceHost host ("Content.makeFrontInterface(600, 400);\nfor (i = 0; i < " + juce::String (manyComponents ? n : 1)
                                        + "; i++)\n    Content.addKnob(\"K\" + i, 0, 0);\n");

    if (! host.ok || host.content == nullptr)
    {
        state.SkipWithError ("the interface was not built");
        return;
    }

    auto* object = new juce::DynamicObject();

    for (int i = 0; i < (manyComponents ? 0 : n); ++i)
        object->setProperty ("unknown" + juce::String (i), i);

    object->setProperty (ContentKeys::x, 20);
    object->setProperty (ContentKeys::width, 64);
    object->setProperty (ContentKeys::text, "Knob");
    object->setProperty (ContentKeys::tooltip, "a knob");
    const juce::var properties (object);
    const auto numComponents = host.content->getNumComponents();

    for (auto _ : state)
    {
        for (int i = 0; i < numComponents; ++i)
            host.content->getComponent (i)->setPropertiesFromJSON (properties, false);

        benchmark::DoNotOptimize (host.content->getComponent (0));
    }

    state.counters["components"] = numComponents;
}
BENCHMARK (BM_HostileComponentProperties)->ArgsProduct ({ { 0 }, { 500, 5000 } })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HostileComponentProperties)->ArgsProduct ({ { 1 }, { 1000, 10000 } })->Unit (benchmark::kMicrosecond);
} // namespace
