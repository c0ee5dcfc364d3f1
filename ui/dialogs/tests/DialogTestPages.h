#pragma once

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "tests/support/MessageLoop.h"
#include "ui/dialogs/core/PageBase.h"

#include <functional>

namespace norvo::test
{
/** A page whose check answers what its description's "Error" says (ok when empty), and which
    starts as most page types do. */
class CheckedPage : public multipage::Dialog::PageBase
{
public:
    CheckedPage (multipage::Dialog& d, int width, const juce::var& description) : PageBase (d, width, description)
    {
        setSize (juce::jmax (1, width), 40);
    }

    void postInit() override
    {
        init();
        ++numStarts;
    }

    juce::Result checkGlobalState (juce::var) override
    {
        const auto error = infoObject.getProperty ("Error", {}).toString();
        return error.isEmpty() ? juce::Result::ok() : juce::Result::fail (error);
    }

    int numStarts = 0;
};

inline multipage::Dialog::CreatorFunction checkedPageCreator()
{
    return [] (multipage::Dialog& d, int w, const juce::var& v) -> multipage::Dialog::PageBase* { return new CheckedPage (d, w, v); };
}

/** A description with one page per entry of pageErrors (an empty text: a page whose check
    passes), each of a registered type. */
inline juce::var describePages (const juce::StringArray& pageErrors, const juce::String& type = "List")
{
    namespace D = multipage::DialogKeys;
    auto root = new juce::DynamicObject();
    juce::Array<juce::var> children;

    for (int i = 0; i < pageErrors.size(); ++i)
    {
        auto page = new juce::DynamicObject();
        page->setProperty (D::Type, type);
        page->setProperty (D::ID, "page" + juce::String (i));

        if (pageErrors[i].isNotEmpty())
            page->setProperty ("Error", pageErrors[i]);

        children.add (juce::var (page));
    }

    auto properties = new juce::DynamicObject();
    properties->setProperty (D::Header, "Set-up");
    root->setProperty (D::Properties, juce::var (properties));
    root->setProperty (D::Children, children);
    return juce::var (root);
}

/** Gives every page of the dialog the checked page's creator. */
inline void useCheckedPages (multipage::Dialog& d)
{
    for (auto* info : d.pages)
        info->pageCreator = checkedPageCreator();
}

/** The log of a state, kept as it arrives. */
struct LogRecorder
{
    explicit LogRecorder (multipage::State& s)
    {
        s.eventLogger.addListener (
            *this, [] (LogRecorder& r, multipage::MessageType t, const juce::String& text) {
                r.messages.push_back ({ t, text });
            },
            false);
    }

    bool contains (multipage::MessageType t, const juce::String& text) const
    {
        for (const auto& [type, message] : messages)
            if (type == t && message == text)
                return true;

        return false;
    }

    int count (multipage::MessageType t) const
    {
        int n = 0;

        for (const auto& m : messages)
            n += m.first == t ? 1 : 0;

        return n;
    }

    std::vector<std::pair<multipage::MessageType, juce::String>> messages;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LogRecorder)
};
/** A host that rebuilds the dialog's page, once, when the state logs a line it waits for: the page
    that wrote the line is taken away while it is still at work. */
struct PageRebuilder
{
    using Trigger = std::function<bool (multipage::MessageType, const juce::String&)>;

    PageRebuilder (multipage::State& s, multipage::Dialog& d, Trigger t) : dialog (d), trigger (std::move (t))
    {
        s.eventLogger.addListener (
            *this,
            [] (PageRebuilder& r, multipage::MessageType type, const juce::String& text) {
                if (r.rebuilds == 0 && r.trigger (type, text))
                {
                    ++r.rebuilds;
                    r.dialog.refreshCurrentPage();
                }
            },
            false);
    }

    /** Rebuilds on the first value written into the state. */
    PageRebuilder (multipage::State& s, multipage::Dialog& d)
        : PageRebuilder (s, d, [] (multipage::MessageType type, const juce::String&) { return type == multipage::ValueChange; })
    {
    }

    multipage::Dialog& dialog;
    Trigger trigger;
    int rebuilds = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PageRebuilder)
};
} // namespace norvo::test
