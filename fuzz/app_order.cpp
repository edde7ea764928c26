// The watch's application order as the applications layout reads it, whatever the watch sent:
// only installed applications with packages that can name a file come out, and what the
// layout writes back reads again as the same entries.

#include <cstdlib>
#include <string_view>
#include <tuple>
#include <vector>

#include "FuzzSupport.h"
#include "platform/foundation/Value.h"
#include "store/TQAppOrderList.h"
#include "utils/TQUtils.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

platform::Value text(std::string_view value) {
    return platform::Value{{"text", std::string(value)}};
}

// The application list as the store reads it, with names that need escaping.
std::vector<platform::Value> installed() {
    std::vector<platform::Value> items;
    for (const auto& [name, package, className] :
         {std::tuple{"Timer", "com.kavo.timer", "TimerApp"},
          std::tuple{"R&D <Lab>", "com.kavo.r&d", "Lab\"Main\""},
          std::tuple{"Weather", "com.kavo.weather", ""}}) {
        items.push_back(platform::Value{{"AppName", text(name)},
                                        {"PackageName", text(package)},
                                        {"ClassName", text(className)}});
    }
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::World world;
    static const std::vector<platform::Value> apps = installed();
    const std::filesystem::path folder = "/icons";
    const std::string_view order(reinterpret_cast<const char*>(data), size);

    const auto entries = TQAppOrderList::join(order, apps, folder);
    for (const auto& entry : entries) {
        check(TQUtils::isSafePathComponent(entry.packageName));
        check(entry.iconPath == folder / (entry.packageName + ".png"));
        bool listed = false;
        for (const auto& app : apps) {
            listed = listed || app["PackageName"]["text"].stringValue() == entry.packageName;
        }
        check(listed);
    }
    check(TQAppOrderList::join(TQAppOrderList::document(entries), apps, folder) == entries);
    return 0;
}
