#include "platform/ui/FontReader.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QStringList>
#include <condition_variable>
#include <mutex>

#include "platform/foundation/LoadedModule.h"
#include "platform/foundation/StopOnSignals.h"

namespace platform::ui {
namespace {

// Qt's own font configuration library, which it has loaded by the time the program runs.
struct FontconfigLibrary : LibraryTable<FontconfigLibrary> {
    static constexpr const char* kLibrary = KAVO_FONTCONFIG_LIBRARY;
    static constexpr const char* kWhat = "The font configuration library";

    decltype(&FcInit) init = nullptr;

    void bind(SymbolBinder& symbol) { symbol(init, "FcInit"); }
};

}  // namespace

struct FontReader::Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool applicationMade = false;
    bool abandoned = false;
};

FontReader::FontReader()
    : gate_(std::make_shared<Gate>()), thread_(startThreadTakingNoSignals([gate = gate_] {
          if (const auto& fontconfig = FontconfigLibrary::shared()) {
              (void)fontconfig->init();
          }
          {
              std::unique_lock lock(gate->mutex);
              gate->changed.wait(lock,
                                 [&gate] { return gate->applicationMade || gate->abandoned; });
              if (gate->abandoned) {
                  return;
              }
          }
          // The database lets one reader in at a time: a text measured meanwhile waits its
          // turn rather than reading the fonts a second time.
          (void)QFontDatabase::families();
      })) {}

FontReader::FontReader(FontReader&& other) noexcept = default;

FontReader::~FontReader() {
    if (!gate_) {
        return;
    }
    bool made = false;
    {
        const std::lock_guard lock(gate_->mutex);
        made = gate_->applicationMade;
        gate_->abandoned = !made;
    }
    gate_->changed.notify_one();
    // Reading Qt's database needs the application, which the owner takes down next.
    if (made) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

void FontReader::applicationMade() {
    {
        const std::lock_guard lock(gate_->mutex);
        gate_->applicationMade = true;
    }
    gate_->changed.notify_one();
}

}  // namespace platform::ui
