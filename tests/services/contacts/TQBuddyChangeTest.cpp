#include <gtest/gtest.h>

#include <optional>
#include <variant>
#include <vector>

#include "services/contacts/TQBuddyChange.h"

namespace contacts_test {
namespace {

using platform::contacts::LabelKind;
using platform::contacts::Person;
using TQBuddyChange::Refusal;

Person named(std::int32_t id, bool number, bool name) {
    Person person;
    person.identifier = id;
    if (number) {
        person.phones = {{LabelKind::mobile, "mobile", "555"}};
    }
    if (name) {
        person.lastName = "Lee";
    }
    return person;
}

// A person who fails several ways gets the first refusal: listed, then no number, then no name.
TEST(TQBuddyChangeTest, RefusalsComeInTheirOrder) {
    const std::vector<std::int32_t> listed{3, 4};
    const struct {
        Person person;
        std::optional<Refusal> refusal;
    } cases[] = {
        {named(4, false, false), Refusal::duplicate},
        {named(5, false, false), Refusal::noNumber},
        {named(5, true, false), Refusal::noName},
        {named(5, true, true), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto made = TQBuddyChange::makeAddition(c.person, listed, "SM-R5", 2);
        const auto* refusal = std::get_if<Refusal>(&made);
        EXPECT_EQ(refusal != nullptr ? std::optional(*refusal) : std::nullopt, c.refusal);
    }
}

// A picture that is no image is left out: no photo file, no stored photo, "has_photo" false.
TEST(TQBuddyChangeTest, APictureThatIsNoImageIsLeftOut) {
    Person person = named(9, true, true);
    person.imageData = platform::Bytes{0xFF, 0xD8, 0xFF, 0x00};
    const auto made = TQBuddyChange::makeAddition(person, {}, "SM-R5", 0);
    const auto* addition = std::get_if<TQBuddyChange::Addition>(&made);
    ASSERT_NE(addition, nullptr);
    EXPECT_EQ(addition->photo, std::nullopt);
    EXPECT_EQ(addition->buddy.photoData, std::nullopt);
    EXPECT_EQ(addition->rawContact["raw_contact"]["has_photo"], platform::Value(false));
    EXPECT_EQ(addition->photoFileName(), "photo_9.jpg");
}

}  // namespace
}  // namespace contacts_test
