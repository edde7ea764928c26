#pragma once

class TQAP;
class TQInitializeDB;

namespace platform {
class UserDefaults;
}

// The per-watch database set-up the home screen runs: the watch's text templates, buddies and
// weather settings of its model, set up once for each watch. The home hub and the program
// without screens both run it, so both seed the same data. Main thread.
class TQHomeDatabase {
public:
    TQHomeDatabase() = delete;

    // As home loads: after a reset watch was set up again from home, at once where the watch
    // makes calls and is in use (the flag is cleared either way, with or without a link);
    // otherwise as below.
    static void initializeAtLoad(platform::UserDefaults& defaults, TQInitializeDB& database,
                                 TQAP* kavoManager, bool isReconnecting);

    // For a watch known by model and identifier that makes calls: when it came back, when the
    // phone never set a watch up, or, while the watch is in use, when its model still waits
    // for its data (a second watch of a model seen before: its history entry would otherwise
    // stay pending, and the model's texts be deleted again at every connection; a watch not in
    // use would be sent texts it never gets, and the entry marked done all the same).
    static void checkAndDoDBInitialization(const platform::UserDefaults& defaults,
                                           TQInitializeDB& database, TQAP* kavoManager,
                                           bool isReconnecting);
};
