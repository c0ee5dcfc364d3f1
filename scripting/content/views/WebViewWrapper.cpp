/*
 * Builds the host component for a script web view and keeps its bounds in step with scaling. The
 * constructor subscribes to the settings object and to the nearest zoomable viewport among the
 * content's parents; both notifications end in scaleFactorChanged, which passes the factor on to
 * the host. The destructor ends both subscriptions before it deletes the host.
 */
#include "scripting/content/views/WebViewWrapper.h"

#include "engine/core/controller/MainController.h"
#include "scripting/content/views/ScriptContentComponent.h"

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptWebView::createComponentWrapper (ScriptContentComponent* view, int)
{
    return new ScriptCreatedComponentWrappers::WebViewWrapper (view, this);
}
} // namespace norvo

namespace norvo::ScriptCreatedComponentWrappers
{
WebViewWrapper::WebViewWrapper (ScriptContentComponent* view, ScriptingApi::Content::ScriptWebView* webView)
    : ScriptCreatedComponentWrapper (view, webView)
{
    // Without data no host is created, so getHost() has to be checked for null before each use.
    if (webView != nullptr && webView->getData() != nullptr)
        component = std::make_unique<norvo::WebViewWrapper> (webView->getData());

    if (auto* settings = getSettings())
        settings->addScaleFactorListener (this);

    // Found once: a view placed in a zoomable viewport later does not follow its zoom.
    for (auto* p = view != nullptr ? view->getParentComponent() : nullptr; p != nullptr; p = p->getParentComponent())
        if (auto* zv = dynamic_cast<ZoomableViewport*> (p))
        {
            zoomViewport = zv;
            zv->addZoomListener (this);
            break;
        }
}

WebViewWrapper::~WebViewWrapper()
{
    // The safe pointer reads null if the viewport was deleted before this wrapper.
    if (auto* zv = zoomViewport.getComponent())
        zv->removeZoomListener (this);

    if (auto* settings = getSettings())
        settings->removeScaleFactorListener (this);

    component.reset();
}

GlobalSettingManager* WebViewWrapper::getSettings() const
{
    // Null if the main controller is not also a settings manager; both callers check for that.
    return dynamic_cast<GlobalSettingManager*> (getMainController());
}

void WebViewWrapper::scaleFactorChanged (float newScaleFactor)
{
    lastScaleFactor = newScaleFactor;

    if (auto* host = getHost())
        host->updateBounds (newScaleFactor);
}
} // namespace norvo::ScriptCreatedComponentWrappers
