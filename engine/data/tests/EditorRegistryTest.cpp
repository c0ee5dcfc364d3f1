/*
 * Checks that the registry picks the right editor for a data object and hands it back attached to
 * that object. Stub factories make editors that carry just a label and the object they were given,
 * so the label tells which registration answered. The test first registers factories by class, by
 * ring buffer index and by provider id, and then runs a table of objects through createEditor.
 * After that it replaces one registration and asks an XYZ provider for its editor.
 */
#include "engine/data/EditorRegistry.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
struct NamedEditor : public ComplexDataUIBase::EditorBase
{
    explicit NamedEditor (juce::String n) : name (std::move (n)) {}
    void setEditedObject (ComplexDataUIBase* o) override { edited = o; }

    juce::String name;
    ComplexDataUIBase* edited = nullptr;
};

EditorRegistry::Factory named (const juce::String& n)
{
    // The lambda keeps its own copy of the name, because the factory runs after the argument may
    // be gone. It ignores the object it is handed, so edited stays null until setEditedObject is
    // called.
    return [n] (ComplexDataUIBase*) { return std::make_unique<NamedEditor> (n); };
}

juce::String nameOf (const std::unique_ptr<ComplexDataUIBase::EditorBase>& e)
{
    // Null and an editor of another type both come out as "none", so that label alone does not
    // prove the pointer was null.
    auto* n = dynamic_cast<NamedEditor*> (e.get());
    return n != nullptr ? n->name : "none";
}

struct PlotterProperties : public SimpleRingBuffer::PropertyObject
{
    PlotterProperties() = default;
    int getClassIndex() const override { return 4242; }
};

struct StubXYZ : public MultiChannelAudioBuffer::XYZProviderBase
{
    explicit StubXYZ (juce::Identifier i) : id (i) {}
    juce::Identifier getId() const override { return id; }
    MultiChannelAudioBuffer::DataProvider::Ptr getDataProvider() override { return nullptr; }
    bool parse (const juce::String&, juce::Array<MultiChannelAudioBuffer::XYZItem>&) override { return false; }
    juce::Identifier id;
};
} // namespace

TEST (EditorRegistry, FindsTheEditorByClassRingBufferIndexAndProvider)
{
    // SampleLookupTable is a Table: the Table factory serves it.
    EditorRegistry::registerEditor<Table> (named ("table"));
    EditorRegistry::registerEditor<SimpleRingBuffer> (named ("display"));
    EditorRegistry::registerRingBufferEditor (4242, named ("plotter"));
    EditorRegistry::registerXYZEditor ("StubMap", [] (MultiChannelAudioBuffer*) {
        return std::make_unique<NamedEditor> ("stub map");
    });

    Table::Ptr table = new SampleLookupTable();
    SliderPackData::Ptr pack = new SliderPackData();
    SimpleRingBuffer::Ptr plain = new SimpleRingBuffer();
    SimpleRingBuffer::Ptr plotted = new SimpleRingBuffer();
    // plotted has the same class as plain, which would give "display"; the property object's index
    // 4242 has to win over the class.
    plotted->setPropertyObject (new PlotterProperties());

    const struct
    {
        ComplexDataUIBase* object;
        const char* expected;
    } cases[] = {
        { table.get(), "table" },
        { pack.get(), "none" },
        { plain.get(), "display" },
        { plotted.get(), "plotter" },
        { nullptr, "none" },
    };

    for (const auto& c : cases)
    {
        auto e = EditorRegistry::createEditor (c.object);
        EXPECT_EQ (nameOf (e), c.expected);

        if (auto* n = dynamic_cast<NamedEditor*> (e.get()))
        {
            EXPECT_EQ (n->edited, c.object) << "an editor comes attached to its object";
        }
    }

    // A later registration replaces the earlier one for the same class.
    EditorRegistry::registerEditor<Table> (named ("curve editor"));
    EXPECT_EQ (nameOf (EditorRegistry::createEditor (table.get())), "curve editor");

    MultiChannelAudioBuffer::Ptr buffer = new MultiChannelAudioBuffer();
    auto xyz = StubXYZ ("StubMap").createEditor (buffer.get());
    EXPECT_EQ (nameOf (xyz), "stub map");
    EXPECT_EQ (dynamic_cast<NamedEditor*> (xyz.get())->edited, buffer.get());
    EXPECT_EQ (StubXYZ ("Unregistered").createEditor (buffer.get()), nullptr);
}

} // namespace norvo
