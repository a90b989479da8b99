#include "zip32.h"

#include <zip.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {
/// Text of the last failure; thrown as a character string, valid until the next failure.
thread_local std::string failureText;

[[noreturn]] void fail(const std::string& what, const std::string& detail)
{
    failureText = "zip error: " + what + " (" + detail + ")";
    throw failureText.c_str();
}

std::string libzipText(zip_error_t* error)
{
    const char* text = zip_error_strerror(error);
    return text != nullptr ? text : "unknown libzip error";
}

/// The options that the command entry understands.
struct Options {
    bool bJunkPaths = false;
    bool bGrow = false;
    std::vector<std::string> storedSuffixes;
};

/// zip's own default deflate level; libzip would otherwise take the maximum, which is about three
/// times slower on result files and gains nothing on them.
constexpr zip_uint32_t DEFLATE_LEVEL = 6;

bool endsWith(const std::string& name, const std::string& suffix)
{
    return !suffix.empty() && name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> splitSuffixes(const std::string& list)
{
    std::vector<std::string> suffixes;
    std::string::size_type start = 0;
    while (start <= list.size()) {
        std::string::size_type colon = list.find(':', start);
        if (colon == std::string::npos) {
            colon = list.size();
        }
        if (colon > start) {
            suffixes.push_back(list.substr(start, colon - start));
        }
        start = colon + 1;
    }
    return suffixes;
}

/// The name of a file inside the archive: without directory with -j, else the
/// path without leading "/" and "./".
std::string entryName(const std::string& path, bool bJunkPaths)
{
    if (bJunkPaths) {
        std::string::size_type slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    std::string name = path;
    for (;;) {
        if (!name.empty() && name[0] == '/') {
            name.erase(0, 1);
        } else if (name.compare(0, 2, "./") == 0) {
            name.erase(0, 2);
        } else {
            return name;
        }
    }
}

/// Owns an open archive until it is written or discarded.
class OpenArchive {
public:
    explicit OpenArchive(const std::string& path) : path(path)
    {
        int code = 0;
        archive = zip_open(path.c_str(), ZIP_CREATE, &code);
        if (archive == nullptr) {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            std::string text = libzipText(&error);
            zip_error_fini(&error);
            fail("Could not open archive", path + ": " + text);
        }
    }
    ~OpenArchive()
    {
        if (archive != nullptr) {
            zip_discard(archive);
        }
    }
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;

    void add(const std::string& file, const Options& options)
    {
        std::string name = entryName(file, options.bJunkPaths);
        if (name.empty()) {
            fail("Invalid file name", file);
        }
        zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
        if (source == nullptr) {
            fail("Could not read file", file + ": " + libzipText(zip_get_error(archive)));
        }
        zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
        if (index < 0) {
            zip_source_free(source);
            fail("Could not add file", file + ": " + libzipText(zip_get_error(archive)));
        }
        bool bStore = false;
        for (const std::string& suffix : options.storedSuffixes) {
            bStore = bStore || endsWith(name, suffix);
        }
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), bStore ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     bStore ? 0 : DEFLATE_LEVEL) != 0) {
            fail("Could not set compression", file + ": " + libzipText(zip_get_error(archive)));
        }
    }

    /// Writes the archive (into a new file that replaces the old one only when complete).
    void write()
    {
        if (zip_close(archive) != 0) {
            std::string text = libzipText(zip_get_error(archive));
            fail("Could not write archive", path + ": " + text);
        }
        archive = nullptr;
    }

private:
    std::string path;
    zip_t* archive = nullptr;
};
} // namespace

int zipCommand(int argc, const char* const* argv)
{
    Options options;
    std::vector<std::string> names; // the archive, then the files
    for (int i = 1; i < argc; i++) {
        if (argv[i] == nullptr) {
            return ZIP32_BAD_ARGUMENTS;
        }
        const char* arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0') {
            names.push_back(arg);
            continue;
        }
        for (const char* c = arg + 1; *c != '\0'; c++) {
            switch (*c) {
            case 'j':
                options.bJunkPaths = true;
                break;
            case 'g':
                options.bGrow = true;
                break;
            case 'n':
                if (c[1] != '\0' || i + 1 >= argc || argv[i + 1] == nullptr) {
                    return ZIP32_BAD_ARGUMENTS;
                }
                options.storedSuffixes = splitSuffixes(argv[++i]);
                break;
            default:
                return ZIP32_BAD_ARGUMENTS;
            }
        }
    }
    if (names.size() < 2) {
        return ZIP32_BAD_ARGUMENTS;
    }
    const std::string& archivePath = names[0];
    // Every file is checked before the archive is touched, so a missing file changes nothing.
    for (std::size_t i = 1; i < names.size(); i++) {
        struct stat info;
        if (stat(names[i].c_str(), &info) != 0) {
            fail("File not found", names[i] + ": " + std::strerror(errno));
        }
        if (!S_ISREG(info.st_mode)) {
            fail("Not a regular file", names[i]);
        }
    }
    // With or without -g the archive keeps its other entries: libzip always
    // writes a complete new archive, so the two differ only in how Info-ZIP
    // would have produced it.
    OpenArchive archive(archivePath);
    for (std::size_t i = 1; i < names.size(); i++) {
        archive.add(names[i], options);
    }
    archive.write();
    return 0;
}

int zip32(int count, const char* archive, ...)
{
    if (count < 1 || archive == nullptr) {
        return ZIP32_BAD_ARGUMENTS;
    }
    std::vector<const char*> argv = {"zip", "-jg", "-n", ".sim", archive};
    va_list files;
    va_start(files, archive);
    for (int i = 0; i < count; i++) {
        argv.push_back(va_arg(files, const char*));
    }
    va_end(files);
    argv.push_back(nullptr);
    return zipCommand(static_cast<int>(argv.size()) - 1, argv.data());
}
