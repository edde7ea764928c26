#include <gtest/gtest.h>

#include <string>

#include "programs/support/WindowRoad.h"

// The legal pages' roads through the phone's real window.
namespace {

using namespace program_test;

// The open-source notice is the one the build wrote into the program: the page finds its text
// and shows it (the picture of the step), where a program without it logs that none is carried.
TEST_F(WindowRoadTest, TheOpenSourcePageShowsTheNoticeTheProgramCarries) {
    ASSERT_TRUE(setUpThroughTheWindow());
    ASSERT_TRUE(open("Settings", "TQSettingsViewController"));
    ASSERT_TRUE(open("Legal information", "TQLegalInformationTableViewController"));
    ASSERT_TRUE(open("Open source licences", "TQLegalContentViewController"));
    ASSERT_TRUE(find("Open source licences"));
    step("notice");
    EXPECT_EQ(phone_->transcript().find("No legal text named"), std::string::npos);
}

}  // namespace
