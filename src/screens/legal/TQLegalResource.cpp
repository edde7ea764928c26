#include "screens/legal/TQLegalResource.h"

#include <QFile>
#include <QString>
#include <algorithm>
#include <mutex>

// The resources live in a static library: without a reference from code that is linked, the
// linker would leave their registration out of the program.
static void registerLegalTexts() {
    Q_INIT_RESOURCE(kavo_legal);
}

namespace {

constexpr std::string_view kFolder = ":/kavo/legal/";

// A name that stays inside the folder: a file name, no path.
bool plainName(std::string_view name) {
    return !name.empty() && name.front() != '.' &&
           std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; });
}

platform::Error missing(std::string_view fileName) {
    return {TQLegalResource::kErrorDomain, TQLegalResource::kMissing,
            "No legal text named \"" + std::string(fileName) + "\""};
}

}  // namespace

platform::Result<std::string> TQLegalResource::text(std::string_view fileName) {
    static std::once_flag once;
    std::call_once(once, registerLegalTexts);
    if (!plainName(fileName)) {
        return missing(fileName);
    }
    QFile file(QString::fromUtf8(kFolder.data(), qsizetype(kFolder.size())) +
               QString::fromUtf8(fileName.data(), qsizetype(fileName.size())));
    if (!file.open(QIODevice::ReadOnly)) {
        return missing(fileName);
    }
    // Through QString, so that a byte that is not UTF-8 shows as a replacement character.
    return QString::fromUtf8(file.readAll()).toStdString();
}
