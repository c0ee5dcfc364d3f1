#pragma once

#include "engine/resources/GlobalSettingManager.h"
#include "scripting/content/ScriptWebView.h"
#include "scripting/content/views/ScriptCreatedComponentWrapper.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace norvo::ScriptCreatedComponentWrappers
{
/** Shows a script web view through the toolkit's web-view host, and hands the host every
    change of the global scale factor and of the zoom of the zoomable viewport above the view:
    the last one wins. Message thread. */
class WebViewWrapper : public ScriptCreatedComponentWrapper,
                       public GlobalSettingManager::ScaleFactorListener,
                       public ZoomableViewport::ZoomListener
{
public:
    WebViewWrapper (ScriptContentComponent* view, ScriptingApi::Content::ScriptWebView* webView);
    ~WebViewWrapper() override;

    using ScriptCreatedComponentWrapper::updateComponent;
    void updateComponent() override {}

    void scaleFactorChanged (float newScaleFactor) override;
    void zoomChanged (float newZoomFactor) override { scaleFactorChanged (newZoomFactor); }

    norvo::WebViewWrapper* getHost() const { return dynamic_cast<norvo::WebViewWrapper*> (getComponent()); }

    /** The scale the host was last given. */
    float getLastScaleFactor() const noexcept { return lastScaleFactor; }

private:
    GlobalSettingManager* getSettings() const;

    juce::Component::SafePointer<ZoomableViewport> zoomViewport;
    float lastScaleFactor = 1.0f;
};
} // namespace norvo::ScriptCreatedComponentWrappers
