// Damaged and nonsensical model files through the command line of all three
// Veltrane programs: each must end in the usual stop on bad input (one
// message line naming what is wrong, exit status 0, no "Done!") and leave the
// file byte for byte as it was.
#include <gtest/gtest.h>

#include <netcdf.h>

#include <cmath>
#include <regex>

#include "BadInputSupport.h"
#include "HybridTestSupport.h"

using namespace hybridtest;

namespace {

struct BadInputCase {
    const char* name;
    const char* base;  ///< CDL file of the fixture folder
    std::vector<std::pair<std::string, std::string>> edits;  ///< regex, replacement in the CDL text
    std::vector<std::pair<size_t, unsigned char>> patches;   ///< bytes set in the netCDF file
    size_t truncate = 0;                                      ///< keep only this many bytes (0: all)
    std::string message;  ///< expected last line, or a fragment of it
    std::vector<std::string> extra = {};  ///< more arguments
    std::string kind = "classic";         ///< ncgen kind of the file
};

std::string makebadfile(const BadInputCase& c, const std::string& program)
{
    std::string text = readtext(fixture(c.base));
    for (const auto& e : c.edits) {
        const std::string before = text;
        text = std::regex_replace(text, std::regex(e.first), e.second);
        if (text == before) {
            throw std::runtime_error(std::string(c.name) + ": the edit '" + e.first + "' changes nothing");
        }
    }
    const std::string path = temppath(std::string(c.name) + "_" + programname(program) + ".nc");
    ncgen(text, path, c.kind);
    std::string bytes = fileText(path);
    for (const auto& p : c.patches) {
        bytes.at(p.first) = static_cast<char>(p.second);
    }
    if (c.truncate > 0) {
        bytes.resize(c.truncate);
    }
    writebytes(path, bytes);
    return path;
}

class BadInput : public ::testing::TestWithParam<std::tuple<BadInputCase, std::string>> {};

TEST_P(BadInput, IsRefusedByNameAndLeavesTheFileAsItWas)
{
    const BadInputCase& c = std::get<0>(GetParam());
    const std::string& program = std::get<1>(GetParam());
    const std::string path = makebadfile(c, program);
    const std::string before = fileText(path);
    std::vector<std::string> args = {path, "-R", "3"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = runlimited(program, args, 20);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> lines = r.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" Done!"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[[[progress"), std::string::npos) << r.out;
    EXPECT_EQ(fileText(path), before) << "the refused file was changed";
}

const std::string CANNOT_OPEN = " Error: Can not open NetCDF file.";

// The name-length and data bytes that a single flipped bit per byte turned
// into a header the library reads for minutes in shared mode (and whose
// close in write mode once grew the file to 1 GB).
const std::vector<std::pair<size_t, unsigned char>> GROWS_TO_1GB = {
    {58, 0x04}, {67, 0xE9}, {279, 0x08}, {665, 0x01}, {932, 0x50}, {1098, 0x04}, {1109, 0xB0}, {1441, 0x80}};
// Dimension and shape bytes that make the library divide by zero inside nc_open.
const std::vector<std::pair<size_t, unsigned char>> LIBRARY_FPE = {
    {547, 0x28}, {590, 0x07}, {1068, 0xF0}, {1219, 0x0C}, {1231, 0x84}, {1299, 0x01},
    {1424, 0x10}, {1472, 0x01}, {1622, 0x02}};

const std::vector<BadInputCase> CASES = {
    // Damaged files: refused by the read-only checks, never opened for writing.
    {"truncated56", "twomodels.cdl", {}, {}, 56, CANNOT_OPEN},
    {"bitflip_grows_to_1GB", "twomodels.cdl", {}, GROWS_TO_1GB, 0, CANNOT_OPEN},
    {"library_fpe", "ownnetworks.cdl", {{"NumReactions = 2, 2 ;", "NumReactions = 2147483647, 2 ;"}}, LIBRARY_FPE, 0,
     CANNOT_OPEN},
    // Results variables of the wrong shape.
    {"state_one_dimensional",
     "onemodel.cdl",
     {{"ListLen = 1 ;", "ListLen = 1 ;\n  NumTimePoints = 2 ;"},
      {"PerturbationData\\(NumPerturbations, DataLen\\) ;",
       "PerturbationData(NumPerturbations, DataLen) ;\n  double State(NumTimePoints) ;"},
      {"SaveSpeciesData = 0, 1 ;", "SaveSpeciesData = 0, 0 ;"}},
     {},
     0,
     " Error: The results variable State in the NetCDF file has the shape 2; the results need 3 x 5 x 0"},
    {"state_too_few_trials",
     "onemodel.cdl",
     {{"ListLen = 1 ;", "ListLen = 1 ;\n  NumTimePoints = 5 ;\n  Two = 2 ;"},
      {"PerturbationData\\(NumPerturbations, DataLen\\) ;",
       "PerturbationData(NumPerturbations, DataLen) ;\n  double State(Two, NumTimePoints, NumSpecies) ;"}},
     {},
     0,
     "has the shape 2 x 5 x 2; the results need 3 x 5 x 1"},
    {"time_too_short",
     "onemodel.cdl",
     {{"ListLen = 1 ;", "ListLen = 1 ;\n  NumTimePoints = 3 ;"}},
     {},
     0,
     "the results need 3 x 5 x 1"},
    {"no_species_saved", "onemodel.cdl", {{"SaveSpeciesData = 0, 1 ;", "SaveSpeciesData = 0, 0 ;"}}, {}, 0,
     " Error: SaveSpeciesData marks no species to be saved"},
    // Resumption counters.
    {"max_lastmodel", "twomodels.cdl", {{"LastModel = 0 ;", "LastModel = 2147483647 ;"}}, {}, 0,
     " Error: LastModel is 2147483647"},
    {"neg_lastmodel", "twomodels.cdl", {{"LastModel = 0 ;", "LastModel = -2147483647 ;"}}, {}, 0,
     " Error: LastModel is -2147483647"},
    {"max_lasttrial", "onemodel.cdl", {{"LastTrial = 0 ;", "LastTrial = 2147483647 ;"}}, {}, 0,
     " Error: LastTrial is 2147483647"},
    {"neg_lasttrial", "onemodel.cdl", {{"LastTrial = 0 ;", "LastTrial = -2147483647 ;"}}, {}, 0,
     " Error: LastTrial is -2147483647"},
    // Counts that disagree with the file.
    {"numreactions_intmax_type4", "ownnetworks.cdl", {{"NumReactions = 2, 2 ;", "NumReactions = 2147483647, 2 ;"}},
     {}, 0, "NumReactions is 2147483647"},
    {"numspecies_negative_type4", "ownnetworks.cdl", {{"NumSpecies = 1, 2 ;", "NumSpecies = 1, -2 ;"}}, {}, 0,
     " Error: model 2: NumSpecies is -2"},
    // Values a simulation cannot start from.
    {"inf_rate", "onemodel.cdl", {{"Reaction_Rate_Constants = 10,", "Reaction_Rate_Constants = Infinity,"}}, {}, 0,
     " Error: model 1: Reaction_Rate_Constants of reaction 1 is inf at position 1"},
    {"nan_rate", "onemodel.cdl", {{"Reaction_Rate_Constants = 10,", "Reaction_Rate_Constants = NaN,"}}, {}, 0,
     " Error: model 1: Reaction_Rate_Constants of reaction 1 is nan at position 1"},
    {"rate_infinite_in_molecule_units", "onemodel.cdl",
     {{"Reaction_Rate_Laws = 2, 2 ;", "Reaction_Rate_Laws = 1, 2 ;"}, {"Volume = 1e-15 ;", "Volume = 1e300 ;"},
      {"Reaction_Rate_Constants = 10,", "Reaction_Rate_Constants = 1e100,"}},
     {}, 0, "becomes inf in molecule units"},
    {"nan_tend", "onemodel.cdl", {{"TEnd = 2 ;", "TEnd = NaN ;"}}, {}, 0, " Error: TEnd is nan"},
    {"nan_tend_existing_timepoints", "onemodel.cdl",
     {{"TEnd = 2 ;", "TEnd = NaN ;"}, {"ListLen = 1 ;", "ListLen = 1 ;\n  NumTimePoints = 5 ;"}}, {}, 0,
     " Error: TEnd is nan"},
    {"neg_ic", "onemodel.cdl", {{"SpeciesIC = 1, 20 ;", "SpeciesIC = 1, -1 ;"}}, {}, 0,
     " Error: model 1: SpeciesIC of species 2 is -1"},
    {"neg_volume", "onemodel.cdl", {{"Volume = 1e-15 ;", "Volume = -1e-15 ;"}}, {}, 0,
     " Error: model 1: Volume is -1e-15"},
    {"neg_growth", "onemodel.cdl", {{"CellGrowthTime = 30 ;", "CellGrowthTime = -1e300 ;"}}, {}, 0,
     " Error: model 1: CellGrowthTime is -1e+300"},
    {"neg_stoichlen", "onemodel.cdl", {{"Reaction_StoichListLen = 1, 1 ;", "Reaction_StoichListLen = -5, 1 ;"}}, {},
     0, " Error: model 1: Reaction_StoichListLen of reaction 1 is -5"},
    {"neg_dlist", "onemodel.cdl", {{"Reaction_DListLen = 1, 1 ;", "Reaction_DListLen = 1, -5 ;"}}, {}, 0,
     " Error: model 1: Reaction_DListLen of reaction 2 is -5"},
    {"nan_perturbation", "onemodel.cdl", {{"PerturbationData = 0.5, 3, 0 ;", "PerturbationData = NaN, 3, 0 ;"}}, {},
     0, " Error: PerturbationData of perturbation 1 is nan in field 1"},
    // A bad second model is refused before the first one is run.
    {"second_model_bad", "twomodels.cdl", {{"SpeciesIC = 600, 400, 300, 700 ;", "SpeciesIC = 600, 400, 300, -7 ;"}},
     {}, 0, " Error: model 2: SpeciesIC of species 2 is -7"},

    // The attribute that marks a complete file: one whole number, or refused.
    // The model file is a classic netCDF file; a netCDF-4 (HDF5) file is not opened.
    {"netcdf4_file", "data_written_multi.cdl", {}, {}, 0, " Error: Can not open NetCDF file.", {}, "nc4"},
    {"data_written_two_values_classic", "data_written_multi.cdl", {}, {}, 0,
     " Error: the attribute Data_Written holds 2 values; it must hold one."},
    {"data_written_1000_values", "data_written_multi.cdl", {{":Data_Written = 1, 1 ;", ":Data_Written = 1" + [] {
                                                                 std::string more;
                                                                 for (int i = 1; i < 1000; ++i) {
                                                                     more += ", 1";
                                                                 }
                                                                 return more;
                                                             }() + " ;"}},
     {}, 0, " Error: the attribute Data_Written holds 1000 values; it must hold one."},
    {"data_written_text", "onemodel.cdl", {{"data:", "  :Data_Written = \"1\" ;\ndata:"}}, {}, 0,
     " Error: the attribute Data_Written is of the netCDF type char; it must be one whole number."},
    {"data_written_fraction", "onemodel.cdl", {{"data:", "  :Data_Written = 0.5 ;\ndata:"}}, {}, 0,
     " Error: the attribute Data_Written holds 0.5; it must be a whole number from -2147483648 to 2147483647."},
    {"data_written_beyond_int", "onemodel.cdl", {{"data:", "  :Data_Written = 4294967297. ;\ndata:"}}, {}, 0,
     " Error: the attribute Data_Written holds 4294967297"},

    // Variables of types that cannot hold the field's numbers.
    {"exptype_char", "onemodel.cdl", {{"int ExpType ;", "char ExpType ;"}, {"ExpType = 1 ;", "ExpType = \"1\" ;"}},
     {}, 0, " Error: the variable ExpType is of the netCDF type char; it must hold numbers."},
    {"volume_char", "onemodel.cdl", {{"double Volume ;", "char Volume ;"}, {"Volume = 1e-15 ;", "Volume = \"1\" ;"}},
     {}, 0, " Error: model 1: the variable Volume is of the netCDF type char; it must hold numbers."},
    {"speciesic_fraction", "onemodel.cdl",
     {{"int SpeciesIC\\(NumSpecies\\) ;", "double SpeciesIC(NumSpecies) ;"}, {"SpeciesIC = 1, 20 ;", "SpeciesIC = 1, 20.5 ;"}},
     {}, 0,
     " Error: model 1: the variable SpeciesIC holds 20.5 at position 2; it must be a whole number from -2147483648 to "
     "2147483647."},
    {"lasttrial_fraction", "onemodel.cdl", {{"int LastTrial ;", "double LastTrial ;"}, {"LastTrial = 0 ;", "LastTrial = 0.5 ;"}},
     {}, 0, " Error: the variable LastTrial holds 0.5; it must be a whole number"},
    {"ratelaw_beyond_int", "onemodel.cdl",
     {{"int Reaction_Rate_Laws\\(NumReactions\\) ;", "double Reaction_Rate_Laws(NumReactions) ;"},
      {"Reaction_Rate_Laws = 2, 2 ;", "Reaction_Rate_Laws = 2, 4294967298. ;"}},
     {}, 0, " Error: model 1: the variable Reaction_Rate_Laws holds 4294967298 at position 2"},
    {"numspecies_below_int_type4", "ownnetworks.cdl",
     {{"int NumSpecies\\(NumModels\\) ;", "double NumSpecies(NumModels) ;"},
      {"NumSpecies = 1, 2 ;", "NumSpecies = 1, -4294967296. ;"}},
     {}, 0, " Error: model 2: the variable NumSpecies holds -4294967296"},

    // Variables of other shapes than the reading needs.
    {"tstart_two_values", "onemodel.cdl",
     {{"ListLen = 1 ;", "ListLen = 1 ;\n  Two = 2 ;"}, {"double TStart ;", "double TStart(Two) ;"},
      {"TStart = 0 ;", "TStart = 0, 1 ;"}},
     {}, 0, " Error: the variable TStart has the shape 2; it must hold one value."},
    {"exptype_no_value", "onemodel.cdl",
     {{"NumTrials = 3 ;", "NumTrials = 3 ;\n  Records = UNLIMITED ;"}, {"int ExpType ;", "int ExpType(Records) ;"},
      {"  ExpType = 1 ;\n", ""}},
     {}, 0, " Error: the variable ExpType has the shape 0; it must hold one value."},
    {"speciesic_too_short", "onemodel.cdl",
     {{"int SpeciesIC\\(NumSpecies\\)", "int SpeciesIC(ListLen)"}, {"SpeciesIC = 1, 20 ;", "SpeciesIC = 1 ;"}}, {}, 0,
     " Error: model 1: the variable SpeciesIC has the shape 1; reading it needs at least 2."},
    {"rate_constants_one_dimension", "onemodel.cdl",
     {{"double Reaction_Rate_Constants\\(NumReactions, NumMaxDepList\\) ;",
       "double Reaction_Rate_Constants(NumReactions) ;"},
      {"Reaction_Rate_Constants = 10, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0 ;", "Reaction_Rate_Constants = 10, 1 ;"}},
     {}, 0, " Error: model 1: the variable Reaction_Rate_Constants has the shape 2; reading it needs at least 1 x 6."},
    {"stoich_list_longer_than_its_dimension", "onemodel.cdl",
     {{"Reaction_StoichListLen = 1, 1 ;", "Reaction_StoichListLen = 1, 2 ;"}}, {}, 0,
     " Error: model 1: the variable Reaction_StoichCoeff has the shape 2 x 1; reading it needs at least 2 x 2."},
    {"save_species_two_dimensions", "onemodel.cdl",
     {{"int SaveSpeciesData\\(NumSpecies\\) ;", "int SaveSpeciesData(NumReactions, NumSpecies) ;"},
      {"SaveSpeciesData = 0, 1 ;", "SaveSpeciesData = 0, 1, 0, 1 ;"}},
     {}, 0, " Error: the variable SaveSpeciesData has the shape 2 x 2; reading it needs at least 2."},
    {"perturbation_ids_one_dimension", "onemodel.cdl",
     {{"int PerturbationIDs\\(NumPerturbations, DataLen\\) ;", "int PerturbationIDs(DataLen) ;"}}, {}, 0,
     " Error: the variable PerturbationIDs has the shape 3; reading it needs at least 1 x 3."},

    // Counts beyond what the file holds or a stated limit, and negative ones.
    {"numtrials_beyond_int", "onemodel.cdl", {{"NumTrials = 3 ;", "NumTrials = 3000000000 ;"}}, {}, 0,
     " Error: the length of NumTrials is 3000000000; at most 2147483647 are allowed.", {}, "cdf5"},
    {"numreactions_negative_type4", "ownnetworks.cdl", {{"NumReactions = 2, 2 ;", "NumReactions = -1, 2 ;"}}, {}, 0,
     " Error: model 1: NumSpecies is 1 and NumReactions is -1"},
};

INSTANTIATE_TEST_SUITE_P(
    BadInputs, BadInput, ::testing::Combine(::testing::ValuesIn(CASES), ::testing::ValuesIn(allprograms())),
    [](const ::testing::TestParamInfo<BadInput::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + programname(std::get<1>(info.param));
    });

// Numbers on the command line are checked like the file's: parsed whole,
// finite, and in the range of the parameter they set.
struct BadArgumentCase {
    const char* name;
    std::vector<std::string> args;  ///< after the file name
    std::string message;            ///< fragment of the line before "Program is stopping."
};

class BadArgument : public ::testing::TestWithParam<std::tuple<BadArgumentCase, std::string>> {};

TEST_P(BadArgument, StopsNamingItBeforeTheFileIsTouched)
{
    const BadArgumentCase& c = std::get<0>(GetParam());
    const std::string& program = std::get<1>(GetParam());
    const std::string path = temppath(std::string("arg_") + c.name + "_" + programname(program) + ".nc");
    ncgen(readtext(fixture("onemodel.cdl")), path);
    const std::string before = fileText(path);
    std::vector<std::string> args = {path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = runlimited(program, args, 20, std::string("arg_") + c.name);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> lines = r.lines();
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines.back(), " Program is stopping.");
    EXPECT_NE(lines[lines.size() - 2].find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" Done!"), std::string::npos) << r.out;
    EXPECT_EQ(fileText(path), before);
}

const std::vector<BadArgumentCase> BAD_ARGUMENTS = {
    {"beyond_double", {"1e400"}, " Error: '1e400' is not a finite number."},
    {"beyond_double_unapplied", {"1", "2", "3", "4", "5", "1e400"}, " Error: '1e400' is not a finite number."},
    {"nan", {"nan"}, " Error: 'nan' is not a number"},
    {"trailing_letter", {"5x"}, " Error: '5x' is not a number"},
    {"two_points", {"1.2.3"}, " Error: '1.2.3' is not a number"},
    {"negative_epsilon", {"-1"}, " Error: epsilon is -1; it must be a finite number of 0 or more."},
    {"negative_lambda", {"100", "-10"}, " Error: lambda is -10; it must be a finite number of 0 or more."},
    {"zero_msr_tolerance", {"100", "10", "0"}, " Error: MSR_Tolerance is 0; it must be a finite number above 0."},
    {"zero_epsilon_gives_infinite_msr_tolerance", {"0"}, " Error: MSR_Tolerance is inf"},
    {"underflow_to_zero", {"100", "10", "1e-400"}, " Error: MSR_Tolerance is 0;"},
    {"zero_fourth_number", {"100", "10", "0.01", "0"}, " is 0; it must be a finite number above 0."},
    {"longer_than_its_field", {"1000000000000000000000000000000000000000"},
     " Error: '1000000000000000000000000000000000000000' is longer than 36 characters; a number must fit them."},
    {"task_id_letters", {"-tid", "abc"}, " Error: the task id 'abc' is not a whole number"},
    {"task_id_beyond_int", {"-tid", "99999999999"}, " Error: the task id '99999999999' is not a whole number"},
};

INSTANTIATE_TEST_SUITE_P(BadInputs, BadArgument,
                         ::testing::Combine(::testing::ValuesIn(BAD_ARGUMENTS), ::testing::ValuesIn(allprograms())),
                         [](const ::testing::TestParamInfo<BadArgument::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    programname(std::get<1>(info.param));
                         });

// The fixtures themselves are sound models: every program runs them to the end.
class SoundFixture : public ::testing::TestWithParam<std::tuple<const char*, std::string>> {};

TEST_P(SoundFixture, RunsToTheEnd)
{
    const std::string path = temppath(std::string("sound_") + std::get<0>(GetParam()) + "_" +
                                      programname(std::get<1>(GetParam())) + ".nc");
    ncgen(readtext(fixture(std::get<0>(GetParam()))), path);
    const RunResult r = runlimited(std::get<1>(GetParam()), {path, "-R", "3"}, 20);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.lines().back(), " Done!") << r.out;
}

INSTANTIATE_TEST_SUITE_P(BadInputs, SoundFixture,
                         ::testing::Combine(::testing::Values("onemodel.cdl", "twomodels.cdl", "ownnetworks.cdl"),
                                            ::testing::ValuesIn(allprograms())),
                         [](const ::testing::TestParamInfo<SoundFixture::ParamType>& info) {
                             std::string name = std::get<0>(info.param);
                             name = name.substr(0, name.find('.'));
                             return name + "_" + programname(std::get<1>(info.param));
                         });

// A dimension length far beyond what the file holds (one damaged header
// word) is refused before anything is sized by it.
TEST(BadInputs, DimensionLongerThanTheFileIsRefused)
{
    for (const std::string& program : allprograms()) {
        const std::string path = temppath("longdim_" + programname(program) + ".nc");
        // SpeciesIC as the last and only per-species variable: the library
        // accepts a last variable that runs past the end of the file.
        std::string text = readtext(fixture("onemodel.cdl"));
        for (const char* edit : {"  int SpeciesIC\\(NumSpecies\\) ;\n", "  int SpeciesSplitOnDivision\\(NumSpecies\\) ;\n",
                                 "  int SaveSpeciesData\\(NumSpecies\\) ;\n", "  SpeciesSplitOnDivision = 0, 1 ;\n",
                                 "  SaveSpeciesData = 0, 1 ;\n"}) {
            text = std::regex_replace(text, std::regex(edit), "");
        }
        text = std::regex_replace(text, std::regex("data:"), "  int SpeciesIC(NumSpecies) ;\ndata:");
        ncgen(text, path);
        std::string bytes = fileText(path);
        // In the header a dimension is its name padded to 4 bytes, then its length.
        const size_t at = bytes.find(std::string("NumSpecies\0\0", 12));
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at + 12, 4, std::string("\x40\0\0\0", 4));
        writebytes(path, bytes);
        const RunResult r = runlimited(program, {path, "-R", "3"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.lines().back(), " Error: the length of NumSpecies is 1073741824, more than a file of " +
                                        std::to_string(bytes.size()) + " bytes can hold.")
            << r.out;
        EXPECT_EQ(fileText(path), bytes);
    }
}

// A complete file may be run again with -OV: its existing results variables
// have the right shape, and a header value gone bad since is still refused.
TEST(BadInputs, RerunWithOverwriteChecksTheExistingResults)
{
    const std::string path = temppath("rerun.nc");
    ncgen(readtext(fixture("onemodel.cdl")), path);
    const std::string program = allprograms().front();
    ASSERT_EQ(runlimited(program, {path, "-R", "3"}).lines().back(), " Done!");
    EXPECT_EQ(runlimited(program, {path, "-R", "3", "-OV"}).lines().back(), " Done!");
    // Set TEnd to NaN in place; NumTimePoints exists now.
    int ncid, v;
    ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &ncid), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(ncid, "TEnd", &v), NC_NOERR);
    const double nan = std::nan("");
    ASSERT_EQ(nc_put_var_double(ncid, v, &nan), NC_NOERR);
    ASSERT_EQ(nc_close(ncid), NC_NOERR);
    const std::string before = fileText(path);
    const RunResult r = runlimited(program, {path, "-R", "3", "-OV"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.lines().back(), " Error: TEnd is nan; it must be a finite number.");
    EXPECT_EQ(fileText(path), before);
}

}  // namespace
