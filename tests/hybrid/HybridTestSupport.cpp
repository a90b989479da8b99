/*
 * Turns a Model into CDL text, compiles it into a netCDF file with the ncgen tool, runs programs
 * under test through the shell, and reads their results back with the netCDF C library. A typical
 * test calls makefile (which runs cdl, then ncgen), then run, then readstate, readdoubles or
 * hasattribute on the same path. All files live in one temporary folder, created on the first
 * temppath call and removed when the process exits. run and ncdump save their captured output
 * under fixed names there, so each call replaces the previous call's output. meanvar supplies the
 * sample statistics that tests compare with exact values.
 */
#include "HybridTestSupport.h"

#include <netcdf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hybridtest {

namespace {
// Puts ", " only between items, so an empty list gives an empty string.
std::string join(const std::vector<std::string>& items)
{
    std::string s;
    for (size_t i = 0; i < items.size(); ++i) {
        s += (i ? ", " : "") + items[i];
    }
    return s;
}

// 17 significant digits let every double pass through CDL text unchanged; 0.1, for example, prints
// as 0.10000000000000001.
std::string num(double v)
{
    std::ostringstream o;
    o.precision(17);
    o << v;
    return o.str();
}

// Ints also go through num, and whole values print without a decimal point, so 500 stays "500".
template <typename T>
std::string list(const std::vector<T>& v)
{
    std::vector<std::string> s;
    for (const T& x : v) {
        s.push_back(num(static_cast<double>(x)));
    }
    return join(s);
}

}  // namespace

std::string cdl(const Model& md)
{
    // The species count comes from model 1's initial counts, and every other per-species list is
    // sized to match it.
    const size_t ns = md.initial.size();
    const size_t nr = md.reactions.size();
    // ListLen is the longest dependency or change list over all reactions, and at least 1, so the
    // dimension is never zero. For example, lists of lengths 1 and 2 give 2.
    size_t listlen = 1;
    for (const Reaction& r : md.reactions) {
        listlen = std::max({listlen, r.deps.size(), r.stoich.size()});
    }
    const size_t nmodels = 1 + md.moreInitial.size();
    // Types 2 and 3 add the NumModels dimension and index SpeciesIC and Reaction_Rate_Constants by
    // model first.
    const bool multi = md.expType == 2 || md.expType == 3;
    std::ostringstream o;
    o << "netcdf model {\ndimensions:\n";
    o << "  NumTrials = " << md.trials << " ;\n";
    if (multi) {
        o << "  NumModels = " << nmodels << " ;\n";
    }
    o << "  NumSpecies = " << ns << " ;\n  NumReactions = " << nr << " ;\n";
    o << "  NumMaxDepList = " << md.depListDim << " ;\n  ListLen = " << listlen << " ;\n";
    // Perturbation dimensions are declared only when there are perturbations, and each row holds
    // three values.
    if (!md.perturbations.empty()) {
        o << "  NumPerturbations = " << md.perturbations.size() << " ;\n  DataLen = 3 ;\n";
    }
    // The extra strings are inserted verbatim at the end of their sections, so a test can add its
    // own dimensions, declarations or data.
    o << md.extraDimensions;
    o << "variables:\n";
    // ExpType can be left out to produce a file without it.
    if (md.withExpType) {
        o << "  int ExpType ;\n";
    }
    o << "  double TStart ;\n  double TEnd ;\n  double SaveTime ;\n  double Volume ;\n"
         "  double CellGrowthTime ;\n  double CellGrowthTimeSD ;\n";
    if (multi) {
        o << "  int LastModel ;\n  int MaxNumModels ;\n  int SpeciesIC(NumModels, NumSpecies) ;\n"
             "  double Reaction_Rate_Constants(NumModels, NumReactions, NumMaxDepList) ;\n";
    } else {
        o << "  int SpeciesIC(NumSpecies) ;\n  double Reaction_Rate_Constants(NumReactions, NumMaxDepList) ;\n";
    }
    // LastTrial is declared and filled only when lastTrial is 0 or more.
    if (md.lastTrial >= 0) {
        o << "  int LastTrial ;\n";
    }
    o << "  int SpeciesSplitOnDivision(NumSpecies) ;\n";
    if (!md.save.empty()) {
        o << "  int SaveSpeciesData(NumSpecies) ;\n";
    }
    o << "  int Reaction_OptionalData(NumReactions) ;\n  int Reaction_Rate_Laws(NumReactions) ;\n"
         "  int Reaction_DListLen(NumReactions) ;\n  int Reaction_StoichListLen(NumReactions) ;\n"
         "  int Reaction_StoichSpecies(NumReactions, ListLen) ;\n  int Reaction_StoichCoeff(NumReactions, ListLen) ;\n"
         "  int Reaction_DepList(NumReactions, ListLen) ;\n";
    if (!md.perturbations.empty()) {
        o << "  int PerturbationIDs(NumPerturbations, DataLen) ;\n"
             "  double PerturbationData(NumPerturbations, DataLen) ;\n";
    }
    o << md.extraVariables;
    o << "data:\n";
    if (md.withExpType) {
        o << "  ExpType = " << md.expType << " ;\n";
    }
    o << "  TStart = " << num(md.tstart) << " ;\n  TEnd = " << num(md.tend) << " ;\n  SaveTime = " << num(md.savetime)
      << " ;\n  Volume = " << num(md.volume) << " ;\n  CellGrowthTime = " << num(md.growthMinutes)
      << " ;\n  CellGrowthTimeSD = " << num(md.growthSdMinutes) << " ;\n";
    // Counts are laid out model by model to match SpeciesIC(NumModels, NumSpecies) in row-major
    // order. The lengths are not checked, so each extra model must supply ns counts.
    std::vector<int> ics = md.initial;
    for (const auto& more : md.moreInitial) {
        ics.insert(ics.end(), more.begin(), more.end());
    }
    o << "  SpeciesIC = " << list(ics) << " ;\n";
    if (multi) {
        o << "  LastModel = 0 ;\n  MaxNumModels = " << nmodels << " ;\n";
    }
    if (md.lastTrial >= 0) {
        o << "  LastTrial = " << md.lastTrial << " ;\n";
    }
    // Padded with zeros, or cut, to one value per species, so an empty split means no species
    // splits.
    std::vector<int> split = md.split;
    split.resize(ns, 0);
    o << "  SpeciesSplitOnDivision = " << list(split) << " ;\n";
    if (!md.save.empty()) {
        o << "  SaveSpeciesData = " << list(md.save) << " ;\n";
    }
    std::vector<int> opt, laws, dlen, slen, sspec, scoef, dep;
    std::vector<double> consts;
    for (const Reaction& r : md.reactions) {
        opt.push_back(r.optional);
        laws.push_back(r.law);
        dlen.push_back(static_cast<int>(r.deps.size()));
        slen.push_back(static_cast<int>(r.stoich.size()));
        std::vector<double> c = r.constants;
        // Each reaction's constants fill one NumMaxDepList row, padded with zeros or cut. With the
        // default of 6, {1.0} becomes 1, 0, 0, 0, 0, 0.
        c.resize(static_cast<size_t>(md.depListDim), 0.0);
        consts.insert(consts.end(), c.begin(), c.end());
        // Every row of the three ListLen tables is padded with zeros past the reaction's own list.
        // Reaction_DListLen and Reaction_StoichListLen record the real lengths.
        for (size_t i = 0; i < listlen; ++i) {
            sspec.push_back(i < r.stoich.size() ? r.stoich[i].first : 0);
            scoef.push_back(i < r.stoich.size() ? r.stoich[i].second : 0);
            dep.push_back(i < r.deps.size() ? r.deps[i] : 0);
        }
    }
    std::vector<double> allconsts = consts;
    // Every model after the first gets a copy of the same constants, so the models differ only in
    // their initial counts.
    if (multi) {
        for (size_t k = 1; k < nmodels; ++k) {
            allconsts.insert(allconsts.end(), consts.begin(), consts.end());
        }
    }
    // With no reactions, the reaction variables get no data lines.
    if (nr > 0) {
        o << "  Reaction_OptionalData = " << list(opt) << " ;\n  Reaction_Rate_Laws = " << list(laws)
          << " ;\n  Reaction_DListLen = " << list(dlen) << " ;\n  Reaction_StoichListLen = " << list(slen)
          << " ;\n  Reaction_Rate_Constants = " << list(allconsts) << " ;\n  Reaction_StoichSpecies = " << list(sspec)
          << " ;\n  Reaction_StoichCoeff = " << list(scoef) << " ;\n  Reaction_DepList = " << list(dep) << " ;\n";
    }
    if (!md.perturbations.empty()) {
        std::vector<int> ids;
        std::vector<double> data;
        for (const Perturbation& p : md.perturbations) {
            // An ID row holds kind, target and constant number. The matching data row holds time,
            // value and a zero.
            ids.insert(ids.end(), {p.kind, p.target, p.constant});
            data.insert(data.end(), {p.time, p.value, 0.0});
        }
        o << "  PerturbationIDs = " << list(ids) << " ;\n  PerturbationData = " << list(data) << " ;\n";
    }
    o << md.extraData;
    o << "}\n";
    return o.str();
}

Reaction rx(int law, std::vector<double> constants, std::vector<int> deps, std::vector<std::pair<int, int>> stoich)
{
    Reaction r;
    r.law = law;
    r.constants = std::move(constants);
    r.deps = std::move(deps);
    r.stoich = std::move(stoich);
    return r;
}

Model isomerisation(int trials, double tend, double savetime, int a0, int b0)
{
    Model md;
    md.trials = trials;
    md.tend = tend;
    md.savetime = savetime;
    md.initial = {a0, b0};
    md.reactions = {rx(2, {1.0}, {1}, {{1, -1}, {2, 1}}), rx(2, {1.0}, {2}, {{2, -1}, {1, 1}})};
    return md;
}

std::string makefile(const Model& model, const std::string& name)
{
    const std::string path = temppath(name);
    ncgen(cdl(model), path);
    return path;
}

namespace {
/// The test process's own temporary folder, removed when the process ends.
struct TempFolder {
    std::string path;
    TempFolder()
    {
        char tmpl[] = "/tmp/veltrane_test_XXXXXX";
        // mkdtemp fills in the X's inside the buffer and returns a pointer to it. The path is
        // copied out before the buffer goes out of scope.
        const char* made = mkdtemp(tmpl);
        if (made == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        path = made;
    }
    ~TempFolder()
    {
        // The error_code overload keeps the destructor from throwing at process exit.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
}  // namespace

std::string temppath(const std::string& name)
{
    // A function-local static is made on the first call, shared by every later call, and removed
    // after main returns. Names are not checked, so the same name gives the same path.
    static TempFolder folder;
    return folder.path + "/" + name;
}

void ncgen(const std::string& cdltext, const std::string& path, const std::string& kind)
{
    {
        // The inner block closes the stream, so the CDL is flushed before ncgen reads it.
        std::ofstream out(path + ".cdl");
        out << cdltext;
    }
    std::remove(path.c_str());
    // The kind goes to -k and selects the netCDF format. Both paths are single-quoted for the
    // shell.
    const std::string cmd = "ncgen -b -k " + kind + " -o '" + path + "' '" + path + ".cdl'";
    if (std::system(cmd.c_str()) != 0) {
        throw std::runtime_error("ncgen failed on " + path + ".cdl");
    }
}

std::vector<std::string> RunResult::lines() const
{
    std::vector<std::string> v;
    std::istringstream in(out);
    std::string line;
    // getline drops each newline, and a final newline adds no empty line at the end.
    while (std::getline(in, line)) {
        v.push_back(line);
    }
    return v;
}

RunResult run(const std::string& program, const std::vector<std::string>& args)
{
    const std::string outpath = temppath("run.out");
    const std::string errpath = temppath("run.err");
    std::string cmd = "'" + program + "'";
    for (const std::string& a : args) {
        // Each argument is single-quoted, so spaces and shell characters in it pass through as one
        // word.
        cmd += " '" + a + "'";
    }
    // Stdout and stderr go to separate files. Stdin is /dev/null, so a program that reads input
    // sees end of file instead of waiting.
    cmd += " > '" + outpath + "' 2> '" + errpath + "' < /dev/null";
    const int raw = std::system(cmd.c_str());
    RunResult r;
    // The status is the exit code, or -1 when the program did not exit normally, for example when
    // a signal ended it.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = fileText(outpath);
    r.err = fileText(errpath);
    return r;
}

double StateData::at(size_t trial, size_t timepoint, size_t species, size_t model) const
{
    size_t idx;
    // Three dimensions are (trial, time point, species), and four put the model first. For
    // example, shape {1000, 3, 2} maps at(k, 2, 0) to (k·3 + 2)·2 = 6k + 4.
    if (shape.size() == 3) {
        idx = (trial * shape[1] + timepoint) * shape[2] + species;
    } else {
        idx = ((model * shape[1] + trial) * shape[2] + timepoint) * shape[3] + species;
    }
    // values.at throws std::out_of_range for an index past the data.
    return values.at(idx);
}

StateData readstate(const std::string& path)
{
    StateData s;
    int ncid, v, nd;
    // A file that cannot be opened, or has no State, throws, unlike readdoubles below.
    if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) {
        throw std::runtime_error("cannot open " + path);
    }
    if (nc_inq_varid(ncid, "State", &v) != NC_NOERR) {
        nc_close(ncid);
        throw std::runtime_error("no State in " + path);
    }
    int dims[NC_MAX_VAR_DIMS];
    nc_inq_varndims(ncid, v, &nd);
    nc_inq_vardimid(ncid, v, dims);
    // The element count is the product of the dimension lengths, so a variable with no dimensions
    // gives 1.
    size_t total = 1;
    for (int i = 0; i < nd; ++i) {
        size_t len;
        nc_inq_dimlen(ncid, dims[i], &len);
        s.shape.push_back(len);
        total *= len;
    }
    s.values.resize(total);
    // The library converts State from its stored type to double.
    nc_get_var_double(ncid, v, s.values.data());
    nc_close(ncid);
    return s;
}

std::vector<double> readdoubles(const std::string& path, const char* var)
{
    int ncid, v, nd;
    std::vector<double> out;
    // Returns an empty vector when the file cannot be opened or lacks the variable, so a caller's
    // size check catches both cases.
    if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) {
        return out;
    }
    if (nc_inq_varid(ncid, var, &v) == NC_NOERR) {
        int dims[NC_MAX_VAR_DIMS];
        nc_inq_varndims(ncid, v, &nd);
        nc_inq_vardimid(ncid, v, dims);
        size_t total = 1;
        for (int i = 0; i < nd; ++i) {
            size_t len;
            nc_inq_dimlen(ncid, dims[i], &len);
            total *= len;
        }
        out.resize(total);
        nc_get_var_double(ncid, v, out.data());
    }
    nc_close(ncid);
    return out;
}

bool hasattribute(const std::string& path, const char* name, int* value)
{
    int ncid;
    if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) {
        return false;
    }
    int v = 0;
    // Only an attribute that can be read as an int counts as present. value is written only when
    // the attribute is found and a pointer is given.
    const bool ok = nc_get_att_int(ncid, NC_GLOBAL, name, &v) == NC_NOERR;
    nc_close(ncid);
    if (ok && value != nullptr) {
        *value = v;
    }
    return ok;
}

void markinterrupted(const std::string& path, int lastTrial)
{
    int ncid, v;
    // Each step runs only if every earlier one succeeded. Define mode is needed to delete the
    // attribute and add the variable, and data can be written only after nc_enddef.
    bool ok = nc_open(path.c_str(), NC_WRITE, &ncid) == NC_NOERR;
    ok = ok && nc_redef(ncid) == NC_NOERR;
    ok = ok && nc_del_att(ncid, NC_GLOBAL, "Data_Written") == NC_NOERR;
    ok = ok && nc_def_var(ncid, "LastTrial", NC_INT, 0, nullptr, &v) == NC_NOERR;
    ok = ok && nc_enddef(ncid) == NC_NOERR;
    ok = ok && nc_put_var_int(ncid, v, &lastTrial) == NC_NOERR;
    // nc_close comes before the && so that an earlier failure does not skip it.
    ok = nc_close(ncid) == NC_NOERR && ok;
    if (!ok) {
        throw std::runtime_error("cannot mark " + path + " as interrupted");
    }
}

std::string ncdump(const std::string& path, const std::string& options)
{
    const std::string out = temppath("dump.txt");
    // ncdump's errors go into the same file, and a nonzero exit returns an empty string.
    const std::string cmd = "ncdump " + options + " '" + path + "' > '" + out + "' 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        return {};
    }
    return fileText(out);
}


void meanvar(const std::vector<double>& x, double& mean, double& var)
{
    // Two passes: first the mean, then squared deviations from it. This avoids the cancellation
    // that a single sum of squares would suffer.
    double s = 0.0;
    for (double v : x) {
        s += v;
    }
    mean = s / static_cast<double>(x.size());
    double q = 0.0;
    for (double v : x) {
        q += (v - mean) * (v - mean);
    }
    // Divides by n - 1, which is zero for a single value, so callers pass at least two values.
    var = q / static_cast<double>(x.size() - 1);
}

}  // namespace hybridtest
