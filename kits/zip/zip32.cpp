#include "zip32.h"

#include <zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <utility>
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

/// A file to add: where it is read from, its name in the archive and how it is stored.
struct NewFile {
    std::string path;
    std::string name;
    bool bStore = false;
};

constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::size_t LOCAL_HEADER_SIZE = 30;
constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
constexpr std::size_t END_RECORD_SIZE = 22;
/// Longest archive comment, hence how far before the end the end record may start.
constexpr std::size_t MAX_COMMENT = 0xFFFF;
/// Offsets and sizes of a classic (not zip64) archive stay below this; 0xFFFFFFFF marks zip64.
constexpr std::uint64_t CLASSIC_LIMIT = 0xFFFFFFFFu;
/// Entry count of a classic archive stays below this; 0xFFFF marks zip64.
constexpr std::size_t CLASSIC_ENTRIES = 0xFFFF;
/// Bytes read from a file (and handed to deflate) at a time.
constexpr std::size_t CHUNK = 256 * 1024;
/// "Version made by": Unix attributes, format version 6.3 (what libzip writes).
constexpr std::uint16_t MADE_BY_UNIX = (3u << 8) | 63u;
/// "Version needed to extract": 1.0 for stored entries, 2.0 for deflated ones.
constexpr std::uint16_t NEEDS_STORE = 10;
constexpr std::uint16_t NEEDS_DEFLATE = 20;
constexpr std::uint16_t METHOD_STORE = 0;
constexpr std::uint16_t METHOD_DEFLATE = 8;

std::uint16_t get16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t get32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put16(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

/// Reads exactly size bytes at offset; false on a short read or an error.
bool readAt(int fd, unsigned char* data, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        ssize_t n = pread(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

/// Writes all of data at offset; false (errno set) on failure.
bool writeAt(int fd, const void* data, std::size_t size, std::uint64_t offset)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

/// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

bool plainAscii(const std::string& name)
{
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            return false;
        }
    }
    return true;
}

/// An I/O failure while the archive is being grown; the archive is rolled back before it is reported.
struct WriteFailure {
    std::string what;
    std::string detail;
};

/// Signals that the new entries would not fit a classic archive after all.
struct TooLargeForClassic {};

/// Holds back the signals that end a process (interrupt, terminate, hang-up, quit) while it
/// lives: a run stopped by its front end then ends only once the archive is whole again. A
/// signal that arrives meanwhile is delivered when the old mask is restored.
class TerminationSignalsDeferred {
public:
    TerminationSignalsDeferred()
    {
        sigset_t deferred;
        sigemptyset(&deferred);
        sigaddset(&deferred, SIGINT);
        sigaddset(&deferred, SIGTERM);
        sigaddset(&deferred, SIGHUP);
        sigaddset(&deferred, SIGQUIT);
        bActive = sigprocmask(SIG_BLOCK, &deferred, &previous) == 0;
    }
    ~TerminationSignalsDeferred()
    {
        if (bActive) {
            sigprocmask(SIG_SETMASK, &previous, nullptr);
        }
    }
    TerminationSignalsDeferred(const TerminationSignalsDeferred&) = delete;
    TerminationSignalsDeferred& operator=(const TerminationSignalsDeferred&) = delete;

private:
    sigset_t previous;
    bool bActive = false;
};

/**
 * Grows a classic archive in place: the new entries are written where the central directory
 * starts, followed by the old central directory, the new entries' records and a new end record
 * (the archive comment kept). The cost is that of the new files and of the directory, not of the
 * entries already in the archive. On any failure the bytes that were overwritten are put back and
 * the file is cut to its old length, so the archive is exactly as it was.
 */
class InPlaceAppend {
public:
    InPlaceAppend(int fd, std::string path) : fd(fd), path(std::move(path)) {}

    /// Reads and checks the archive's end record and central directory; false when the archive
    /// is not one that can be grown in place (it is then left to libzip).
    bool inspect(const std::vector<NewFile>& files)
    {
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < static_cast<off_t>(END_RECORD_SIZE)) {
            return false;
        }
        oldSize = static_cast<std::uint64_t>(info.st_size);
        std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(oldSize, END_RECORD_SIZE + MAX_COMMENT));
        std::vector<unsigned char> tail(tailSize);
        if (!readAt(fd, tail.data(), tailSize, oldSize - tailSize)) {
            return false;
        }
        // The end record is the last one whose comment reaches exactly to the end of the file.
        std::size_t end = tailSize;
        for (std::size_t p = tailSize - END_RECORD_SIZE + 1; p-- > 0;) {
            if (get32(&tail[p]) == END_SIGNATURE && p + END_RECORD_SIZE + get16(&tail[p + 20]) == tailSize) {
                end = p;
                break;
            }
        }
        if (end == tailSize) {
            return false;
        }
        const unsigned char* record = &tail[end];
        std::uint16_t disk = get16(record + 4);
        std::uint16_t directoryDisk = get16(record + 6);
        std::uint16_t entriesHere = get16(record + 8);
        std::uint16_t entries = get16(record + 10);
        std::uint32_t directorySize = get32(record + 12);
        directoryOffset = get32(record + 16);
        comment.assign(reinterpret_cast<const char*>(record + END_RECORD_SIZE), tailSize - end - END_RECORD_SIZE);
        std::uint64_t endOffset = oldSize - (tailSize - end);
        // One disk, no zip64 markers, and the directory right before the end record (no zip64
        // records, no data prepended to the archive).
        if (disk != 0 || directoryDisk != 0 || entriesHere != entries || entries == CLASSIC_ENTRIES ||
            directoryOffset == CLASSIC_LIMIT || directorySize == CLASSIC_LIMIT ||
            static_cast<std::uint64_t>(directoryOffset) + directorySize != endOffset) {
            return false;
        }
        if (entries + files.size() >= CLASSIC_ENTRIES) {
            return false;
        }
        oldDirectory.resize(directorySize);
        if (directorySize > 0 && !readAt(fd, reinterpret_cast<unsigned char*>(&oldDirectory[0]), directorySize, directoryOffset)) {
            return false;
        }
        std::set<std::string> names;
        const unsigned char* d = reinterpret_cast<const unsigned char*>(oldDirectory.data());
        std::size_t at = 0;
        for (std::uint16_t i = 0; i < entries; i++) {
            if (at + CENTRAL_HEADER_SIZE > directorySize || get32(d + at) != CENTRAL_SIGNATURE) {
                return false;
            }
            const unsigned char* h = d + at;
            std::uint16_t flags = get16(h + 8);
            std::uint32_t compressed = get32(h + 20);
            std::uint32_t size = get32(h + 24);
            std::size_t nameLength = get16(h + 28);
            std::size_t extraLength = get16(h + 30);
            std::size_t commentLength = get16(h + 32);
            std::uint16_t startDisk = get16(h + 34);
            std::uint32_t localOffset = get32(h + 42);
            // Encrypted entries, zip64 sizes or offsets, and entries that do not lie before the
            // directory are left to libzip.
            if ((flags & 1u) != 0 || compressed == CLASSIC_LIMIT || size == CLASSIC_LIMIT ||
                localOffset == CLASSIC_LIMIT || startDisk != 0 ||
                static_cast<std::uint64_t>(localOffset) + LOCAL_HEADER_SIZE > directoryOffset) {
                return false;
            }
            std::size_t next = at + CENTRAL_HEADER_SIZE + nameLength + extraLength + commentLength;
            if (next > directorySize) {
                return false;
            }
            names.insert(std::string(reinterpret_cast<const char*>(h + CENTRAL_HEADER_SIZE), nameLength));
            at = next;
        }
        if (at != directorySize) {
            return false;
        }
        this->entries = entries;
        // A name already in the archive is replaced, which libzip does; so are names outside plain
        // ASCII, which libzip may match against an entry in another encoding.
        std::uint64_t bound = static_cast<std::uint64_t>(directoryOffset) + directorySize + END_RECORD_SIZE + comment.size();
        for (const NewFile& file : files) {
            if (!plainAscii(file.name) || !names.insert(file.name).second) {
                return false;
            }
            struct stat fileInfo;
            if (stat(file.path.c_str(), &fileInfo) != 0) {
                return false;
            }
            // Deflate may come out slightly larger than the data.
            std::uint64_t size = static_cast<std::uint64_t>(fileInfo.st_size);
            bound += LOCAL_HEADER_SIZE + CENTRAL_HEADER_SIZE + 2 * file.name.size() + size + size / 100 + CHUNK;
        }
        return bound < CLASSIC_LIMIT;
    }

    /// Writes the new entries and directory; on failure rolls back, then throws the zip error text.
    /// Returns false (archive untouched) when the entries turn out too large for a classic archive.
    bool append(const std::vector<NewFile>& files)
    {
        // Between the first write over the old directory and the new end record the archive is
        // unreadable: a stop request waits until it is whole again (written or rolled back).
        TerminationSignalsDeferred deferSignals;
        try {
            std::uint64_t at = directoryOffset;
            std::string newRecords;
            for (const NewFile& file : files) {
                at = writeEntry(file, at, newRecords);
            }
            std::string tail = oldDirectory + newRecords;
            std::uint64_t directorySize = tail.size();
            std::size_t count = entries + files.size();
            if (at + directorySize + END_RECORD_SIZE + comment.size() >= CLASSIC_LIMIT) {
                throw TooLargeForClassic();
            }
            put32(tail, END_SIGNATURE);
            put16(tail, 0);
            put16(tail, 0);
            put16(tail, static_cast<std::uint32_t>(count));
            put16(tail, static_cast<std::uint32_t>(count));
            put32(tail, static_cast<std::uint32_t>(directorySize));
            put32(tail, static_cast<std::uint32_t>(at));
            put16(tail, static_cast<std::uint32_t>(comment.size()));
            tail += comment;
            if (!writeAt(fd, tail.data(), tail.size(), at) || ftruncate(fd, static_cast<off_t>(at + tail.size())) != 0) {
                throw WriteFailure{"Could not write archive", path + ": " + std::strerror(errno)};
            }
            return true;
        } catch (const TooLargeForClassic&) {
            rollBack();
            return false;
        } catch (const WriteFailure& failure) {
            std::string rollBackText = rollBack();
            fail(failure.what, failure.detail + rollBackText);
        }
    }

private:
    /// Puts the old directory, end record and comment back and cuts the file to its old length.
    std::string rollBack()
    {
        std::string old = oldDirectory;
        put32(old, END_SIGNATURE);
        put16(old, 0);
        put16(old, 0);
        put16(old, entries);
        put16(old, entries);
        put32(old, static_cast<std::uint32_t>(oldDirectory.size()));
        put32(old, directoryOffset);
        put16(old, static_cast<std::uint32_t>(comment.size()));
        old += comment;
        if (!writeAt(fd, old.data(), old.size(), directoryOffset) || ftruncate(fd, static_cast<off_t>(oldSize)) != 0) {
            return std::string("; the archive could not be restored: ") + std::strerror(errno);
        }
        return "";
    }

    /// Writes one entry's local header and data at offset, adds its directory record to records,
    /// and returns where the next entry starts.
    std::uint64_t writeEntry(const NewFile& file, std::uint64_t offset, std::string& records)
    {
        FileDescriptor input(open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info;
        if (input.get() < 0 || fstat(input.get(), &info) != 0) {
            throw WriteFailure{"Could not read file", file.path + ": " + std::strerror(errno)};
        }
        std::uint16_t time = 0;
        std::uint16_t date = (1u << 5) | 1u; // 1980-01-01 for times a DOS date cannot hold
        struct tm local;
        if (localtime_r(&info.st_mtime, &local) != nullptr && local.tm_year >= 80 && local.tm_year <= 207) {
            time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
            date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
        }
        std::uint64_t dataOffset = offset + LOCAL_HEADER_SIZE + file.name.size();
        const bool bStored = file.bStore;
        // As libzip does, every other file is deflated, even one that deflate cannot shrink.
        Written data = bStored ? storeData(input.get(), file.path, dataOffset) : deflateData(input.get(), file.path, dataOffset);
        if (dataOffset + data.compressed >= CLASSIC_LIMIT || data.size >= CLASSIC_LIMIT) {
            throw TooLargeForClassic();
        }
        std::uint16_t method = bStored ? METHOD_STORE : METHOD_DEFLATE;
        std::uint16_t needs = bStored ? NEEDS_STORE : NEEDS_DEFLATE;
        std::string header;
        put32(header, LOCAL_SIGNATURE);
        put16(header, needs);
        put16(header, 0);
        put16(header, method);
        put16(header, time);
        put16(header, date);
        put32(header, data.crc);
        put32(header, static_cast<std::uint32_t>(data.compressed));
        put32(header, static_cast<std::uint32_t>(data.size));
        put16(header, static_cast<std::uint32_t>(file.name.size()));
        put16(header, 0);
        header += file.name;
        if (!writeAt(fd, header.data(), header.size(), offset)) {
            throw WriteFailure{"Could not write archive", path + ": " + std::strerror(errno)};
        }
        put32(records, CENTRAL_SIGNATURE);
        put16(records, MADE_BY_UNIX);
        put16(records, needs);
        put16(records, 0);
        put16(records, method);
        put16(records, time);
        put16(records, date);
        put32(records, data.crc);
        put32(records, static_cast<std::uint32_t>(data.compressed));
        put32(records, static_cast<std::uint32_t>(data.size));
        put16(records, static_cast<std::uint32_t>(file.name.size()));
        put16(records, 0); // extra field
        put16(records, 0); // comment
        put16(records, 0); // disk
        put16(records, 0); // internal attributes
        put32(records, (static_cast<std::uint32_t>(info.st_mode) & 0xFFFFu) << 16);
        put32(records, static_cast<std::uint32_t>(offset));
        records += file.name;
        return dataOffset + data.compressed;
    }

    /// What an entry's data came to.
    struct Written {
        std::uint32_t crc;
        std::uint64_t size;
        std::uint64_t compressed;
    };

    /// Reads up to CHUNK bytes; 0 at the end of the file.
    static std::size_t readChunk(int input, const std::string& file, std::vector<unsigned char>& buffer)
    {
        for (;;) {
            ssize_t n = read(input, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                throw WriteFailure{"Could not read file", file + ": " + std::strerror(errno)};
            }
            return static_cast<std::size_t>(n);
        }
    }

    Written storeData(int input, const std::string& file, std::uint64_t offset)
    {
        Written data{static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0)), 0, 0};
        std::vector<unsigned char> buffer(CHUNK);
        while (std::size_t n = readChunk(input, file, buffer)) {
            data.crc = static_cast<std::uint32_t>(crc32(data.crc, buffer.data(), static_cast<uInt>(n)));
            if (!writeAt(fd, buffer.data(), n, offset + data.size)) {
                throw WriteFailure{"Could not write archive", path + ": " + std::strerror(errno)};
            }
            data.size += n;
            if (data.size >= CLASSIC_LIMIT) {
                throw TooLargeForClassic();
            }
        }
        data.compressed = data.size;
        return data;
    }

    Written deflateData(int input, const std::string& file, std::uint64_t offset)
    {
        z_stream stream{};
        // Raw deflate (no zlib wrapper), as zip entries hold it.
        if (deflateInit2(&stream, DEFLATE_LEVEL, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw WriteFailure{"Could not compress file", file + ": " + (stream.msg != nullptr ? stream.msg : "deflateInit2")};
        }
        struct End {
            z_stream& stream;
            ~End() { deflateEnd(&stream); }
        } end{stream};
        Written data{static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0)), 0, 0};
        std::vector<unsigned char> in(CHUNK);
        std::vector<unsigned char> out(CHUNK);
        int flush = Z_NO_FLUSH;
        do {
            std::size_t n = readChunk(input, file, in);
            data.crc = static_cast<std::uint32_t>(crc32(data.crc, in.data(), static_cast<uInt>(n)));
            data.size += n;
            if (data.size >= CLASSIC_LIMIT) {
                throw TooLargeForClassic();
            }
            flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
            stream.next_in = in.data();
            stream.avail_in = static_cast<uInt>(n);
            do {
                stream.next_out = out.data();
                stream.avail_out = static_cast<uInt>(out.size());
                int code = deflate(&stream, flush);
                if (code == Z_STREAM_ERROR) {
                    throw WriteFailure{"Could not compress file", file};
                }
                std::size_t produced = out.size() - stream.avail_out;
                if (!writeAt(fd, out.data(), produced, offset + data.compressed)) {
                    throw WriteFailure{"Could not write archive", path + ": " + std::strerror(errno)};
                }
                data.compressed += produced;
                if (data.compressed >= CLASSIC_LIMIT) {
                    throw TooLargeForClassic();
                }
            } while (stream.avail_out == 0);
        } while (flush != Z_FINISH);
        return data;
    }

    int fd;
    std::string path;
    std::uint64_t oldSize = 0;
    std::uint32_t directoryOffset = 0;
    std::uint16_t entries = 0;
    std::string oldDirectory;
    std::string comment;
};

/// Adds the files to an existing classic archive in place. Returns false, with the archive
/// untouched, when it is not such an archive or an entry is being replaced: libzip then does it.
bool appendInPlace(const std::string& archive, const std::vector<NewFile>& files)
{
    FileDescriptor fd(open(archive.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0) {
        return false;
    }
    InPlaceAppend append(fd.get(), archive);
    if (!append.inspect(files)) {
        return false;
    }
    return append.append(files);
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

    void add(const NewFile& file)
    {
        zip_source_t* source = zip_source_file(archive, file.path.c_str(), 0, -1);
        if (source == nullptr) {
            fail("Could not read file", file.path + ": " + libzipText(zip_get_error(archive)));
        }
        zip_int64_t index = zip_file_add(archive, file.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
        if (index < 0) {
            zip_source_free(source);
            fail("Could not add file", file.path + ": " + libzipText(zip_get_error(archive)));
        }
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), file.bStore ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     file.bStore ? 0 : DEFLATE_LEVEL) != 0) {
            fail("Could not set compression", file.path + ": " + libzipText(zip_get_error(archive)));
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
    std::vector<NewFile> files;
    for (std::size_t i = 1; i < names.size(); i++) {
        NewFile file;
        file.path = names[i];
        file.name = entryName(file.path, options.bJunkPaths);
        if (file.name.empty()) {
            fail("Invalid file name", file.path);
        }
        for (const std::string& suffix : options.storedSuffixes) {
            file.bStore = file.bStore || endsWith(file.name, suffix);
        }
        files.push_back(file);
    }
    // With or without -g the archive keeps its other entries. New names go into an existing
    // classic archive in place, at the cost of the new files only; everything else (a new archive,
    // a replaced entry, zip64, encryption, a damaged archive) goes through libzip, which writes a
    // complete new archive.
    if (appendInPlace(archivePath, files)) {
        return 0;
    }
    OpenArchive archive(archivePath);
    for (const NewFile& file : files) {
        archive.add(file);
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
