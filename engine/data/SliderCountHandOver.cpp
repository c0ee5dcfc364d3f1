#include "engine/data/SliderCountHandOver.h"

#include <utility>

namespace norvo
{
SliderCountHandOver::SliderCountHandOver (ProcessorModelHost* h, Resize r)
    : LockfreeAsyncUpdater (h != nullptr ? h->getMainController() : nullptr), host (h), resize (std::move (r))
{
}

SliderCountHandOver::~SliderCountHandOver()
{
    cancelAndWait();
}

void SliderCountHandOver::setNumSliders (int numSliders)
{
    if (isAudioOrExportThread (host))
    {
        pending.store (numSliders);
        triggerAsyncUpdate();
        return;
    }

    // A count noted on the audio thread before this one is overtaken by it.
    pending.store (0);
    resize (numSliders);
}

void SliderCountHandOver::handleAsyncUpdate()
{
    if (const int numSliders = pending.exchange (0); numSliders > 0)
        resize (numSliders);
}
} // namespace norvo
