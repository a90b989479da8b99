/*
 * Tests a zip32 routine that adds files to a zip archive, and a zipCommand entry that takes a
 * zip-style argument list. Results are checked with outside readers: the unzip program's listing,
 * test and extraction, libzip with consistency checks, and Python's zipfile module, which writes
 * some of the starting archives. Each test gets a fresh temporary folder with a "sub" folder from
 * the fixture, which also removes it afterwards. The tests cover entry naming, the
 * store-or-deflate choice by suffix, and growing an archive in place. They also cover failures
 * reported by throwing a "zip error: ..." C string that leave the archive byte for byte as it was,
 * even when a write runs out of room or a SIGTERM arrives midway.
 */
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zip32.h"

namespace {
/// One entry of an archive as unzip lists it: its name and its method ("stor", "defN", ...).
struct Entry {
    std::string name;
    std::string method;
};

// Runs command through the shell and returns all it wrote to standard output. The exit status is
// dropped. When popen fails the result is the empty string, just as for a command that printed
// nothing.
std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    std::size_t n;
    // Reads in 4096-byte chunks until fread returns 0, at the end or on an error; a short last
    // chunk is appended with its true length n.
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        out.append(buffer, n);
    }
    pclose(pipe);
    return out;
}

/// The entries of an archive, read by unzip's listing ("-Z": one line per entry).
std::vector<Entry> entries(const std::string& archive)
{
    std::vector<Entry> list;
    // Standard error is discarded, so only the listing's own lines reach the parser below.
    std::istringstream lines(run(std::string(UNZIP_PATH) + " -Z '" + archive + "' 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        // Entry lines start with the entry's mode: '-' file, 'd' folder, '?' a writer that keeps no type.
        if (line.empty() || std::string("-d?").find(line[0]) == std::string::npos) {
            continue;
        }
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word) {
            w.push_back(word);
        }
        // A listing line reads mode, version, system, size, type, method, date, time, name, so
        // word 5 is the method and word 8 the name. Lines with fewer than nine words are ignored.
        if (w.size() >= 9) {
            list.push_back({w[8], w[5]});
        }
    }
    return list;
}

std::string entryText(const std::string& archive, const std::string& name)
{
    // unzip -p writes the entry's bytes to standard output only; its standard error is not
    // captured, so messages cannot mix into the returned text.
    return run(std::string(UNZIP_PATH) + " -p '" + archive + "' '" + name + "'");
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Gives 0 when stat fails; the tests compare the inode before and after an addition to tell growth
// in place from a file written anew under the same name.
ino_t inode(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

/// Bytes that deflate cannot shrink.
std::string noise(std::size_t size, unsigned seed)
{
    // A fixed seed makes the same (size, seed) give the same bytes on every call, so expected
    // content can be rebuilt later; only the low 8 bits of each draw are kept.
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (char& c : text) {
        c = static_cast<char>(random() & 0xFF);
    }
    return text;
}

/// Text that deflates well, like the numbers of a result file.
std::string numbers(std::size_t size, unsigned seed)
{
    std::string text;
    // Appends numbers with a trailing space until the text reaches size, then cuts the last one so
    // the length is exact. i * i % 1000 groups as (i * i) % 1000, so with seed 1 and i = 3 the
    // word is "7928". Values repeat often, which is why deflate shrinks this text.
    for (unsigned i = 0; text.size() < size; i++) {
        text += std::to_string(seed * 7919u + i * i % 1000) + " ";
    }
    text.resize(size);
    return text;
}

bool unzipTestPasses(const std::string& archive, const std::string& options = "")
{
    // Standard error is merged in, so unzip's complaints are part of the searched text; options go
    // between -t and the archive name.
    return run(std::string(UNZIP_PATH) + " -t " + options + " '" + archive + "' 2>&1").find("No errors detected") !=
           std::string::npos;
}

/// Every entry as libzip reads it (with its consistency checks), by name; empty when it cannot open the archive.
std::vector<std::pair<std::string, std::string>> libzipEntries(const std::string& archive)
{
    std::vector<std::pair<std::string, std::string>> list;
    int code = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency on open, so a damaged archive
    // yields an empty list, which never equals the non-empty expected lists.
    zip_t* z = zip_open(archive.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &code);
    if (z == nullptr) {
        return list;
    }
    zip_int64_t count = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < count; i++) {
        zip_stat_t info;
        // The entry is opened before the stat result is checked so one branch can handle either
        // failure and still close any open handle.
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &info) != 0 || f == nullptr) {
            list.push_back({"<unreadable>", ""});
            if (f != nullptr) {
                zip_fclose(f);
            }
            continue;
        }
        std::string data(info.size, '\0');
        // An empty entry is not read at all; n stays 0 and matches its size of 0.
        zip_int64_t n = info.size > 0 ? zip_fread(f, &data[0], info.size) : 0;
        zip_fclose(f);
        // The handle is closed first, so a short read is marked without leaking it.
        if (n != static_cast<zip_int64_t>(info.size)) {
            data = "<short read>";
        }
        list.push_back({info.name, data});
    }
    zip_close(z);
    return list;
}

// zip32 reports a failure by throwing a C string; this returns that text, or an empty string when
// the call returns, whatever value it returns.
std::string zipFailure(int count, const char* archive, const char* file)
{
    try {
        zip32(count, archive, file);
    } catch (const char* text) {
        return text;
    }
    return "";
}

// Each test works in its own folder made by mkdtemp; the "sub" folder lets a test add a file from
// deeper down and see whether the folder part is dropped from the entry name.
class Zip32 : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zip32_test_XXXXXX";
        // mkdtemp replaces the XXXXXX in pattern itself, so pattern holds the real path
        // afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    }
    void TearDown() override { run("rm -rf '" + dir + "'"); }
    std::string dir;
};

TEST_F(Zip32, StoresTheFileUnderItsNameWithoutDirectoryAndKeepsItsContent)
{
    std::string file = dir + "/sub/run_0000.sim.hdf5";
    std::string text(20000, 'a'); // compressible: the entry is deflated
    writeFile(file, text);
    std::string archive = dir + "/run_00.hdf5.zip";
    // The first argument is the number of file paths that follow, as the two-file call further
    // down shows.
    ASSERT_EQ(zip32(1, archive.c_str(), file.c_str()), 0);
    std::vector<Entry> list = entries(archive);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "run_0000.sim.hdf5");
    // Deflated at zip's default ("normal") level, not the slow maximum.
    EXPECT_EQ(list[0].method, "defN");
    EXPECT_EQ(entryText(archive, "run_0000.sim.hdf5"), text);
    // The file itself stays where it was.
    EXPECT_EQ(access(file.c_str(), F_OK), 0);
}

TEST_F(Zip32, GrowsAnExistingArchiveAndReplacesAnEntryOfTheSameName)
{
    std::string archive = dir + "/grow.zip";
    for (const char* name : {"a.txt", "b.txt"}) {
        writeFile(dir + "/sub/" + name, std::string("first ") + name);
        ASSERT_EQ(zip32(1, archive.c_str(), (dir + "/sub/" + name).c_str()), 0);
    }
    // The same base name from a different folder replaces the entry, because entry names carry no
    // folder part.
    writeFile(dir + "/a.txt", "second a.txt");
    ASSERT_EQ(zip32(1, archive.c_str(), (dir + "/a.txt").c_str()), 0);
    std::vector<Entry> list = entries(archive);
    ASSERT_EQ(list.size(), 2u);
    // The replaced entry keeps its place before b.txt rather than moving to the end.
    EXPECT_EQ(list[0].name, "a.txt");
    EXPECT_EQ(list[1].name, "b.txt");
    EXPECT_EQ(entryText(archive, "a.txt"), "second a.txt");
    EXPECT_EQ(entryText(archive, "b.txt"), "first b.txt");
    // The listing must still pass unzip's test after an entry is replaced.
    EXPECT_NE(run(std::string(UNZIP_PATH) + " -t '" + archive + "'").find("No errors detected"), std::string::npos);
}

TEST_F(Zip32, StoresFilesEndingInSimUncompressed)
{
    std::string text(20000, 'b');
    writeFile(dir + "/data.sim", text);
    writeFile(dir + "/data.sim.hdf5", text);
    std::string archive = dir + "/methods.zip";
    ASSERT_EQ(zip32(1, archive.c_str(), (dir + "/data.sim").c_str()), 0);
    ASSERT_EQ(zip32(1, archive.c_str(), (dir + "/data.sim.hdf5").c_str()), 0);
    std::vector<Entry> list = entries(archive);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].method, "stor");
    // Only the "def" prefix is checked, so any deflate level passes here.
    EXPECT_EQ(list[1].method.substr(0, 3), "def");
}

TEST_F(Zip32, CommandEntryHonoursItsOptions)
{
    std::string text(20000, 'c');
    writeFile(dir + "/sub/x.dat", text);
    std::string archive = dir + "/options.zip";
    std::string file = dir + "/sub/x.dat";
    // Without -j the path is kept (without its leading '/'); -n takes a list.
    const char* argv[] = {"zip", "-g", "-n", ".txt:.dat", archive.c_str(), file.c_str()};
    // -g adds to the existing archive and -n names suffixes whose files are stored, so the .dat
    // file is not deflated.
    ASSERT_EQ(zipCommand(6, argv), 0);
    std::vector<Entry> list = entries(archive);
    ASSERT_EQ(list.size(), 1u);
    // substr(1) drops the leading '/' of the absolute path.
    EXPECT_EQ(list[0].name, file.substr(1));
    EXPECT_EQ(list[0].method, "stor");

    // The joined flag "-jx" is rejected as a whole, and zip32 with a count of 0 files is rejected
    // too.
    const char* unknown[] = {"zip", "-jx", archive.c_str(), file.c_str()};
    EXPECT_EQ(zipCommand(4, unknown), ZIP32_BAD_ARGUMENTS);
    EXPECT_EQ(zip32(0, archive.c_str()), ZIP32_BAD_ARGUMENTS);
}

TEST_F(Zip32, FailuresThrowTheZipErrorTextAndLeaveTheArchiveAsItWas)
{
    std::string archive = dir + "/kept.zip";
    writeFile(dir + "/one.txt", "one");
    ASSERT_EQ(zip32(1, archive.c_str(), (dir + "/one.txt").c_str()), 0);
    struct Case {
        std::string archive;
        std::string file;
        std::string start;
    };
    // A directory in place of the archive cannot be written.
    ASSERT_EQ(mkdir((dir + "/adir.zip").c_str(), 0700), 0);
    writeFile(dir + "/notzip.zip", "this is not an archive");
    // Each case gives the expected start of the message; for a missing file or an unreadable
    // archive a system reason follows the path and colon, so only the start and the closing ')'
    // are checked.
    const Case cases[] = {
        {archive, dir + "/missing.txt", "zip error: File not found (" + dir + "/missing.txt: "},
        {archive, dir + "/sub", "zip error: Not a regular file (" + dir + "/sub)"},
        {dir + "/adir.zip", dir + "/one.txt", "zip error: Could not "},
        {dir + "/notzip.zip", dir + "/one.txt", "zip error: Could not open archive (" + dir + "/notzip.zip: "},
        {dir + "/nodir/new.zip", dir + "/one.txt", "zip error: Could not "},
    };
    for (const Case& c : cases) {
        std::string text = zipFailure(1, c.archive.c_str(), c.file.c_str());
        EXPECT_EQ(text.substr(0, c.start.size()), c.start) << text;
        EXPECT_EQ(text.back(), ')') << text;
    }
    // After every failure the good archive still has its one entry, the non-archive is untouched,
    // and no folder was created for the archive in the missing folder.
    std::vector<Entry> list = entries(archive);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "one.txt");
    EXPECT_EQ(run("cat '" + dir + "/notzip.zip'"), "this is not an archive");
    EXPECT_NE(access((dir + "/nodir").c_str(), F_OK), 0);
}

TEST_F(Zip32, ArchiveGrownByManyAdditionsReadsBackEntryForEntry)
{
    std::string archive = dir + "/many.zip";
    std::vector<std::pair<std::string, std::string>> expected;
    ino_t first = 0;
    // Forty additions cycle four kinds by i % 4. Among the empty ones, i % 8 == 3 gives a .sim
    // name: i = 3 gives "empty_3.sim" and i = 7 gives "empty_7.txt".
    for (unsigned i = 0; i < 40; i++) {
        // Deflated result files, stored .sim files, data deflate cannot shrink, and empty files.
        std::string name;
        std::string text;
        switch (i % 4) {
        case 0:
            name = "run_" + std::to_string(i) + ".hdf5";
            // Result files grow with i, from 3000 bytes at i = 0 to 39000 at i = 36.
            text = numbers(3000 + 1000 * i, i);
            break;
        case 1:
            name = "run_" + std::to_string(i) + ".sim";
            text = numbers(5000, i);
            break;
        case 2:
            name = "noise_" + std::to_string(i) + ".dat";
            text = noise(2000 + 50 * i, i);
            break;
        default:
            name = "empty_" + std::to_string(i) + (i % 8 == 3 ? ".sim" : ".txt");
            break;
        }
        writeFile(dir + "/sub/" + name, text);
        ASSERT_EQ(zip32(1, archive.c_str(), (dir + "/sub/" + name).c_str()), 0) << name;
        expected.push_back({name, text});
        if (i == 0) {
            // Taken after the first call, which creates the archive; every later addition must
            // keep this inode.
            first = inode(archive);
        }
    }
    // The archive grew where it is, rather than being written anew.
    EXPECT_EQ(inode(archive), first);
    EXPECT_TRUE(unzipTestPasses(archive));
    // libzip must read the entries in the order added, each with its exact content.
    EXPECT_EQ(libzipEntries(archive), expected);
    std::vector<Entry> list = entries(archive);
    ASSERT_EQ(list.size(), expected.size());
    // unzip extracts every entry byte for byte as it was added.
    run(std::string(UNZIP_PATH) + " -q -d '" + dir + "/out' '" + archive + "'");
    for (std::size_t i = 0; i < list.size(); i++) {
        EXPECT_EQ(list[i].name, expected[i].first);
        // EXPECT_TRUE prints only the entry name on a mismatch, not both whole texts.
        EXPECT_TRUE(fileText(dir + "/out/" + list[i].name) == expected[i].second) << list[i].name;
        // Every file but a .sim file is deflated, even one that deflate cannot shrink, or an empty one.
        bool bSim = list[i].name.size() > 4 && list[i].name.compare(list[i].name.size() - 4, 4, ".sim") == 0;
        EXPECT_EQ(list[i].method, bSim ? "stor" : "defN") << list[i].name;
    }
}

TEST_F(Zip32, SeveralFilesInOneCallJoinTheArchiveTogether)
{
    std::string archive = dir + "/batch.zip";
    writeFile(dir + "/a.txt", numbers(10000, 1));
    ASSERT_EQ(zip32(1, archive.c_str(), (dir + "/a.txt").c_str()), 0);
    writeFile(dir + "/b.sim", numbers(10000, 2));
    writeFile(dir + "/c.txt", numbers(10000, 3));
    // Two paths in one call, after an archive that already holds a.txt.
    ASSERT_EQ(zip32(2, archive.c_str(), (dir + "/b.sim").c_str(), (dir + "/c.txt").c_str()), 0);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"a.txt", numbers(10000, 1)}, {"b.sim", numbers(10000, 2)}, {"c.txt", numbers(10000, 3)}};
    EXPECT_TRUE(unzipTestPasses(archive));
    EXPECT_EQ(libzipEntries(archive), expected);
}

/// Makes an archive of the named files of folder with Python's zipfile module, deflated;
/// zip64 forces zip64 records on every entry, comment is the archive comment.
void makeArchiveWithPython(const std::string& archive, const std::string& folder, const std::vector<std::string>& names,
                           bool zip64, const std::string& comment = "")
{
    // The script takes archive, folder, zip64 flag ("1" or anything else) and comment as its first
    // four arguments and entry names after them. force_zip64 gives every entry zip64 records even
    // though the files are small.
    std::string script = "import sys, zipfile\n"
                         "archive, folder, zip64, comment = sys.argv[1], sys.argv[2], sys.argv[3] == '1', sys.argv[4]\n"
                         "with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                         "    for name in sys.argv[5:]:\n"
                         "        with open(folder + '/' + name, 'rb') as f:\n"
                         "            data = f.read()\n"
                         "        with z.open(name, 'w', force_zip64=zip64) as entry:\n"
                         "            entry.write(data)\n"
                         "    z.comment = comment.encode()\n";
    // The script lies beside the archive in the test folder, so TearDown removes it too.
    writeFile(archive + ".py", script);
    std::string command = std::string(PYTHON_PATH) + " '" + archive + ".py' '" + archive + "' '" + folder + "' " +
                          (zip64 ? "1" : "0") + " '" + comment + "'";
    for (const std::string& name : names) {
        command += " '" + name + "'";
    }
    // Its output is ignored; callers check the written archive with unzip instead.
    run(command);
}

TEST_F(Zip32, ArchivesOfAnotherWriterAreGrown)
{
    struct Case {
        std::string label;
        bool zip64;
    };
    const Case cases[] = {{"plain", false}, {"zip64 records", true}};
    writeFile(dir + "/sub/old1.txt", numbers(30000, 11));
    writeFile(dir + "/sub/old2.sim", numbers(3000, 12));
    writeFile(dir + "/new.sim.hdf5", numbers(40000, 13));
    writeFile(dir + "/new.sim", noise(5000, 14));
    for (const Case& c : cases) {
        // &c - cases is the case's index, 0 or 1, so the two archives get different names.
        std::string archive = dir + "/made_" + std::to_string(&c - cases) + ".zip";
        makeArchiveWithPython(archive, dir + "/sub", {"old1.txt", "old2.sim"}, c.zip64);
        // The archive from Python must be valid on its own before zip32 touches it.
        ASSERT_TRUE(unzipTestPasses(archive)) << c.label;
        ASSERT_EQ(zip32(1, archive.c_str(), (dir + "/new.sim.hdf5").c_str()), 0) << c.label;
        ASSERT_EQ(zip32(1, archive.c_str(), (dir + "/new.sim").c_str()), 0) << c.label;
        EXPECT_TRUE(unzipTestPasses(archive)) << c.label;
        std::vector<Entry> list = entries(archive);
        ASSERT_EQ(list.size(), 4u) << c.label;
        const char* names[] = {"old1.txt", "old2.sim", "new.sim.hdf5", "new.sim"};
        for (std::size_t i = 0; i < 4; i++) {
            EXPECT_EQ(list[i].name, names[i]) << c.label;
        }
        // The new ".sim.hdf5" file is deflated, while the new ".sim" file of noise is stored.
        EXPECT_EQ(list[2].method, "defN") << c.label;
        EXPECT_EQ(list[3].method, "stor") << c.label;
        EXPECT_EQ(entryText(archive, "new.sim.hdf5"), numbers(40000, 13)) << c.label;
        EXPECT_EQ(entryText(archive, "old1.txt"), numbers(30000, 11)) << c.label;
        EXPECT_EQ(entryText(archive, "old2.sim"), numbers(3000, 12)) << c.label;
    }
}

TEST_F(Zip32, ArchiveCommentIsKept)
{
    writeFile(dir + "/sub/old.txt", numbers(3000, 21));
    std::string archive = dir + "/commented.zip";
    makeArchiveWithPython(archive, dir + "/sub", {"old.txt"}, false, "run of 17 December");
    // unzip -z prints the archive comment; it must be there before and after the addition, and the
    // inode must not change.
    ASSERT_NE(run(std::string(UNZIP_PATH) + " -z '" + archive + "'").find("run of 17 December"), std::string::npos);
    writeFile(dir + "/new.txt", numbers(3000, 22));
    ino_t before = inode(archive);
    ASSERT_EQ(zip32(1, archive.c_str(), (dir + "/new.txt").c_str()), 0);
    EXPECT_EQ(inode(archive), before);
    EXPECT_TRUE(unzipTestPasses(archive));
    EXPECT_NE(run(std::string(UNZIP_PATH) + " -z '" + archive + "'").find("run of 17 December"), std::string::npos);
    std::vector<std::pair<std::string, std::string>> expected = {{"old.txt", numbers(3000, 21)},
                                                                 {"new.txt", numbers(3000, 22)}};
    EXPECT_EQ(libzipEntries(archive), expected);
}

/// Adds file to archive in a child process whose files may not grow beyond limit bytes.
/// Returns the child's zip error text, "success", or what else happened.
std::string zipWithFileSizeLimit(const std::string& archive, const std::string& file, rlim_t limit, const std::string& out)
{
    // Runs zip32 in a forked child limited by RLIMIT_FSIZE, whose soft and hard values are both
    // set to limit. The child writes its outcome to out and ends with _exit, which skips the exit
    // handlers and static destructors it copied from the test process. The parent reads out only
    // if the child exited normally.
    pid_t child = fork();
    if (child == 0) {
        // SIGXFSZ would otherwise kill the child at the first write past the limit.
        signal(SIGXFSZ, SIG_IGN); // writes past the limit fail with EFBIG instead
        struct rlimit rl = {limit, limit};
        std::string result = "success";
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) {
            result = "setrlimit failed";
        } else {
            try {
                zip32(1, archive.c_str(), file.c_str());
            } catch (const char* text) {
                result = text;
            }
        }
        rl = {RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &rl);
        writeFile(out, result);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? fileText(out) : "child crashed";
}

TEST_F(Zip32, WriteFailureMidwayLeavesTheArchiveExactlyAsItWas)
{
    std::string archive = dir + "/full.zip";
    for (unsigned i = 0; i < 5; i++) {
        std::string file = dir + "/sub/old" + std::to_string(i) + ".txt";
        writeFile(file, numbers(20000, 30 + i));
        ASSERT_EQ(zip32(1, archive.c_str(), file.c_str()), 0);
    }
    const std::string before = fileText(archive);
    // How long the archive becomes with the new entry, measured on a copy.
    writeFile(dir + "/new.sim", noise(200000, 40));
    writeFile(dir + "/copy.zip", before);
    ASSERT_EQ(zip32(1, (dir + "/copy.zip").c_str(), (dir + "/new.sim").c_str()), 0);
    // grown is the archive's length after the addition with no limit, measured on a copy so the
    // real archive keeps its five entries.
    const rlim_t grown = fileText(dir + "/copy.zip").size();
    const rlim_t size = before.size();
    // The file may not grow past: hardly at all, halfway through the data, into the new
    // directory, and up to the last byte of the end record.
    const rlim_t limits[] = {size + 1, size + 100000, grown - 40, grown - 1};
    for (rlim_t limit : limits) {
        std::string text = zipWithFileSizeLimit(archive, dir + "/new.sim", limit, dir + "/result.txt");
        std::string start = "zip error: Could not write archive (" + archive + ": ";
        EXPECT_EQ(text.substr(0, start.size()), start) << "limit " << limit;
        EXPECT_EQ(text.back(), ')') << text;
        // After each failed attempt the archive must be byte for byte what it was before.
        EXPECT_TRUE(fileText(archive) == before) << "limit " << limit;
    }
    EXPECT_TRUE(unzipTestPasses(archive));
    EXPECT_EQ(entries(archive).size(), 5u);
    // With room enough, the same addition succeeds.
    EXPECT_EQ(zipWithFileSizeLimit(archive, dir + "/new.sim", grown, dir + "/result.txt"), "success");
    EXPECT_TRUE(fileText(archive) == fileText(dir + "/copy.zip"));
}

TEST_F(Zip32, StopRequestDuringAnAdditionWaitsUntilTheArchiveIsWhole)
{
    std::string archive = dir + "/stopped.zip";
    for (unsigned i = 0; i < 5; i++) {
        std::string file = dir + "/sub/old" + std::to_string(i) + ".txt";
        writeFile(file, numbers(20000, 50 + i));
        ASSERT_EQ(zip32(1, archive.c_str(), file.c_str()), 0);
    }
    // Deflating this takes long enough for the request to arrive while the entry is written
    // over the old directory.
    writeFile(dir + "/large.hdf5", numbers(24 << 20, 60));
    pid_t child = fork();
    if (child == 0) {
        // _exit is reached only if the addition ends before the signal comes.
        zip32(1, archive.c_str(), (dir + "/large.hdf5").c_str());
        _exit(0);
    }
    // 100 ms after the fork the child is asked to stop.
    usleep(100000);
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    // The child must still end by SIGTERM itself, not by returning or exiting normally.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    // Stopped either before the addition began or once it was done: never in between.
    EXPECT_TRUE(unzipTestPasses(archive));
    const std::size_t count = entries(archive).size();
    // 5 means the stop came before the new entry was added; 6 means it came after the entry was
    // complete.
    EXPECT_TRUE(count == 5u || count == 6u) << count;
    for (unsigned i = 0; i < 5; i++) {
        EXPECT_EQ(entryText(archive, "old" + std::to_string(i) + ".txt"), numbers(20000, 50 + i));
    }
}

TEST_F(Zip32, UnreadableArchiveIsLeftAsItWas)
{
    std::string archive = dir + "/locked.zip";
    writeFile(dir + "/one.txt", "one");
    ASSERT_EQ(zip32(1, archive.c_str(), (dir + "/one.txt").c_str()), 0);
    const std::string before = fileText(archive);
    ASSERT_EQ(chmod(archive.c_str(), 0400), 0);
    // The read-only archive in a folder without write permission can be neither rewritten nor
    // replaced by a new file beside it.
    ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
    writeFile(dir + "/sub/two.txt", "two");
    std::string text = zipFailure(1, archive.c_str(), (dir + "/sub/two.txt").c_str());
    // The folder's permissions are restored before any check can end the test, so TearDown can
    // still remove it.
    chmod(dir.c_str(), 0700);
    if (geteuid() != 0) {
        // (root writes regardless of the permissions)
        EXPECT_EQ(text.substr(0, 11), "zip error: ") << text;
    }
    // An empty text means the call succeeded, as it can for root, and the archive may then rightly
    // have changed.
    if (!text.empty()) {
        EXPECT_TRUE(fileText(archive) == before);
    }
    EXPECT_TRUE(unzipTestPasses(archive));
}
} // namespace
