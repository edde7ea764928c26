/*
 * Exercises TQBuddyUtil twice. First, preparePhoto turns picture bytes into base64 text: a 96 by
 * 96 JPEG is kept byte for byte, any other picture that decodes is redrawn as a 96 by 96 JPEG, and
 * bytes that do not decode give nothing. Second, a full environment is built: temporary container,
 * defaults and database, granted contacts permission, one saved buddy and an in-memory address
 * book. The test then checks that performNativeSync requests are worked on a serial queue, that
 * their answers reach the caller through the run loop, and that no answer arrives after the
 * utility is gone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/TQDBManager.h"
#include "db/TQDBManagerImpl.h"
#include "db/TQDBRecords.h"
#include "platform/contacts/AddressBook.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/image/Canvas.h"
#include "platform/image/Decode.h"
#include "platform/permissions/Permissions.h"
#include "services/contacts/TQBuddyUtil.h"
#include "support/TempDir.h"

namespace contacts_test {
namespace {

using platform::Value;

// Draws a blank canvas of the given size at scale 1 and encodes it as a JPEG at quality 80; both
// value() calls assume the step succeeded.
platform::Bytes jpeg(double width, double height) {
    auto canvas = platform::image::Canvas::create({width, height}, 1.0, true);
    return platform::image::encodeJPEG(canvas.value().image().bitmap(), 80).value();
}

TEST(TQBuddyUtilTest, OnlySmallJpegPhotosAreKeptAsTakenAndOthersRedrawnAt96) {
    const auto large = jpeg(200, 100);
    // At 200 by 100 the picture is wider than 96, so it is redrawn, and it comes back square at 96
    // by 96, so its aspect ratio is not kept; the result is base64 text and is decoded before it
    // is checked.
    const auto prepared = TQBuddyUtil::preparePhoto(large);
    ASSERT_TRUE(prepared);
    const auto bytes = platform::base64::decode(*prepared).value();
    EXPECT_EQ(platform::image::sniffFormat(bytes), platform::image::Format::jpeg);
    EXPECT_EQ(platform::image::decodeImage(bytes).value().size(), (platform::image::Size{96, 96}));

    const auto fits = jpeg(96, 96);
    // A JPEG already 96 by 96 comes back as the base64 of exactly its input, so nothing is
    // re-encoded at that size.
    EXPECT_EQ(TQBuddyUtil::preparePhoto(fits), platform::base64::encode(fits));
    // The watch takes the photo as a JPEG file: a small picture of another format is redrawn.
    auto small = platform::image::Canvas::create({40, 40}, 1.0, true);
    const auto png = platform::image::encodePNG(small.value().image().bitmap()).value();
    const auto redrawn = platform::base64::decode(TQBuddyUtil::preparePhoto(png).value()).value();
    EXPECT_EQ(platform::image::sniffFormat(redrawn), platform::image::Format::jpeg);
    EXPECT_EQ(platform::image::decodeImage(redrawn).value().size(),
              (platform::image::Size{96, 96}));
    // Bytes that only begin like an image are no picture to keep.
    platform::Bytes cut(large.begin(), large.begin() + 40);
    // The first 40 bytes of the large JPEG are rejected, so preparePhoto must actually decode the
    // picture, not only look at how it starts.
    EXPECT_FALSE(TQBuddyUtil::preparePhoto(cut));
}

// The work on a real serial queue, the answers on a loop with a real clock: the thread
// sanitizer's view of the buddy work.
TEST(TQBuddyUtilTest, RequestsRunOneAfterTheOtherOnTheQueueAndAnswerOnTheLoop) {
    // Each ScopedInstall makes its object the shared instance for this scope, so code that looks
    // up the container, the defaults or the database finds these temporary ones; they are declared
    // first so they are destroyed last, after the queue and the utility.
    testing_support::TempDir folder;
    platform::Container container{folder.path()};
    platform::ScopedInstall<const platform::Container> installContainer{&container};
    platform::UserDefaults defaults{folder.path() / "defaults.plist"};
    platform::ScopedInstall<platform::UserDefaults> installDefaults{&defaults};
    // The model number matches the modelNumber of the buddy saved below.
    defaults.set("groupKavoInfo", Value{{"kavoModelNumber", "SM-R5"}});
    TQDBManagerImpl database{folder.path() / "TQA_DB.db"};
    platform::ScopedInstall<TQDBManagerImpl> installDatabase{&database};
    // A real clock is used because the work runs on another thread that virtual time cannot
    // advance; the bounding timer below therefore runs on wall time.
    platform::RunLoop loop{platform::RunLoop::Clock::real};
    platform::ScriptedPermissionPrompt prompt;
    platform::Permissions permissions{defaults, prompt, [] { return false; }};
    // The prompt is set to answer yes before the request, so the contacts permission is already
    // granted when TQBuddyUtil is built.
    prompt.setAnswer(platform::Feature::contacts, true);
    permissions.request(platform::Feature::contacts, [](platform::Decision) {});

    // Both tables must exist before buddy.save() can write the stored row.
    TQDBManager::getSharedInstance().createModel(TQDBBuddy::tableSchema());
    TQDBManager::getSharedInstance().createModel(TQDBuddyNumber::tableSchema());
    TQDBBuddy buddy;
    buddy.contactId = 5;
    buddy.modelNumber = "SM-R5";
    buddy.displayName = "old";
    ASSERT_TRUE(buddy.save());

    // The book holds person 5 with the first name "New", while the stored buddy says "old", so a
    // display_name of "New" shows the answer was read from the book.
    platform::contacts::MemoryAddressBook book;
    platform::contacts::Person person;
    person.identifier = 5;
    person.firstName = "New";
    person.modificationDate = 1000;
    person.phones = {{platform::contacts::LabelKind::home, "home", "555"}};
    book.setPeople({person});

    std::vector<Value> messages;
    platform::SerialQueue work("kavo.buddies.test");
    {
        // The message callback appends to messages without a lock; this relies on answers being
        // delivered on the loop's thread, which is what the sanitizer run checks.
        TQBuddyUtil buddies(book, permissions, loop, work,
                            {[&](const Value& message) { messages.push_back(message); },
                             [](platform::Bytes, std::string, TQFileSendEvent) {}});
        // Two requests in a row must both be answered, each with the whole list, so the second is
        // not dropped while the first is still running.
        buddies.performNativeSync();
        buddies.performNativeSync();
        bool gaveUp = false;
        // The timer bounds the wait, so a lost answer fails the assertion instead of hanging. It
        // is invalidated because it captures gaveUp, a local of this block.
        const auto bound = loop.scheduleTimer(30, false, [&] { gaveUp = true; });
        loop.runUntil([&] { return messages.size() == 2 || gaveUp; });
        bound->invalidate();
        ASSERT_EQ(messages.size(), 2u);
        for (const Value& message : messages) {
            EXPECT_EQ(message["msgId"], Value("contacts-getbuddy-rsp"));
            EXPECT_EQ(message["rawContacts"]["raw_contact_list"].arrayIf()->at(0)["raw_contact"]
                             ["display_name"],
                      Value("New"));
        }
        // A request still on the queue when the utility goes finds nobody to answer.
        buddies.performNativeSync();
    }
    // A signal posted to the serial queue runs only after the third request queued before it.
    // runUntilIdle then delivers anything that request posted, and a count still at 2 shows that
    // nothing was answered once the utility was gone.
    platform::Semaphore drained;
    work.async([&] { drained.signal(); });
    drained.wait();
    loop.runUntilIdle();
    EXPECT_EQ(messages.size(), 2u);
}

}  // namespace
}  // namespace contacts_test
