/*
 * Runs home's non-visual steps for both callers. A null database skips the per-watch data, and a
 * null link skips the link calls. loaded marks the set-up wizard completed and then runs the
 * load-time database set-up. handshakeEnded branches on whether the watch kept its settings.
 */
#include "screens/home/TQHomeSteps.h"

#include "link/TQAP.h"
#include "listener/TQWatchConnection.h"
#include "screens/home/TQHomeDatabase.h"

void TQHomeSteps::loaded(platform::UserDefaults& defaults, TQInitializeDB* database,
                         TQAP* kavoManager, bool isReconnecting) {
    // The wizard is marked completed even when there is no database to set up.
    watch_connection::markSetupWizardCompleted(defaults);
    if (database != nullptr) {
        TQHomeDatabase::initializeAtLoad(defaults, *database, kavoManager, isReconnecting);
    }
}

void TQHomeSteps::handshakeEnded(bool keptSettings, const platform::UserDefaults& defaults,
                                 TQInitializeDB* database, TQAP* kavoManager, bool isReconnecting) {
    // For a reset watch, only the file handler is reset. There is no database work and no resumed
    // request.
    if (!keptSettings) {
        if (kavoManager != nullptr) {
            kavoManager->resetFileHandler();
        }
        return;
    }
    if (database != nullptr) {
        TQHomeDatabase::checkAndDoDBInitialization(defaults, *database, kavoManager,
                                                   isReconnecting);
    }
    // The paused file request resumes after the database check has been started.
    if (kavoManager != nullptr) {
        kavoManager->resumeFileRequest();
    }
}
