// The forked-process tests' program:
//   start forked|group PROGRAM [ARGUMENTS...]  starts the program as that class, holding a pipe
//                                             without close-on-exec (as a library may), waits for
//                                             it and prints its output and "finished CODE"
//   descriptors                               prints "descriptors N..." of those it has
//   pdeathsig                                 prints "pdeathsig N", its parent-death signal
//   rawfork                                   with a forked process alive, a plain fork() child
//                                             prints its own
#include "libCommon/CForkedProcess.h"
#include "libCommon/CGroupProcess.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include <dirent.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
void printDeathSignal()
{
    int signalNumber = -1;
    ::prctl(PR_GET_PDEATHSIG, &signalNumber);
    std::printf("pdeathsig %d\n", signalNumber);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "pdeathsig") == 0) {
        printDeathSignal();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "descriptors") == 0) {
        DIR* folder = ::opendir("/proc/self/fd");
        std::string line = "descriptors";
        std::set<int> open;
        while (const dirent* entry = folder ? ::readdir(folder) : nullptr)
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(folder))
                open.insert(std::atoi(entry->d_name));
        if (folder)
            ::closedir(folder);
        for (int fd : open)
            line += ' ' + std::to_string(fd);
        std::printf("%s\n", line.c_str());
        return 0;
    }
    QCoreApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "rawfork") == 0) {
        libCommon::CForkedProcess alive;
        const pid_t child = ::fork();
        if (child == 0) {
            printDeathSignal();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return 0;
    }
    if (argc < 4 || std::strcmp(argv[1], "start") != 0)
        return 2;
    int leaky[2];
    if (::pipe(leaky) != 0)
        return 2;
    std::unique_ptr<QProcess> process;
    if (std::strcmp(argv[2], "group") == 0)
        process = std::make_unique<libCommon::CGroupProcess>();
    else
        process = std::make_unique<libCommon::CForkedProcess>();
    QStringList arguments;
    for (int i = 4; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QString::fromLocal8Bit(argv[3]), arguments);
    process->waitForFinished(-1);
    std::printf("finished %d\n", process->exitCode());
    return 0;
}
