// Another program with the test database open, for the tests: opens the file named on the command
// line through the lock layer, says "ready", and then, one line of standard input at a time, "write"
// stores a row ("written", or the error), until standard input ends.
#include "LockVfs.h"

#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    sqlite3* h = nullptr;
    const std::string uri = std::string("file:") + argv[1] + "?vfs=" + db::LockVfsName();
    if (sqlite3_open_v2(uri.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr) != SQLITE_OK ||
        sqlite3_exec(h, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::printf("failed: %s\n", sqlite3_errmsg(h));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strncmp(line, "write", 5) != 0) continue;
        const bool ok = sqlite3_exec(h, "INSERT INTO JCType (JCNo, JCName) VALUES ('92', 'from the other program');",
                                     nullptr, nullptr, nullptr) == SQLITE_OK;
        std::printf(ok ? "written\n" : "failed: %s\n", sqlite3_errmsg(h));
        std::fflush(stdout);
    }
    sqlite3_close(h);
    return 0;
}
