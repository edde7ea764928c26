# The sources that compile on their own rather than in their target's batches: each defines
# file-local names (in an anonymous namespace) that a neighbour in its batch defines too.

kavo_compile_apart(bluetooth_tests tests/platform/bluetooth/SimulatedAirTest.cpp
  tests/platform/bluetooth/SocketAirTest.cpp)
kavo_compile_apart(e2e_tests tests/e2e/ContactSyncTest.cpp tests/e2e/MessageExchangeTest.cpp
  tests/e2e/NumberSyncExchangeTest.cpp)
kavo_compile_apart(http_tests tests/http/HCRequestOperationTest.cpp
  tests/http/HCResponseSerializationTest.cpp)
kavo_compile_apart(kavo_bluetooth src/platform/bluetooth/AttServer.cpp
  src/platform/bluetooth/socket/SocketLink.cpp)
kavo_compile_apart(kavo_db src/db/TQDBQueryBuilder.cpp)
kavo_compile_apart(kavo_host src/platform/host/InstanceChannel.cpp)
kavo_compile_apart(kavo_listener src/listener/TQCoreManager.cpp src/listener/TQInitSequence.cpp
  src/listener/TQPhoneScreens.cpp)
kavo_compile_apart(kavo_platform_ui src/platform/ui/Navigation.cpp)
kavo_compile_apart(kavo_screens src/screens/account/TQFindPopupViewController.cpp
  src/screens/account/TQImageRadarTableViewCell.cpp src/screens/account/TQLoginViewController.cpp
  src/screens/account/TQReactivationLockPages.cpp src/screens/apps/TQAppSettingsViewController.cpp
  src/screens/apps/TQAppUninstallViewController.cpp
  src/screens/apps/TQAutoUpdateAppsViewController.cpp
  src/screens/apps/TQKavoAppConfiguratorViewController.cpp
  src/screens/apps/TQManageAppViewController.cpp
  src/screens/buddies/TQBuddyListTableViewController.cpp
  src/screens/carrier/TQCallingProfileViewController.cpp
  src/screens/carrier/TQESimActivationGuideViewController.cpp
  src/screens/carrier/TQESimActivationViewController.cpp src/screens/carrier/TQESimPageLayout.cpp
  src/screens/home/TQStatusTableHeaderView.cpp src/screens/home/TQViewController.cpp
  src/screens/info/TQAboutTableViewController.cpp
  src/screens/info/TQEmailSettingsViewController.cpp src/screens/info/TQLoadingCover.cpp
  src/screens/media/TQSendImageViewController.cpp
  src/screens/notifications/TQBlockAppTableViewController.cpp
  src/screens/notifications/TQNotificationSettingsTable.cpp
  src/screens/notifications/TQNotificationsViewController.cpp
  src/screens/notifications/TQNotificatonListTableViewController.cpp
  src/screens/pairing/TQBluetoothAlerts.cpp
  src/screens/pairing/TQConnectNewKavoTableViewController.cpp
  src/screens/pairing/TQDeviceListViewController.cpp
  src/screens/pairing/TQDeviceTableViewController.cpp
  src/screens/pairing/TQKavoInfoViewController.cpp
  src/screens/pairing/TQKavoUpdateViewController.cpp
  src/screens/pairing/TQScanScreenViewController.cpp
  src/screens/setup/TQAllowPrivacyViewController.cpp
  src/screens/templates/TQGeneralMessagesTableViewController.cpp
  src/screens/templates/TQTextTemplateTableViewController.cpp)
kavo_compile_apart(kavo_services src/services/TQNotificationApps.cpp)
kavo_compile_apart(kavo_sim sim/WatchFinder.cpp sim/WatchNumberSync.cpp sim/WatchState.cpp
  sim/WatchTemplates.cpp)
kavo_compile_apart(kavo_sim_store sim/store/CarrierPage.cpp sim/store/StoreServer.cpp)
kavo_compile_apart(kavo_sql src/platform/sql/SqlConnection.cpp)
kavo_compile_apart(kavo_store src/store/TQAppOrderList.cpp src/store/TQFeaturedApps.cpp
  src/store/TQKavoAppAutoUpdate.cpp src/store/TQKavoAppSequence.cpp)
kavo_compile_apart(kavo_testsupport tests/support/FakeGeoClue.cpp)
kavo_compile_apart(kavo_ui src/ui/WIImageViewWebCache.cpp)
kavo_compile_apart(location_tests tests/platform/location/GpxReplayTest.cpp)
kavo_compile_apart(logging_tests tests/logging/LGFormattersTest.cpp
  tests/logging/LGTTYLoggerTest.cpp)
kavo_compile_apart(screens_tests tests/screens/apps/UninstallerTest.cpp
  tests/screens/buddies/BuddyListTest.cpp tests/screens/carrier/ESimRegistrationTest.cpp
  tests/screens/home/SettingsMenuTest.cpp tests/screens/legal/LegalPagesTest.cpp
  tests/screens/media/PhotoPickerTest.cpp tests/screens/media/ViewersTest.cpp
  tests/screens/notifications/BlockListTest.cpp
  tests/screens/notifications/NotificationSettingsTest.cpp
  tests/screens/weather/WeatherSettingsTest.cpp)
kavo_compile_apart(security_tests tests/platform/security/KeychainTest.cpp)
kavo_compile_apart(store_tests tests/store/TQAppOrderListTest.cpp)
kavo_compile_apart(ui_tests tests/ui/ImageViewWebCacheTest.cpp)
