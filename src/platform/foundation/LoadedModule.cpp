/*
 * Wraps the dynamic loader: load opens a shared object, symbol looks up names in it, and loadEntry
 * chains the two and prefixes each failure with the step that failed. Every failure carries the
 * loader's own text and the code ENOENT.
 */
#include "platform/foundation/LoadedModule.h"

#include <dlfcn.h>

#include <cerrno>
#include <string>

namespace platform {

namespace {

constexpr const char* kModuleErrors = "platform.module";

// The loader's own text of the last failure, which names the file or symbol at fault.
std::string loaderError() {
    const char* text = ::dlerror();
    return text != nullptr ? text : "unknown loader error";
}

}  // namespace

Result<LoadedModule> LoadedModule::load(const std::filesystem::path& file) {
    ::dlerror();
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        return Error{kModuleErrors, ENOENT, loaderError()};
    }
    return LoadedModule(handle);
}

Result<void*> LoadedModule::symbol(const char* name) const {
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    if (address == nullptr) {
        return Error{kModuleErrors, ENOENT, loaderError()};
    }
    return address;
}

Result<void*> LoadedModule::loadEntry(const std::filesystem::path& file, const char* name) {
    auto module = load(file);
    if (!module) {
        return Error{kModuleErrors, module.error().code,
                     "module did not load: " + module.error().message};
    }
    // The address stays usable after module goes away: nothing here closes the handle, and
    // RTLD_NODELETE keeps the object mapped even if it were closed.
    auto address = module->symbol(name);
    if (!address) {
        return Error{kModuleErrors, address.error().code,
                     "module has no entry: " + address.error().message};
    }
    return address;
}

std::filesystem::path programFolder() {
    std::error_code error;
    // Linux names the running program's file by this link; when it cannot be read, the caller gets
    // an empty path.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : program.parent_path();
}

}  // namespace platform
