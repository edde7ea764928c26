#pragma once

#include <filesystem>

#include "platform/foundation/Result.h"

namespace platform {

// A shared object of the program's own, loaded while it runs for what only some runs need, so
// that its libraries cost the start nothing. It stays loaded to the end: what it made may live
// that long.
class LoadedModule {
public:
    // The module and its libraries, every symbol bound now: a missing library is an error here
    // rather than a crash at a later call.
    static Result<LoadedModule> load(const std::filesystem::path& file);

    // The address of the module's symbol; an error when it has none.
    [[nodiscard]] Result<void*> symbol(const char* name) const;

    // The module's entry, a function of that name and type, loading the module first; the
    // error says which of the two failed.
    template <typename Function>
    static Result<Function> entry(const std::filesystem::path& file, const char* name) {
        auto address = loadEntry(file, name);
        if (!address) {
            return address.error();
        }
        return reinterpret_cast<Function>(*address);
    }

private:
    explicit LoadedModule(void* handle) : handle_(handle) {}
    static Result<void*> loadEntry(const std::filesystem::path& file, const char* name);

    void* handle_;
};

// The folder of the running program, where its modules lie; empty when it cannot be told.
[[nodiscard]] std::filesystem::path programFolder();

}  // namespace platform
