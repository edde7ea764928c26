#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

// A layer's table of a system library (a platform::LibraryTable): the system's library fills
// it whole, and one that is missing is an error that names it, which the layer reports as
// being unavailable rather than failing to start.
template <typename Table>
void expectLoadsWholeAndNamesAMissingLibrary() {
    const auto& system = Table::shared();
    EXPECT_TRUE(system.ok()) << system.error().message;
    constexpr const char* kAbsent = "libkavo-absent.so.0";
    const auto absent = Table::load(kAbsent);
    ASSERT_FALSE(absent.ok());
    EXPECT_NE(absent.error().message.find(kAbsent), std::string::npos) << absent.error().message;
}

}  // namespace testing_support
