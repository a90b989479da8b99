// Evaluation speed of typical rate laws, Korvel's stack machine side by side with muparser's bytecode.
// Each evaluation sees a changed value array (the substrate walks through a precomputed sequence).
// After the runs a table gives ns per evaluation of both and the ratio Korvel / muparser.
#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Expression.h"
#include "SimpleSymbolTable.h"

namespace {

struct RateLaw {
    const char* name;
    const char* korvelText;
    const char* muparserText; ///< muparser writes powers with "^" only
    std::vector<std::string> names;
    std::vector<double> values;
    int varying; ///< index of the value that changes from one evaluation to the next
};

const std::vector<RateLaw>& rateLaws() {
    static const std::vector<RateLaw> laws = {
        {"MassAction", "kf * A * B - kr * C", "kf * A * B - kr * C", {"kf", "kr", "A", "B", "C"},
         {2.5, 0.1, 1.2, 0.8, 0.3}, 2},
        {"MichaelisMenten", "Vmax * S / (Km + S)", "Vmax * S / (Km + S)", {"Vmax", "Km", "S"}, {10, 0.5, 1.5}, 2},
        {"HillPow", "Vmax * pow(S, n) / (pow(K, n) + pow(S, n))", "Vmax * S^n / (K^n + S^n)",
         {"Vmax", "K", "n", "S"}, {4, 2, 2.5, 3}, 3},
        {"Piecewise", "(S > 0.5) * k * (S - 0.5) + (S <= 0.5 && I > 0) * leak",
         "(S > 0.5) * k * (S - 0.5) + (S <= 0.5 && I > 0) * leak", {"S", "k", "I", "leak"}, {0.3, 3, 1, 0.01}, 0},
    };
    return laws;
}

/// Substrate values visited in turn: both sides of the piecewise threshold, several magnitudes.
std::vector<double> substrateSequence() {
    std::vector<double> sequence(1024);
    for (size_t i = 0; i < sequence.size(); i++) {
        sequence[i] = 0.05 + 1.5 * (0.5 + 0.5 * std::sin(0.37 * static_cast<double>(i)));
    }
    return sequence;
}

void korvel(benchmark::State& state, const RateLaw* law) {
    std::vector<double> values = law->values;
    SimpleSymbolTable table(law->names.data(), static_cast<int>(law->names.size()));
    Korvel::Expression expression(law->korvelText);
    expression.bindExpression(&table);
    const std::vector<double> sequence = substrateSequence();
    size_t i = 0;
    for (auto _ : state) {
        values[law->varying] = sequence[i++ & 1023];
        benchmark::DoNotOptimize(expression.evaluateVector(values.data()));
    }
    state.counters["s/eval"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void muparser(benchmark::State& state, const RateLaw* law) {
    std::vector<double> values = law->values;
    mu::Parser parser;
    for (size_t k = 0; k < law->names.size(); k++) {
        parser.DefineVar(law->names[k], &values[k]);
    }
    parser.SetExpr(law->muparserText);
    parser.Eval(); // builds the bytecode
    const std::vector<double> sequence = substrateSequence();
    size_t i = 0;
    for (auto _ : state) {
        values[law->varying] = sequence[i++ & 1023];
        benchmark::DoNotOptimize(parser.Eval());
    }
    state.counters["s/eval"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/// Console output as usual, then the side-by-side table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Single runs, or the median of repetitions.
            const bool single = run.run_type == Run::RT_Iteration;
            if (!(single || run.aggregate_name == "median")) {
                continue;
            }
            const std::string name = run.run_name.function_name;
            const size_t slash = name.find('/');
            if (slash == std::string::npos) {
                continue;
            }
            // Every benchmark here reports in nanoseconds.
            nsPerEval[name.substr(slash + 1)][name.substr(0, slash)] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-18s %14s %16s %10s\n", "rate law", "Korvel ns/eval", "muparser ns/eval", "Korvel/muparser");
        for (const auto& [law, timings] : nsPerEval) {
            const auto k = timings.find("Korvel");
            const auto m = timings.find("muparser");
            if (k == timings.end() || m == timings.end()) {
                continue;
            }
            std::printf("%-18s %14.2f %16.2f %15.3f\n", law.c_str(), k->second, m->second, k->second / m->second);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> nsPerEval;
};

} // namespace

int main(int argc, char** argv) {
    for (const RateLaw& law : rateLaws()) {
        benchmark::RegisterBenchmark((std::string("Korvel/") + law.name).c_str(), korvel, &law)
            ->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark((std::string("muparser/") + law.name).c_str(), muparser, &law)
            ->Unit(benchmark::kNanosecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
