#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/LoadedModule.h"

namespace {

// A table over the system's maths library; Missing also wants a function it lacks.
struct Maths : platform::LibraryTable<Maths> {
    static constexpr const char* kLibrary = "libm.so.6";
    static constexpr const char* kWhat = "the maths library";
    double (*cosine)(double) = nullptr;
    void bind(platform::SymbolBinder& symbol) { symbol(cosine, "cos"); }
};

struct Missing : platform::LibraryTable<Missing> {
    static constexpr const char* kLibrary = "libm.so.6";
    static constexpr const char* kWhat = "the maths library";
    double (*cosine)(double) = nullptr;
    double (*absent)(double) = nullptr;
    void bind(platform::SymbolBinder& symbol) {
        symbol(absent, "kavo_absent_first");
        symbol(cosine, "cos");
        symbol(absent, "kavo_absent_second");
    }
};

TEST(LibraryTableTest, FillsTheTableOnceFromTheLibrary) {
    const auto& maths = Maths::shared();
    ASSERT_TRUE(maths.ok()) << maths.error().message;
    EXPECT_EQ(maths->cosine(0), 1.0);
    EXPECT_EQ(&Maths::shared(), &maths);
}

// What cannot be had is said with the library and the first name it lacks.
TEST(LibraryTableTest, AMissingLibraryOrFunctionIsAnErrorThatNamesIt) {
    const auto absent = Maths::load("libkavo-absent.so.0");
    ASSERT_FALSE(absent.ok());
    EXPECT_NE(absent.error().message.find("the maths library is missing"), std::string::npos);
    EXPECT_NE(absent.error().message.find("libkavo-absent.so.0"), std::string::npos)
        << absent.error().message;

    const auto& lacking = Missing::shared();
    ASSERT_FALSE(lacking.ok());
    EXPECT_NE(lacking.error().message.find("the maths library is unusable"), std::string::npos);
    EXPECT_NE(lacking.error().message.find("kavo_absent_first"), std::string::npos)
        << lacking.error().message;
}

}  // namespace
