// Veltrane against an exact direct-method SSA on gene expression with an
// abundant protein: mRNA made and degraded and the protein translated as slow
// jumps, the protein's decay and its fast modification P <-> Q as a chemical
// Langevin equation. Prints the CPU time per trial of both, their ratio and
// the relative error of the protein's mean and variance at the end time
// against the exact moments of this linear network.
#include <benchmark/benchmark.h>
#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>


namespace {
/// Hybrid trials: enough for a 2 % sampling error of the variance; exact SSA
/// trials: enough for its CPU time per trial.
constexpr int HYBRID_TRIALS = 5000;
// Exact SSA trials run as benchmark iterations, and BM_ExactSSA divides its total CPU time by this
// count, so it must equal the Iterations value given at registration.
constexpr int SSA_TRIALS = 300;
// Shared by the model file (both TEnd and SaveTime), the moment integration and the SSA loop.
constexpr double T_END = 5.0;

// Species 1 G, 2 M, 3 P, 4 Q; reactions (rate constant, dependency, changes).
struct Rx {
    double k;
    // Species number whose count the propensity depends on: each propensity is k times that one
    // count, so all are linear.
    int dep;
    // Pairs of (species number, change in count); at most two per reaction, matching ListLen in
    // the model file.
    std::vector<std::pair<int, int>> change;
};
const std::vector<Rx> NETWORK = {
    {0.2, 1, {{2, 1}}},  {0.1, 2, {{2, -1}}},          {5.0, 2, {{3, 1}}},
    {0.01, 3, {{3, -1}}}, {5.0, 3, {{3, -1}, {4, 1}}}, {5.0, 4, {{4, -1}, {3, 1}}},
};
// Indexed by species number, so slot 0 is unused; G stays at 1 because no reaction changes it.
const std::vector<double> X0 = {0, 1, 2, 20000, 20000};

// Builds CDL text for ncgen: first the dimensions and scalar settings, then the per-reaction
// tables, each flattened row by row.
std::string modelcdl()
{
    std::string s = "netcdf bench {\ndimensions:\n NumTrials = " + std::to_string(HYBRID_TRIALS) + " ;\n NumSpecies = 4 ;\n NumReactions = 6 ;\n"
                    " NumMaxDepList = 6 ;\n ListLen = 2 ;\nvariables:\n int ExpType ;\n double TStart ;\n"
                    " double TEnd ;\n double SaveTime ;\n double Volume ;\n double CellGrowthTime ;\n"
                    " double CellGrowthTimeSD ;\n int SpeciesIC(NumSpecies) ;\n int SpeciesSplitOnDivision(NumSpecies) ;\n"
                    " int Reaction_OptionalData(NumReactions) ;\n int Reaction_Rate_Laws(NumReactions) ;\n"
                    " int Reaction_DListLen(NumReactions) ;\n int Reaction_StoichListLen(NumReactions) ;\n"
                    " double Reaction_Rate_Constants(NumReactions, NumMaxDepList) ;\n"
                    " int Reaction_StoichSpecies(NumReactions, ListLen) ;\n int Reaction_StoichCoeff(NumReactions, ListLen) ;\n"
                    " int Reaction_DepList(NumReactions, ListLen) ;\ndata:\n ExpType = 1 ;\n TStart = 0 ;\n";
    // std::to_string writes six decimals, so TEnd appears as 5.000000.
    s += " TEnd = " + std::to_string(T_END) + " ;\n SaveTime = " + std::to_string(T_END) + " ;\n";
    s += " Volume = 1e-15 ;\n CellGrowthTime = 0 ;\n CellGrowthTimeSD = 0 ;\n SpeciesIC = 1, 2, 20000, 20000 ;\n"
         " SpeciesSplitOnDivision = 0, 0, 0, 0 ;\n Reaction_OptionalData = 0, 0, 0, 0, 0, 0 ;\n"
         " Reaction_Rate_Laws = 2, 2, 2, 2, 2, 2 ;\n Reaction_DListLen = 1, 1, 1, 1, 1, 1 ;\n";
    std::string slen, consts, species, coef, dep;
    for (const Rx& r : NETWORK) {
        slen += (slen.empty() ? "" : ", ") + std::to_string(r.change.size());
        // Each reaction's row of NumMaxDepList = 6 constants holds its k followed by five zeros.
        consts += (consts.empty() ? "" : ", ") + std::to_string(r.k) + ", 0, 0, 0, 0, 0";
        // Both ListLen columns are always written: unused stoichiometry slots get species 0 and
        // coefficient 0, and only the first dependency slot is used.
        for (size_t i = 0; i < 2; ++i) {
            const bool has = i < r.change.size();
            species += (species.empty() ? "" : ", ") + std::to_string(has ? r.change[i].first : 0);
            coef += (coef.empty() ? "" : ", ") + std::to_string(has ? r.change[i].second : 0);
            dep += (dep.empty() ? "" : ", ") + std::to_string(i == 0 ? r.dep : 0);
        }
    }
    s += " Reaction_StoichListLen = " + slen + " ;\n Reaction_Rate_Constants = " + consts +
         " ;\n Reaction_StoichSpecies = " + species + " ;\n Reaction_StoichCoeff = " + coef +
         " ;\n Reaction_DepList = " + dep + " ;\n}\n";
    return s;
}

/// Exact mean and variance of P at T_END: the moment equations of a network
/// whose propensities are linear, integrated by RK4.
void exactmoments(double& mean, double& var)
{
    const int ns = 4;
    // Covariances start at zero because the initial state is fixed.
    std::vector<double> y(ns + ns * ns, 0.0);  // means, then covariances
    for (int i = 0; i < ns; ++i) {
        // Shifted by one because slot 0 of X0 is unused.
        y[i] = X0[i + 1];
    }
    auto rhs = [&](const std::vector<double>& u) {
        std::vector<double> d(u.size(), 0.0);
        for (const Rx& r : NETWORK) {
            const int dd = r.dep - 1;
            // With a propensity of k times x_dep, the mean propensity is k times the mean of
            // x_dep, so the equations close without higher moments.
            const double amean = r.k * u[dd];
            for (const auto& ci : r.change) {
                const int i = ci.first - 1;
                d[i] += ci.second * amean;
                for (int j = 0; j < ns; ++j) {
                    // nu_i cov(x_j, a) + nu_i cov(a, x_j)
                    d[ns + i * ns + j] += ci.second * r.k * u[ns + j * ns + dd];
                    // This is the transposed term; summed over all changes of the reaction, the
                    // two lines give nu_i cov(x_j,a) + nu_j cov(x_i,a).
                    d[ns + j * ns + i] += ci.second * r.k * u[ns + j * ns + dd];
                }
                for (const auto& cj : r.change) {
                    // Noise term nu_i nu_j E[a]; for P -> Q it adds +1, -1, -1, +1 times 5 E[P] to
                    // the P/Q block.
                    d[ns + i * ns + (cj.first - 1)] += ci.second * cj.second * amean;
                }
            }
        }
        return d;
    };
    const int steps = 5000;
    // h = 5 / 5000 = 0.001.
    const double h = T_END / steps;
    for (int s = 0; s < steps; ++s) {
        auto k1 = rhs(y);
        std::vector<double> t(y.size());
        for (size_t i = 0; i < y.size(); ++i) t[i] = y[i] + 0.5 * h * k1[i];
        auto k2 = rhs(t);
        for (size_t i = 0; i < y.size(); ++i) t[i] = y[i] + 0.5 * h * k2[i];
        auto k3 = rhs(t);
        for (size_t i = 0; i < y.size(); ++i) t[i] = y[i] + h * k3[i];
        auto k4 = rhs(t);
        for (size_t i = 0; i < y.size(); ++i) y[i] += h / 6.0 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    }
    // Index 2 holds species 3, the protein P.
    mean = y[2];
    // Entry (2,2) of the covariance block, which is var(P).
    var = y[ns + 2 * ns + 2];
}

struct Sample {
    double s1 = 0, s2 = 0;
    int count = 0;
    double cpu = 0;
    void add(double x)
    {
        s1 += x;
        s2 += x * x;
        ++count;
    }
    double mean() const { return s1 / count; }
    // Unbiased sample variance; it needs count >= 2, which main checks before printing a program's
    // row.
    double var() const { return (s2 - s1 * s1 / count) / (count - 1); }
};

/// One program of the simulator, its integrator settings and its results.
struct Program {
    const char* name;
    const char* path;
    // Command-line arguments passed to the program after the model path, in this order.
    std::vector<std::string> numbers;
    Sample sample;
};
Program programs[] = {
    {"hybridsde_adaptive", VELTRANE_ADAPTIVE, {"100", "10", "0.01", "0.001", "0.00625"}, {}},
    {"hybridsde_milstein", VELTRANE_MILSTEIN, {"100", "10", "0.01", "0.00625"}, {}},
    {"hybridsde_euler", VELTRANE_EULER, {"100", "10", "0.01", "0.00625"}, {}},
};
// Filled by BM_ExactSSA; main uses its cpu as the reference for every speed-up.
Sample ssaSample;

std::string writemodel(const std::string& path)
{
    {
        std::ofstream out(path + ".cdl");
        out << modelcdl();
    }
    // -b writes the binary file at path, and -k classic selects the classic NetCDF format.
    const std::string cmd = "ncgen -b -k classic -o " + path + " " + path + ".cdl";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "ncgen failed\n");
        std::exit(1);
    }
    return path;
}

/// Runs one program on HYBRID_TRIALS trials; its own CPU time per trial and
/// the protein counts at the end time go into the program's sample.
void BM_Program(benchmark::State& st, Program* p)
{
    for (auto _ : st) {
        const std::string path = writemodel(std::string("/tmp/veltrane_bench_") + p->name + ".nc");
        std::string cmd = std::string("'") + p->path + "' " + path;
        for (const std::string& x : p->numbers) {
            cmd += " " + x;
        }
        // A fixed seed makes reruns give the same samples.
        cmd += " -R 12345";
        FILE* out = popen(cmd.c_str(), "r");
        char line[512];
        double cpu = 0.0;
        while (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) {
            // Lines that do not match leave cpu unchanged, so the last matching line wins and cpu
            // stays 0 if none matches.
            std::sscanf(line, " Average CPU Time per Trial = %lf", &cpu);
        }
        // A failed popen or a nonzero exit status skips the benchmark and leaves its sample empty,
        // so main prints no row for it.
        if (out == nullptr || pclose(out) != 0) {
            st.SkipWithError("program failed");
            return;
        }
        int ncid, v;
        // The same file that was given to the program is reopened here to read its State variable.
        nc_open(path.c_str(), NC_NOWRITE, &ncid);
        nc_inq_varid(ncid, "State", &v);
        // State[trial][time point][species]: the protein is species 3 of 4.
        for (int k = 0; k < HYBRID_TRIALS; ++k) {
            // Time point 1 is the second saved time; species index 2 is P.
            const size_t index[3] = {static_cast<size_t>(k), 1, 2};
            double x = 0.0;
            nc_get_var1_double(ncid, v, index, &x);
            p->sample.add(x);
        }
        nc_close(ncid);
        p->sample.cpu = cpu;
        // Manual time reports the program's own CPU time per trial, not the wall time of the whole
        // run with ncgen included.
        st.SetIterationTime(cpu);
        st.counters["trials"] = HYBRID_TRIALS;
    }
}

void BM_ExactSSA(benchmark::State& st)
{
    // Fixed seed, so the exact samples are repeatable.
    std::mt19937_64 gen(2024);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    std::vector<double> a(NETWORK.size());
    const std::clock_t c0 = std::clock();
    for (auto _ : st) {
        // x is indexed by species number, like X0.
        std::vector<double> x = X0;
        double t = 0.0;
        for (;;) {
            double a0 = 0.0;
            for (size_t j = 0; j < NETWORK.size(); ++j) {
                // a0 is never zero: reaction 0 depends on G, which stays at 1, so the waiting time
                // stays finite.
                a[j] = NETWORK[j].k * x[NETWORK[j].dep];
                a0 += a[j];
            }
            // 1 - uni(gen) lies in (0, 1], so the log is finite; this gives an exponential waiting
            // time with rate a0.
            t += -std::log(1.0 - uni(gen)) / a0;
            // The jump that would pass T_END is not applied, so x holds the state at T_END.
            if (t > T_END) {
                break;
            }
            double pick = uni(gen) * a0;
            size_t j = 0;
            // j stops at the last reaction even if rounding leaves pick >= its propensity.
            while (j + 1 < NETWORK.size() && pick >= a[j]) {
                pick -= a[j];
                ++j;
            }
            for (const auto& c : NETWORK[j].change) {
                x[c.first] += c.second;
            }
        }
        ssaSample.add(x[3]);
    }
    // The clock spans all iterations, so dividing by SSA_TRIALS gives the CPU time per trial only
    // because the iteration count is fixed to it.
    ssaSample.cpu += static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC / SSA_TRIALS;
}

// One iteration is enough because each run of the program performs all HYBRID_TRIALS trials.
BENCHMARK_CAPTURE(BM_Program, adaptive, &programs[0])->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, milstein, &programs[1])->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Program, euler, &programs[2])->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExactSSA)->Iterations(SSA_TRIALS)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // If the SSA benchmark was filtered out, no table is printed, since every speed-up divides by
    // its CPU time.
    if (ssaSample.count == 0) {
        return 0;
    }
    double mean, var;
    exactmoments(mean, var);
    std::printf("\nprotein P at t = %g: exact mean %.6g, exact variance %.6g\n", T_END, mean, var);
    std::printf("%-20s %7s %13s %11s %11s %14s %9s\n", "method", "trials", "CPU s/trial", "mean error", "var error",
                "var error s.e.", "speed-up");
    auto row = [&](const char* name, const Sample& s) {
        std::printf("%-20s %7d %13.3e %10.2f%% %10.2f%% %13.2f%% %8.1fx\n", name, s.count, s.cpu,
                    100.0 * (s.mean() - mean) / mean, 100.0 * (s.var() - var) / var,
                    100.0 * std::sqrt(2.0 / (s.count - 1)), ssaSample.cpu / s.cpu);
    };
    for (const Program& p : programs) {
        // Programs that failed or were filtered out have fewer than two samples and are left out.
        if (p.sample.count > 1) {
            row(p.name, p.sample);
        }
    }
    // Its speed-up is 1.0x by construction.
    row("exact SSA (direct)", ssaSample);
    return 0;
}
