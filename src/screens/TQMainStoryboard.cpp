/*
 * Builds the main storyboard and keeps its scene and segue tables. make creates the storyboard
 * under kName and hands every screen group the same services, so each group registers its scene
 * factories. It then adds the scan pages and finally each segue. Scenes are found either by an
 * identifier (namedScenes, which pairs an identifier with a screen class) or by class name
 * (classScenes), and a segue names its sources and destination in either form. namedScenes and
 * classScenes view constant arrays, while segues() builds a fresh vector on every call.
 */
#include "screens/TQMainStoryboard.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "screens/account/TQAccountScreens.h"
#include "screens/account/TQFindScreens.h"
#include "screens/apps/TQAppSettingsScreens.h"
#include "screens/apps/TQAppsLayoutScreens.h"
#include "screens/apps/TQUninstallScreens.h"
#include "screens/buddies/TQBuddyScreens.h"
#include "screens/carrier/TQCarrierScreens.h"
#include "screens/carrier/TQESimScreens.h"
#include "screens/home/TQHomeScreens.h"
#include "screens/home/TQSettingsScreens.h"
#include "screens/info/TQInfoScreens.h"
#include "screens/legal/TQLegalScreens.h"
#include "screens/media/TQMediaScreens.h"
#include "screens/notifications/TQBlockListScreens.h"
#include "screens/notifications/TQNotificationScreens.h"
#include "screens/pairing/TQHiddenConditionPageViewController.h"
#include "screens/pairing/TQKavoInfoViewController.h"
#include "screens/pairing/TQKavoUpdateViewController.h"
#include "screens/pairing/TQPairingScreens.h"
#include "screens/pairing/TQScanScreenViewController.h"
#include "screens/setup/TQSetupScreens.h"
#include "screens/store/TQStoreScreens.h"
#include "screens/templates/TQTemplateScreens.h"
#include "screens/weather/TQWeatherScreens.h"

namespace {

using NamedScene = TQMainStoryboard::NamedScene;

// Scenes the code asks for by identifier, with the class of their screen.
constexpr NamedScene kNamedScenes[] = {
    {TQMainStoryboard::kHomeScene, "TQViewController"},
    {TQMainStoryboard::kSetupScene, "TQDeviceListViewController"},
    {"termsPageid", "TQTermsAndConditionsViewController"},
    {"deviceTablePageid", "TQDeviceTableViewController"},
    {"TQLogin", "TQLoginViewController"},
    {"HFPConnectingPage", "TQHFPConnectionViewController"},
};

// Screens made from the interface file named after their class, and the storyboard's scenes
// that only segues reach: both are asked for by class name.
constexpr const char* kClassScenes[] = {
    // Pairing and setup.
    "TQConnectingKavoViewController",
    "TQScanScreenViewController",
    "TQKavoInfoViewController",
    "TQHiddenConditionPageViewController",
    "TQAllowPrivacyViewController",
    "TQKavoUpdateViewController",
    "TQConnectNewKavoTableViewController",
    // Home, settings and watch applications.
    "TQSettingsViewController",
    "TQAppSettingsViewController",
    "TQAutoUpdateAppsViewController",
    "TQKavoAppConfiguratorViewController",
    "TQManageAppViewController",
    "TQAppUninstallViewController",
    "TQNotificationsViewController",
    "TQBlockAppTableViewController",
    "TQNotificatonListTableViewController",
    "TQNotificationSettingsTable",
    "TQKavoAppsWebViewController",
    // Account, carrier and watch data.
    "TQESimActivationGuideViewController",
    "TQBarCodeScanViewController",
    "TQESimActivationViewController",
    "TQReactivationLockViewController",
    "TQReactivationLockUnlockViewController",
    "TQReactivationLockTableViewController",
    "TQFindMyKavoTableViewController",
    "TQFindPopupViewController",
    "TQQuorvelUserManualViewController",
    "TQAboutTableViewController",
    "TQEmailSettingsViewController",
    "TQNumberSyncViewController",
    "TQWeatherViewController",
    "TQLegalInformationTableViewController",
    "TQLegalContentViewController",
    "TQBuddyListTableViewController",
    "TQTextTemplateTableViewController",
    "TQGeneralMessagesTableViewController",
    "TQEditmessageTableViewController",
    "TQSendImageViewController",
    "TQImageViewController",
    "TQTextViewController",
};

// The pages of the scan screen, the watch information, the firmware update and the no-watch
// help, each registered under its class name. Each page gets its own copy of the services.
void registerScanPages(TQStoryboard& storyboard, const TQScreenServices& services) {
    // The lambda holds its own copy of services, taken at registration, so a page made after make
    // returns does not depend on the caller's object.
    storyboard.registerScene(TQScanScreenViewController::kClassName, [services] {
        return std::make_unique<TQScanScreenViewController>(services);
    });
    storyboard.registerScene(TQKavoInfoViewController::kClassName, [services] {
        return std::make_unique<TQKavoInfoViewController>(services);
    });
    // This page and the update page take no services, so their factories capture nothing.
    storyboard.registerScene(TQHiddenConditionPageViewController::kClassName,
                             [] { return std::make_unique<TQHiddenConditionPageViewController>(); });
    storyboard.registerScene(TQKavoUpdateViewController::kClassName,
                             [] { return std::make_unique<TQKavoUpdateViewController>(); });
}

}  // namespace

// The span views a static array, so it stays valid for the whole run and keeps the table's order.
std::span<const NamedScene> TQMainStoryboard::namedScenes() {
    return kNamedScenes;
}

// The entries are string literals with static storage, so the span never dangles.
std::span<const char* const> TQMainStoryboard::classScenes() {
    return kClassScenes;
}

// Scenes without an identifier of their own are named by class.
std::vector<TQSegue> TQMainStoryboard::segues() {
    using Kind = TQSegueKind;
    // Each entry gives the segue's identifier, the scenes it may be performed from, the scene it
    // reaches, and how it is shown. For example, termSegue starts from any of three scenes and
    // pushes termsPageid. mainViewSegue and homeSegue use replaceRoot, so the home page replaces
    // the stack instead of being pushed onto it. findMyKavoSegue shows its popup over the current
    // content.
    return {
        {"deviceListSegue", {"setupView"}, "deviceTablePageid", Kind::push},
        // The next setup page for a user with no permission left to ask: the consent page.
        {"nearKavoConnect", {"setupView"}, "termsPageid", Kind::push},
        {"privacySegue", {"setupView", "deviceTablePageid"}, "TQAllowPrivacyViewController",
         Kind::push},
        {"termSegue",
         {"TQAllowPrivacyViewController", "deviceTablePageid", "TQConnectingKavoViewController"},
         "termsPageid", Kind::push},
        // A known watch skips the rest of setup: the home page takes the setup stack's place.
        {"mainViewSegue", {"deviceTablePageid", "TQConnectingKavoViewController"}, "homePageid",
         Kind::replaceRoot},
        {"unwindToDeviceList", {"TQConnectingKavoViewController"}, "deviceTablePageid",
         Kind::unwind},
        {"homeSegue", {"TQScanScreenViewController"}, "homePageid", Kind::replaceRoot},
        {"reactivationSegue", {"termsPageid"}, "TQReactivationLockViewController", Kind::push},
        {"doUnlockSegue", {"termsPageid"}, "TQReactivationLockUnlockViewController", Kind::push},
        {"showSignIn", {"TQReactivationLockViewController"}, "TQLogin", Kind::push},
        {"doSignInSegue", {"TQReactivationLockUnlockViewController"}, "TQLogin", Kind::push},
        {"findMyKavoSegue", {"homePageid"}, "TQFindPopupViewController", Kind::overCurrentContext},
        {"imageViewSegue", {"homePageid"}, "TQImageViewController", Kind::push},
        {"textViewSegue", {"homePageid"}, "TQTextViewController", Kind::push},
    };
}

// The storyboard is filled in a fixed sequence: screen groups, then scan pages, then segues. Every
// group receives the same services by reference for the length of its call.
std::unique_ptr<TQStoryboard> TQMainStoryboard::make(const TQScreenServices& services) {
    auto storyboard = std::make_unique<TQStoryboard>(kName);
    registerPairingScreens(*storyboard, services);
    registerSetupScreens(*storyboard, services);
    registerHomeScreens(*storyboard, services);
    registerSettingsScreens(*storyboard, services);
    registerAppSettingsScreens(*storyboard, services);
    registerUninstallScreens(*storyboard, services);
    registerNotificationScreens(*storyboard, services);
    registerBlockListScreens(*storyboard, services);
    registerBuddyScreens(*storyboard, services);
    registerAppsLayoutScreens(*storyboard, services);
    registerStoreScreens(*storyboard, services);
    registerAccountScreens(*storyboard, services);
    registerFindScreens(*storyboard, services);
    registerCarrierScreens(*storyboard, services);
    registerESimScreens(*storyboard, services);
    registerTemplateScreens(*storyboard, services);
    registerMediaScreens(*storyboard, services);
    registerWeatherScreens(*storyboard, services);
    registerLegalScreens(*storyboard, services);
    registerInfoScreens(*storyboard, services);
    // Adds the scan, watch information, update and hidden-condition pages, each under its class's
    // kClassName, which kClassScenes also lists.
    registerScanPages(*storyboard, services);
    // segues() returns a temporary whose lifetime the loop extends. Binding by non-const reference
    // lets each segue be moved into the storyboard instead of copied.
    for (auto& segue : segues()) {
        storyboard->registerSegue(std::move(segue));
    }
    // Ownership of the filled storyboard passes to the caller.
    return storyboard;
}
