// Adding a result file to an archive that already holds many: the cost should be that of the new
// file, whatever the archive already holds.
//
//   bench_kit_zip                      all benchmarks
//   bench_kit_zip --benchmark_filter=Sequence
//
// BM_AddToArchiveHolding/N adds one 1 MB file to an archive of N such entries.
// BM_Sequence adds 200 files of 1 MB one after another and reports the mean time of the first ten
// and of the last ten additions (first10_ms, last10_ms).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "zip32.h"

namespace {
constexpr std::size_t FILE_SIZE = 1 << 20;
constexpr int FILE_COUNT = 200;

/// A folder of its own, removed at exit.
struct Folder {
    Folder()
    {
        char pattern[] = "/tmp/bench_zip32_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path = pattern;
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

Folder& folder()
{
    static Folder f;
    return f;
}

/// A result file: doubles of a smooth field with some noise, which deflate shrinks by part.
std::string resultFile(int index)
{
    std::string path = folder().path + "/run_" + std::to_string(index) + ".hdf5";
    std::vector<double> values(FILE_SIZE / sizeof(double));
    unsigned state = 12345u + static_cast<unsigned>(index);
    for (std::size_t i = 0; i < values.size(); i++) {
        state = state * 1103515245u + 12345u;
        values[i] = std::sin(0.001 * static_cast<double>(i) + index) + 1e-3 * static_cast<double>(state >> 24);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(values.data()), FILE_SIZE);
    return path;
}

void add(const std::string& archive, const std::string& file)
{
    try {
        zip32(1, archive.c_str(), file.c_str());
    } catch (const char* text) {
        std::fprintf(stderr, "%s\n", text);
        std::exit(1);
    }
}

void copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

void BM_AddToArchiveHolding(benchmark::State& state)
{
    const int held = static_cast<int>(state.range(0));
    std::string prepared = folder().path + "/holding_" + std::to_string(held) + ".zip";
    for (int i = 0; i < held; i++) {
        std::string file = resultFile(i);
        add(prepared, file);
        std::remove(file.c_str());
    }
    std::string file = resultFile(held);
    std::string archive = folder().path + "/work.zip";
    for (auto _ : state) {
        state.PauseTiming();
        if (held > 0) {
            copyFile(prepared, archive);
        } else {
            std::remove(archive.c_str());
        }
        state.ResumeTiming();
        add(archive, file);
    }
    std::remove(prepared.c_str());
    std::remove(archive.c_str());
    std::remove(file.c_str());
}
BENCHMARK(BM_AddToArchiveHolding)->Arg(1)->Arg(50)->Arg(100)->Arg(199)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Sequence(benchmark::State& state)
{
    std::vector<std::string> files;
    for (int i = 0; i < FILE_COUNT; i++) {
        files.push_back(resultFile(i));
    }
    std::string archive = folder().path + "/sequence.zip";
    std::vector<double> ms(FILE_COUNT);
    for (auto _ : state) {
        std::remove(archive.c_str());
        for (int i = 0; i < FILE_COUNT; i++) {
            auto start = std::chrono::steady_clock::now();
            add(archive, files[i]);
            ms[i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
    }
    double first = 0;
    double last = 0;
    for (int i = 0; i < 10; i++) {
        first += ms[i] / 10;
        last += ms[FILE_COUNT - 10 + i] / 10;
    }
    state.counters["first10_ms"] = first;
    state.counters["last10_ms"] = last;
    for (const std::string& file : files) {
        std::remove(file.c_str());
    }
    std::remove(archive.c_str());
}
BENCHMARK(BM_Sequence)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
