#pragma once

#include <functional>

namespace platform {
namespace ui {
class ContactPicker;
class NavigationController;
}
namespace ui::web {
class WebViewFactory;
}
namespace photos {
class PhotoLibrary;
}
namespace camera {
class QrCamera;
}
namespace mail {
class MailComposer;
}
class RunLoop;
class UserDefaults;
class NotificationCenter;
}  // namespace platform

class TQPairingRoles;
class TQWatchSwitch;
class TQCoreManager;
class TQStoreServices;
class TQInitializeDB;

// What the screens stand on, handed to every factory of the storyboard by the composition
// root. Screens that need more of the system add it here; everything named outlives the
// storyboard.
struct TQScreenServices {
    platform::RunLoop& loop;
    platform::UserDefaults& defaults;
    platform::NotificationCenter& center;
    // The web views of the store, the sign-in, the user manual and the legal texts; where the
    // machine has none it says why, and the screens show their failure.
    platform::ui::web::WebViewFactory& webViews;
    // The address book's picker, for adding a buddy.
    platform::ui::ContactPicker& contactPicker;
    // The user's photos, for the photo picker.
    platform::photos::PhotoLibrary& photos;
    // The one mail layer, also the crash report's: the feedback mail goes through it, and it
    // says whether mail can be sent at all.
    platform::mail::MailComposer& mail;
    // The link's delegate roles for the pairing pages; none where no link can come up (the
    // pages then say so and stay idle).
    TQPairingRoles* pairing = nullptr;
    // The switch to another watch, which outlives the switch-watch list; none where no link
    // can come up.
    TQWatchSwitch* watchSwitch = nullptr;
    // The camera the eSIM voucher reader films with, made when the reader first asks; unset,
    // or null, where the machine has none (the reader then shows no picture).
    std::function<platform::camera::QrCamera*()> camera;
    // The link's core manager while the link is up, null before it comes and after it goes;
    // the link facade is its kavoManager().
    std::function<TQCoreManager*()> coreManager;

    // The end of a first set-up the user made: the usage log of a connection by the user, then
    // the first page of the store's featured applications. Unset: the program has none.
    std::function<void()> setUpEndedByUser;
    // The first page of the store's featured applications alone. Unset: the program has none.
    std::function<void()> requestFeaturedApps;
    // Asks for the calendar through the phone's calendar service, which then follows the
    // calendar; the answer once, on the main thread. Unset: the permissions are asked alone.
    std::function<void(std::function<void(bool granted)>)> requestCalendarAccess;
    // Removes the text templates of every watch model when the set-up starts over; whether
    // they went. Unset: the program keeps none.
    std::function<bool()> removeTemplateData;
    // The per-watch data the home screen sets up; none where the program keeps no database.
    TQInitializeDB* database = nullptr;
    // The store: the watch's application lists and the download-and-install queue the store
    // page hands its downloads to; none where the program has no store.
    TQStoreServices* store = nullptr;
    // Makes a navigation the application delegate's main one, which URL and notification
    // actions push onto. Unset: the program has no delegate.
    std::function<void(platform::ui::NavigationController*)> setMainNavigation;

    // The core manager now; null without a link.
    [[nodiscard]] TQCoreManager* link() const { return coreManager ? coreManager() : nullptr; }
};
