// hybridsde_milstein and hybridsde_euler through their command lines.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "HybridTestSupport.h"

using namespace hybridtest;

namespace {
// Program paths given by the build: the two fixed-step programs under test, and the adaptive
// program used for contrast at the end.
const std::string MILSTEIN = VELTRANE_MILSTEIN;
const std::string EULER = VELTRANE_EULER;
const std::string ADAPTIVE = VELTRANE_ADAPTIVE;

// Builds a reaction from its rate law, constants, dependency list and (species, coefficient)
// changes, with species numbered from 1.
Reaction rx(int law, std::vector<double> c, std::vector<int> deps, std::vector<std::pair<int, int>> stoich)
{
    Reaction r;
    r.law = law;
    r.constants = std::move(c);
    r.deps = std::move(deps);
    r.stoich = std::move(stoich);
    return r;
}

// Two species start at 500 each. The first reaction turns species 1 into species 2 and the second
// turns it back, both with law 2 and constant 1.0.
Model isomerisation(int trials, double tend, double savetime)
{
    Model md;
    md.trials = trials;
    md.tend = tend;
    md.savetime = savetime;
    md.initial = {500, 500};
    md.reactions = {rx(2, {1.0}, {1}, {{1, -1}, {2, 1}}), rx(2, {1.0}, {2}, {{2, -1}, {1, 1}})};
    return md;
}

// Renders the model as CDL and turns it into a netCDF file in the temporary folder, then returns
// its path. The same name gives the same path, so the file is rewritten.
std::string makefile(const Model& md, const std::string& name)
{
    const std::string path = temppath(name);
    ncgen(cdl(md), path);
    return path;
}

// Reads the average from the run's summary line on stdout. Returns -1 when no line matches, so the
// caller's equality check fails and prints the output instead of throwing.
double iterationsPerTrial(const RunResult& r)
{
    const std::regex re(R"(^ Average Number of Iterations per Trial = +(\S+) *$)");
    std::smatch mm;
    for (const std::string& l : r.lines()) {
        if (std::regex_match(l, mm, re)) {
            return std::stod(mm[1]);
        }
    }
    return -1.0;
}

/// Relative error of the variance of A at t = 1 against the exact law
/// (both species start at 500; every molecule switches at rate 1).
double varianceerror(const std::string& program, const std::string& sdedt, double& se)
{
    // With 1000 trials, the relative error of a sample variance has a standard error of about
    // 0.045, which is small enough to tell the two step sizes apart.
    const int trials = 1000;
    // A run to t = 1, saved every 0.5 s, gives three time points (0, 0.5 and 1). The step is part
    // of the file name, so each step size gets its own file.
    const std::string path = makefile(isomerisation(trials, 1.0, 0.5), "iso_" + sdedt + ".nc");
    // The arguments are epsilon 100, lambda 10, tolerance 0.01, then the step. The fixed seed
    // makes the check repeat exactly.
    const RunResult r = run(program, {path, "100", "10", "0.01", sdedt, "-R", "2468"});
    EXPECT_EQ(r.status, 0) << r.out;
    const StateData st = readstate(path);
    std::vector<double> a;
    // shape[0] is the trial count. Time point 2 is t = 1, and species 0 is A.
    for (size_t k = 0; k < st.shape[0]; ++k) {
        a.push_back(st.at(k, 2, 0));
    }
    double m, v;
    meanvar(a, m, v);
    // Each molecule flips at rate 1 each way. A molecule that starts as A is still A at t = 1 with
    // p = (1 + e^-2)/2 ≈ 0.568, and one that starts as B is A with q = 1 - p ≈ 0.432.
    const double e = std::exp(-2.0);
    const double p = 0.5 + 0.5 * e, q = 0.5 - 0.5 * e;
    // The count of A is the sum of two independent binomials, so its variance is 500·p(1-p) +
    // 500·q(1-q) ≈ 245.4 and its mean is 500p + 500q = 500.
    const double var = 500 * p * (1 - p) + 500 * q * (1 - q);
    // The tolerance is four standard errors of the mean: 4·sqrt(245.4/1000) ≈ 1.98 molecules.
    EXPECT_NEAR(m, 500.0, 4.0 * std::sqrt(var / trials)) << program << " dt " << sdedt;
    // Standard error of a relative sample-variance error for near-normal data: sqrt(2/999) ≈
    // 0.0447.
    se = std::sqrt(2.0 / (trials - 1));
    // The sign is kept, so a coarse step that inflates the variance gives a positive value.
    return (v - var) / var;
}
}  // namespace

class FixedStepProgram : public ::testing::TestWithParam<std::string> {};

TEST_P(FixedStepProgram, ConvergesToTheExactLawAsTheStepShrinks)
{
    double se = 0;
    const double small = varianceerror(GetParam(), "0.002", se);
    const double large = varianceerror(GetParam(), "0.25", se);
    // The fine step must match the exact variance to within 4·se ≈ 0.18, and the coarse step of
    // 0.25 must overshoot it by more than that.
    EXPECT_LT(std::fabs(small), 4.0 * se);
    EXPECT_GT(large, 4.0 * se);
}

TEST_P(FixedStepProgram, StepsNeverCrossTheEndOfAnOutputInterval)
{
    // Two trials over three output intervals of 1 s each. A case's iteration count per trial is
    // three times its count per interval.
    Model md = isomerisation(2, 3.0, 1.0);
    const struct {
        std::vector<std::string> numbers;
        double perInterval;
    } cases[] = {
        {{"100", "10", "0.01", "0.3"}, 4.0},      // 0.3, 0.3, 0.3 and the 0.1 left
        {{}, 10.0},                               // default 0.1 (in single precision)
        {{"100", "10", "0.01", "0.25"}, 4.0},
        {{"100", "10", "0.01", "0.25", "9"}, 10.0},  // five numbers: defaults only
        {{"100", "10", "0.01", "7"}, 1.0},        // never more than SaveTime
    };
    // The file is made afresh for each case, so no case's results carry into the next.
    for (const auto& c : cases) {
        const std::string path = makefile(md, "cut.nc");
        // The seed option comes ahead of the numbers, so the programs must accept it there.
        std::vector<std::string> args{path, "-R", "3"};
        args.insert(args.end(), c.numbers.begin(), c.numbers.end());
        const RunResult r = run(GetParam(), args);
        ASSERT_EQ(r.status, 0) << r.out;
        // Compared exactly because every trial takes the same number of steps, which makes the
        // average a whole number.
        EXPECT_EQ(iterationsPerTrial(r), 3.0 * c.perInterval) << r.out;
        const std::vector<double> time = readdoubles(path, "Time");
        // Time must hold exactly 0, 1, 2 and 3, so each saved point lands on an interval end and
        // not past it.
        ASSERT_EQ(time.size(), 4u);
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(time[k], static_cast<double>(k), 1e-12);
        }
    }
}

TEST_P(FixedStepProgram, StartsQuietlyAndPrintsItsHelpText)
{
    // With no arguments, the program prints its help and ends with status 0.
    const RunResult help = run(GetParam(), {});
    EXPECT_EQ(help.status, 0);
    const std::vector<std::string> expected = {
        " System: Homogeneous bio/chemical systems",
        " The SDE Numerical integrator is in Fixed Step Mode.",
        " ",
        " Syntax: ",
        " ProgramName <NetCDF Filename> <epsilon> <lambda> <MSR_Tolerance> <SDE_dt> [-R <Random Seed>] [-OV]",
        " ",
        " Definitions:",
        " NetCDF Filename: The name of the NetCDF file containing the model data. The program will place the solution "
        "data in this file.",
        " ",
        " Epsilon: The minimum number of molecules of either the reactant or product species of a reaction before it is "
        "approximated  as a continuous Markov process. (Default: 100 molecules)",
        " ",
        " Lambda: The minimum reaction rate of a reaction before it is approximated as a continuous Markov process. "
        "(Default: 10  molecules/second)",
        " ",
        " MSR_Tolerance: The maximum relative error generated by the Multiple Slow Reaction approximation. (Default: "
        "0.01)",
        " ",
        " SDE_dt: The maximum allowed time step for the stochastic differential equation (SDE) numerical integrator.  "
        "(Default: 0.1 seconds)",
        " ",
        " Random Seed: The initial seed for the random number generator (a very long integer). (Default: Randomly "
        "generated, dependent on  compiler.)",
        " ",
        " -OV : Include to overwrite previously written solution data.",
        " Program is stopping.",
    };
    const std::vector<std::string> lines = help.lines();
    // Keeps the iterator arithmetic below in range. The help is matched against the last lines of
    // stdout, so earlier output is allowed.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), lines.end() - static_cast<long>(expected.size())))
        << help.out;

    // A plain run with only the file, -OV and a seed must print no parameter summary, warnings,
    // stepping report or tree warning, but it must still name the file.
    const std::string path = makefile(isomerisation(1, 1.0, 0.5), "quiet.nc");
    const RunResult r = run(GetParam(), {path, "-OV", "-R", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("Simulation Parameters"), std::string::npos);
    EXPECT_EQ(r.out.find("**Warning**"), std::string::npos);
    EXPECT_EQ(r.out.find("Time Stepping"), std::string::npos);
    EXPECT_EQ(r.out.find("Brownian tree warning"), std::string::npos);
    EXPECT_NE(r.out.find(" Filename: "), std::string::npos);
}

TEST_P(FixedStepProgram, NegativeCountStopsTheRunAndKeepsEarlierTrials)
{
    // X -> 0 at 50/s per molecule from 1000 molecules: a step of 0.1 s drives
    // X far below zero; steps of 0.001 s do not.
    Model md;
    // One species is removed by law 2 at constant 50. At 50/s per molecule from 1000 molecules,
    // one 0.1 s step drifts by 50·1000·0.1 = 5000 removals, five times the molecules present.
    md.trials = 2;
    md.tend = 0.2;
    md.savetime = 0.1;
    md.initial = {1000};
    md.reactions = {rx(2, {50.0}, {1}, {{1, -1}})};
    const std::string path = makefile(md, "unstable.nc");
    // The fine-step run fills both trials and finishes the file. Its State is kept for the
    // comparison at the end.
    ASSERT_EQ(run(GetParam(), {path, "100", "10", "0.01", "0.001", "-R", "6"}).status, 0);
    const StateData before = readstate(path);

    // Mark the file as interrupted after trial 1, then run with the long step.
    int ncid, v;
    // Does the same as markinterrupted(path, 1): the definitions change in define mode, and
    // LastTrial is written only after nc_enddef.
    ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &ncid), NC_NOERR);
    ASSERT_EQ(nc_redef(ncid), NC_NOERR);
    ASSERT_EQ(nc_del_att(ncid, NC_GLOBAL, "Data_Written"), NC_NOERR);
    ASSERT_EQ(nc_def_var(ncid, "LastTrial", NC_INT, 0, nullptr, &v), NC_NOERR);
    ASSERT_EQ(nc_enddef(ncid), NC_NOERR);
    const int one = 1;
    ASSERT_EQ(nc_put_var_int(ncid, v, &one), NC_NOERR);
    ASSERT_EQ(nc_close(ncid), NC_NOERR);

    // The run resumes after trial 1 with the long step and must stop with status 1.
    const RunResult r = run(GetParam(), {path, "100", "10", "0.01", "0.1", "-R", "6"});
    EXPECT_EQ(r.status, 1);
    std::string errmsg = "The fixed method is unstable! The number of molecules of a species has gone negative!";
    // The error text is padded with spaces to 256 characters and led by a single space.
    errmsg.resize(256, ' ');
    EXPECT_EQ(r.err, " " + errmsg + "\n Program is Stopping.\n");
    const std::vector<std::string> lines = r.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), " Error in propogater. Program is stopping.");
    const std::regex xline(R"(^ X = +(\S+) *$)");
    std::smatch mm;
    // The third-last line must show a negative X, and the next line the time 0.1, which is the end
    // of the first step.
    ASSERT_TRUE(std::regex_match(lines[lines.size() - 3], mm, xline)) << r.out;
    EXPECT_LT(std::stod(mm[1]), 0.0);
    EXPECT_EQ(lines[lines.size() - 2], " Time =  0.1 ");
    // State stays as the first run left it, and the file is not marked finished again.
    EXPECT_EQ(readstate(path).values, before.values);
    EXPECT_FALSE(hasattribute(path, "Data_Written"));
}

INSTANTIATE_TEST_SUITE_P(FixedStep, FixedStepProgram, ::testing::Values(MILSTEIN, EULER),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param == MILSTEIN ? std::string("milstein") : std::string("euler");
                         });

TEST(FixedStep, EulerMaruyamaIsNoMoreAccurateThanMilstein)
{
    double se = 0;
    const double milstein = varianceerror(MILSTEIN, "0.25", se);
    const double euler = varianceerror(EULER, "0.25", se);
    // sqrt(2)·se is the standard error of the difference of the two estimates. Euler may therefore
    // beat Milstein only by less than 4·sqrt(2)·0.0447 ≈ 0.25.
    EXPECT_GT(std::fabs(euler), std::fabs(milstein) - 4.0 * std::sqrt(2.0) * se);
}

TEST(FixedStep, AdaptiveStepsMayEndAfterTheIntervalEnd)
{
    // The adaptive program does not cut its steps at the output times; the
    // fixed-step ones do (see above). With SDE_dt 0.3 its coarse steps tile
    // intervals of 0.3 s from the trial start.
    const std::string path = makefile(isomerisation(1, 3.0, 1.0), "adaptive_cut.nc");
    // The adaptive program takes one more number than the fixed-step programs, placed before the
    // step.
    ASSERT_EQ(run(ADAPTIVE, {path, "100", "10", "0.01", "1", "0.3", "-R", "3"}).status, 0);
    const std::vector<double> time = readdoubles(path, "Time");
    ASSERT_EQ(time.size(), 4u);
    // The first saved time after 0 must be at or after 1 and less than one 0.3 step past it. Steps
    // tiled from 0 reach 0.9 and then 1.2.
    EXPECT_GE(time[1], 1.0 - 1e-12);
    EXPECT_LT(time[1], 1.0 + 0.3);
}
