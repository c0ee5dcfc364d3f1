#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <vector>

namespace norvo
{
/** The recording of a script's paint routine and its replay. The script thread records draw
    actions into a handler and publishes them with one swap under a spin lock; the components
    replay the published list on the message thread, giving actions that need an image of
    their own (layers with effects, blending layers) off-screen images at the display's scale.
    Physical scales above 4 are capped at 4 for the images and the transform alike. */
struct DrawActions
{
    /** One recorded drawing call. */
    class ActionBase : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ActionBase>;

        ~ActionBase() override { masterReference.clear(); }

        virtual void draw (juce::Graphics& g) = 0;

        /** Whether the action draws into an image of its own. */
        virtual bool needsOwnImage() const { return false; }

        /** Whether its image is the whole drawing's rather than a separate one. */
        virtual bool drawsOnParent() const { return false; }

        virtual juce::Identifier getName() const = 0;

        virtual void setTargetImages (const juce::Image& actionImage, const juce::Image& wholeImage)
        {
            cachedImage = actionImage;
            mainImage = wholeImage;
        }

        virtual void setScaleFactor (float s) { scaleFactor = s; }

    protected:
        juce::Image cachedImage, mainImage;
        float scaleFactor = 1.0f;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ActionBase)
    };

    /** Six words of scratch per record, kept by a layer across paints. */
    using ScratchRecord = std::array<juce::uint64, 6>;

    /** What an effect works on: the layer's scratch, its image's pixels and its scale. */
    struct PostRenderData
    {
        std::vector<ScratchRecord>& scratch;
        juce::Image::BitmapData& bitmap;
        juce::Image image;
        float scaleFactor;
    };

    /** An effect applied to a layer's image after its children drew (blurs, colour changes...). */
    class PostActionBase : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<PostActionBase>;
        virtual int getNumScratchRecords() const = 0;
        virtual void apply (PostRenderData& data) = 0;
    };

    /** Actions drawn together, with effects on their image. */
    class ActionLayer : public ActionBase
    {
    public:
        explicit ActionLayer (bool drawsOnTheParent) : drawOnParent (drawsOnTheParent) {}

        void draw (juce::Graphics& g) override;
        bool needsOwnImage() const override;
        bool drawsOnParent() const override { return drawOnParent; }
        juce::Identifier getName() const override { return "layer"; }
        void setTargetImages (const juce::Image& actionImage, const juce::Image& wholeImage) override;
        void setScaleFactor (float s) override;

        void addChild (ActionBase* a) { children.push_back (a); }
        void addPostAction (PostActionBase* p) { postActions.push_back (p); }
        const std::vector<ActionBase::Ptr>& getChildren() const noexcept { return children; }

    protected:
        void drawChildrenAndEffects (juce::Graphics& g);

    private:
        const bool drawOnParent;
        std::vector<ActionBase::Ptr> children;
        std::vector<PostActionBase::Ptr> postActions;
        std::vector<ScratchRecord> scratch;
    };

    /** A layer whose content is blended onto what was drawn before it. */
    class BlendingLayer : public ActionLayer
    {
    public:
        /** The mode is an ImageBlendModes mode; the alpha 0 to 1. */
        BlendingLayer (int mode, float opacity) : ActionLayer (true), blendMode (mode), alpha (opacity) {}

        void draw (juce::Graphics& g) override;
        bool needsOwnImage() const override { return true; }
        juce::Identifier getName() const override { return "blendLayer"; }

    private:
        const int blendMode;
        const float alpha;
        juce::Image blendSource;
    };

    /** A laid-out markdown text as a markdown action sees it; the markdown renderer implements it.
        Called under the action's lock. */
    class MarkdownDocument
    {
    public:
        virtual ~MarkdownDocument() = default;
        virtual int getNumElements() const = 0;

        /** The element's height for the width; the document may keep it while the width holds. */
        virtual float getHeightForWidth (int element, float width) = 0;
        virtual float getTopMargin (int element) const = 0;
        virtual void drawElement (int element, juce::Graphics& g, juce::Rectangle<float> area) = 0;

        /** Told once the whole text drew, so that a pending new layout counts as done. */
        virtual void layoutDrawn() = 0;
    };

    /** Draws a markdown text top to bottom into its area; the script keeps the same action, so
        it changes the document and the area under the action's lock. */
    class MarkdownAction : public ActionBase
    {
    public:
        explicit MarkdownAction (std::unique_ptr<MarkdownDocument> doc) : document (std::move (doc)) {}

        void draw (juce::Graphics& g) override;
        juce::Identifier getName() const override { return "renderMarkdown"; }

        juce::CriticalSection& getLock() noexcept { return lock; }
        MarkdownDocument* getDocument() const noexcept { return document.get(); }
        juce::Rectangle<float> area;

    private:
        juce::CriticalSection lock;
        std::unique_ptr<MarkdownDocument> document;
    };

    /** The actions of one recording: recorded by one thread at a time without a lock, published
        by flush() under the spin lock, replayed by iterators that copy the published list under
        the same lock. The listeners hear of a publication on the message thread. */
    class Handler : private juce::AsyncUpdater
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() { masterReference.clear(); }
            virtual void drawActionsPublished (int) = 0;

        private:
            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        /** A paint's copy of the published actions: counted references, taken under the lock
            into storage sized before it. Message thread. */
        class Iterator
        {
        public:
            explicit Iterator (Handler* h);

            /** Replays the actions onto the component's graphics. */
            void render (juce::Graphics& g, juce::Component& c);

            const std::vector<ActionBase::Ptr>& getActions() const noexcept { return actions; }

        private:
            Handler* handler;
            std::vector<ActionBase::Ptr> actions;
            size_t index = 0;
        };

        Handler();
        ~Handler() override;

        /** Into the innermost open layer, else into the recording. Recording thread. */
        void addDrawAction (ActionBase* a);

        /** Adds the layer and keeps it open until endLayer(). Recording thread. */
        void beginLayer (ActionLayer* layer);
        void endLayer();

        /** The innermost open layer, null when none is open. Recording thread. */
        ActionLayer* getCurrentLayer() const noexcept { return layerStack.empty() ? nullptr : layerStack.back(); }

        /** Publishes the recording and starts the next; layers left open are closed. The old
            list goes when the last paint that holds it ends. Recording thread. */
        void flush();

        /** Drops what was recorded since the last flush. Recording thread. */
        void clearRecording();

        void addDrawActionListener (Listener* l);
        void removeDrawActionListener (Listener* l);

        /** Set while the component behind a panel is drawn for a snapshot: replays draw nothing then. */
        bool renderingSnapshot = false;

        float getScaleFactor() const noexcept { return scaleFactor; }
        juce::Rectangle<int> getDrawingBounds() const noexcept { return drawingBounds; }
        juce::Rectangle<int> getTopLevelBounds() const noexcept { return topLevelBounds; }

    private:
        void handleAsyncUpdate() override;

        juce::Rectangle<int> drawingBounds, topLevelBounds;
        float scaleFactor = 1.0f;
        juce::Array<juce::WeakReference<Listener>> listeners;

        // The images a replay with actions of their own image draws into, kept for the next
        // paint. Message thread.
        juce::Image replayMainImage;
        std::vector<juce::Image> replayActionImages;

        juce::SpinLock lock;
        std::atomic<size_t> publishedCount { 0 };
        std::vector<ActionLayer*> layerStack;
        std::vector<ActionBase::Ptr> currentActions;
        std::vector<ActionBase::Ptr> nextActions;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Handler)
        JUCE_DECLARE_NON_COPYABLE (Handler)
    };
};
} // namespace norvo
