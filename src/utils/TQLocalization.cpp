/*
 * Serves the app's English texts and expands the printf-style placeholders in them. The texts sit
 * in a constexpr table of key and text pairs, and a static_assert keeps that table strictly
 * sorted. Because of this, localizedString finds a key by binary search and falls back to the key
 * itself when it is absent, and TQLocalizedTexts lists every text in key order. formatArgs walks a
 * text one conversion at a time, reads the positional %N$ forms itself, rebuilds each conversion
 * without them and hands it, with just its own arguments, to lg::formatArgs.
 */
#include "utils/TQLocalization.h"
#include "utils/TQLocalizedTexts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace {

// One table row; both views point at string literals, so the table needs no construction at
// start-up and the views stay valid for the whole run.
struct Entry {
    // Compared byte by byte with std::string_view ordering, which both the sort check and the
    // lookup use; uppercase keys therefore sort before lowercase ones, as "WelcomeImage" before
    // "about_copyright".
    std::string_view key;
    // The English text, which may hold placeholders such as %@, %d or %1$s for formatArgs.
    std::string_view text;
};

// Sorted by key (byte order), each key once; checked at compile time below.
constexpr Entry kEnglish[] = {
    {"Buddy", "Buddy"},
    {"CategoryIDBusinessAndFinance", "Business and finance"},
    {"CategoryIDEmail", "Email"},
    {"CategoryIDEntertainment", "Entertainment"},
    {"CategoryIDHealthAndFitness", "Health and fitness"},
    {"CategoryIDIncomingCall", "Incoming calls"},
    {"CategoryIDLocation", "Location"},
    {"CategoryIDMissedCall", "Missed calls"},
    {"CategoryIDNews", "News"},
    {"CategoryIDOther", "Other"},
    {"CategoryIDSchedule", "Schedule"},
    {"CategoryIDSocial", "Social"},
    {"CategoryIDVoicemail", "Voicemail"},
    {"Configure Web", "Configure Web"},
    {"Debug mode", "Debug mode"},
    {"IDS_AW_SBODY_EVERY_HOUR", "Every hour"},
    {"IDS_BR_MBODY_USER_MANUAL_ABB", "User manual"},
    {"IDS_BR_POP_RSS_NO_CONNECTION_LABLE", "No connection"},
    {"IDS_BT_BODY_CONNECTING_ING", "Connecting…"},
    {"IDS_BT_BUTTON_SCAN", "Scan"},
    {"IDS_BT_HEADER_AVAILABLE_DEVICES_ABB", "Available devices"},
    {"IDS_BT_HEADER_TURN_ON_BLUETOOTH_ABB", "Turn on Bluetooth"},
    {"IDS_CLOCK_OPT_EVERY_12_HOURS", "Every 12 hours"},
    {"IDS_CLOCK_OPT_EVERY_24_HOURS", "Every 24 hours"},
    {"IDS_CLOCK_OPT_EVERY_3_HOURS_ABB", "Every 3 hours"},
    {"IDS_CLOCK_OPT_EVERY_6_HOURS", "Every 6 hours"},
    {"IDS_COM_BODY_NO_NAME", "No name"},
    {"IDS_COM_BODY_SEARCH", "Search"},
    {"IDS_COM_BODY_WEBSITE", "website"},
    {"IDS_COM_OPT_COPY", "Copy"},
    {"IDS_COM_OPT_CUT", "Cut"},
    {"IDS_COM_OPT_DELETE", "Delete"},
    {"IDS_COM_OPT_PASTE", "Paste"},
    {"IDS_COM_OPT_REDO", "Redo"},
    {"IDS_COM_OPT_SELECT_ALL", "Select all"},
    {"IDS_COM_OPT_UNDO", "Undo"},
    {"IDS_COM_SK_CANCEL", "Cancel"},
    {"IDS_COM_SK_OK", "OK"},
    {"IDS_CST_HEADER_CALL_REJECT_MESSAGES_ABB", "Call reject messages"},
    {"IDS_EL_BODY_PAGE_PD", "Page %@"},
    {"IDS_FMP_BODY_YOUR_WATCH_IS_LOOKING_FOR_THIS_PHONE", "Your watch is looking for this phone."},
    {"IDS_FMP_HEADER_FIND_MY_PHONE", "Find my phone"},
    {"IDS_HEALTH_HEADER_WELCOME_E_ABB", "Welcome!"},
    {"IDS_HEALTH_OPT_SEND_FEEDBACK", "Send feedback"},
    {"IDS_NFC_MBODY_LOCATION_SERVICES", "Location services"},
    {"IDS_ST_BODY_ADD_MESSAGE", "Add message"},
    {"IDS_ST_BUTTON_SCAN", "Scan"},
    {"IDS_ST_BUTTON_TURN_OFF_ABB2", "Turn off"},
    {"IDS_ST_HEADER_BLUETOOTH_SETTINGS", "Bluetooth settings"},
    {"IDS_ST_HEADER_NO_NETWORK_CONNECTION_ABB", "No network connection"},
    {"IDS_ST_POP_CHECK_YOUR_NETWORK_CONNECTION_AND_TRY_AGAIN",
     "Check your network connection and try again."},
    {"IDS_WIFI_POP_CONNECT_TO_PS_Q", "Connect to %@?"},
    {"IDS_WIFI_SBODY_SCANNING_ING_ABB", "Scanning…"},
    {"IDS_WIFI_SK2_SCAN_AGAIN", "Scan again"},
    {"IDS_WMGR_POP_PS_WILL_BE_UNINSTALLED", "%@ will be uninstalled."},
    {"IDS_WMGR_SBODY_PD_APPS_SELECTED_M_STATUS", "Apps selected: %d"},
    {"LIDS_MEDIABR_OPT_LOCATION", "Location"},
    {"MIDS_MM_OPT_REORDER", "Reorder"},
    {"MIDS_MURVEN_OPT_ADD_BUDDY", "Add buddy"},
    {"MIDS_QAPPS_BODY_DATA_CHARGES_MAY_APPLY_ABB", "Data charges may apply."},
    {"MIDS_QAPPS_BODY_NO_APPS", "No apps"},
    {"MIDS_QAPPS_BUTTON_EDIT", "Edit"},
    {"MIDS_QAPPS_BUTTON_LATER_ABB", "Later"},
    {"MIDS_QAPPS_BUTTON_UPDATE_ABB", "Update"},
    {"MIDS_QAPPS_OPT_VIA_WI_FI_ONLY_ABB", "Via Wi-Fi only"},
    {"MIDS_QAPPS_OPT_WHENEVER_AVAILABLE_ABB", "Whenever available"},
    {"MIDS_SM_MBODY_AUTO_REFRESH", "Auto refresh"},
    {"MIDS_YSM_BUTTON_REGISTER", "Register"},
    {"No mail account set up on device", "No mail program is set up on this device."},
    {"Please enter SMTP address", "Please enter SMTP address"},
    {"Please enter email id", "Please enter email id"},
    {"Please enter password", "Please enter password"},
    {"Please enter valid email", "Please enter valid email"},
    {"Quorvel Kavo", "Quorvel Kavo"},
    {"Quorvel Kavo R5", "Quorvel Kavo R5"},
    {"Use HTTPS", "Use HTTPS"},
    {"WDS_AW_HEADER_WEATHER_ABB", "Weather"},
    {"WDS_AW_MBODY_CURRENT_LOCATION_ABB", "Current location"},
    {"WDS_CLOCK_MBODY_CALENDAR", "Calendar"},
    {"WDS_CLOCK_MBODY_NOTIFICATION_INDICATOR", "Notification indicator"},
    {"WDS_CLOCK_MBODY_WATCH_FACES", "Watch faces"},
    {"WDS_CST_BODY_A_NEW_ESIM_PROFILE_HAS_BEEN_DETECTED_TAP_REGISTER_TO_DOWNLOAD_AND_INSTALL_THIS_"
     "ESIM_PROFILE_ON_YOUR_KAVO",
     "A new eSIM profile has been found. Tap Register to download and install it on your watch."},
    {"WDS_CST_BODY_POSITION_THE_QR_CODE_ON_THE_ESIM_VOUCHER_IN_THE_SQUARE_IT_WILL_BE_RECOGNISED_"
     "AUTOMATICALLY",
     "Position the QR code on the eSIM voucher in the square. It will be recognised "
     "automatically."},
    {"WDS_CST_BODY_REGISTER_AN_ESIM_PROFILE_TO_CONNECT_TO_MOBILE_NETWORKS_VIA_YOUR_KAVO_TAP_SCAN_"
     "TO_READ_THE_QR_CODE_MSG",
     "Register an eSIM profile to connect to mobile networks with your watch. Tap Scan to read the "
     "QR code on your carrier's eSIM voucher."},
    {"WDS_CST_BODY_TRYING_TO_SCAN_QR_CODE_ING", "Trying to scan the QR code..."},
    {"WDS_CST_HEADER_DELETE_KAVO_ESIM_PROFILE", "Delete eSIM profile"},
    {"WDS_CST_HEADER_REGISTER_KAVO_ESIM_PROFILE", "Register eSIM profile"},
    {"WDS_CST_POP_REGISTERING_KAVO_ESIM_PROFILE_ING", "Registering eSIM..."},
    {"WDS_CST_POP_UNABLE_TO_REGISTER_AN_ESIM_PROFILE_ON_YOUR_KAVO_GO_TO_SETTINGS_KAVO_INFO_ABOUT_"
     "DEVICE_KAVO_ESIM_MSG",
     "Unable to register another eSIM profile on your watch. To make room, on your watch go to "
     "Settings > Watch info > About device > eSIM."},
    {"WDS_CST_POP_UNABLE_TO_REGISTER_AN_ESIM_PROFILE_YOUR_KAVO_ALREADY_HAS_AN_ESIM_PROFILE_"
     "INSTALLED_ON_YOUR_KAVO_MSG",
     "Unable to register an eSIM profile. Your %1$@ already has an eSIM profile installed."},
    {"WDS_CST_SBODY_REGISTER_AN_ESIM_PROFILE_AFTER_SCANNING_THE_QR_CODE_ON_AN_ESIM_VOUCHER_MSG",
     "Register an eSIM profile by scanning the QR code on an eSIM voucher."},
    {"WDS_CST_TPOP_KAVO_ESIM_PROFILE_REGISTERED", "The eSIM profile is registered on your watch."},
    {"WDS_FMD_BODY_TAP_THE_START_BUTTON_TO_FIND_YOUR_KAVO_THE_KAVO_WILL_VIBRATE_AND_ITS_SCREEN_"
     "WILL_BE_TURNED_ON_ABB",
     "Tap Start to find your watch. It will vibrate and its screen will turn on."},
    {"WDS_FMD_BUTTON_START", "Start"},
    {"WDS_FMD_BUTTON_STOP", "Stop"},
    {"WDS_FOTA_BODY_AN_ADDITIONAL_FIRMWARE_UPDATE_IS_REQUIRED_MSG",
     "An additional firmware update is required. Update your watch's software, then connect it "
     "again."},
    {"WDS_FOTA_HEADER_UPDATE_KAVO_ABB", "Update watch"},
    {"WDS_GALLERY_HEADER_SEND_ABB", "Send"},
    {"WDS_HS_POP_UNINSTALL_Q", "Uninstall?"},
    {"WDS_IME_BUTTON_UNINSTALL_ABB", "Uninstall"},
    {"WDS_STU_POP_UNABLE_TO_SET_UP_NUMBERSYNC_PLEASE_TRY_AGAIN_LATER_ATNT",
     "Unable to set up NumberSync. Please try again later."},
    {"WDS_ST_BODY_LOADING_ING", "Loading…"},
    {"WDS_ST_BODY_UNIT_ABB", "Unit"},
    {"WDS_ST_MBODY_CALL_AUDIO_ABB", "Call audio"},
    {"WDS_ST_OPT_RECENT_APPS_ABB", "Recent apps"},
    {"WDS_ST_SBODY_SHOW_A_YELLOW_INDICATOR_ON_THE_WATCH_FACE_WHEN_THERE_ARE_UNREAD_NOTIFICATIONS",
     "Show a yellow dot on the watch face while notifications are unread."},
    {"WDS_ST_TPOP_NUMBERSYNC_ENABLED_ABB_ATNT", "NumberSync enabled."},
    {"WDS_WMGR_BODY_ADD_UP_TO_11_OF_YOUR_FAVOURITE_CONTACTS_TO_QUICKLY_CALL_OR_SEND_MESSAGES_TO_"
     "THEM_USING_YOUR_KAVO",
     "Add up to 11 of your favourite contacts to quickly call or send messages to them using "
     "your watch."},
    {"WDS_WMGR_BODY_AFTER_YOUR_KAVO_HAS_BEEN_UPDATED_GO_TO_SETTINGS_KAVO_INFO_THEN_SELECT_RESET_"
     "MSG",
     "Once your watch has been updated, go to Settings > Watch info on the watch, then select "
     "Reset."},
    {"WDS_WMGR_BODY_AFTER_YOU_POWER_ON_YOUR_KAVO_DEVICES_THEY_WILL_BE_SHOWN_HERE",
     "After you power on your watches, they will be shown here."},
    {"WDS_WMGR_BODY_ATNT_NUMBERSYNC_IS_A_SERVICE_THAT_LETS_YOU_MAKE_AND_RECEIVE_CALLS_MSG_ATNT",
     "NumberSync lets you make and receive calls on your watch with your phone's number, even when "
     "your phone is not nearby."},
    {"WDS_WMGR_BODY_CHECK_THAT_YOUR_KAVO_IS_POWERED_ON_IF_IT_STILL_CANNOT_BE_FOUND_FOLLOW_THE_"
     "STEPS_BELOW_MSG",
     "Check that your watch is turned on. If it still cannot be found, follow the steps below."},
    {"WDS_WMGR_BODY_CONNECTING_YOUR_PHONE_TO_YOUR_KAVO_TO_BOTH_BLUETOOTH_PROFILES_ALLOWS_YOUR_KAVO_"
     "TO_MAKE_AND_RECEIVE_CALLS_VIA_YOUR_PHONE_VZW",
     "Connecting your phone to your watch with both Bluetooth profiles lets your watch make and "
     "receive calls through your phone."},
    {"WDS_WMGR_BODY_CONNECT_YOUR_KAVO_TO_YOUR_PHONE_TO_MAKE_AND_RECEIVE_CALLS_ATNT",
     "Connect your watch to your phone once more to make and receive calls on your watch."},
    {"WDS_WMGR_BODY_ENHANCING_THE_SMART_WEARABLE_EXPERIENCE_WITH_QUORVEL_KAVO",
     "Enhancing the smart wearable experience with Quorvel Kavo."},
    {"WDS_WMGR_BODY_IF_THE_DISCONNECTED_KAVO_IS_LISTED_UNDER_MY_DEVICES_TAP_THE_I_ICON_NEXT_MSG_"
     "ATNT",
     "If the disconnected watch is listed under My devices, tap the i icon next to it, then select "
     "Forget this device."},
    {"WDS_WMGR_BODY_IF_THE_DISCONNECTED_KAVO_IS_LISTED_UNDER_MY_DEVICES_TAP_THE_I_ICON_NEXT_TO_THE_"
     "KAVO_NAME_AND_SELECT_MSG",
     "If the disconnected watch is listed under My devices, tap the i icon next to the watch's "
     "name, then select Forget this device."},
    {"WDS_WMGR_BODY_IF_YOUR_KAVO_CAN_USE_3G_IT_WILL_BE_LISTED_TWICE_CONNECT_TO_BOTH_IN_THE_LIST",
     "A watch that can use 3G is listed twice: connect to both."},
    {"WDS_WMGR_BODY_IF_YOUR_KAVO_CAN_USE_3G_ONE_MORE_STEP_IS_REQUIRED",
     "If your watch can use 3G, one more step is needed."},
    {"WDS_WMGR_BODY_ON_YOUR_KAVO_GO_TO_SETTINGS_KAVO_INFO_THEN_SELECT_UPDATE_KAVO_SOFTWARE",
     "On your watch, go to Settings > Watch info, then select Update watch software."},
    {"WDS_WMGR_BODY_ON_YOUR_PHONE_GO_TO_BLUETOOTH_SETTINGS_AND_SELECT_THE_DISCONNECTED_PS_FROM_"
     "OTHER_DEVICES_ATNT",
     "On your phone, go to the Bluetooth settings and select the disconnected %s under Other "
     "devices."},
    {"WDS_WMGR_BODY_ON_YOUR_PHONE_GO_TO_BLUETOOTH_SETTINGS_THEN_TAP_THE_I_ICON_NEXT_TO_THE_KAVO_"
     "NAME_MSG",
     "On your phone, go to the Bluetooth settings, then tap the i icon next to the watch's name."},
    {"WDS_WMGR_BODY_ON_YOUR_PHONE_GO_TO_PS_THEN_CONNECT_TO_YOUR_KAVO",
     "On your phone, go to %1$s, then connect to your watch."},
    {"WDS_WMGR_BODY_SELECT_OK_TO_LOG_IN_TO_MYATNT_AND_SET_UP_NUMBERSYNC_ATNT",
     "Select OK to log in to your carrier account and set up NumberSync."},
    {"WDS_WMGR_BODY_SEND_YOUR_PHONES_LOCATION_INFO_TO_THE_CONTENT_PROVIDER_SO_THAT_YOU_CAN_BE_"
     "PROVIDED_WITH_LOCAL_WEATHER_INFO",
     "Send your phone's location to the weather provider to get the weather where you are."},
    {"WDS_WMGR_BODY_TAP_P1SS_AND_THEN_SELECT_THE_DISCONNECTED_P2SS_FROM_UNDER_OTHER_DEVICES",
     "Tap %1$s, then select the disconnected %2$s under Other devices."},
    {"WDS_WMGR_BODY_TAP_SCAN_THEN_TAP_A_DEVICE_TO_CONNECT",
     "Tap Scan to list the devices in reach, then tap one to connect to it."},
    {"WDS_WMGR_BODY_USE_THIS_APP_TO_CONNECT_TO_YOUR_KAVO",
     "Use this app to connect to your watch."},
    {"WDS_WMGR_BODY_YOUR_KAVO_WILL_BE_LISTED_TWICE_UNDER_BLUETOOTH_SETTINGS_VZW",
     "Your watch will be listed twice in your phone's Bluetooth settings."},
    {"WDS_WMGR_BODY_YOU_CAN_IMPROVE_YOUR_KAVO_EXPERIENCE_BY_ALLOWING_ACCESS_TO_THE_FOLLOWING_INFO",
     "You can improve your watch experience by allowing access to the following information."},
    {"WDS_WMGR_BODY_YOU_CAN_THEN_SELECT_THE_KAVO_FROM_OTHER_DEVICES_TO_CONNECT_ATNT",
     "You can then select the watch under Other devices to connect it."},
    {"WDS_WMGR_BUTTON_DISCONNECT", "Disconnect"},
    {"WDS_WMGR_BUTTON_DONT_ALLOW_BB", "Don't allow"},
    {"WDS_WMGR_BUTTON_LEARN_MORE_ABB", "Learn more"},
    {"WDS_WMGR_BUTTON_SKIP_AND_FINISH_ABB", "Skip and finish"},
    {"WDS_WMGR_HEADER_ALLOW_ACCESS_TO", "Allow access to"},
    {"WDS_WMGR_HEADER_ALLOW_PRIVATE_DATA_USAGE_ABB", "Allow access"},
    {"WDS_WMGR_HEADER_APPS", "Apps"},
    {"WDS_WMGR_HEADER_DISCONNECT_PS_ABB", "Disconnect %1$s?"},
    {"WDS_WMGR_HEADER_DOWNLOADING_P1SS__P2SDP_ABB", "Downloading %@… %.1f %%"},
    {"WDS_WMGR_HEADER_ENABLE_ATNT_NUMBERSYNC_ABB_ATNT", "Enable NumberSync"},
    {"WDS_WMGR_HEADER_ENABLE_CALLS_ON_KAVO_ABB", "Enable calls on watch"},
    {"WDS_WMGR_HEADER_GET_NEW_APPS_ABB", "Get new apps"},
    {"WDS_WMGR_HEADER_INSTALLING_P1SS__P2SDP_ABB", "Installing %@… %.1f %%"},
    {"WDS_WMGR_HEADER_KEEP_PS_APP_ACTIVE", "Keep the %@ app active"},
    {"WDS_WMGR_HEADER_QUORVEL_KAVO_R5_LITE_ABB", "Quorvel Kavo R5 Lite"},
    {"WDS_WMGR_HEADER_SELECT_YOUR_KAVO_ABB", "Select your watch"},
    {"WDS_WMGR_HEADER_UNABLE_TO_ADD_BUDDY_ABB", "Unable to add buddy"},
    {"WDS_WMGR_HEADER_UNABLE_TO_DETECT_LOCATION", "Unable to detect location"},
    {"WDS_WMGR_HEADER_UNABLE_TO_TURN_ON_NOTIFICATIONS_ATNT", "Unable to turn on notifications"},
    {"WDS_WMGR_MBODY_APPS_LAYOUT", "Apps layout"},
    {"WDS_WMGR_MBODY_APP_VERSION_ABB", "App version"},
    {"WDS_WMGR_MBODY_AUTO_UPDATE_DOWNLOADED_APPS_ABB", "Auto update downloaded apps"},
    {"WDS_WMGR_MBODY_INDIVIDUAL_APP_SETTINGS_ABB", "Individual app settings"},
    {"WDS_WMGR_MBODY_NOTIFICATIONS", "Notifications"},
    {"WDS_WMGR_MBODY_QUICK_MESSAGES_ABB", "Quick messages"},
    {"WDS_WMGR_MBODY_UNINSTALL_APPS_ABB", "Uninstall apps"},
    {"WDS_WMGR_NPBODY_NO_APPS_TO_UNINSTALL", "No apps to uninstall."},
    {"WDS_WMGR_NPBODY_NO_KAVO_DEVICES", "No watches found"},
    {"WDS_WMGR_NPBODY_NO_WATCH_FACES_TO_UNINSTALL", "No watch faces to uninstall."},
    {"WDS_WMGR_POP_A_KAVO_SOFTWARE_UPDATE_IS_REQUIRED_TO_DOWNLOAD_AND_INSTALL_THE_UPDATE_ON_YOUR_"
     "KAVO_MSG",
     "A watch software update is required. Download and install the update on your watch."},
    {"WDS_WMGR_POP_A_NEW_VERSION_IS_AVAILABLE_UPDATE_THE_APP_TO_CONTINUE",
     "A new version is available. Update the app to continue."},
    {"WDS_WMGR_POP_BLUETOOTH_CONNECTION_FAILED_TRY_AGAIN",
     "The Bluetooth connection to your watch was lost. Try again."},
    {"WDS_WMGR_POP_CHECK_YOUR_LOCATION_SETTINGS_AND_TRY_AGAIN",
     "Check your location settings and try again."},
    {"WDS_WMGR_POP_CONFIRM_TO_CONNECT_VIA_BLUETOOTH_HPASSKEY_C_PD",
     "Confirm to connect via Bluetooth."},
    {"WDS_WMGR_POP_CONNECT_TO_KAVO", "Connect to watch"},
    {"WDS_WMGR_POP_CONNECT_YOUR_PHONE_TO_YOUR_KAVO_ONCE_AGAIN_TO_USE_YOUR_KAVO_TO_MAKE_AND_RECEIVE_"
     "CALLS_VIA_YOUR_PHONE",
     "Connect your phone to your watch once again to make and receive calls on your watch through "
     "your phone."},
    {"WDS_WMGR_POP_CONTACTS", "Contacts"},
    {"WDS_WMGR_POP_IF_YOUR_KAVO_FAILS_TO_RECONNECT_TO_YOUR_PHONE_VIA_BLUETOOTH_AUTOMATICALLY_OPEN_"
     "THE_PS_APP",
     "If your watch fails to reconnect to your phone via Bluetooth automatically, open the %@ "
     "app."},
    {"WDS_WMGR_POP_PS_IS_NOT_RESPONDING_TRY_AGAIN_LATER", "%@ is not responding. Try again later."},
    {"WDS_WMGR_POP_PS_IS_REQUESTING_PERMISSION_TO_TURN_ON_BLUETOOTH_SHARING_THIS_WILL_ALLOW_THE_"
     "KAVO_MSG",
     "%@ is requesting permission to turn on Bluetooth sharing. This will allow the watch to "
     "connect to your phone."},
    {"WDS_WMGR_POP_SETTINGS_PRIVACY", "Settings > Privacy"},
    {"WDS_WMGR_POP_THE_CURRENTLY_CONNECTED_KAVO_HPS_WILL_BE_DISCONNECTED_IT_MUST_BE_RESET_MSG",
     "The watch connected now (%1$s) will be disconnected. It must be reset before it can "
     "connect to this phone again."},
    {"WDS_WMGR_POP_THE_KAVO_HAS_BEEN_DISCONNECTED_THE_DOWNLOAD_OF_PS_HAS_BEEN_CANCELLED",
     "The watch has been disconnected. The download of %s has been cancelled."},
    {"WDS_WMGR_POP_THE_KAVO_HAS_BEEN_DISCONNECTED_THE_INSTALLATION_OF_PS_HAS_BEEN_PAUSED_MSG",
     "The watch has been disconnected. The installation of %s has been paused."},
    {"WDS_WMGR_POP_THE_SELECTED_CONTACT_DOES_NOT_HAVE_A_NAME_ADD_A_NAME_AND_TRY_AGAIN",
     "The selected contact does not have a name. Add a name and try again."},
    {"WDS_WMGR_POP_THE_SELECTED_CONTACT_DOES_NOT_HAVE_A_PHONE_NUMBER_ADD_A_PHONE_NUMBER_AND_TRY_"
     "AGAIN",
     "The selected contact does not have a phone number. Add a phone number and try again."},
    {"WDS_WMGR_POP_THE_SELECTED_CONTACT_IS_ALREADY_ON_YOUR_BUDDY_LIST",
     "The selected contact is already on your buddy list."},
    {"WDS_WMGR_POP_TO_ADD_A_NEW_BUDDY_FROM_P1SS_GO_TO_P2SS_AND_ALLOW_P3SS_TO_ACCESS_P4SS",
     "To add a new buddy from %1$s, go to %2$s and allow %3$s to access %4$s."},
    {"WDS_WMGR_POP_TO_CONNECT_YOUR_PHONE_TO_YOUR_KAVO_GO_TO_SETTINGS_THEN_TURN_ON_BLUETOOTH",
     "To connect your phone to your watch, go to Settings, then turn on Bluetooth."},
    {"WDS_WMGR_POP_TO_SHOW_THE_WEATHER_AT_YOUR_CURRENT_LOCATION_GO_TO_P1SS_AND_ALLOW_P2SS_TO_"
     "ACCESS_P3SS",
     "To show the weather where you are, go to %1$s and allow %2$s to access %3$s."},
    {"WDS_WMGR_POP_TO_SYNC_KAVO_DATA_WITH_YOUR_PHONE_BLUETOOTH_SHARING_MUST_BE_TURNED_ON_ON_YOUR_"
     "PHONE",
     "To sync watch data with your phone, Bluetooth sharing must be turned on on your phone."},
    {"WDS_WMGR_POP_TO_USE_ALL_THE_FUNCTIONS_ON_YOUR_KAVO_DO_NOT_CLOSE_THE_PS_APP",
     "To use all the functions on your watch, do not close the %@ app."},
    {"WDS_WMGR_POP_TO_VIEW_THE_WEATHER_FOR_YOUR_CURRENT_LOCATION_GO_TO_P1SS_THEN_ENABLE_P2SS",
     "To view the weather for your current location, go to %1$s, then turn on %2$s."},
    {"WDS_WMGR_POP_UNABLE_TO_OPEN_THE_P1SS_APP_YOUR_P2SS_DOES_NOT_SUPPORT_IT",
     "Unable to open the %1$@ app. Your %2$@ does not support it."},
    {"WDS_WMGR_SBODY_COMPOSE_TEMPLATES_TO_REPLY_TO_CALLS_AND_MESSAGES_ABB",
     "Write the messages you reply to calls and messages with."},
    {"WDS_WMGR_SBODY_DOWNLOAD_AND_INSTALL_APPS_FOR_YOUR_KAVO_ABB",
     "Download and install apps for your watch."},
    {"WDS_WMGR_SBODY_FAILED_TO_INSTALL_APP_ABB", "Failed to install app."},
    {"WDS_WMGR_SBODY_FIND_YOUR_KAVO_IF_IT_IS_LOST_OR_PREPARE_FOR_ITS_LOSS_ABB",
     "Find your watch if it is lost, or prepare for its loss."},
    {"WDS_WMGR_SBODY_INSTALLED", "Installed."},
    {"WDS_WMGR_SBODY_MANAGE_WHICH_APPS_THE_KAVO_WILL_NOT_RECEIVE_NOTIFICATIONS_FROM",
     "Choose the apps your watch will not show notifications from."},
    {"WDS_WMGR_SBODY_REORDER_YOUR_KAVO_APPS_ABB", "Reorder your watch's apps."},
    {"WDS_WMGR_SBODY_SELECT_WHICH_NOTIFICATIONS_WILL_BE_SHOWN_ON_YOUR_KAVO_ABB",
     "Select which notifications will be shown on your watch."},
    {"WDS_WMGR_SBODY_SEND_MESSAGES_WHEN_YOU_REJECT_CALLS_RECEIVED_VIA_YOUR_KAVO_PHONE_NUMBER",
     "Send one of these messages when you reject a call on your watch."},
    {"WDS_WMGR_SBODY_SET_YOUR_KAVO_TO_SHOW_THE_DETAILS_OF_NEW_NOTIFICATIONS_AUTOMATICALLY_WHILE_IN_"
     "FULL_SCREEN_POP_UP_VIEW",
     "Show the details of a new notification at once while it fills the watch's screen."},
    {"WDS_WMGR_SBODY_TURN_ON_THE_KAVOS_SCREEN_WHEN_NEW_NOTIFICATIONS_ARE_RECEIVED",
     "Turn on the watch's screen when a new notification arrives."},
    {"WDS_WMGR_SBODY_VIEW_PS_ON_YOUR_PHONE", "View %s on your phone."},
    {"WDS_WMGR_SBODY_VIEW_PS_SETTINGS_ON_YOUR_PHONE_ABB", "View %s settings on your phone."},
    {"WDS_WMGR_TPOP_SEARCHING_KAVO_ING", "Searching for your watch…"},
    {"WDS_WNOTI_OPT_BLOCK_APP_ABB", "Block apps"},
    {"WDS_WNOTI_POP_INCOMING_CALL_MESSAGE_MISSED_CALL_AND_VOICEMAIL_ARE_DELIVERED_VIA_NUMBERSYNC_"
     "MSG_ATNT",
     "Incoming call, missed call and voicemail notifications are delivered through NumberSync "
     "while it is turned on."},
    {"WelcomeImage", "kavomanager_welcome_image"},
    {"about_copyright", "© Quorvel"},
    {"about_header", "KavoManager"},
    {"about_licence_text", "This application uses open source software under its licences."},
    {"about_open_source_licences", "Open source licences"},
    {"about_title", "About"},
    {"btn_done", "Done"},
    {"buddy_delete_failed_message",
     "The buddy could not be removed from this phone, so it stays on your list. Try again."},
    {"buddy_delete_failed_title", "Buddy not deleted"},
    {"cancel", "Cancel"},
    {"common_none", "None"},
    {"common_off", "Off"},
    {"common_on", "On"},
    {"connecting_popup_message", "Connecting to your watch…"},
    {"email_settings_address", "E-mail address"},
    {"email_settings_password", "Password"},
    {"email_settings_save", "Save"},
    {"email_settings_save_failed_message",
     "The e-mail account could not be stored on this phone. Try again."},
    {"email_settings_save_failed_title", "E-mail account not saved"},
    {"email_settings_smtp", "Outgoing mail server"},
    {"email_settings_title", "E-mail account"},
    {"feedback_mail_cancelled", "The feedback mail was not sent."},
    {"feedback_mail_failed", "The feedback mail could not be sent or saved: %@"},
    {"feedback_mail_kept", "The feedback mail waits in %@."},
    {"find_my_kavo", "Find my watch"},
    {"find_watch_on_bt", "Looking for your watch…"},
    {"information_disconnected", "Disconnected"},
    {"information_power_saving_mode", "Your watch is in power saving mode"},
    {"kavo_outside_pages_held_back",
     "Your watch asked to open more pages than allowed. Pages not opened: %d"},
    {"kavo_permission_prompt_allow", "Allow"},
    {"kavo_permission_prompt_deny", "Don't Allow"},
    {"kavo_permission_prompt_message_bluetooth",
     "Your watch stays connected to this computer over Bluetooth."},
    {"kavo_permission_prompt_message_calendars", "Your watch shows your coming events."},
    {"kavo_permission_prompt_message_camera", "Scan the code your carrier gave you."},
    {"kavo_permission_prompt_message_contacts",
     "Your watch shows who is calling and lets you reach your favourite contacts."},
    {"kavo_permission_prompt_message_location",
     "Your watch shows the weather where you are and follows your exercise."},
    {"kavo_permission_prompt_message_photos", "You choose the photos to send to your watch."},
    {"kavo_permission_prompt_title_bluetooth", "Allow KavoManager to use Bluetooth?"},
    {"kavo_permission_prompt_title_calendars", "Allow KavoManager to access your calendar?"},
    {"kavo_permission_prompt_title_camera", "Allow KavoManager to use the camera?"},
    {"kavo_permission_prompt_title_contacts", "Allow KavoManager to access your contacts?"},
    {"kavo_permission_prompt_title_location", "Allow KavoManager to use your location?"},
    {"kavo_permission_prompt_title_photos", "Allow KavoManager to access your photos?"},
    {"kavo_save", "Save"},
    {"kavo_settings_bluetooth_title", "Bluetooth settings"},
    {"kavo_settings_no_bluetooth_panel",
     "No Bluetooth settings were found on this computer. Open your desktop's Bluetooth "
     "settings, turn Bluetooth on there, then come back."},
    {"kavo_settings_permission_bluetooth", "Bluetooth sharing"},
    {"kavo_settings_permission_calendars", "Calendars"},
    {"kavo_settings_permission_camera", "Camera"},
    {"kavo_settings_permission_contacts", "Contacts"},
    {"kavo_settings_permission_location", "Location"},
    {"kavo_settings_permission_photos", "Photos"},
    {"kavo_settings_permissions_done", "Done"},
    {"kavo_settings_permissions_title", "KavoManager"},
    {"kavo_switch_watch_failed_message",
     "The connected watch did not disconnect, so it stays connected to this phone. Try again."},
    {"kavo_switch_watch_failed_title", "Watches not switched"},
    {"kavo_unit_celsius", "°C"},
    {"kavo_unit_fahrenheit", "°F"},
    {"kavo_unnamed_watch", "watch"},
    {"kavomanager_uninstalled_popup_title", "Uninstall apps"},
    {"main_disconnected", "Disconnected"},
    {"menu_gallery", "Gallery"},
    {"menu_notification", "Notifications"},
    {"menu_quorvelapps", "Quorvel Apps"},
    {"menu_quorvelapps_jpn", "Kavo Apps"},
    {"more", "More"},
    {"new_circle_stop", "Stop"},
    {"new_eula_error_log", "error logs"},
    {"new_eula_ondra_voice_functions", "voice assistant terms"},
    {"noti_category_filter_title", "Notification categories"},
    {"ok", "OK"},
    {"plugin_menu_settings", "Settings"},
    {"popupmenu_connect", "Connect"},
    {"popupmenu_connect_new_kavo", "Connect new watch"},
    {"privacypolicy_agree_all", "Agree to all of the following"},
    {"privacypolicy_agree_eula", "I have read and agree to the %1$s."},
    {"privacypolicy_error", "I agree to send %1$s to help improve the watch. (Optional)"},
    {"privacypolicy_eula_title", "End User Licence Agreement"},
    {"privacypolicy_find_my_kavo",
     "I agree to the %1$s terms, so that a lost watch can be found and locked. (Optional)"},
    {"privacypolicy_fmkfmd",
     "%1$s privacy notice\n\nWhen %2$s is on, the watch's location is used to find it. The "
     "maker explains here what %1$s collects and how long it keeps it. "
     "[Placeholder: the maker supplies this text.]"},
    {"privacypolicy_instruction_desc", "Tick the boxes below to agree."},
    {"privacypolicy_legal_text", "Tap the underlined words to read each text in full."},
    {"privacypolicy_ondra_voice_functions",
     "I agree to the processing of my voice as set out in the %1$s. (Optional)"},
    {"progressdialog_please_wait", "Please wait…"},
    {"qa_account_id_is_not_matched_nonquorvel",
     "This account did not lock the watch. Sign in with the account that did."},
    {"qa_account_oobe_sign_in", "Sign in"},
    {"qa_account_oobe_skip", "Skip"},
    {"qa_button_unlock", "Unlock"},
    {"qa_error_0401_desc", "The request could not be completed. Try again later."},
    {"qa_error_0401_title", "Something went wrong"},
    {"qa_failed", "Could not turn on %s."},
    {"qa_kavo_will_be_disconnected", "Resetting the watch erases it and disconnects it."},
    {"qa_keep_reactivation_lock_setting", "Keep reactivation lock on"},
    {"qa_network_error_text", "Connect to a network and try again."},
    {"qa_reactivation_lock_body_text",
     "Reactivation lock keeps anyone else from using your watch if it is lost or stolen: your "
     "account is needed to reset it or set it up again."},
    {"qa_reactivation_lock_check_box_body_second", "You can turn it off later in %@."},
    {"qa_reactivation_lock_description", "Sign in to the account that locked it to go on."},
    {"qa_reactivation_lock_is_enabled", "Reactivation lock is on for this watch."},
    {"qa_reactivation_lock_no_answer", "The watch did not answer. Try again later."},
    {"qa_tap_unlock", "Tap Unlock to sign in again."},
    {"qa_try_again_later", " Try again later in %1$s > %2$s."},
    {"qa_unable_to_unlock", "Unable to unlock the watch"},
    {"reactivation_lock", "Reactivation lock"},
    {"reactivation_lock_main_text", "Changing this setting needs your account's sign-in."},
    {"retry", "Retry"},
    {"setting_Enable", "Enable"},
    {"setting_auto_show_details", "Show details automatically"},
    {"setting_manage_text_templates", "Message replies"},
    {"setting_opensource", "Open source licences"},
    {"setting_quorvel_legal", "Terms and conditions"},
    {"setting_send_terms_conditions", "Terms and conditions"},
    {"setting_turn_screen_on", "Turn on screen"},
    {"settings_legal_information", "Legal information"},
    {"setup_finish_failed_message", "Your watch could not finish its set-up. Try again."},
    {"setup_finish_failed_title", "Set-up not finished"},
    {"ss_no_network_connection", "No network connection"},
    {"tab_stub_list", "Featured"},
    {"title_alertdialog_disconnect_popup", "Disconnect"},
    {"title_eula", "Terms and conditions"},
    {"tnc_errorlog_010", "Error logs\n[Placeholder: the maker supplies this text.]"},
    {"tnc_errorlog_020", "When you agree, the watch sends error logs to the maker."},
    {"tnc_errorlog_030", "They help find and fix faults."},
    {"tnc_errorlog_040", "You can withdraw your agreement at any time."},
    {"tnc_eula_010",
     "End User Licence Agreement\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_020", "1. Scope\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_030", "2. Licence\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_040", "3. Restrictions\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_050", "4. Your data\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_060_modified",
     "5. Services of the watch\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_061_modified", "6. Location\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_062_modified", "7. Voice\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_070_modified", "8. Updates\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_080_modified",
     "9. Third-party software\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_090", "10. Termination\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_100", "11. Warranty\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_110", "12. Liability\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_120", "13. Export\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_130", "14. Changes\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_140", "15. Governing law\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_150", "16. Disputes\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_160", "17. Severability\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_170", "18. Entire agreement\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_180", "19. Notices\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_190", "20. Language\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_eula_200", "21. Contact\n[Placeholder: the maker supplies this text.]\n\n"},
    {"tnc_ondra_voice_quorvel_engine_000",
     "Voice assistant terms\n[Placeholder: the maker supplies this text.]"},
    {"tnc_ondra_voice_quorvel_engine_010",
     "The voice assistant sends what you say to the maker's service to answer you."},
};

// adjacent_find stops at the first neighbouring pair whose first key is not below the second;
// finding none proves each key strictly less than the next, which rules out both disorder and
// duplicates. Two rows keyed "Scan" would meet a >= b and fail, while the two rows whose text is
// "Scan" under different keys pass.
constexpr bool isStrictlySorted() {
    return std::adjacent_find(std::begin(kEnglish), std::end(kEnglish),
                              [](const Entry& a, const Entry& b) { return a.key >= b.key; }) ==
           std::end(kEnglish);
}
// Evaluated at compile time, so a row added out of order or twice stops the build instead of
// making lower_bound in localizedString miss keys.
static_assert(isStrictlySorted(), "keep the strings table sorted by key, each key once");

}  // namespace

// Looks a key up in O(log n) comparisons and returns a copy of its text, or of the key when the
// table has no row for it.
std::string TQLocalization::localizedString(std::string_view key) {
    // The comparator takes a row and the wanted key, so lower_bound compares without building an
    // Entry; it returns the first row whose key is not less than the wanted one, or the end when
    // every key is less.
    const auto* found = std::lower_bound(
        std::begin(kEnglish), std::end(kEnglish), key,
        [](const Entry& entry, std::string_view wanted) { return entry.key < wanted; });
    // lower_bound only gives the place where the key would go, so equality must still be checked:
    // a lookup of "Budd" lands on "Buddy", which differs, and falls through to the key.
    if (found != std::end(kEnglish) && found->key == key) {
        // The text is copied into a new std::string, so callers own the result and may change it
        // without touching the table.
        return std::string(found->text);
    }
    // A missing key comes back unchanged, so the screen shows the key instead of nothing.
    return std::string(key);
}

// Returns every text in table order, that is by key; the views point into the static table and so
// outlive the vector, and equal texts under different keys, such as "Cancel", appear once per key.
std::vector<std::string_view> TQLocalizedTexts() {
    std::vector<std::string_view> all;
    // The table size is known, so one allocation holds every view.
    all.reserve(std::size(kEnglish));
    // Texts are taken in the table's order; the keys are left out.
    for (const Entry& entry : kEnglish) {
        all.push_back(entry.text);
    }
    return all;
}

namespace {

// std::isdigit on a negative char is undefined, and the bytes of multi-byte UTF-8 characters such
// as "…" are negative where char is signed, hence the cast to unsigned char.
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// True when c is one of the characters of set; used for the flag, length and conversion character
// sets of formatArgs.
bool oneOf(char c, std::string_view set) {
    return set.find(c) != std::string_view::npos;
}

// The number of digits at text[at...]; at moves past them.
std::optional<std::size_t> readNumber(std::string_view text, std::size_t& at) {
    // The value returned is the digit run read as a number, not the count of its digits; value
    // starts at zero, and at stays where it was when no digit follows.
    std::size_t value = 0;
    const std::size_t start = at;
    // Reads while the next byte is an ASCII digit and stops at the text's end, so a number at the
    // very end is read without looking past it.
    while (at < text.size() && isDigit(text[at])) {
        // Each step clamps the value at 1U << 20 (1048576), so a long run of digits cannot
        // overflow: "12" gives 0*10+1 = 1, then 1*10+2 = 12, while "99999999" stops growing at
        // 1048576.
        value = std::min<std::size_t>(value * 10 + std::size_t(text[at] - '0'), 1U << 20);
        ++at;
    }
    // At least one digit yields a value, even for "0"; no digit yields nothing, which lets the
    // caller tell "%0$" (position 0) from "%$", which is kept as text.
    return at > start ? std::optional<std::size_t>(value) : std::nullopt;
}

}  // namespace

// Expands text with args, copying literal runs unchanged and each conversion as lg::formatArgs
// renders it. Sequential conversions take arguments from nextArgument on, while a positional %N$
// takes argument N, counted from 1, without moving nextArgument. For example, "Tap %1$s, then
// select the disconnected %2$s under Other devices." with arguments A and B puts A in the first
// place and B in the second.
std::string TQLocalization::formatArgs(std::string_view text,
                                       std::span<const lg::FormatArg> args) {
    std::string out;
    // The text's length is only a first guess at the output's; longer results grow as usual.
    out.reserve(text.size());
    // Index of the next argument for conversions without a position; each such conversion moves it
    // past its value and every '*' it takes. Mixing both kinds, "%1$s %s" gives the first argument
    // twice, because the positional one leaves nextArgument at 0.
    std::size_t nextArgument = 0;
    // Start of the part not yet written to out; each round ends by moving it past what it handled,
    // so the loop always ends.
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t percent = text.find('%', at);
        if (percent == std::string_view::npos) {
            // No '%' is left, so the rest is copied and the loop ends.
            out.append(text.substr(at));
            break;
        }
        // Literal text before the '%' is copied unchanged; it is empty when two conversions touch,
        // as in "%d%s".
        out.append(text.substr(at, percent - at));
        std::size_t cursor = percent + 1;
        // A doubled percent is an escape: "%.1f %%" ends in a single '%' after its number.
        if (cursor < text.size() && text[cursor] == '%') {
            out.push_back('%');
            // The second '%' is consumed too, so "%%d" gives "%d" as text, not a conversion.
            at = cursor + 1;
            continue;
        }
        // "%N$": the Nth argument, counted from 1.
        std::optional<std::size_t> position;
        // The digits are read on a copy of the cursor, and only a following '$' makes them a
        // position; otherwise they are a width and are read again below. "%2$s" sets position 2
        // and moves past the '$', "%12$s" sets 12, while "%5d" leaves cursor at '5'.
        std::size_t afterNumber = cursor;
        if (const auto number = readNumber(text, afterNumber);
            number && afterNumber < text.size() && text[afterNumber] == '$') {
            position = *number;
            cursor = afterNumber + 1;
        }
        // The conversion for lg::format, without positions: "%N$" and "*N$" are ours to read.
        std::string spec = "%";
        // Flags are copied as they come; in "%05d" the digits were not a position, so the '0' is
        // taken here as a flag and the 5 below as the width.
        while (cursor < text.size() && oneOf(text[cursor], "-+ #0'")) {
            spec.push_back(text[cursor++]);
        }
        // Counts the '*' width and precision markers kept in spec; each needs its own argument in
        // front of the value.
        std::size_t stars = 0;
        // Reads one width or precision: a plain '*' stays in spec for a sequential conversion, a
        // positional '*N$' is dropped with its argument unused, and digits are copied as written.
        const auto readWidth = [&] {
            if (cursor < text.size() && text[cursor] == '*') {
                ++cursor;
                std::size_t afterStar = cursor;
                // The digits after '*' are read on a copy, so in "%*5d" the cursor stays on '5',
                // which is neither a length nor a conversion character, and the whole "%*5d" ends
                // up as text.
                if (readNumber(text, afterStar) && afterStar < text.size() &&
                    text[afterStar] == '$') {
                    // The spec loses this width or precision altogether and falls back to none;
                    // argument N is never read.
                    cursor = afterStar + 1;  // a positional width: dropped
                } else if (!position) {
                    spec.push_back('*');
                    // stars counts only the markers kept in spec, so the argument loop below takes
                    // exactly one argument per kept '*'.
                    ++stars;
                }
                return;
            }
            const std::size_t digits = cursor;
            // Digits, if any, are copied verbatim; with none, as in "%s", nothing is added.
            readNumber(text, cursor);
            spec.append(text.substr(digits, cursor - digits));
        };
        readWidth();
        // A precision follows the same rules as a width: "%.1f" adds '.' here and "1" in
        // readWidth, giving spec "%.1".
        if (cursor < text.size() && text[cursor] == '.') {
            // The '.' is kept even when no digits follow, so "%.f" reaches lg::formatArgs as
            // written.
            spec.push_back(text[cursor++]);
            readWidth();
        }
        // Length modifiers are copied in any number, so "%lld" keeps both l's and "%zu" keeps its
        // z.
        while (cursor < text.size() && oneOf(text[cursor], "hlqLzjt")) {
            spec.push_back(text[cursor++]);
        }
        // The conversion character decides: '@' is accepted along with the usual printf ones and
        // goes to lg::formatArgs like them.
        if (cursor >= text.size() || !oneOf(text[cursor], "diouxXcs@fFeEgGaAp")) {
            // Not a conversion: the text as it stands.
            const std::size_t end = std::min(cursor + 1, text.size());
            out.append(text.substr(percent, end - percent));
            // Scanning resumes after the copied part; text that is not a conversion uses up no
            // arguments.
            at = end;
            continue;
        }
        // spec is now a complete conversion without positions, for example "%-5.2f" from
        // "%1$-5.2f".
        spec.push_back(text[cursor]);
        // The arguments for this one conversion only: the named one for a position, else one per
        // '*' and then the value.
        std::vector<lg::FormatArg> chosen;
        bool missing = false;
        if (position) {
            // A positional conversion names one argument; its "*" widths were dropped.
            if (*position >= 1 && *position <= args.size()) {
                // The argument is passed alone, whatever flags and widths the spec holds.
                chosen.push_back(args[*position - 1]);
            } else {
                missing = true;
            }
        } else {
            // Takes stars + 1 arguments in order: "%*d" with arguments 4 and 7 passes 4 as the
            // width and 7 as the value, and moves nextArgument from 0 to 2.
            for (std::size_t i = 0; i <= stars; ++i, ++nextArgument) {
                if (nextArgument < args.size()) {
                    // Arguments that are present are taken in order; nextArgument is shared across
                    // the whole text.
                    chosen.push_back(args[nextArgument]);
                } else {
                    // nextArgument still advances, so every later sequential conversion also finds
                    // its arguments missing.
                    missing = true;
                }
            }
        }
        // A conversion with a missing argument writes nothing, while the text around it stays:
        // "Connect to %@?" with no arguments gives "Connect to ?".
        if (!missing) {
            // Each conversion is formatted alone, so lg::formatArgs sees only sequential '*'
            // markers and never a position.
            out += lg::formatArgs(spec, chosen);
        }
        // Resumes just after the conversion character, so a following " %%", as in "%.1f %%", is
        // handled by the next round.
        at = cursor + 1;
    }
    return out;
}
