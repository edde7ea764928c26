// The entry of the program's web engine module.
#include <type_traits>

#include "platform/ui/web/WebEngineModule.h"
#include "platform/ui/web/WebEngineViews.h"

extern "C" [[gnu::visibility("default")]] platform::ui::web::WebViewFactory* kavo_web_engine_views(
    const platform::ui::web::WebEngineModuleRequest& request) {
    return new platform::ui::web::WebEngineViewFactory(request.storage, request.machine);
}

// The program looks the entry up by name: the signature it expects is this one.
static_assert(
    std::is_same_v<decltype(&kavo_web_engine_views), platform::ui::web::WebEngineModuleEntry>);
