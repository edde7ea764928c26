/*
 * Checks the per-key table of image load operations. set cancels what already ran under a key
 * before storing the new operations, cancel cancels in order and forgets the key, and remove
 * forgets without cancelling. Tickets from begin mark the latest request of a key, and keep stores
 * operations only for the latest ticket. The last two tests reach the table through the view-level
 * wi functions and find it owned by the view and released with it. RecordingOperation writes into
 * the fixture's cancelled vector, so each test reads which operations were cancelled and in what
 * order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"
#include "ui/UiWorld.h"
#include "ui/WIViewWebCacheOperation.h"

namespace {

using wi::ImageLoadOperation;
using wi::ImageLoadOperations;

// Writes its name into the log when cancelled.
class RecordingOperation final : public WIWebImageOperation {
public:
    RecordingOperation(std::string name, std::vector<std::string>& log)
        : name_(std::move(name)), log_(log) {}
    // Cancel only records the name; log_ is a reference, so the vector must outlive the operation,
    // as the fixture's member does here.
    void cancel() override { log_.push_back(name_); }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

class ViewWebCacheOperationTest : public ::testing::Test {
protected:
    ImageLoadOperation operation(const std::string& name) {
        // A shared pointer lets a table hold an operation while a test keeps its own weak or
        // strong reference.
        return std::make_shared<RecordingOperation>(name, cancelled);
    }
    std::vector<std::string> cancelled;
};

TEST_F(ViewWebCacheOperationTest, SettingAKeyCancelsWhatRanThereAndRemovingCancelsNothing) {
    ImageLoadOperations table;
    table.set("image", {operation("a")});
    table.set("image", {operation("b")});
    EXPECT_EQ(cancelled, (std::vector<std::string>{"a"}));

    // An array is cancelled in its order, then the key is gone.
    table.set("frames", {operation("f1"), operation("f2"), operation("f3")});
    table.cancel("frames");
    EXPECT_EQ(cancelled, (std::vector<std::string>{"a", "f1", "f2", "f3"}));
    EXPECT_TRUE(table.operations("frames").empty());
    // Cancelling a key already cleared, or one never set, calls nothing, so the log stays at four.
    table.cancel("frames");
    table.cancel("never set");
    EXPECT_EQ(cancelled.size(), 4u);

    table.remove("image");
    EXPECT_TRUE(table.operations("image").empty());
    table.set("image", {operation("c")});
    EXPECT_EQ(cancelled.size(), 4u) << "b was removed uncancelled";
}

TEST_F(ViewWebCacheOperationTest, OnlyTheLatestRequestOfAKeyIsCurrent) {
    ImageLoadOperations table;
    const wi::ImageLoadTicket first = table.begin("image");
    table.keep("image", first, {operation("first")});
    EXPECT_TRUE(table.isLatest("image", first));
    EXPECT_FALSE(table.isLatest("other", first));

    // A new begin on the same key cancels at once the operations kept under the earlier ticket.
    const wi::ImageLoadTicket second = table.begin("image");
    EXPECT_EQ(cancelled, (std::vector<std::string>{"first"}));
    EXPECT_FALSE(table.isLatest("image", first));
    EXPECT_TRUE(table.isLatest("image", second));

    // Removed uncancelled, or cancelled too late: the ticket still tells it is stale.
    const wi::ImageLoadTicket third = table.begin("image");
    EXPECT_FALSE(table.isLatest("image", second));
    // A request overtaken before it could keep its operation has it cancelled, not kept.
    table.keep("image", second, {operation("overtaken")});
    EXPECT_EQ(cancelled, (std::vector<std::string>{"first", "overtaken"}));
    EXPECT_TRUE(table.operations("image").empty());
    table.keep("image", third, {operation("third")});
    EXPECT_EQ(table.operations("image").size(), 1u);

    // Keys do not share tickets.
    const wi::ImageLoadTicket other = table.begin("other");
    EXPECT_TRUE(table.isLatest("image", third));
    EXPECT_TRUE(table.isLatest("other", other));
}

TEST_F(ViewWebCacheOperationTest, TheViewsTableIsItsOwnAndGoesWithIt) {
    ui_test::UiWorld world;
    auto view = std::make_unique<platform::ui::View>();
    platform::ui::View other;
    // A weak_ptr shows when the table lets go of the operation without itself keeping it alive.
    std::weak_ptr<WIWebImageOperation> kept;
    {
        ImageLoadOperation running = operation("running");
        kept = running;
        wi::setImageLoadOperation(*view, running, "image");
    }
    EXPECT_EQ(wi::imageLoadOperations(*view).operations("image").size(), 1u);
    EXPECT_TRUE(wi::imageLoadOperations(other).operations("image").empty());
    EXPECT_FALSE(kept.expired());

    // Destroying the view drops its table and with it the last strong reference, without calling
    // cancel.
    view.reset();
    EXPECT_TRUE(kept.expired());
    EXPECT_TRUE(cancelled.empty()) << "released, not cancelled";
}

TEST_F(ViewWebCacheOperationTest, TheViewsCallsReachItsTable) {
    ui_test::UiWorld world;
    platform::ui::View view;
    wi::setImageLoadOperations(view, {operation("f1"), operation("f2")}, "frames");
    wi::setImageLoadOperation(view, operation("image"), "image");
    wi::removeImageLoadOperationWithKey(view, "image");
    wi::cancelImageLoadOperationWithKey(view, "frames");
    // image was removed just before, so cancelling it finds nothing and only f1 and f2 are logged.
    wi::cancelImageLoadOperationWithKey(view, "image");
    EXPECT_EQ(cancelled, (std::vector<std::string>{"f1", "f2"}));
}

}  // namespace
