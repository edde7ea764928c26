#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/LogSink.h"
#include "platform/foundation/Result.h"

namespace platform {

// A shared object of the program's own or of the system, loaded while it runs for what only
// some runs need, so that its libraries cost the start nothing. It stays loaded to the end: what it
// made may live that long.
class LoadedModule {
public:
    // The module and its libraries, every symbol bound now: a missing library is an error here
    // rather than a crash at a later call. A bare file name ("libfoo.so.1") is looked for
    // where the system keeps its libraries.
    static Result<LoadedModule> load(const std::filesystem::path& file);

    // The address of the module's symbol; an error when it has none.
    [[nodiscard]] Result<void*> symbol(const char* name) const;
    // The module's function of that name, of the type its header declares
    // (function<decltype(name)>("name")); an error when it has none.
    template <typename Function>
    [[nodiscard]] Result<Function*> function(const char* name) const {
        auto address = symbol(name);
        if (!address) {
            return address.error();
        }
        return reinterpret_cast<Function*>(*address);
    }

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

// Fills a table of a library's functions by their names: bind every slot, then result() is
// the first name the library lacked, if any.
class SymbolBinder {
public:
    explicit SymbolBinder(const LoadedModule& module) : module_(module) {}

    template <typename Function>
    void operator()(Function*& slot, const char* name) {
        auto address = module_.function<Function>(name);
        if (address) {
            slot = *address;
        } else if (!missing_) {
            missing_ = address.error();
        }
    }

    [[nodiscard]] Result<void> result() const {
        if (missing_) {
            return *missing_;
        }
        return {};
    }

private:
    const LoadedModule& module_;
    std::optional<Error> missing_;
};

// A table of a system library's functions, filled from the library when first wanted rather
// than at the program's start. Table derives from LibraryTable<Table>, holds the function
// pointers and gives kLibrary (the soname, which kavo_loaded_library in CMake hands the code
// and the open-source notice), kWhat (the library as its errors name it) and
// bind(SymbolBinder&), which names each pointer's function.
template <typename Table>
class LibraryTable {
public:
    // The library of that soname, or why it cannot be had.
    static Result<Table> load(const char* soname) {
        auto module = LoadedModule::load(soname);
        if (!module) {
            return Error{module.error().domain, module.error().code,
                         std::string(Table::kWhat) + " is missing: " + module.error().message};
        }
        Table table;
        SymbolBinder binder(*module);
        table.bind(binder);
        if (auto bound = binder.result(); !bound) {
            return Error{bound.error().domain, bound.error().code,
                         std::string(Table::kWhat) + " is unusable: " + bound.error().message};
        }
        return table;
    }

    // The system's, loaded once by whichever thread asks first; a failure is logged then.
    // Never destroyed: a thread that outlives the statics (joined at exit) may still call it.
    static const Result<Table>& shared() {
        static const Result<Table>& table = *new Result<Table>([] {
            auto loaded = load(Table::kLibrary);
            if (!loaded) {
                PLATFORM_LOG_INFO("LibraryTable: ", loaded.error().message);
            }
            return loaded;
        }());
        return table;
    }
};

// The folder of the running program, where its modules lie; empty when it cannot be told.
[[nodiscard]] std::filesystem::path programFolder();

}  // namespace platform
