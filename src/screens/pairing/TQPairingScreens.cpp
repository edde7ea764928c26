/*
 * Registers four pairing scenes with a storyboard, each with a factory that builds its page from
 * the screen services. The factories keep a pointer to services rather than a copy, so services
 * must outlive every later instantiation. The first two scenes carry a first name other than their
 * class name; the last two use the class name for both.
 */
#include "screens/pairing/TQPairingScreens.h"

#include <memory>

#include "screens/pairing/TQConnectNewKavoTableViewController.h"
#include "screens/pairing/TQConnectingKavoViewController.h"
#include "screens/pairing/TQDeviceListViewController.h"
#include "screens/pairing/TQDeviceTableViewController.h"
#include "ui/TQStoryboard.h"

void registerPairingScreens(TQStoryboard& storyboard, const TQScreenServices& services) {
    const TQScreenServices* shared = &services;
    storyboard.registerScene(TQScene{
        "setupView", TQDeviceListViewController::kClassName,
        [shared] { return std::make_unique<TQDeviceListViewController>(*shared); }});
    storyboard.registerScene(TQScene{
        "deviceTablePageid", TQDeviceTableViewController::kClassName,
        [shared] { return std::make_unique<TQDeviceTableViewController>(*shared); }});
    storyboard.registerScene(TQScene{
        TQConnectingKavoViewController::kClassName, TQConnectingKavoViewController::kClassName,
        [shared] { return std::make_unique<TQConnectingKavoViewController>(*shared); }});
    storyboard.registerScene(TQScene{
        TQConnectNewKavoTableViewController::kClassName,
        TQConnectNewKavoTableViewController::kClassName,
        [shared] { return std::make_unique<TQConnectNewKavoTableViewController>(*shared); }});
}
