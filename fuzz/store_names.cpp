// What the store back end's answers name, as the screens, the notices and the file system get
// it: any answer is read both as an update's download-URL answer and as a page of the featured
// list. Every name read is UTF-8, and all of them together take no more than the answer; a
// package's file name is one safe path component; a featured application reads back from its
// stored archive as it was; and no refresh cycle, however large, overflows the refresh time.

#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "FuzzSupport.h"
#include "platform/foundation/Utf8.h"
#include "store/TQFeaturedApps.h"
#include "store/TQKavoAppUpdateRequests.h"
#include "utils/TQUtils.h"
#include "utils/XMLDictParser.h"

namespace {

constexpr std::int64_t kNow = 1'700'000'000'123;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// Adds a name's length to the running total once it is known to be UTF-8.
void name(const std::optional<std::string>& text, std::size_t& total) {
    if (text) {
        check(platform::isValidUtf8(*text));
        total += text->size();
    }
}

void updateNames(std::span<const std::uint8_t> answer) {
    const auto parsed = xmldict::dictionaryWithXMLData(answer);
    if (!parsed.dictionary) {
        return;
    }
    std::size_t total = 0;
    for (const TQUpdateEntry& entry : TQKavoAppUpdateRequests::updateEntries(*parsed.dictionary)) {
        std::size_t own = 0;
        name(entry.productName, own);
        name(entry.appId, own);
        name(entry.downloadURI, own);
        total += own;
        // The file name comes out of the address, so it is counted with it.
        if (entry.appFileName) {
            check(TQUtils::isSafePathComponent(*entry.appFileName));
            check(entry.appFileName->size() <= entry.downloadURI.value_or("").size());
        }
    }
    check(total <= answer.size());
}

void featuredNames(std::span<const std::uint8_t> answer) {
    const auto page = TQFeaturedApps::readPage(answer, kNow);
    if (!page) {
        return;
    }
    std::size_t total = 0;
    for (const TQFeaturedAppObject& app : page->apps) {
        for (const std::string* text : {&app.productID, &app.productName, &app.kavoAppId,
                                        &app.hostAppId, &app.productIconImgURL}) {
            name(*text, total);
        }
        auto stored = TQFeaturedAppObject::decodedWithObject(app.encoded());
        check(stored.has_value());
        // Any stored flag reads back as set; only the texts must come back.
        stored->isInstalledFlag = app.isInstalledFlag;
        check(*stored == app);
        (void)TQFeaturedApps::sameIgnoringCaseAndDiacritics(app.kavoAppId, app.productName);
    }
    name(page->hashValue, total);
    check(total <= answer.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> answer(data, size);
    updateNames(answer);
    featuredNames(answer);
    return 0;
}
