/*
 * Builds the window-backed host, navigator, banner manager and permission prompt. The prompt's
 * title and message are looked up for each feature through a key prefix, while its deny and allow
 * words are looked up once here.
 */
#include "ui/TQWindowServices.h"

#include <string>
#include <utility>

#include "utils/TQLocalization.h"

namespace {

// The question's words for a feature, from the application's table.
std::function<std::string(platform::Feature)> promptText(std::string prefix) {
    // The lookup runs each time the prompt asks. With the title prefix, a feature named "camera"
    // would read the key "kavo_permission_prompt_title_camera".
    return [prefix = std::move(prefix)](platform::Feature feature) {
        return TQLocalization::localizedString(prefix + std::string(featureName(feature)));
    };
}

}  // namespace

TQWindowServices::TQWindowServices(platform::ui::MainWindow& window, platform::RunLoop& loop,
                                   platform::AppHost& base, TQPageFactory pages)
    : host_(window, base),
      navigator_(window, std::move(pages)),
      banners_(window, loop),
      prompt_(window, platform::ui::PermissionAlertPrompt::Texts{
                          .title = promptText("kavo_permission_prompt_title_"),
                          .message = promptText("kavo_permission_prompt_message_"),
                          .deny = TQLocalization::localizedString("kavo_permission_prompt_deny"),
                          .allow = TQLocalization::localizedString("kavo_permission_prompt_allow")}) {}
