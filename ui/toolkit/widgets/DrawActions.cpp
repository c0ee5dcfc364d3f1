/*
 * Replays a recorded list of draw actions onto a component, going through off-screen images only
 * when an action needs pixels of its own. Actions gather in a handler's pending list, or in its
 * innermost open layer, until flush() swaps that list with the published one. A paint builds an
 * iterator, which copies the published list under the lock, and render() draws that copy. Layers
 * draw their children first and then run their effects over the pixels, so target images and scale
 * have to be set before draw().
 */
#include "ui/toolkit/widgets/DrawActions.h"

#include "ui/toolkit/views/ImageBlendModes.h"

#include <cstring>

namespace norvo
{
namespace
{
constexpr float maxDrawingScale = 4.0f;

// The cached image again, cleared, when it has that size and format; a new one otherwise. A
// repaint at the same size then makes no image.
juce::Image reuseClearImage (juce::Image& cached, juce::Image::PixelFormat f, int w, int h)
{
    // RGB has no alpha, so a cleared image could not be transparent. ARGB takes its place before
    // the comparison below, or an RGB request would never match the cached image.
    f = f == juce::Image::RGB ? juce::Image::ARGB : f;
    w = juce::jmax (1, w);
    h = juce::jmax (1, h);

    if (cached.isValid() && cached.getFormat() == f && cached.getWidth() == w && cached.getHeight() == h)
    {
        // Row by row through the pixels: clearing through a graphics context would allocate one.
        const juce::Image::BitmapData pixels (cached, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < h; ++y)
            std::memset (pixels.getLinePointer (y), 0, (size_t) (w * pixels.pixelStride));
    }
    else
    {
        cached = juce::Image (f, w, h, true);
    }

    return cached;
}
} // namespace

//==============================================================================
bool DrawActions::ActionLayer::needsOwnImage() const
{
    if (! postActions.empty())
        return true;

    // One nested layer with an effect is enough: the enclosing layer then needs an image too, as
    // render() asks only the top-level actions.
    for (auto& c : children)
        if (c->needsOwnImage())
            return true;

    return false;
}

void DrawActions::ActionLayer::setTargetImages (const juce::Image& actionImage, const juce::Image& wholeImage)
{
    ActionBase::setTargetImages (actionImage, wholeImage);

    // To a child the layer's image is the whole drawing, so a nested blending layer blends with
    // what this layer has drawn so far and not with the component's main image.
    for (auto& c : children)
        c->setTargetImages (actionImage, actionImage);
}

void DrawActions::ActionLayer::setScaleFactor (float s)
{
    ActionBase::setScaleFactor (s);

    for (auto& c : children)
        c->setScaleFactor (s);
}

void DrawActions::ActionLayer::draw (juce::Graphics& g)
{
    drawChildrenAndEffects (g);
}

void DrawActions::ActionLayer::drawChildrenAndEffects (juce::Graphics& g)
{
    for (auto& c : children)
        c->draw (g);

    if (postActions.empty() || ! cachedImage.isValid())
        return;

    // Summed over the effects: two that ask for 100 and 50 records need 150, and a negative count
    // adds nothing. The vector does not shrink, so records may hold values from an earlier paint.
    size_t needed = 0;

    for (auto& p : postActions)
        needed += (size_t) juce::jmax (0, p->getNumScratchRecords());

    // Kept across paints, so the effects find their records without a new allocation.
    if (scratch.size() < needed)
        scratch.resize (needed, ScratchRecord {});

    juce::Image::BitmapData bitmap (cachedImage, juce::Image::BitmapData::readWrite);
    PostRenderData data { scratch, bitmap, cachedImage, scaleFactor };

    for (auto& p : postActions)
        p->apply (data);
}

void DrawActions::BlendingLayer::draw (juce::Graphics&)
{
    // This handle keeps hold of the destination's pixels while setTargetImages() below points both
    // image members at blendSource.
    auto destination = cachedImage;

    if (! destination.isValid())
        return;

    reuseClearImage (blendSource, juce::Image::ARGB, destination.getWidth(), destination.getHeight());
    // The effects work on cachedImage, so it has to be blendSource here; otherwise they would
    // change what was drawn before the layer.
    ActionLayer::setTargetImages (blendSource, blendSource);

    {
        juce::Graphics sg (blendSource);
        sg.addTransform (juce::AffineTransform::scale (scaleFactor));
        drawChildrenAndEffects (sg);
    }

    ImageBlendModes::blend (destination, blendSource, (ImageBlendModes::Mode) blendMode, alpha);

    // The destination is the layer's image again for the next replay.
    cachedImage = destination;
    mainImage = destination;
}

void DrawActions::MarkdownAction::draw (juce::Graphics& g)
{
    const juce::ScopedLock sl (lock);

    if (document == nullptr)
        return;

    // y is the next free position and h the height left. With a height of 100, margins of 10 and
    // elements 60 and 50 high, the first draws 60 and leaves 30; the second draws 20 of its 50.
    // Later elements are still passed on, with a height of 0.
    auto y = area.getY();
    auto h = area.getHeight();
    const auto w = area.getWidth();

    for (int i = 0; i < document->getNumElements(); ++i)
    {
        const auto elementHeight = document->getHeightForWidth (i, w);
        const auto margin = juce::jmin (document->getTopMargin (i), h);
        h -= margin;
        const auto drawn = juce::jmin (h, elementHeight);
        document->drawElement (i, g, { area.getX(), y + margin, w, drawn });
        y += margin + drawn;
        h -= drawn;
    }

    document->layoutDrawn();
}

//==============================================================================
DrawActions::Handler::Handler() = default;

DrawActions::Handler::~Handler()
{
    cancelPendingUpdate();
}

void DrawActions::Handler::addDrawAction (ActionBase* a)
{
    if (! layerStack.empty())
        layerStack.back()->addChild (a);
    else
        nextActions.push_back (a);
}

void DrawActions::Handler::beginLayer (ActionLayer* layer)
{
    // Added before it is pushed, so that it lands in the enclosing layer and not in itself. The
    // counted reference taken there also keeps it alive while the stack holds a raw pointer.
    addDrawAction (layer);
    layerStack.push_back (layer);
}

void DrawActions::Handler::endLayer()
{
    if (! layerStack.empty())
        layerStack.pop_back();
}

void DrawActions::Handler::flush()
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        currentActions.swap (nextActions);
        publishedCount = currentActions.size();
    }

    // The old list is released here, outside the lock; a paint that copied it keeps it alive.
    nextActions.clear();
    layerStack.clear();
    triggerAsyncUpdate();
}

void DrawActions::Handler::clearRecording()
{
    nextActions.clear();
    layerStack.clear();
}

void DrawActions::Handler::addDrawActionListener (Listener* l)
{
    listeners.addIfNotAlreadyThere (l);
}

void DrawActions::Handler::removeDrawActionListener (Listener* l)
{
    listeners.removeAllInstancesOf (l);
}

void DrawActions::Handler::handleAsyncUpdate()
{
    // Goes through a copy, so a listener may add or remove listeners in its callback; one deleted
    // meanwhile reads as null and is passed over.
    for (auto& l : juce::Array<juce::WeakReference<Listener>> (listeners))
        if (auto* listener = l.get())
            listener->drawActionsPublished (0);
}

//==============================================================================
DrawActions::Handler::Iterator::Iterator (Handler* h) : handler (h)
{
    if (handler == nullptr)
        return;

    // Sized outside the lock: inside it the copy only takes counted references.
    for (auto capacity = handler->publishedCount.load() + 8;; capacity *= 2)
    {
        // With 10 actions counted, at least 18 are reserved. If the list has outgrown the storage
        // once the lock is taken, the lock is released and the next round doubles the request to
        // 36.
        actions.reserve (capacity);
        const juce::SpinLock::ScopedLockType sl (handler->lock);

        if (handler->currentActions.size() <= actions.capacity())
        {
            actions.assign (handler->currentActions.begin(), handler->currentActions.end());
            return;
        }
    }
}

void DrawActions::Handler::Iterator::render (juce::Graphics& g, juce::Component& c)
{
    if (handler == nullptr || handler->renderingSnapshot)
        return;

    const auto scale = juce::jmin (g.getInternalContext().getPhysicalPixelScaleFactor(), maxDrawingScale);
    auto* top = c.getTopLevelComponent();
    handler->scaleFactor = scale;
    handler->drawingBounds = top->getLocalArea (&c, c.getLocalBounds()).transformedBy (juce::AffineTransform::scale (scale));
    handler->topLevelBounds = top->getLocalBounds();

    bool needsImage = false, drawsOnParent = false;

    for (auto& a : actions)
    {
        needsImage = needsImage || a->needsOwnImage();
        drawsOnParent = drawsOnParent || a->drawsOnParent();
    }

    if (! needsImage)
    {
        // The index is not set back, so one iterator replays its list once.
        for (; index < actions.size(); ++index)
            actions[index]->draw (g);

        return;
    }

    juce::Image mainImage;
    auto* parent = c.getParentComponent();

    if (! c.isOpaque() && parent != nullptr && drawsOnParent)
    {
        // The snapshot paints this component along with its parent, and the flag makes that nested
        // render() return at once instead of recursing.
        const auto wasRendering = handler->renderingSnapshot;
        handler->renderingSnapshot = true;
        mainImage = parent->createComponentSnapshot (c.getBoundsInParent().getIntersection (parent->getLocalBounds()), true, scale);
        handler->renderingSnapshot = wasRendering;
        mainImage = mainImage.convertedToFormat (juce::Image::ARGB);
    }
    else
    {
        mainImage = reuseClearImage (handler->replayMainImage, juce::Image::ARGB, (int) ((float) c.getWidth() * scale),
                                     (int) ((float) c.getHeight() * scale));
    }

    // Actions keep using component coordinates while the images hold physical pixels: at scale 2
    // the content is drawn doubled and the image put back at 0.5.
    const auto toImage = juce::AffineTransform::scale (scale);
    const auto fromImage = juce::AffineTransform::scale (1.0f / scale);

    {
        juce::Graphics mg (mainImage);
        mg.addTransform (toImage);
        size_t numActionImages = 0;

        for (; index < actions.size(); ++index)
        {
            auto& a = actions[index];

            if (! a->needsOwnImage())
            {
                a->draw (mg);
                continue;
            }

            const bool onParent = a->drawsOnParent();
            // Each separate image has its own slot, so the list grows to the largest number one
            // paint has needed and later paints reuse the slots.
            if (! onParent && handler->replayActionImages.size() <= numActionImages)
                handler->replayActionImages.emplace_back();

            auto actionImage = onParent ? mainImage
                                        : reuseClearImage (handler->replayActionImages[numActionImages++], mainImage.getFormat(),
                                                           mainImage.getWidth(), mainImage.getHeight());
            a->setScaleFactor (scale);
            a->setTargetImages (actionImage, mainImage);

            {
                juce::Graphics ag (actionImage);
                ag.addTransform (toImage);
                a->draw (ag);
            }

            // On the parent, actionImage is mainImage itself, and drawing it again would double
            // its content.
            if (! onParent && ! mg.isClipEmpty())
                mg.drawImageTransformed (actionImage, fromImage);
        }
    }

    if (! g.isClipEmpty())
        g.drawImageTransformed (mainImage, fromImage);
}
} // namespace norvo
