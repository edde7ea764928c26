#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "programs/support/WindowRoad.h"

// The buddy list's roads through the real window: the address-book picker over it, on two
// cards in the phone's contacts folder.
namespace {

using namespace program_test;

class BuddyRoadTest : public WindowRoadTest {
protected:
    void SetUp() override {
        WindowRoadTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Where the phone's address book is, under its home.
        const fs::path contacts = home_ / "contacts";
        fs::create_directories(contacts);
        std::ofstream(contacts / "ann.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\n"
                                               "N:Lee;Ann;;;\r\nTEL;TYPE=CELL:+1 555 0100\r\n"
                                               "END:VCARD\r\n";
        std::ofstream(contacts / "bob.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bob\r\n"
                                               "N:Marsh;Bob;;;\r\nTEL;TYPE=WORK:555 0200\r\n"
                                               "END:VCARD\r\n";
    }

    // Set up with contacts allowed, then through the settings to the buddy list, and its
    // "Add buddy" pressed: the picker shows the two people.
    bool pickerOverTheBuddyList() {
        if (!setUpThroughTheWindow() || !open("Settings", "TQSettingsViewController") ||
            !open("Individual app settings", "TQAppSettingsViewController") ||
            !open("Buddy", "TQBuddyListTableViewController")) {
            return false;
        }
        step("buddies");
        if (!press("Add buddy") || !find("Bob Marsh") || !find("Ann Lee")) {
            return false;
        }
        step("picker");
        return true;
    }
};

TEST_F(BuddyRoadTest, ABuddyPickedFromTheAddressBookReachesTheWatch) {
    ASSERT_TRUE(pickerOverTheBuddyList());
    ASSERT_TRUE(press("Ann Lee"));
    ASSERT_TRUE(watchSays(1, "kavowatch: added the buddy \"Ann Lee\""));
    EXPECT_TRUE(gone("Bob Marsh")) << "the picker went";
    EXPECT_TRUE(find("Ann Lee"));
    step("added");
}

TEST_F(BuddyRoadTest, ThePickerCancelledLeavesTheBuddyListAsItWas) {
    ASSERT_TRUE(pickerOverTheBuddyList());
    ASSERT_TRUE(pressButton("Cancel"));
    EXPECT_TRUE(gone("Ann Lee"));
    EXPECT_TRUE(gone("Bob Marsh"));
    step("cancelled");
    // The buddy list takes touches again: its add shows the picker once more.
    ASSERT_TRUE(press("Add buddy"));
    EXPECT_TRUE(find("Ann Lee"));
    EXPECT_EQ(contentsOf(watchLogs_.at(1)).find("kavowatch: added the buddy"), std::string::npos);
}

}  // namespace
