// Plays the main program for tst_updater: writes what it was started with
// (arguments, ids, groups, folder, environment) to records/<pid>.rec beside
// its own folder's parent, then runs until it is ended.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <string>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv)
{
    char exe[PATH_MAX] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0)
        return 2;
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/'));
    // The program may sit in the install folder or in a sub-folder of the test's.
    const char *records = std::getenv("CLIENT_RECORDS");
    std::string folder = records ? records : dir.substr(0, dir.rfind('/')) + "/records";
    const std::string path = folder + "/" + std::to_string(getpid()) + ".rec";
    const std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return 3;
    for (int i = 1; i < argc; ++i)
        std::fprintf(f, "arg=%s\n", argv[i]);
    std::fprintf(f, "uid=%d\neuid=%d\ngid=%d\negid=%d\n", int(getuid()), int(geteuid()), int(getgid()), int(getegid()));
    gid_t groups[256];
    const int n = getgroups(256, groups);
    for (int i = 0; i < n; ++i)
        std::fprintf(f, "group=%d\n", int(groups[i]));
    char cwd[PATH_MAX] = {};
    if (getcwd(cwd, sizeof cwd))
        std::fprintf(f, "cwd=%s\n", cwd);
    std::fprintf(f, "exe=%s\n", exe);
    for (char **e = environ; *e; ++e)
        std::fprintf(f, "env=%s\n", *e);
    std::fclose(f);
    std::rename(tmp.c_str(), path.c_str());
    for (;;)
        pause();
}
