#pragma once

#include "ui/toolkit/views/WebViewKit.h"

#include <map>
#include <memory>
#include <optional>

namespace norvo::test
{
// A headless kit: it records what a view was given and lets tests call its bound functions and
// fetch through it as a page would.
struct FakeWebKit : public WebViewKit
{
    struct FakeView : public View
    {
        int addInitScript (const juce::String& script) override
        {
            initScripts[nextId] = script;
            return nextId++;
        }

        void removeInitScript (int id) override { initScripts.erase (id); }
        void bind (const juce::String& name, BoundFunction f) override { bindings[name] = std::move (f); }
        void evaluate (const juce::String& script) override { evaluated.add (script); }
        juce::Rectangle<int> getNativeFrame() const override { return frame; }
        void setNativeFrame (juce::Rectangle<int> f) override { frame = f; }

        /** What settled one page call: nothing while it waits, an empty value once it rejected. */
        struct PageCall
        {
            bool settled = false;
            std::optional<Value> value;
        };

        // Calls a bound function as the page does.
        std::shared_ptr<PageCall> call (const juce::String& name, const std::string& argumentsJson)
        {
            auto record = std::make_shared<PageCall>();
            bindings.at (name) (argumentsJson, [record] (std::optional<Value> v) {
                record->settled = true;
                record->value = std::move (v);
            });
            return record;
        }

        juce::StringArray getInitScripts() const
        {
            juce::StringArray s;

            for (const auto& [id, script] : initScripts)
                s.add (script);

            return s;
        }

        Options options;
        std::map<int, juce::String> initScripts;
        int nextId = 0;
        std::map<juce::String, BoundFunction> bindings;
        juce::StringArray evaluated;
        juce::Rectangle<int> frame;
    };

    std::unique_ptr<View> createView (const Options& o) override
    {
        auto v = std::make_unique<FakeView>();
        v->options = o;
        v->frame = nativeFrame;
        lastView = v.get();
        return v;
    }

    FakeView* lastView = nullptr;
    juce::Rectangle<int> nativeFrame;
};
} // namespace norvo::test
