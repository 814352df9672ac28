#include <windows.h>

#include "net/process_rights.h"

namespace tarnwick::net {

// The program's folder and System32 only: no DLL from the working folder,
// PATH or the folder the program was started from (a Downloads folder full of
// other files, say). Every DLL the program loads later is in one of the two.
void RestrictLibraryLoading() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace tarnwick::net
