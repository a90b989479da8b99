#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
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

std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    std::size_t n;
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
    std::istringstream lines(run(std::string(UNZIP_PATH) + " -Z '" + archive + "' 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || (line[0] != '-' && line[0] != 'd')) {
            continue;
        }
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word) {
            w.push_back(word);
        }
        if (w.size() >= 9) {
            list.push_back({w[8], w[5]});
        }
    }
    return list;
}

std::string entryText(const std::string& archive, const std::string& name)
{
    return run(std::string(UNZIP_PATH) + " -p '" + archive + "' '" + name + "'");
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string zipFailure(int count, const char* archive, const char* file)
{
    try {
        zip32(count, archive, file);
    } catch (const char* text) {
        return text;
    }
    return "";
}

class Zip32 : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zip32_test_XXXXXX";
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
    writeFile(dir + "/a.txt", "second a.txt");
    ASSERT_EQ(zip32(1, archive.c_str(), (dir + "/a.txt").c_str()), 0);
    std::vector<Entry> list = entries(archive);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "a.txt");
    EXPECT_EQ(list[1].name, "b.txt");
    EXPECT_EQ(entryText(archive, "a.txt"), "second a.txt");
    EXPECT_EQ(entryText(archive, "b.txt"), "first b.txt");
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
    ASSERT_EQ(zipCommand(6, argv), 0);
    std::vector<Entry> list = entries(archive);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, file.substr(1));
    EXPECT_EQ(list[0].method, "stor");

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
    std::vector<Entry> list = entries(archive);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "one.txt");
    EXPECT_EQ(run("cat '" + dir + "/notzip.zip'"), "this is not an archive");
    EXPECT_NE(access((dir + "/nodir").c_str(), F_OK), 0);
}
} // namespace
