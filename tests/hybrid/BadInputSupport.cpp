/*
 * Helpers for the hybrid tests: fixture paths, whole-file byte reading and writing, the list of
 * programs, and time-limited runs through the shell. runlimited sends a program's output and error
 * streams to temp files named by the tag, then reads both back into a RunResult.
 */
#include "BadInputSupport.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hybridtest {

std::string fixture(const std::string& name)
{
    return std::string(VELTRANE_FIXTURES) + "/" + name;
}

std::string readtext(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writebytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One stream check after the write catches both a failed open and a failed write.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::vector<Program> allprograms()
{
    return {{VELTRANE_ADAPTIVE}, {VELTRANE_MILSTEIN}, {VELTRANE_EULER}};
}

std::string programname(const std::string& program)
{
    // Without a '/', find_last_of gives npos and npos + 1 wraps to 0, so the whole text is kept;
    // "/x/y/euler" gives "euler".
    return program.substr(program.find_last_of('/') + 1);
}

RunResult runlimited(const std::string& program, const std::vector<std::string>& args, int seconds,
                     const std::string& tag)
{
    const std::string outpath = temppath(tag + ".out");
    const std::string errpath = temppath(tag + ".err");
    std::string cmd = "timeout -s KILL " + std::to_string(seconds) + " '" + program + "'";
    for (const std::string& a : args) {
        cmd += " '" + a + "'";
    }
    // Input from /dev/null keeps a program that reads input from waiting until it is killed.
    cmd += " > '" + outpath + "' 2> '" + errpath + "' < /dev/null";
    const int raw = std::system(cmd.c_str());
    RunResult r;
    // A signal becomes 128 plus its number, so signal 9 gives 137; a status that is neither an
    // exit nor a signal gives 128.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    r.out = readtext(outpath);
    r.err = readtext(errpath);
    return r;
}

}  // namespace hybridtest
