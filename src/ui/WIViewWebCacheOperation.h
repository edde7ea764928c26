#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imagecache/WIWebImageOperation.h"
#include "platform/ui/View.h"

namespace wi {

using ImageLoadOperation = std::shared_ptr<WIWebImageOperation>;

// Names one request made under a key of a view.
struct ImageLoadTicket {
    std::uint64_t serial = 0;
    friend bool operator==(const ImageLoadTicket&, const ImageLoadTicket&) = default;
};

// The running loads of one view by key, and which request came last under each key.
// Cancelling an operation does not stop an answer already on its way to the main thread, so a
// load's answer counts only while its ticket is still the latest of its key.
class ImageLoadOperations {
public:
    // Cancels what runs under the key, then keeps the operations there, in order.
    void set(std::string_view key, std::vector<ImageLoadOperation> operations);
    // Cancels what runs under the key, in order, and forgets the key. A missing key: nothing.
    void cancel(std::string_view key);
    // Forgets the key without cancelling.
    void remove(std::string_view key);
    [[nodiscard]] std::span<const ImageLoadOperation> operations(std::string_view key) const;

    // A new request under the key: cancels what runs there and makes every earlier ticket of
    // the key stale.
    ImageLoadTicket begin(std::string_view key);
    [[nodiscard]] bool isLatest(std::string_view key, ImageLoadTicket ticket) const;
    // Keeps the request's operations under the key while the ticket is the latest; a request
    // overtaken meanwhile (its caller asked again from a completion) has them cancelled.
    void keep(std::string_view key, ImageLoadTicket ticket,
              std::vector<ImageLoadOperation> operations);

private:
    std::map<std::string, std::vector<ImageLoadOperation>, std::less<>> running_;
    std::map<std::string, std::uint64_t, std::less<>> latest_;
    std::uint64_t serial_ = 0;
};

// The table attached to a view, made on first use and released with the view.
[[nodiscard]] ImageLoadOperations& imageLoadOperations(QObject& view);

void setImageLoadOperation(QObject& view, ImageLoadOperation operation, std::string_view key);
void setImageLoadOperations(QObject& view, std::vector<ImageLoadOperation> operations,
                            std::string_view key);
void cancelImageLoadOperationWithKey(QObject& view, std::string_view key);
void removeImageLoadOperationWithKey(QObject& view, std::string_view key);

}  // namespace wi
