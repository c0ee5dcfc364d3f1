/*
 * Sets up the animation workbench tile with the manager it gets from the parent tile's main
 * controller.
 */
#include "panels/frontend/RLottieFloatingTile.h"

#include "engine/core/controller/MainController.h"
#include "panels/FloatingTile.h"

namespace norvo
{
// Static because it runs in the initialiser list; a missing parent or controller gives nullptr.
RLottieManager* RLottieFloatingTile::managerOf (FloatingTile* parent)
{
    auto* mc = parent != nullptr ? parent->getMainController() : nullptr;
    return mc != nullptr ? mc->getRLottieManager().get() : nullptr;
}

RLottieFloatingTile::RLottieFloatingTile (FloatingTile* parent) : FloatingTileContent (parent), workbench (managerOf (parent))
{
    workbench.setSize (800, 600);
    addAndMakeVisible (workbench);
}
} // namespace norvo
