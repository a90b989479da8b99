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
    /// Dimension lengths set in the header after ncgen, by name (classic
    /// format: the name padded to 4 bytes, then a 32-bit length).
    std::vector<std::pair<std::string, uint32_t>> dimlengths = {};
};

void PrintTo(const std::tuple<BadInputCase, Program>& p, std::ostream* os)
{
    *os << std::get<0>(p).name << " through " << programname(std::get<1>(p));
}

/// The edits that take a variable, its declaration and its values, out of a CDL text.
std::vector<std::pair<std::string, std::string>> without(const std::string& variable)
{
    return {{"\\n\\s*\\w+ " + variable + "(\\([^)]*\\))? ;", ""}, {"\\n\\s*" + variable + " =[^;]*;", ""}};
}

/// Sets the length of a dimension in a classic file's header.
void setdimlength(std::string& bytes, const std::string& name, uint32_t length)
{
    std::string padded = name;
    padded.resize((name.size() + 3) / 4 * 4, '\0');
    const std::string key = std::string("\0\0\0", 3) + static_cast<char>(name.size()) + padded;
    const size_t at = bytes.find(key);
    if (at == std::string::npos) {
        throw std::runtime_error("no dimension " + name + " in the header");
    }
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + key.size() + static_cast<size_t>(i)) = static_cast<char>(length >> (24 - 8 * i));
    }
}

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
    for (const auto& d : c.dimlengths) {
        setdimlength(bytes, d.first, d.second);
    }
    if (c.truncate > 0) {
        bytes.resize(c.truncate);
    }
    writebytes(path, bytes);
    return path;
}

class BadInput : public ::testing::TestWithParam<std::tuple<BadInputCase, Program>> {};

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
     " Error: the attribute Data_Written is of the netCDF type char; it must be one number."},
    // The value 1 marks the file, whatever the attribute's numeric type.
    {"data_written_one_as_double", "onemodel.cdl", {{"data:", "  :Data_Written = 1. ;\ndata:"}}, {}, 0,
     " Error: This NetCDF file has previously written output data. Use the '-OV' argument to overwrite"},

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
    {"exptype_no_value", "onemodel.cdl",
     {{"NumTrials = 3 ;", "NumTrials = 3 ;\n  Records = UNLIMITED ;"}, {"int ExpType ;", "int ExpType(Records) ;"},
      {"  ExpType = 1 ;\n", ""}},
     {}, 0, " Error: the variable ExpType has the shape 0; it holds no value."},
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

    // A variable or dimension the run needs is not in the file: reading it as
    // zeros would run another model than the file describes.
    {"missing_rate_constants", "onemodel.cdl", without("Reaction_Rate_Constants"), {}, 0,
     " Error: model 1: the variable Reaction_Rate_Constants is not in the NetCDF file; the run needs it."},
    {"missing_rate_laws", "onemodel.cdl", without("Reaction_Rate_Laws"), {}, 0,
     " Error: model 1: the variable Reaction_Rate_Laws is not in the NetCDF file; the run needs it."},
    {"missing_stoich_list_len", "onemodel.cdl", without("Reaction_StoichListLen"), {}, 0,
     " Error: model 1: the variable Reaction_StoichListLen is not in the NetCDF file; the run needs it."},
    {"missing_dlist_len", "onemodel.cdl", without("Reaction_DListLen"), {}, 0,
     " Error: model 1: the variable Reaction_DListLen is not in the NetCDF file; the run needs it."},
    {"missing_stoich_species", "onemodel.cdl", without("Reaction_StoichSpecies"), {}, 0,
     " Error: model 1: the variable Reaction_StoichSpecies is not in the NetCDF file; the run needs it."},
    {"missing_stoich_coeff", "onemodel.cdl", without("Reaction_StoichCoeff"), {}, 0,
     " Error: model 1: the variable Reaction_StoichCoeff is not in the NetCDF file; the run needs it."},
    {"missing_dep_list", "onemodel.cdl", without("Reaction_DepList"), {}, 0,
     " Error: model 1: the variable Reaction_DepList is not in the NetCDF file; the run needs it."},
    {"missing_species_ic", "onemodel.cdl", without("SpeciesIC"), {}, 0,
     " Error: model 1: the variable SpeciesIC is not in the NetCDF file; the run needs it."},
    {"missing_volume", "onemodel.cdl", without("Volume"), {}, 0,
     " Error: model 1: the variable Volume is not in the NetCDF file; the run needs it."},
    {"missing_growth_time", "onemodel.cdl", without("CellGrowthTime"), {}, 0,
     " Error: model 1: the variable CellGrowthTime is not in the NetCDF file; the run needs it."},
    // Cells that grow divide: the spread of the division times and the species that halve are needed.
    {"missing_growth_time_sd_growing", "onemodel.cdl", without("CellGrowthTimeSD"), {}, 0,
     " Error: model 1: the variable CellGrowthTimeSD is not in the NetCDF file; the run needs it."},
    {"missing_split_on_division_growing", "onemodel.cdl", without("SpeciesSplitOnDivision"), {}, 0,
     " Error: model 1: the variable SpeciesSplitOnDivision is not in the NetCDF file; the run needs it."},
    {"missing_tstart", "onemodel.cdl", without("TStart"), {}, 0,
     " Error: the variable TStart is not in the NetCDF file; the run needs it."},
    {"missing_tend", "onemodel.cdl", without("TEnd"), {}, 0,
     " Error: the variable TEnd is not in the NetCDF file; the run needs it."},
    {"missing_perturbation_data", "onemodel.cdl", without("PerturbationData"), {}, 0,
     " Error: the variable PerturbationData is not in the NetCDF file; the run needs it."},
    {"missing_perturbation_ids", "onemodel.cdl", without("PerturbationIDs"), {}, 0,
     " Error: the variable PerturbationIDs is not in the NetCDF file; the run needs it."},
    {"missing_numtrials", "onemodel.cdl", {{"\\n\\s*NumTrials = 3 ;", ""}}, {}, 0,
     " Error: the dimension NumTrials is not in the NetCDF file; the run needs it."},
    {"missing_lastmodel_type2", "twomodels.cdl", without("LastModel"), {}, 0,
     " Error: the variable LastModel is not in the NetCDF file; the run needs it."},
    {"missing_rate_constants_type2", "twomodels.cdl", without("Reaction_Rate_Constants"), {}, 0,
     " Error: model 1: the variable Reaction_Rate_Constants is not in the NetCDF file; the run needs it."},
    {"missing_numreactions_type4", "ownnetworks.cdl", without("NumReactions"), {}, 0,
     " Error: model 1: the variable NumReactions is not in the NetCDF file; the run needs it."},
    {"growth_time_too_short_to_move_the_clock", "onemodel.cdl", {{"CellGrowthTime = 30 ;", "CellGrowthTime = 1.9e-307 ;"}},
     {}, 0,
     " Error: model 1: CellGrowthTime is 1.9e-307 minutes, too short to move the clock at the times of the run (up "
     "to 2 s): the cells would divide without end."},
    {"missing_species_ic_type4", "ownnetworks.cdl", without("SpeciesIC"), {}, 0,
     " Error: model 1: the variable SpeciesIC is not in the NetCDF file; the run needs it."},

    // The gamma shape of a delayed reaction is the integer part of its second
    // rate constant; one outside the int range is named as the file holds it.
    {"r3_delayed_shape_1e10", "onemodel.cdl",
     {{"Reaction_Rate_Laws = 2, 2 ;", "Reaction_Rate_Laws = 2, 5 ;"}, {"1, 0, 0, 0, 0, 0 ;", "1, 1e10, 0, 0, 0, 0 ;"}},
     {}, 0,
     " Error: model 1: reaction 2 is delayed with the second rate constant (its gamma shape) 1e+10; the shape's "
     "integer part must lie between 1 and 2147483647."},
    {"delayed_shape_just_beyond_int", "onemodel.cdl",
     {{"Reaction_Rate_Laws = 2, 2 ;", "Reaction_Rate_Laws = 2, 5 ;"},
      {"1, 0, 0, 0, 0, 0 ;", "1, 2147483648., 0, 0, 0, 0 ;"}},
     {}, 0, "(its gamma shape) 2147483648; the shape's integer part must lie between 1 and 2147483647."},
    {"delayed_shape_far_below_int", "onemodel.cdl",
     {{"Reaction_Rate_Laws = 2, 2 ;", "Reaction_Rate_Laws = 2, 5 ;"}, {"1, 0, 0, 0, 0, 0 ;", "1, -8.9e228, 0, 0, 0, 0 ;"}},
     {}, 0, "(its gamma shape) -8.9e+228; the shape's integer part must lie between 1 and 2147483647."},
    // Each molecule of a delayed reaction's reactant is a pending firing from
    // the start of every trial, held one by one (2147483647 of them ran the
    // programs out of memory).
    {"delayed_reactant_beyond_the_pending_firings", "onemodel.cdl",
     {{"Reaction_Rate_Laws = 2, 2 ;", "Reaction_Rate_Laws = 2, 5 ;"}, {"1, 0, 0, 0, 0, 0 ;", "1, 2, 0, 0, 0, 0 ;"},
      {"SpeciesIC = 1, 20 ;", "SpeciesIC = 1, 134217729 ;"}},
     {}, 0,
     " Error: model 1: reaction 2 is delayed and its reactant, species 2, starts with 134217729 molecules, a pending "
     "firing each; the delayed reactions may start with at most 134217728 pending firings."},
    {"delayed_reactant_intmax", "onemodel.cdl",
     {{"Reaction_Rate_Laws = 2, 2 ;", "Reaction_Rate_Laws = 2, 5 ;"}, {"1, 0, 0, 0, 0, 0 ;", "1, 2, 0, 0, 0, 0 ;"},
      {"SpeciesIC = 1, 20 ;", "SpeciesIC = 1, 2147483647 ;"}},
     {}, 0, "starts with 2147483647 molecules, a pending firing each"},
    {"delayed_shape_fraction_below_one", "onemodel.cdl",
     {{"Reaction_Rate_Laws = 2, 2 ;", "Reaction_Rate_Laws = 2, 5 ;"}, {"1, 0, 0, 0, 0, 0 ;", "1, 0.5, 0, 0, 0, 0 ;"}},
     {}, 0, "(its gamma shape) 0.5; the shape's integer part must lie between 1 and 2147483647."},

    // Header words that the file cannot hold, refused before the library
    // reads the file: a record count without a record dimension (the library
    // spent a minute moving that many records when the results were defined)...
    {"r3_numrecs_without_record_dimension", "onemodel.cdl", {}, {{4, 0x7f}, {5, 0xff}, {6, 0xff}, {7, 0xff}}, 0,
     " Error: the record count in the header of the NetCDF file is 2147483647; the file has no record dimension, so "
     "it must be 0."},
    {"numrecs_one_without_record_dimension", "onemodel.cdl", {}, {{7, 0x01}}, 0,
     " Error: the record count in the header of the NetCDF file is 1; the file has no record dimension"},
    // ... more records than the file holds ...
    {"numrecs_beyond_the_records",
     "onemodel.cdl",
     {{"NumTrials = 3 ;", "NumTrials = 3 ;\n  Records = UNLIMITED ;"},
      {"int LastTrial ;", "int LastTrial ;\n  double Log(Records, NumMaxDepList) ;"},
      {"LastTrial = 0 ;", "LastTrial = 0 ;\n  Log = 1, 2, 3, 4, 5, 6 ;"}},
     {{4, 0x00}, {5, 0x10}, {6, 0x00}, {7, 0x00}},
     0,
     " Error: the record count in the header of the NetCDF file is 1048576, more than a file of"},
    // ... and a results variable whose dimension is longer than the file
    // (the library asked for 203 GB when it moved it to add another).
    {"r3_state_dimension_beyond_the_file",
     "onemodel.cdl",
     {{"ListLen = 1 ;", "ListLen = 1 ;\n  NumTimePoints = 5 ;\n  NumSaveSpe = 1 ;"},
      {"PerturbationData\\(NumPerturbations, DataLen\\) ;",
       "PerturbationData(NumPerturbations, DataLen) ;\n  double Time(NumTimePoints) ;\n  double State(NumTrials, NumTimePoints, "
       "NumSaveSpe) ;"}},
     {},
     0,
     " Error: the length of NumSaveSpe (in the variable State) is 1694498817, more than a file of",
     {},
     "classic",
     {{"NumSaveSpe", 1694498817u}}},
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

void PrintTo(const std::tuple<BadArgumentCase, Program>& p, std::ostream* os)
{
    *os << std::get<0>(p).name << " through " << programname(std::get<1>(p));
}

class BadArgument : public ::testing::TestWithParam<std::tuple<BadArgumentCase, Program>> {};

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
    // Texts outside the number grammar.
    {"nan", {"nan"}, " Error: 'nan' is not a number"},
    {"inf", {"100", "10", "inf"}, " Error: 'inf' is not a number"},
    {"trailing_letter", {"5x"}, " Error: '5x' is not a number"},
    {"two_points", {"1.2.3"}, " Error: '1.2.3' is not a number"},
    {"outside_the_grammar_unapplied", {"1", "2", "3", "4", "5", "1.2.3"}, " Error: '1.2.3' is not a number"},
    // Cut to its 36-character field it would read as another number.
    {"longer_than_its_field", {"1000000000000000000000000000000000000000"},
     " Error: '1000000000000000000000000000000000000000' is longer than 36 characters, and cut to them it reads as "
     "another number."},
    // The fourth number is SDE_Tolerance (adaptive) or SDE_dt (fixed step): an
    // SDE step can meet no tolerance of 0 or less, and a step of 0 or less never advances.
    {"zero_fourth_number", {"100", "10", "0.01", "0"}, " is 0; it must be a number above 0."},
    {"negative_fourth_number", {"100", "10", "0.01", "-1e-4"}, " is -1e-04; it must be a number above 0."},
    {"fourth_number_underflows_to_zero", {"100", "10", "0.01", "1e-400"}, " is 0; it must be a number above 0."},
    {"fourth_number_minus_infinity", {"100", "10", "0.01", "-1e400"}, " is -inf; it must be a number above 0."},
};

INSTANTIATE_TEST_SUITE_P(BadInputs, BadArgument,
                         ::testing::Combine(::testing::ValuesIn(BAD_ARGUMENTS), ::testing::ValuesIn(allprograms())),
                         [](const ::testing::TestParamInfo<BadArgument::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    programname(std::get<1>(info.param));
                         });

// Numbers the Parts give a meaning to, however unusual, are taken as they
// are, and the run goes on to its end.
struct AcceptedArgumentCase {
    const char* name;
    std::vector<std::string> args;  ///< after the file name
};

void PrintTo(const std::tuple<AcceptedArgumentCase, Program>& p, std::ostream* os)
{
    *os << std::get<0>(p).name << " through " << programname(std::get<1>(p));
}

class AcceptedArgument : public ::testing::TestWithParam<std::tuple<AcceptedArgumentCase, Program>> {};

/// Every stored count is a finite number of 0 or more.
void expectsanecounts(const StateData& st)
{
    ASSERT_FALSE(st.values.empty());
    for (double v : st.values) {
        ASSERT_TRUE(std::isfinite(v) && v >= 0.0) << v;
    }
}

TEST_P(AcceptedArgument, RunsToTheEnd)
{
    const AcceptedArgumentCase& c = std::get<0>(GetParam());
    const std::string& program = std::get<1>(GetParam());
    const std::string path = temppath(std::string("accepted_") + c.name + "_" + programname(program) + ".nc");
    ncgen(readtext(VELTRANE_EXAMPLE_CDL), path);
    std::vector<std::string> args = {path, "-R", "11"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = runlimited(program, args, 60, std::string("accepted_") + c.name);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.lines().back(), " Done!") << r.out;
    expectsanecounts(readstate(path));
}

const std::vector<AcceptedArgumentCase> ACCEPTED_ARGUMENTS = {
    {"epsilon_zero", {"0"}},
    {"epsilon_zero_and_lambda", {"0", "10"}},
    {"epsilon_underflows_to_zero", {"1e-400"}},
    {"epsilon_minus_zero", {"-0"}},
    {"negative_epsilon", {"-1"}},
    {"epsilon_beyond_double", {"1e400"}},
    {"msr_tolerance_zero", {"100", "10", "0"}},
    {"msr_tolerance_negative", {"100", "10", "-1"}},
    {"msr_tolerance_beyond_double", {"100", "10", "1e400"}},
    {"fourth_number_beyond_double", {"100", "10", "0.01", "1e400"}},
    {"sde_dt_beyond_double", {"100", "10", "0.01", "1e-4", "1e400"}},
    {"seventh_number_unapplied", {"1", "2", "3", "4", "5", "1e400"}},
    {"longer_than_its_field_same_number", {"100.000000000000000000000000000000000000"}},
    {"exponent_of_many_digits", {"100", "10", "1e-99999999999"}},
    // The task id is stored and never read.
    {"task_id_letters", {"-tid", "abc"}},
    {"task_id_beyond_int", {"-tid", "99999999999"}},
};

INSTANTIATE_TEST_SUITE_P(BadInputs, AcceptedArgument,
                         ::testing::Combine(::testing::ValuesIn(ACCEPTED_ARGUMENTS), ::testing::ValuesIn(allprograms())),
                         [](const ::testing::TestParamInfo<AcceptedArgument::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    programname(std::get<1>(info.param));
                         });

// epsilon 0 (alone or with lambda) gives MSR_Tolerance 1/0: no limit on the
// slow firings inside an SDE step. The gene-expression example then keeps
// its means: the mRNA M (made at 0.2/s, degraded at 0.1/s) stays at 2 on
// average, and the protein P + Q, made at 5/s per mRNA and degraded at
// 0.01/s from P (P and Q interconverting at 1/s each way, so P = (P + Q)/2),
// follows d(P+Q)/dt = 10 - 0.005 (P + Q) from 1000: 2000 - 1000 exp(-0.005 t).
class EpsilonZero : public ::testing::TestWithParam<std::tuple<std::vector<std::string>, Program>> {};

TEST_P(EpsilonZero, RunsToTheEndWithTheExpectedMeans)
{
    const std::vector<std::string>& numbers = std::get<0>(GetParam());
    const std::string& program = std::get<1>(GetParam());
    const std::string path =
        temppath("epsilon_zero_" + std::to_string(numbers.size()) + "_" + programname(program) + ".nc");
    ncgen(readtext(VELTRANE_EXAMPLE_CDL), path);
    std::vector<std::string> args = {path, "-R", "17"};
    args.insert(args.end(), numbers.begin(), numbers.end());
    const RunResult r = runlimited(program, args, 60, "epsilon_zero_" + std::to_string(numbers.size()));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(r.lines().back(), " Done!") << r.out;
    const StateData st = readstate(path);
    expectsanecounts(st);
    ASSERT_EQ(st.shape, (std::vector<size_t>{20, 21, 3}));  // trials, time points, saved species M, P, Q
    for (size_t tp : {size_t(10), size_t(20)}) {
        std::vector<double> mrna, protein;
        for (size_t k = 0; k < 20; ++k) {
            mrna.push_back(st.at(k, tp, 0));
            protein.push_back(st.at(k, tp, 1) + st.at(k, tp, 2));
        }
        double mm, mv, pm, pv;
        meanvar(mrna, mm, mv);
        meanvar(protein, pm, pv);
        const double t = static_cast<double>(tp);
        EXPECT_NEAR(mm, 2.0, 4.0 * std::sqrt(mv / 20.0) + 0.1) << "t = " << t;
        EXPECT_NEAR(pm, 2000.0 - 1000.0 * std::exp(-0.005 * t), 4.0 * std::sqrt(pv / 20.0) + 2.0) << "t = " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(BadInputs, EpsilonZero,
                         ::testing::Combine(::testing::Values(std::vector<std::string>{"0"},
                                                              std::vector<std::string>{"0", "10"}),
                                            ::testing::ValuesIn(allprograms())),
                         [](const ::testing::TestParamInfo<EpsilonZero::ParamType>& info) {
                             return (std::get<0>(info.param).size() == 1 ? std::string("alone_")
                                                                         : std::string("with_lambda_")) +
                                    programname(std::get<1>(info.param));
                         });

// lambda 0 lets a reaction without propensity be fast: the gene-expression
// example with the protein's decay at rate 0 (so P + Q grows by 5 per mRNA
// and second, 1000 + 10 t on average) keeps finite counts and that mean; the
// Milstein terms once divided by the square root of the zero propensity.
class ZeroPropensity : public ::testing::TestWithParam<Program> {};

TEST_P(ZeroPropensity, FastReactionWithoutPropensityAddsNoNoise)
{
    const std::string text = std::regex_replace(readtext(VELTRANE_EXAMPLE_CDL), std::regex("\n    0.01, 0, 0, 0, 0, 0,"),
                                                "\n    0, 0, 0, 0, 0, 0,");
    ASSERT_NE(text, readtext(VELTRANE_EXAMPLE_CDL));
    const std::string path = temppath("zero_propensity_" + programname(GetParam()) + ".nc");
    ncgen(text, path);
    const RunResult r = runlimited(GetParam(), {path, "100", "0", "-R", "19"}, 60, "zero_propensity");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(r.lines().back(), " Done!") << r.out;
    const StateData st = readstate(path);
    expectsanecounts(st);
    std::vector<double> protein;
    for (size_t k = 0; k < 20; ++k) {
        protein.push_back(st.at(k, 20, 1) + st.at(k, 20, 2));
    }
    double pm, pv;
    meanvar(protein, pm, pv);
    EXPECT_NEAR(pm, 1200.0, 4.0 * std::sqrt(pv / 20.0) + 2.0);
}

INSTANTIATE_TEST_SUITE_P(BadInputs, ZeroPropensity, ::testing::ValuesIn(allprograms()),
                         [](const ::testing::TestParamInfo<Program>& info) { return programname(info.param); });

// Files the Parts give a meaning to run to their end: variables that a
// model's settings do not use may be absent (the library's text is printed),
// a scalar given as a longer variable gives its first value, and only the
// value 1 of Data_Written marks a file as holding results.
struct AcceptedFileCase {
    const char* name;
    const char* base;
    std::vector<std::pair<std::string, std::string>> edits;
};

void PrintTo(const std::tuple<AcceptedFileCase, Program>& p, std::ostream* os)
{
    *os << std::get<0>(p).name << " through " << programname(std::get<1>(p));
}

class AcceptedFile : public ::testing::TestWithParam<std::tuple<AcceptedFileCase, Program>> {};

TEST_P(AcceptedFile, RunsToTheEnd)
{
    const AcceptedFileCase& c = std::get<0>(GetParam());
    const std::string& program = std::get<1>(GetParam());
    std::string text = readtext(fixture(c.base));
    for (const auto& e : c.edits) {
        const std::string before = text;
        text = std::regex_replace(text, std::regex(e.first), e.second);
        ASSERT_NE(text, before) << e.first;
    }
    const std::string path = temppath(std::string("accepted_file_") + c.name + "_" + programname(program) + ".nc");
    ncgen(text, path);
    const RunResult r = runlimited(program, {path, "-R", "3"}, 20, std::string("accepted_file_") + c.name);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.lines().back(), " Done!") << r.out;
    expectsanecounts(readstate(path));
}

std::vector<std::pair<std::string, std::string>> joined(std::vector<std::pair<std::string, std::string>> a,
                                                        const std::vector<std::pair<std::string, std::string>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<AcceptedFileCase> ACCEPTED_FILES = {
    // Replaced by the second rate constant for a delayed reaction, read by no other rate law.
    {"optional_data", "onemodel.cdl", without("Reaction_OptionalData")},
    // Absent: every species is stored.
    {"save_species_data", "onemodel.cdl", without("SaveSpeciesData")},
    {"last_trial", "onemodel.cdl", without("LastTrial")},
    // Cells that do not grow never divide.
    {"division_settings_without_growth", "onemodel.cdl",
     joined(joined({{"CellGrowthTime = 30 ;", "CellGrowthTime = 0 ;"}}, without("CellGrowthTimeSD")),
            without("SpeciesSplitOnDivision"))},
    // Read and kept, used by nothing.
    {"max_num_models", "twomodels.cdl", without("MaxNumModels")},
    {"division_settings_type2", "twomodels.cdl", joined(without("CellGrowthTimeSD"), without("SpeciesSplitOnDivision"))},
    {"tstart_two_values", "onemodel.cdl",
     {{"ListLen = 1 ;", "ListLen = 1 ;\n  Two = 2 ;"}, {"double TStart ;", "double TStart(Two) ;"},
      {"TStart = 0 ;", "TStart = 0, 1 ;"}}},
    {"lastmodel_two_values", "twomodels.cdl",
     {{"NumTrials = 2 ;", "NumTrials = 2 ;\n  Two = 2 ;"}, {"int LastModel ;", "int LastModel(Two) ;"},
      {"LastModel = 0 ;", "LastModel = 0, 2 ;"}}},
    {"data_written_fraction", "onemodel.cdl", {{"data:", "  :Data_Written = 0.5 ;\ndata:"}}},
    {"data_written_beyond_int", "onemodel.cdl", {{"data:", "  :Data_Written = 4294967297. ;\ndata:"}}},
    {"data_written_zero", "onemodel.cdl", {{"data:", "  :Data_Written = 0 ;\ndata:"}}},
    // A delayed reaction without propensity at the start schedules no firing
    // for the molecules of its reactant, however many.
    {"delayed_reaction_without_propensity", "onemodel.cdl",
     {{"Reaction_Rate_Laws = 2, 2 ;", "Reaction_Rate_Laws = 2, 5 ;"}, {"1, 0, 0, 0, 0, 0 ;", "0, 2, 0, 0, 0, 0 ;"},
      {"SpeciesIC = 1, 20 ;", "SpeciesIC = 1, 2147483647 ;"}}},
};

INSTANTIATE_TEST_SUITE_P(BadInputs, AcceptedFile,
                         ::testing::Combine(::testing::ValuesIn(ACCEPTED_FILES), ::testing::ValuesIn(allprograms())),
                         [](const ::testing::TestParamInfo<AcceptedFile::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    programname(std::get<1>(info.param));
                         });

// The fixtures themselves are sound models: every program runs them to the end.
class SoundFixture : public ::testing::TestWithParam<std::tuple<std::string, Program>> {};

TEST_P(SoundFixture, RunsToTheEnd)
{
    const std::string path = temppath("sound_" + std::get<0>(GetParam()) + "_" +
                                      programname(std::get<1>(GetParam())) + ".nc");
    ncgen(readtext(fixture(std::get<0>(GetParam()))), path);
    const RunResult r = runlimited(std::get<1>(GetParam()), {path, "-R", "3"}, 20);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.lines().back(), " Done!") << r.out;
}

INSTANTIATE_TEST_SUITE_P(BadInputs, SoundFixture,
                         ::testing::Combine(::testing::Values(std::string("onemodel.cdl"), std::string("twomodels.cdl"),
                                                              std::string("ownnetworks.cdl")),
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
        EXPECT_EQ(r.lines().back(), " Error: the length of NumSpecies (in the variable SpeciesIC) is 1073741824, more than a file of " +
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
