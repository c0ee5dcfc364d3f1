#include "ui/toolkit/dataeditors/SliderPack.h"
#include "ui/toolkit/displays/SampleMapDisplay.h"
#include "ui/toolkit/dataeditors/TableEditor.h"
#include "ui/toolkit/tests/AudioBufferTestSupport.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"
#include "ui/toolkit/views/MultiChannelAudioBufferDisplay.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace norvo::test
{
namespace
{
using Mods = juce::ModifierKeys;

// Data objects that say when they go.
struct WatchedTable : public SampleLookupTable
{
    explicit WatchedTable (std::atomic<bool>& g) : gone (g) {}
    ~WatchedTable() override { gone = true; }
    std::atomic<bool>& gone;
};

// An audio-file buffer that holds a generated file, so emptying it writes it.
struct WatchedBuffer : public MultiChannelAudioBuffer
{
    explicit WatchedBuffer (std::atomic<bool>& g) : gone (g)
    {
        provider->add ("a", 1, 64);
        setProvider (provider);
        restoreContentFromString ("a");
    }

    ~WatchedBuffer() override { gone = true; }

    juce::ReferenceCountedObjectPtr<GeneratedAudioProvider> provider = new GeneratedAudioProvider();
    std::atomic<bool>& gone;
};

struct WatchedPack : public SliderPackData
{
    explicit WatchedPack (std::atomic<bool>& g) : gone (g) { setNumSliders (8); }
    ~WatchedPack() override { gone = true; }
    std::atomic<bool>& gone;
};

// Inside the object's first synchronous event (sent while the editor writes it on the message
// thread), another thread lets go of the last outside hold, as a script's builder deleting the
// module or a data slot swapping its object does.
struct LetGoElsewhereOnFirstEvent : public ComplexDataUIUpdaterBase::EventListener
{
    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var) override
    {
        if (t == ComplexDataUIUpdaterBase::EventType::DisplayPosition || held == nullptr)
            return;

        std::thread elsewhere ([h = std::move (held)]() mutable { h = nullptr; });
        elsewhere.join();
        goneInsideTheEdit = gone->load();
    }

    ComplexDataUIBase::Ptr held;
    std::atomic<bool>* gone = nullptr;
    bool goneInsideTheEdit = false;
};

struct EditorCase
{
    const char* what;
    // Makes the object (it sets the flag as it goes) and an editor of it.
    std::function<ComplexDataUIBase::Ptr (std::atomic<bool>&)> makeObject;
    std::function<std::unique_ptr<juce::Component> (ComplexDataUIBase&)> makeEditor;
    // A gesture that writes the object with a synchronous event.
    std::function<void (juce::Component&)> edit;
    // The table editor and the slider pack let go at their next paint of an object only they
    // hold; the audio-file and sample-map displays when they go.
    bool letsGoAtItsPaint = true;
};

void doubleClick (juce::Component& c, juce::Point<float> at)
{
    c.mouseDoubleClick (mouseEvent (c, at, Mods (Mods::leftButtonModifier), at, 2));
}

void press (juce::Component& c, juce::Point<float> at)
{
    c.mouseDown (mouseEvent (c, at, Mods (Mods::leftButtonModifier), at));
    c.mouseUp (mouseEvent (c, at, Mods(), at));
}
} // namespace

// The object an editor shows is let go of on another thread while the editor writes it: it stays
// whole until the editor is done, and goes once the editor lets go of it (at its next paint, when
// it finds itself the only holder, or as it goes).
TEST (DataEditors, AnObjectLetGoOfElsewhereWhileEditedStaysWholeUntilTheEditorLetsGo)
{
    const auto makeBuffer = [] (std::atomic<bool>& g) -> ComplexDataUIBase::Ptr { return new WatchedBuffer (g); };
    const auto withObject = [] (auto editor, ComplexDataUIBase& o) -> std::unique_ptr<juce::Component> {
        editor->setEditedObject (&o);
        return editor;
    };

    const EditorCase cases[] = {
        { "table, a click adding a point",
          [] (std::atomic<bool>& g) -> ComplexDataUIBase::Ptr { return new WatchedTable (g); },
          [] (ComplexDataUIBase& o) -> std::unique_ptr<juce::Component> {
              return std::make_unique<TableEditor> (nullptr, dynamic_cast<Table*> (&o));
          },
          [] (juce::Component& c) { press (c, { 100.0f, 30.0f }); } },
        { "table, a drag of its end point",
          [] (std::atomic<bool>& g) -> ComplexDataUIBase::Ptr { return new WatchedTable (g); },
          [] (ComplexDataUIBase& o) -> std::unique_ptr<juce::Component> {
              return std::make_unique<TableEditor> (nullptr, dynamic_cast<Table*> (&o));
          },
          [] (juce::Component& c) {
              const juce::Point<float> from (199.0f, 1.0f), to (199.0f, 60.0f);
              c.mouseDown (mouseEvent (c, from, Mods (Mods::leftButtonModifier), from));
              c.mouseDrag (mouseEvent (c, to, Mods (Mods::leftButtonModifier), from));
              c.mouseUp (mouseEvent (c, to, Mods(), from));
          } },
        { "slider pack, a click on a slider",
          [] (std::atomic<bool>& g) -> ComplexDataUIBase::Ptr { return new WatchedPack (g); },
          [] (ComplexDataUIBase& o) -> std::unique_ptr<juce::Component> {
              return std::make_unique<SliderPack> (dynamic_cast<SliderPackData*> (&o));
          },
          [] (juce::Component& c) { press (c, { 30.0f, 20.0f }); } },
        { "audio-file display, a double click emptying it", makeBuffer,
          [&] (ComplexDataUIBase& o) { return withObject (std::make_unique<MultiChannelAudioBufferDisplay>(), o); },
          [] (juce::Component& c) { doubleClick (c, { 100.0f, 50.0f }); }, false },
        { "audio-file editor with its mode buttons, a double click emptying it", makeBuffer,
          [&] (ComplexDataUIBase& o) { return withObject (std::make_unique<XYZMultiChannelAudioBufferEditor>(), o); },
          [] (juce::Component& c) {
              auto* content = dynamic_cast<XYZMultiChannelAudioBufferEditor&> (c).getContent();
              ASSERT_NE (content, nullptr);
              doubleClick (*content, { 10.0f, 10.0f });
          },
          false },
        { "sample-map display, a double click emptying it", makeBuffer,
          [&] (ComplexDataUIBase& o) { return withObject (std::make_unique<SimpleSampleMapDisplay>(), o); },
          [] (juce::Component& c) { doubleClick (c, { 100.0f, 50.0f }); }, false },
        { "sample-map editor, a double click emptying it", makeBuffer,
          [&] (ComplexDataUIBase& o) { return withObject (std::make_unique<SampleMapProviderEditor> (nullptr), o); },
          [] (juce::Component& c) { doubleClick (dynamic_cast<SampleMapProviderEditor&> (c).getDisplay(), { 10.0f, 10.0f }); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        std::atomic<bool> gone { false };
        auto object = c.makeObject (gone);
        auto editor = c.makeEditor (*object);
        editor->setBounds (0, 0, 200, 100);

        LetGoElsewhereOnFirstEvent letGo;
        letGo.gone = &gone;
        object->addEventListener (&letGo);
        letGo.held = std::move (object);

        c.edit (*editor);

        ASSERT_EQ (letGo.held, nullptr) << "the edit sent no event";
        EXPECT_FALSE (letGo.goneInsideTheEdit) << "the object went while the editor wrote it";
        EXPECT_FALSE (gone.load()) << "the object went while the editor showed it";

        render (200, 100, [&editor] (juce::Graphics& g) { editor->paintEntireComponent (g, false); });

        if (c.letsGoAtItsPaint)
            EXPECT_TRUE (gone.load()) << "the editor kept an object nobody else holds";
        else
            EXPECT_FALSE (gone.load()) << "the object went while the editor still showed it";

        editor.reset();
        EXPECT_TRUE (gone.load()) << "the editor's end kept the object";
    }
}
} // namespace norvo::test
