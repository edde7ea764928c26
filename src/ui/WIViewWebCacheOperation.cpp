/*
 * Keeps a per-view table of running image load operations by key, plus a serial-numbered ticket
 * per key that marks the latest request. A request calls begin, which cancels the key's operations
 * and records a new serial. Once its operations exist, the request calls keep, which stores them
 * if that ticket is still the latest and cancels them otherwise. The table is attached to the
 * view, so every helper here and in the view extensions shares it.
 */
#include "ui/WIViewWebCacheOperation.h"

#include <utility>

namespace wi {
namespace {

constexpr const char* kOperationsKey = "WIViewWebCacheOperations";

// Null entries are skipped.
void cancelAll(const std::vector<ImageLoadOperation>& operations) {
    for (const auto& operation : operations) {
        if (operation) {
            operation->cancel();
        }
    }
}

}  // namespace

void ImageLoadOperations::set(std::string_view key, std::vector<ImageLoadOperation> operations) {
    // Cancels what the key held before storing the new operations. latest_ is not touched.
    cancel(key);
    running_.insert_or_assign(std::string(key), std::move(operations));
}

void ImageLoadOperations::cancel(std::string_view key) {
    const auto found = running_.find(key);
    if (found == running_.end()) {
        return;
    }
    // Out of the table first: a cancel that reaches back into it finds a consistent table.
    const std::vector<ImageLoadOperation> operations = std::move(found->second);
    running_.erase(found);
    cancelAll(operations);
}

// Drops the operations without cancelling them.
void ImageLoadOperations::remove(std::string_view key) {
    if (const auto found = running_.find(key); found != running_.end()) {
        running_.erase(found);
    }
}

// The span points into the stored vector and stays valid only until the key's entry changes. It is
// empty for an absent key.
std::span<const ImageLoadOperation> ImageLoadOperations::operations(std::string_view key) const {
    const auto found = running_.find(key);
    if (found == running_.end()) {
        return {};
    }
    return found->second;
}

ImageLoadTicket ImageLoadOperations::begin(std::string_view key) {
    cancel(key);
    // serial_ counts across all keys of the view. For example, begin("a") gives 1, begin("b")
    // gives 2, and a second begin("a") gives 3, which makes ticket 1 stale.
    const ImageLoadTicket ticket{++serial_};
    if (const auto found = latest_.find(key); found != latest_.end()) {
        found->second = ticket.serial;
    } else {
        latest_.emplace(std::string(key), ticket.serial);
    }
    return ticket;
}

bool ImageLoadOperations::isLatest(std::string_view key, ImageLoadTicket ticket) const {
    const auto found = latest_.find(key);
    // False for a key that was never begun.
    return found != latest_.end() && found->second == ticket.serial;
}

void ImageLoadOperations::keep(std::string_view key, ImageLoadTicket ticket,
                               std::vector<ImageLoadOperation> operations) {
    if (isLatest(key, ticket)) {
        set(key, std::move(operations));
    } else {
        // Overtaken operations are cancelled right away and never stored.
        cancelAll(operations);
    }
}

ImageLoadOperations& imageLoadOperations(QObject& view) {
    return platform::ui::attached<ImageLoadOperations>(view, kOperationsKey);
}

void setImageLoadOperation(QObject& view, ImageLoadOperation operation, std::string_view key) {
    std::vector<ImageLoadOperation> operations;
    operations.push_back(std::move(operation));
    imageLoadOperations(view).set(key, std::move(operations));
}

void setImageLoadOperations(QObject& view, std::vector<ImageLoadOperation> operations,
                            std::string_view key) {
    imageLoadOperations(view).set(key, std::move(operations));
}

void cancelImageLoadOperationWithKey(QObject& view, std::string_view key) {
    imageLoadOperations(view).cancel(key);
}

void removeImageLoadOperationWithKey(QObject& view, std::string_view key) {
    imageLoadOperations(view).remove(key);
}

}  // namespace wi
