// Model files cut short, through the command line of all three Veltrane
// programs. The netCDF library accepts the header of such a file and reads
// the missing values as zeros; the programs must refuse the file naming the
// variable whose values are lost first (and the record, for a record
// variable), end with the usual stop on bad input (exit status 0, no
// "Done!") and leave the file byte for byte as it was; so must they a file
// whose header places a variable's values near the end of the 64-bit
// offsets. The same files uncut, also after a run has written its results
// into them, run to the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <stdexcept>

#include "BadInputSupport.h"
#include "HybridTestSupport.h"

using namespace hybridtest;

namespace {

/// Where a classic-format header (CDF-1, CDF-2 or CDF-5) places each
/// variable's values: read here from the bytes, as the format describes it.
struct Placement {
    std::string name;
    uint64_t begin = 0;  ///< first value (of the first record)
    uint64_t bytes = 0;  ///< size of the values (of one record), without padding
    bool record = false;
    size_t beginField = 0;  ///< where the header holds `begin`
};

struct Layout {
    uint64_t numrecs = 0;
    size_t headerEnd = 0;
    std::vector<Placement> vars;
    uint64_t recsize = 0;  ///< record variables padded to 4 bytes each, one alone unpadded
    int version = 1;

    const Placement& var(const std::string& name) const
    {
        for (const Placement& p : vars) {
            if (p.name == name) {
                return p;
            }
        }
        throw std::runtime_error("no variable " + name + " in the header");
    }
};

Layout walkheader(const std::string& b)
{
    Layout l;
    l.version = b.at(3);
    const bool wide = l.version == 5;
    size_t pos = 4;
    auto word = [&](size_t len) {
        uint64_t v = 0;
        for (size_t i = 0; i < len; ++i) {
            v = (v << 8) | static_cast<unsigned char>(b.at(pos + i));
        }
        pos += len;
        return v;
    };
    auto count = [&] { return word(wide ? 8 : 4); };
    auto name = [&] {
        const size_t len = count();
        const std::string text = b.substr(pos, len);
        pos += (len + 3) / 4 * 4;
        return text;
    };
    auto typesize = [](uint64_t type) -> uint64_t {
        switch (type) {
        case 1: case 2: return 1;  // byte, char
        case 3: return 2;          // short
        case 4: case 5: return 4;  // int, float
        case 6: return 8;          // double
        default: throw std::runtime_error("a type the fixtures do not use");
        }
    };
    auto attributes = [&] {
        word(4);
        const uint64_t n = count();
        for (uint64_t i = 0; i < n; ++i) {
            name();
            const uint64_t size = typesize(word(4));
            pos += (count() * size + 3) / 4 * 4;
        }
    };
    l.numrecs = count();
    word(4);
    std::vector<uint64_t> dimlengths;
    for (uint64_t i = 0, n = count(); i < n; ++i) {
        name();
        dimlengths.push_back(count());
    }
    attributes();
    word(4);
    int recordvars = 0;
    for (uint64_t i = 0, n = count(); i < n; ++i) {
        Placement p;
        p.name = name();
        std::vector<uint64_t> dims;
        for (uint64_t k = 0, rank = count(); k < rank; ++k) {
            dims.push_back(count());
        }
        attributes();
        p.bytes = typesize(word(4));
        count();  // vsize
        p.beginField = pos;
        p.begin = word(l.version == 1 ? 4 : 8);
        for (size_t k = 0; k < dims.size(); ++k) {
            if (dimlengths.at(dims[k]) == 0) {
                p.record = true;
            } else {
                p.bytes *= dimlengths.at(dims[k]);
            }
        }
        if (p.record) {
            l.recsize += (p.bytes + 3) / 4 * 4;
            ++recordvars;
        }
        l.vars.push_back(p);
    }
    if (recordvars == 1) {
        for (const Placement& p : l.vars) {
            l.recsize = p.record ? p.bytes : l.recsize;
        }
    }
    l.headerEnd = pos;
    return l;
}

enum class Cut {
    LastBytes,    ///< the file without its last `n` bytes
    MiddleOf,     ///< cut in the middle of the values of `at` (in record `n` for a record variable)
    StartOf,      ///< cut where the values of `at` begin
    InHeader,     ///< cut in the middle of the header
    ExtraRecord,  ///< the record count says one record more than the file holds
    FarBegin,     ///< the header places the values of `at` 16 bytes before 2^64 (a 64-bit offset)
};

/// A model file as the cases start from it.
struct ModelFile {
    const char* name;
    const char* base;  ///< CDL file of the fixture folder
    std::vector<std::pair<std::string, std::string>> edits;  ///< regex, replacement in the CDL text
    const char* kind;   ///< ncgen kind
    bool resultsFirst;  ///< a run writes its results into the file first
};

void PrintTo(const std::tuple<ModelFile, Program>& p, std::ostream* os)
{
    *os << std::get<0>(p).name << " through " << programname(std::get<1>(p));
}

/// The file, of its kind, with results when it asks for them.
std::string makemodelfile(const ModelFile& m, const std::string& program, const std::string& tag)
{
    std::string text = readtext(fixture(m.base));
    for (const auto& e : m.edits) {
        const std::string before = text;
        text = std::regex_replace(text, std::regex(e.first), e.second);
        if (text == before) {
            throw std::runtime_error(std::string(m.name) + ": the edit '" + e.first + "' changes nothing");
        }
    }
    const std::string path = temppath(tag + "_" + m.name + "_" + programname(program) + ".nc");
    ncgen(text, path, m.kind);
    if (m.resultsFirst) {
        const RunResult r = runlimited(program, {path, "-R", "5"}, 20, tag + "_" + m.name);
        if (r.lines().empty() || r.lines().back() != " Done!") {
            throw std::runtime_error(std::string(m.name) + ": the uncut file did not run\n" + r.out);
        }
    }
    return path;
}

/// One record variable per trial, two of them so that the record size is the
/// sum of padded sizes (three shorts take 8 bytes); a run adds State as a
/// third record variable.
const std::vector<std::pair<std::string, std::string>> RECORDS = {
    {"NumTrials = 3 ;", "NumTrials = UNLIMITED ;"},
    {"  int LastTrial ;", "  int LastTrial ;\n  int TrialTag(NumTrials) ;\n  short TrialFlags(NumTrials, DataLen) ;"},
    {"  LastTrial = 0 ;", "  LastTrial = 0 ;\n  TrialTag = 7, 8, 9 ;\n  TrialFlags = 1, 2, 3, 4, 5, 6, 7, 8, 9 ;"}};

const ModelFile ONE_MODEL{"one_model", "onemodel.cdl", {}, "classic", false};
const ModelFile TWO_MODELS{"two_models", "twomodels.cdl", {}, "64-bit-offset", false};
const ModelFile OWN_NETWORKS{"own_networks", "ownnetworks.cdl", {}, "cdf5", false};
const ModelFile RECORDS_CLASSIC{"records", "onemodel.cdl", RECORDS, "classic", false};
const ModelFile RECORDS_CDF5{"records_cdf5", "onemodel.cdl", RECORDS, "cdf5", false};
const ModelFile RESULTS_CLASSIC{"results", "onemodel.cdl", RECORDS, "classic", true};
const ModelFile RESULTS_OFFSET64{"results_offset64", "onemodel.cdl", RECORDS, "64-bit-offset", true};
const ModelFile RESULTS_CDF5{"results_cdf5", "onemodel.cdl", RECORDS, "cdf5", true};

struct CutCase {
    const char* name;
    ModelFile file;
    Cut cut;
    uint64_t n;         ///< bytes cut, or the record cut (from 1)
    const char* at;     ///< the variable cut
    const char* named;  ///< the variable the refusal names (none: the header is cut)
    uint64_t record;    ///< the record it names (from 1), 0 for a non-record variable
};

void PrintTo(const std::tuple<CutCase, Program>& p, std::ostream* os)
{
    *os << std::get<0>(p).name << " through " << programname(std::get<1>(p));
}

const std::vector<CutCase> CUTS = {
    // The fixtures' last variable cut at its end, and others in their middle.
    {"last_byte", ONE_MODEL, Cut::LastBytes, 1, "", "PerturbationData", 0},
    {"last_4_bytes", ONE_MODEL, Cut::LastBytes, 4, "", "PerturbationData", 0},
    {"last_16_bytes", ONE_MODEL, Cut::LastBytes, 16, "", "PerturbationData", 0},
    {"middle_of_species_ic", ONE_MODEL, Cut::MiddleOf, 0, "SpeciesIC", "SpeciesIC", 0},
    {"start_of_rate_constants", ONE_MODEL, Cut::StartOf, 0, "Reaction_Rate_Constants", "Reaction_Rate_Constants", 0},
    {"inside_the_header", ONE_MODEL, Cut::InHeader, 0, "", nullptr, 0},
    {"two_models_last_byte", TWO_MODELS, Cut::LastBytes, 1, "", "Reaction_DepList", 0},
    {"two_models_middle_of_rate_constants", TWO_MODELS, Cut::MiddleOf, 0, "Reaction_Rate_Constants",
     "Reaction_Rate_Constants", 0},
    {"own_networks_last_4_bytes", OWN_NETWORKS, Cut::LastBytes, 4, "", "Reaction_DepList", 0},
    {"own_networks_middle_of_stoich_species", OWN_NETWORKS, Cut::MiddleOf, 0, "Reaction_StoichSpecies",
     "Reaction_StoichSpecies", 0},
    // Files with records: a cut inside the record section names the record
    // variable and the record it reaches into; a record count one above the
    // records stored names the first record variable's missing record.
    {"records_middle_of_last_non_record", RECORDS_CDF5, Cut::MiddleOf, 0, "PerturbationData", "PerturbationData", 0},
    {"records_middle_of_record_2", RECORDS_CDF5, Cut::MiddleOf, 2, "TrialFlags", "TrialFlags", 2},
    {"records_one_record_more", RECORDS_CLASSIC, Cut::ExtraRecord, 0, "", "TrialTag", 4},
    {"results_last_byte", RESULTS_CLASSIC, Cut::LastBytes, 1, "", "State", 3},
    {"results_middle_of_record_2", RESULTS_OFFSET64, Cut::MiddleOf, 2, "State", "State", 2},
    {"results_last_record_of_tags", RESULTS_CDF5, Cut::MiddleOf, 3, "TrialTag", "TrialTag", 3},
    {"results_one_record_more", RESULTS_CDF5, Cut::ExtraRecord, 0, "", "TrialTag", 4},
    // Offsets whose sums with the sizes do not fit 64 bits.
    {"own_networks_far_begin", OWN_NETWORKS, Cut::FarBegin, 0, "Volume", "Volume", 0},
    {"records_far_begin_of_a_record_variable", RECORDS_CDF5, Cut::FarBegin, 0, "TrialTag", "TrialTag", 1},
};

class CutFile : public ::testing::TestWithParam<std::tuple<CutCase, Program>> {};

TEST_P(CutFile, IsRefusedNamingTheVariableAndLeftAsItWas)
{
    const CutCase& c = std::get<0>(GetParam());
    const std::string& program = std::get<1>(GetParam());
    const std::string path = makemodelfile(c.file, program, std::string("cut_") + c.name);
    std::string bytes = fileText(path);
    const Layout layout = walkheader(bytes);
    uint64_t numrecs = layout.numrecs;
    size_t keep = bytes.size();
    switch (c.cut) {
    case Cut::LastBytes: keep -= c.n; break;
    case Cut::MiddleOf: {
        const Placement& p = layout.var(c.at);
        keep = p.begin + (p.record ? (c.n - 1) * layout.recsize : 0) + p.bytes / 2;
        break;
    }
    case Cut::StartOf: keep = layout.var(c.at).begin; break;
    case Cut::InHeader: keep = layout.headerEnd / 2; break;
    case Cut::ExtraRecord: {
        ++numrecs;
        const size_t words = layout.version == 5 ? 8 : 4;
        for (size_t i = 0; i < words; ++i) {
            bytes.at(4 + i) = static_cast<char>(numrecs >> (8 * (words - 1 - i)));
        }
        break;
    }
    case Cut::FarBegin: {
        const Placement& p = layout.var(c.at);
        ASSERT_EQ(layout.version, 5);
        for (size_t i = 0; i < 8; ++i) {
            bytes.at(p.beginField + i) = static_cast<char>(i < 7 ? 0xFF : 0xF0);
        }
        break;
    }
    }
    const bool shortened = c.cut != Cut::ExtraRecord && c.cut != Cut::FarBegin;
    ASSERT_TRUE(!shortened || keep < bytes.size()) << keep;
    bytes.resize(keep);
    writebytes(path, bytes);

    std::string expected = " Error: Can not open NetCDF file.";
    if (c.named != nullptr) {
        // Where the named variable's values (in the named record) lie.
        const Placement& p = layout.var(c.named);
        const uint64_t start = c.cut == Cut::FarBegin ? UINT64_MAX - 15
                                                      : p.begin + (c.record > 0 ? (c.record - 1) * layout.recsize : 0);
        expected = " Error: the values of the variable " + std::string(c.named) +
                   (c.record > 0 ? " in record " + std::to_string(c.record) + " of " + std::to_string(numrecs) : "") +
                   (start >= keep ? " begin at byte " + std::to_string(start)
                                  : " end at byte " + std::to_string(start + p.bytes)) +
                   ", past the end of a file of " + std::to_string(keep) + " bytes.";
    }
    // With -OV, so that a file holding results is not refused for holding them.
    const RunResult r = runlimited(program, {path, "-R", "3", "-OV"}, 20, std::string("cut_") + c.name);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_FALSE(r.lines().empty()) << r.err;
    EXPECT_EQ(r.lines().back(), expected) << r.out;
    EXPECT_EQ(r.out.find(" Done!"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[[[progress"), std::string::npos) << r.out;
    EXPECT_EQ(fileText(path), bytes) << "the refused file was changed";
}

INSTANTIATE_TEST_SUITE_P(CutFiles, CutFile, ::testing::Combine(::testing::ValuesIn(CUTS), ::testing::ValuesIn(allprograms())),
                         [](const ::testing::TestParamInfo<CutFile::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    programname(std::get<1>(info.param));
                         });

// The control: every file above runs to the end uncut, and a file holding
// results (records included) runs again with -OV.
class UncutFile : public ::testing::TestWithParam<std::tuple<ModelFile, Program>> {};

TEST_P(UncutFile, RunsToTheEnd)
{
    const ModelFile& m = std::get<0>(GetParam());
    const std::string& program = std::get<1>(GetParam());
    const std::string path = makemodelfile(m, program, "uncut");
    const RunResult r = runlimited(program, {path, "-R", "3", "-OV"}, 20, std::string("uncut_") + m.name);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_FALSE(r.lines().empty()) << r.err;
    EXPECT_EQ(r.lines().back(), " Done!") << r.out;
    EXPECT_FALSE(readstate(path).values.empty());
}

INSTANTIATE_TEST_SUITE_P(CutFiles, UncutFile,
                         ::testing::Combine(::testing::Values(ONE_MODEL, TWO_MODELS, OWN_NETWORKS, RECORDS_CLASSIC,
                                                              RECORDS_CDF5, RESULTS_CLASSIC, RESULTS_OFFSET64,
                                                              RESULTS_CDF5),
                                            ::testing::ValuesIn(allprograms())),
                         [](const ::testing::TestParamInfo<UncutFile::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    programname(std::get<1>(info.param));
                         });

}  // namespace
