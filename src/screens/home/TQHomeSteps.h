#pragma once

class TQAP;
class TQInitializeDB;

namespace platform {
class UserDefaults;
}

// What home does beside what it shows, so that the home page and the program without screens
// do it alike. Without a database the per-watch data is left out; without a link, what needs
// the watch. Main thread.
class TQHomeSteps {
public:
    TQHomeSteps() = delete;

    // As home loads: the set-up wizard is marked completed, then the per-watch database set-up
    // of a load (TQHomeDatabase::initializeAtLoad).
    static void loaded(platform::UserDefaults& defaults, TQInitializeDB* database,
                       TQAP* kavoManager, bool isReconnecting);

    // The post-connect handshake ended. A watch that kept its settings gets its per-watch data
    // when due, and the file the link paused when the watch went is taken up (a store install,
    // an update or a contact file would otherwise wait behind it until it failed). A reset
    // watch's files start afresh; its set-up starts over from the consent page, which the
    // caller shows.
    static void handshakeEnded(bool keptSettings, const platform::UserDefaults& defaults,
                               TQInitializeDB* database, TQAP* kavoManager, bool isReconnecting);
};
