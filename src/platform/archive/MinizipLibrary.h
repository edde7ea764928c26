/*
 * Declares the table through which the archive code calls minizip. It holds one pointer for each
 * function used, typed by decltype of the library's own declaration, so a call through it takes
 * the same arguments as a direct call.
 */
#pragma once

#include <unzip.h>
#include <zip.h>

#include "platform/foundation/LoadedModule.h"

namespace platform::archive {

// The calls of minizip that read and write archives, loaded when the first archive opens.
struct MinizipLibrary : LibraryTable<MinizipLibrary> {
    // Defined in the .cpp from a build setting.
    static const char* const kLibrary;
    // A readable name for the library, for messages.
    static constexpr const char* kWhat = "the zip library";

    // Each pointer stays null until bind sets it.
    decltype(&unzOpen64) open = nullptr;
    decltype(&unzClose) close = nullptr;
    decltype(&unzGetGlobalInfo64) globalInfo = nullptr;
    decltype(&unzGoToFirstFile) goToFirstEntry = nullptr;
    decltype(&unzGoToNextFile) goToNextEntry = nullptr;
    decltype(&unzGetCurrentFileInfo64) entryInfo = nullptr;
    decltype(&unzOpenCurrentFile) openEntry = nullptr;
    decltype(&unzOpenCurrentFilePassword) openEntryWithPassword = nullptr;
    decltype(&unzReadCurrentFile) readEntry = nullptr;
    decltype(&unzCloseCurrentFile) closeEntry = nullptr;
    decltype(&zipOpen64) create = nullptr;
    decltype(&zipOpenNewFileInZip64) addEntry = nullptr;
    decltype(&zipWriteInFileInZip) writeEntry = nullptr;
    decltype(&zipCloseFileInZip) closeAddedEntry = nullptr;
    decltype(&zipClose) finish = nullptr;

    void bind(SymbolBinder& symbol);
};

}  // namespace platform::archive
