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

private:
    explicit LoadedModule(void* handle) : handle_(handle) {}
    void* handle_;
};

// The folder of the running program, where its modules lie; empty when it cannot be told.
[[nodiscard]] std::filesystem::path programFolder();

}  // namespace platform
