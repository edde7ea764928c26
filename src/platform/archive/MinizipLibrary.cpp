/*
 * Fills the table's function pointers from the loaded library. bind calls the binder once for each
 * member, with the exported minizip name that member stands for.
 */
#include "platform/archive/MinizipLibrary.h"

namespace platform::archive {

// The library's file name, set at build time.
const char* const MinizipLibrary::kLibrary = KAVO_MINIZIP_LIBRARY;

void MinizipLibrary::bind(SymbolBinder& symbol) {
    symbol(open, "unzOpen64");
    symbol(close, "unzClose");
    symbol(globalInfo, "unzGetGlobalInfo64");
    symbol(goToFirstEntry, "unzGoToFirstFile");
    symbol(goToNextEntry, "unzGoToNextFile");
    symbol(entryInfo, "unzGetCurrentFileInfo64");
    symbol(openEntry, "unzOpenCurrentFile");
    symbol(openEntryWithPassword, "unzOpenCurrentFilePassword");
    symbol(readEntry, "unzReadCurrentFile");
    symbol(closeEntry, "unzCloseCurrentFile");
    symbol(create, "zipOpen64");
    symbol(addEntry, "zipOpenNewFileInZip64");
    symbol(writeEntry, "zipWriteInFileInZip");
    symbol(closeAddedEntry, "zipCloseFileInZip");
    symbol(finish, "zipClose");
}

}  // namespace platform::archive
