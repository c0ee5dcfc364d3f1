/*
 * Backs the preset browser tests with a controller that holds one effect with a single value, and
 * a fixture that writes preset files, builds browsers and sends them mouse clicks. A preset's
 * number travels from the written file through the handler into the effect, where a test can read
 * it back. Column listings finish while the message loop runs, so the helpers that click or read a
 * selection wait for them first. Confirmation dialogs are queued rather than shown, and a test
 * answers them one at a time, oldest first.
 */
#include "panels/frontend/presetbrowser/tests/PresetBrowserTestSupport.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/PresetFileHelpers.h"
#include "engine/resources/UserPresetFileKeys.h"

namespace norvo::test
{
juce::ValueTree PresetValueEffect::exportInterfaceValues() const
{
    juce::ValueTree c ("Content");
    c.appendChild (juce::ValueTree ("Control", { { "id", "Knob" }, { "value", value } }), nullptr);
    return c;
}

void PresetValueEffect::restoreInterfaceValues (const juce::ValueTree& v)
{
    // Reads the first child by position, not by id; a tree without children gives a void value,
    // which becomes 0.
    value = (double) v.getChild (0)["value"];
}

PresetBrowserController::PresetBrowserController()
{
    fx = new PresetValueEffect (this);
    chain->getEffectChain().getHandler()->add (fx, nullptr);
    handler = std::make_unique<UserPresetHandler> (*this, *chain, "1.0.0", this);
}

PresetBrowserController::~PresetBrowserController()
{
    // Unanswered callbacks are dropped uncalled while the handler still exists.
    questions.clear();
    handler = nullptr;
}

void PresetBrowserController::showOkCancelWindow (const juce::String& title, const juce::String&, int, OkCancelCallback onAnswer)
{
    questions.add ({ title, std::move (onAnswer) });
}

bool PresetBrowserController::answer (bool ok)
{
    if (questions.isEmpty())
        return false;

    // The question leaves the queue before its callback runs, so a callback that asks again
    // appends behind the remaining ones.
    auto callback = questions.getFirst().second;
    questions.remove (0);

    if (callback)
        callback (ok);

    return true;
}

PresetBrowserTest::PresetBrowserTest()
{
    root.createDirectory();
    mc = std::make_unique<PresetBrowserController>();
}

PresetBrowserTest::~PresetBrowserTest()
{
    // The browser was built on a raw pointer to the controller, so it has to go first.
    browser = nullptr;
    mc = nullptr;
}

juce::File PresetBrowserTest::writePreset (const juce::String& relativePath, double value, const juce::String& tags,
                                           const juce::String& notes)
{
    juce::ValueTree p (UserPresetKeys::Preset);
    juce::ValueTree c ("Content", { { UserPresetFileKeys::Processor, "Interface" } });
    c.appendChild (juce::ValueTree ("Control", { { "id", "Knob" }, { "value", value } }), nullptr);
    p.appendChild (c, nullptr);

    if (tags.isNotEmpty())
        p.setProperty (UserPresetFileKeys::Tags, tags, nullptr);

    if (notes.isNotEmpty())
        p.setProperty (UserPresetFileKeys::Notes, notes, nullptr);

    const auto f = root.getChildFile (relativePath);
    f.getParentDirectory().createDirectory();
    EXPECT_TRUE (writePresetDocument (p, f).wasOk()) << relativePath;
    return f;
}

PresetBrowser& PresetBrowserTest::makeBrowser()
{
    // On a second call the new browser is constructed before the old one is deleted, and
    // references into the old one then dangle.
    browser = std::make_unique<PresetBrowser> (mc.get());
    settle();
    return *browser;
}

bool PresetBrowserTest::settle (PresetBrowser* other)
{
    auto* b = other != nullptr ? other : browser.get();

    if (b == nullptr)
        return true;

    return brindle::test::runMessageLoopUntil (
        [b] {
            // Columns that don't exist are skipped; one that is still listing keeps the loop
            // running.
            for (int i = PresetBrowserColumn::expansionColumn; i <= PresetBrowserColumn::presetColumn; ++i)
                if (auto* c = b->getColumn (i); c != nullptr && c->isListing())
                    return false;

            return true;
        },
        5000);
}

juce::MouseEvent clickAt (juce::Component& c, juce::Point<float> position)
{
    // A negative x selects the centre: (-1, 5) on a 200 by 20 component becomes (100, 10).
    const auto p = position.x < 0.0f ? c.getLocalBounds().getCentre().toFloat() : position;
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, &c, &c, now, p,
             now, 1, false };
}

// A failed ASSERT returns from this helper only; the calling test carries on.
void PresetBrowserTest::clickRow (PresetBrowserColumn& c, int row)
{
    // The list's own row component under the row's centre (the star over a preset row lets clicks through).
    ASSERT_TRUE (settle());
    auto& box = c.getListBox();
    const auto centre = box.getRowPosition (row, true).getCentre();
    auto* rowComponent = box.getComponentAt (centre);
    ASSERT_NE (rowComponent, nullptr) << "row " << row;
    ASSERT_NE (rowComponent, &box) << "row " << row;

    const auto e = clickAt (*rowComponent);
    rowComponent->mouseDown (e);
    rowComponent->mouseUp (e.withNewPosition (e.position));
    EXPECT_TRUE (settle());
}

bool PresetBrowserTest::waitForLoad (const juce::File& f)
{
    // The columns are waited for only once the load has arrived; a timeout in either wait gives
    // false.
    return brindle::test::runMessageLoopUntil ([&] { return mc->handler->getCurrentlyLoadedFile() == f; }, 5000) && settle();
}

juce::File PresetBrowserTest::selectedFile (int columnIndex)
{
    settle();
    auto& c = column (columnIndex);
    return c.getModel().getFileForRow (c.getListBox().getSelectedRow());
}
} // namespace norvo::test
