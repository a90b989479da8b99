#include "dataio.h"

#include <netcdf.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ratelaws.h"
#include "textout.h"

namespace veltrane {

const char* const MSG_CANNOT_OPEN = "Error: Can not open NetCDF file.";
const char* const MSG_DATA_WRITTEN =
    "Error: This NetCDF file has previously written output data. Use the '-OV' argument to overwrite";
const char* const MSG_DEPLIST =
    "Error: The maximum number of kinetic parameters in the NetCDF file is different from the source code's maximum";
const char* const MSG_SAVETIME = "Error: SaveTime value is invalid.";
const char* const MSG_NO_EXPTYPE1 = "Warning. NetCDF file does not contain an Experiment Type (ExpType).";
const char* const MSG_NO_EXPTYPE2 = "Defaulting to single model NetCDF format.";
const char* const MSG_SINGLE_MODEL =
    "Warning: This NetCDF file contains only a single model. That model's data is being read.";

namespace {
/// Length of the field the library's error text is taken into.
constexpr size_t ERRTEXT_WIDTH = 80;

/// The perturbation values as the header reader found them in the file.
table1<double> fileperturbations;

std::string trimmed(const std::string& s)
{
    const size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

std::string ncname()
{
    return trimmed(filename);
}

bool hasdim(int ncid, const char* name, int* id = nullptr)
{
    int d;
    const bool ok = nc_inq_dimid(ncid, name, &d) == NC_NOERR;
    if (ok && id != nullptr) {
        *id = d;
    }
    return ok;
}

bool hasvar(int ncid, const char* name)
{
    int v;
    return nc_inq_varid(ncid, name, &v) == NC_NOERR;
}

/// Length of a dimension, through check; `value` keeps its old value on failure.
void dimlen(int ncid, const char* name, int& value)
{
    int d;
    if (check(nc_inq_dimid(ncid, name, &d)) != NC_NOERR) {
        return;
    }
    size_t len;
    if (check(nc_inq_dimlen(ncid, d, &len)) == NC_NOERR) {
        value = len > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(len);
    }
}

/// First value of a variable.
template <typename T>
void firstvalue(int ncid, const char* name, T& value)
{
    int v;
    if (check(nc_inq_varid(ncid, name, &v)) != NC_NOERR) {
        return;
    }
    const size_t index[NC_MAX_VAR_DIMS] = {};
    T tmp;
    int status;
    if constexpr (std::is_same_v<T, double>) {
        status = nc_get_var1_double(ncid, v, index, &tmp);
    } else {
        status = nc_get_var1_int(ncid, v, index, &tmp);
    }
    if (check(status) == NC_NOERR) {
        value = tmp;
    }
}

/// Slice read: start and count in file order (slowest first).
template <typename T>
int getslice(int ncid, const char* name, std::vector<size_t> start, std::vector<size_t> count, T* out, bool report = true)
{
    int v;
    int status = nc_inq_varid(ncid, name, &v);
    if (status == NC_NOERR) {
        int nd;
        status = nc_inq_varndims(ncid, v, &nd);
        if (status == NC_NOERR && nd != static_cast<int>(start.size())) {
            status = NC_EEDGE;
        }
    }
    if (status == NC_NOERR) {
        if constexpr (std::is_same_v<T, double>) {
            status = nc_get_vara_double(ncid, v, start.data(), count.data(), out);
        } else {
            status = nc_get_vara_int(ncid, v, start.data(), count.data(), out);
        }
    }
    if (report) {
        check(status);
    }
    return status;
}

void closefile(int ncid)
{
    check(nc_close(ncid));
}

}  // namespace

int check(int status)
{
    if (status != NC_NOERR) {
        std::string text = nc_strerror(status);
        if (text.size() > ERRTEXT_WIDTH) {
            text.resize(ERRTEXT_WIDTH);
        }
        say(trimmed(text));
    }
    return status;
}

void stopprogram(const std::string& message)
{
    say(trimmed(message));
    std::fflush(stdout);
    std::exit(0);
}

void checkanddefinevariables(int& errorFlag, std::string& errorMessage)
{
    int ncid;
    if (nc_open(ncname().c_str(), NC_WRITE | NC_SHARE, &ncid) != NC_NOERR) {
        errorFlag = 1;
        errorMessage = MSG_CANNOT_OPEN;
        return;
    }
    auto fail = [&](const char* msg, bool defineMode) {
        errorFlag = 1;
        errorMessage = msg;
        // Nothing has been defined yet: leave the file exactly as it was.
        if (defineMode) {
            nc_abort(ncid);
        } else {
            nc_close(ncid);
        }
    };
    int written = 0;
    if (nc_get_att_int(ncid, NC_GLOBAL, "Data_Written", &written) == NC_NOERR && written == 1 &&
        overwritesolution == 0) {
        fail(MSG_DATA_WRITTEN, false);
        return;
    }
    if (!hasvar(ncid, "ExpType")) {
        say(MSG_NO_EXPTYPE1);
        say(MSG_NO_EXPTYPE2);
        exptype = 1;
    } else {
        firstvalue(ncid, "ExpType", exptype);
    }
    if (exptype < 1 || exptype > 4) {
        closefile(ncid);
        return;
    }
    firstvalue(ncid, "TStart", tstart);
    firstvalue(ncid, "TEnd", tend);
    firstvalue(ncid, "SaveTime", savetime);
    dimlen(ncid, "NumTrials", trials);
    if (exptype >= 2) {
        dimlen(ncid, "NumModels", nummodels);
    } else {
        nummodels = 1;
    }
    if (exptype <= 3) {
        dimlen(ncid, "NumSpecies", n);
        n_max = n;
    } else {
        dimlen(ncid, "MaxNumSpecies", n_max);
    }
    const int nspecies = exptype == 4 ? n_max : n;

    int savedcount = 0;
    if (hasvar(ncid, "SaveSpeciesData") && nspecies > 0) {
        std::vector<int> mask(static_cast<size_t>(nspecies), 0);
        int v, nd;
        nc_inq_varid(ncid, "SaveSpeciesData", &v);
        nc_inq_varndims(ncid, v, &nd);
        std::vector<size_t> start(static_cast<size_t>(nd > 0 ? nd : 1), 0), count(start.size(), 1);
        count.back() = static_cast<size_t>(nspecies);
        if (getslice(ncid, "SaveSpeciesData", start, count, mask.data()) == NC_NOERR) {
            for (int value : mask) {
                savedcount += value == 1 ? 1 : 0;
            }
        } else {
            savedcount = nspecies;
        }
    } else {
        savedcount = nspecies;
    }

    int depdim = 0;
    dimlen(ncid, "NumMaxDepList", depdim);
    if (depdim != NUMRATECONSTANTS) {
        fail(MSG_DEPLIST, false);
        return;
    }
    int oldfill;
    check(nc_set_fill(ncid, NC_NOFILL, &oldfill));
    check(nc_redef(ncid));

    int tpdim = -1;
    if (hasdim(ncid, "NumTimePoints", &tpdim)) {
        dimlen(ncid, "NumTimePoints", timepoints);
    } else {
        const double span = tend - tstart;
        const double q = span / savetime;
        if (savetime > 0.0 && savetime <= span && q < static_cast<double>(INT_MAX - 1)) {
            timepoints = static_cast<int>(q) + 1;
            check(nc_def_dim(ncid, "NumTimePoints", static_cast<size_t>(timepoints), &tpdim));
        } else {
            fail(MSG_SAVETIME, true);
            return;
        }
    }
    if (!hasvar(ncid, "Time")) {
        int v;
        check(nc_def_var(ncid, "Time", NC_DOUBLE, 1, &tpdim, &v));
    }
    auto dimid = [&](const char* name) {
        int d = -1;
        check(nc_inq_dimid(ncid, name, &d));
        return d;
    };
    auto definestate = [&](std::vector<int> dims, std::vector<long long> sizes) {
        say("Defining State variable in NetCDF file. This may take some time.");
        std::string text = "Solution data size = ";
        for (size_t i = 0; i < sizes.size(); ++i) {
            text += (i ? "x" : "") + std::to_string(sizes[i]);
        }
        say(text);
        int v;
        check(nc_def_var(ncid, "State", NC_DOUBLE, static_cast<int>(dims.size()), dims.data(), &v));
    };
    const bool hasstate = hasvar(ncid, "State");
    if (exptype <= 3) {
        const char* speciesdim = "NumSpecies";
        int speciescount = n;
        if (savedcount != n) {
            speciesdim = "NumSaveSpecies";
            speciescount = savedcount;
            if (!hasdim(ncid, "NumSaveSpecies")) {
                int d;
                check(nc_def_dim(ncid, "NumSaveSpecies", static_cast<size_t>(savedcount), &d));
            }
        }
        if (!hasstate) {
            if (exptype == 1) {
                definestate({dimid("NumTrials"), tpdim, dimid(speciesdim)}, {trials, timepoints, speciescount});
            } else {
                definestate({dimid("NumModels"), dimid("NumTrials"), tpdim, dimid(speciesdim)},
                            {nummodels, trials, timepoints, speciescount});
            }
        }
    } else if (!hasstate) {
        definestate({dimid("NumModels"), dimid("NumTrials"), tpdim, dimid("MaxNumSpecies")},
                    {nummodels, trials, timepoints, n_max});
    }
    check(nc_enddef(ncid));
    closefile(ncid);
}

void inputmodeldatainit()
{
    int errorFlag = 0;
    std::string message;
    checkanddefinevariables(errorFlag, message);
    if (errorFlag == 1) {
        stopprogram(message);
    }
    int ncid;
    const int openstatus = nc_open(ncname().c_str(), NC_SHARE, &ncid);
    if (openstatus != NC_NOERR) {
        // The definer opened it a moment ago; nothing can be read now.
        check(openstatus);
        return;
    }
    exptype = 1;
    if (hasvar(ncid, "ExpType")) {
        firstvalue(ncid, "ExpType", exptype);
    }
    if (!hasdim(ncid, "NumPerturbations")) {
        numperturbations = 0;
    } else {
        dimlen(ncid, "NumPerturbations", numperturbations);
        dimlen(ncid, "DataLen", datalen);
        if (numperturbations > 0) {
            // At least the three columns the simulator reads.
            const int cols = datalen > 3 ? datalen : 3;
            perturbationids.resize(numperturbations, cols);
            perturbationdata.resize(numperturbations, cols);
            std::vector<int> irow(static_cast<size_t>(datalen > 0 ? datalen : 1));
            std::vector<double> drow(irow.size());
            for (int i = 1; i <= numperturbations; ++i) {
                const std::vector<size_t> start{static_cast<size_t>(i - 1), 0};
                const std::vector<size_t> count{1, static_cast<size_t>(datalen)};
                if (getslice(ncid, "PerturbationIDs", start, count, irow.data()) == NC_NOERR) {
                    for (int c = 1; c <= datalen; ++c) {
                        perturbationids(i, c) = irow[c - 1];
                    }
                }
                if (getslice(ncid, "PerturbationData", start, count, drow.data()) == NC_NOERR) {
                    for (int c = 1; c <= datalen; ++c) {
                        perturbationdata(i, c) = drow[c - 1];
                    }
                }
            }
        }
    }
    fileperturbations = perturbationdata;
    if (exptype >= 1 && exptype <= 4) {
        firstvalue(ncid, "TStart", tstart);
        firstvalue(ncid, "TEnd", tend);
        firstvalue(ncid, "SaveTime", savetime);
        const double q = (tend - tstart) / savetime;
        if (q >= 0.0 && q < static_cast<double>(INT_MAX - 1)) {
            timepoints = static_cast<int>(q) + 1;
        }
        lasttrial = 0;
        if (hasvar(ncid, "LastTrial")) {
            firstvalue(ncid, "LastTrial", lasttrial);
        }
        if (exptype == 1) {
            nummodels = 1;
            maxnummodels = 1;
            lastmodel = 0;
        } else {
            firstvalue(ncid, "LastModel", lastmodel);
            firstvalue(ncid, "MaxNumModels", maxnummodels);
            dimlen(ncid, "NumModels", nummodels);
        }
        if (overwritesolution == 1) {
            lastmodel = 0;
            lasttrial = 0;
        }
        dimlen(ncid, "NumTrials", trials);
        int deplist = 0;
        dimlen(ncid, "NumMaxDepList", deplist);
        if (exptype <= 3) {
            dimlen(ncid, "NumReactions", m);
            dimlen(ncid, "NumSpecies", n);
            n_max = n;
            m_max = m;
        } else {
            dimlen(ncid, "MaxNumReactions", m_max);
            dimlen(ncid, "MaxNumSpecies", n_max);
        }
    }
    closefile(ncid);
}

void printmodeldata()
{
    say("Filename: ", ncname());
    say("Number of Reactions: ", m_max, ". Number of Species: ", n_max);
    say("Experimental Type: ", exptype, ". Number of System Perturbations: ", numperturbations);
    say("Number of Models: ", nummodels, ". Number of Trials: ", trials);
    say("Start Time: ", tstart, ". End Time: ", tend, ". Number of Timepoints: ",
        static_cast<long long>(std::floor((tend - tstart) / savetime)) + 1);
}

void writestatedata(int expType, int trial, int model, const table1<double>& XState, const std::vector<double>& Time)
{
    if (expType < 1 || expType > 4) {
        return;
    }
    int ncid;
    if (check(nc_open(ncname().c_str(), NC_WRITE | NC_SHARE, &ncid)) != NC_NOERR) {
        return;
    }
    int v = -1;
    check(nc_inq_varid(ncid, "State", &v));
    const size_t tp = static_cast<size_t>(timepoints);
    if (expType <= 3) {
        std::vector<int> saved;
        for (int s = 1; s <= n; ++s) {
            if (savespeciesdata[s]) {
                saved.push_back(s);
            }
        }
        const size_t c = saved.size();
        std::vector<double> buf(c * tp);
        for (size_t t = 0; t < tp; ++t) {
            for (size_t i = 0; i < c; ++i) {
                buf[t * c + i] = XState(static_cast<int>(t) + 1, saved[i]);
            }
        }
        if (expType == 1) {
            const size_t start[3] = {static_cast<size_t>(trial - 1), 0, 0};
            const size_t count[3] = {1, tp, c};
            check(nc_put_vara_double(ncid, v, start, count, buf.data()));
        } else {
            const size_t start[4] = {static_cast<size_t>(model - 1), static_cast<size_t>(trial - 1), 0, 0};
            const size_t count[4] = {1, 1, tp, c};
            check(nc_put_vara_double(ncid, v, start, count, buf.data()));
        }
    } else {
        const size_t c = static_cast<size_t>(n_max);
        std::vector<double> buf(c * tp, -1.0);
        for (size_t t = 0; t < tp; ++t) {
            for (int s = 1; s <= n && s <= n_max; ++s) {
                buf[t * c + static_cast<size_t>(s - 1)] = XState(static_cast<int>(t) + 1, s);
            }
        }
        const size_t start[4] = {static_cast<size_t>(model - 1), static_cast<size_t>(trial - 1), 0, 0};
        const size_t count[4] = {1, 1, tp, c};
        check(nc_put_vara_double(ncid, v, start, count, buf.data()));
    }
    if (trial == 1 && model == 1) {
        int tv = -1;
        check(nc_inq_varid(ncid, "Time", &tv));
        const size_t start[1] = {0};
        const size_t count[1] = {tp};
        check(nc_put_vara_double(ncid, tv, start, count, Time.data() + 1));
    }
    closefile(ncid);
}

namespace {
/// Reads n flags of a per-species integer variable (type-specific start).
void readflags(int ncid, const char* name, std::vector<size_t> start, std::vector<size_t> count, flags& out,
               bool positive)
{
    std::vector<int> values(static_cast<size_t>(n > 0 ? n : 1), 0);
    if (n <= 0) {
        return;
    }
    if (getslice(ncid, name, start, count, values.data()) != NC_NOERR) {
        return;
    }
    for (int s = 1; s <= n; ++s) {
        out[s] = positive ? values[s - 1] > 0 : values[s - 1] == 1;
    }
}

/// The limits a model must respect before it can be simulated.
void validatemodel(int model)
{
    auto reject = [&](const std::string& what) {
        stopprogram("Error: model " + std::to_string(model) + ": " + what);
    };
    if (exptype == 4 && n > n_max) {
        reject("NumSpecies " + std::to_string(n) + " exceeds MaxNumSpecies " + std::to_string(n_max) + ".");
    }
    for (int j = 1; j <= m; ++j) {
        const rxnrecord& r = rxndata[j];
        const std::string rx = "reaction " + std::to_string(j);
        for (int i = 1; i <= r.dlist_len; ++i) {
            if (r.dep_list[i] < 1 || r.dep_list[i] > n) {
                reject(rx + " depends on species " + std::to_string(r.dep_list[i]) + ", outside 1 to " +
                       std::to_string(n) + ".");
            }
        }
        for (int i = 1; i <= r.stoich_list_len; ++i) {
            if (r.stoich_species[i] < 1 || r.stoich_species[i] > n) {
                reject(rx + " changes species " + std::to_string(r.stoich_species[i]) + ", outside 1 to " +
                       std::to_string(n) + ".");
            }
        }
        if (r.rate_law == RATELAW_DELAYED && r.optional_data < 1) {
            reject(rx + " is delayed with gamma shape " + std::to_string(r.optional_data) +
                   " (the integer part of its second rate constant); the shape must be at least 1.");
        }
    }
    for (int k = 1; k <= numperturbations; ++k) {
        const int kind = perturbationids(k, 1);
        const int target = perturbationids(k, 2);
        const std::string pk = "perturbation " + std::to_string(k);
        if (kind == 0 && (target < 1 || target > m)) {
            reject(pk + " targets reaction " + std::to_string(target) + ", outside 1 to " + std::to_string(m) + ".");
        }
        if (kind == 0 && (perturbationids(k, 3) < 1 || perturbationids(k, 3) > NUMRATECONSTANTS)) {
            reject(pk + " replaces rate constant " + std::to_string(perturbationids(k, 3)) + ", outside 1 to 6.");
        }
        if (kind == 1 && (target < 1 || target > n)) {
            reject(pk + " targets species " + std::to_string(target) + ", outside 1 to " + std::to_string(n) + ".");
        }
    }
}
}  // namespace

void inputmodeldata(int model)
{
    int ncid;
    if (check(nc_open(ncname().c_str(), NC_SHARE, &ncid)) != NC_NOERR) {
        stopprogram(MSG_CANNOT_OPEN);
    }
    const size_t mi = static_cast<size_t>(model - 1);
    if (exptype == 4) {
        getslice(ncid, "NumReactions", {mi}, {1}, &m);
        getslice(ncid, "NumSpecies", {mi}, {1}, &n);
        if (n < 0) {
            n = 0;
        }
        if (m < 0) {
            m = 0;
        }
    }
    allocatelocalmodel(n, m);
    // Without a readable SaveSpeciesData every species is stored, as the
    // definer laid out State.
    std::fill(savespeciesdata.begin() + 1, savespeciesdata.end(), 1);
    if (exptype < 1 || exptype > 4) {
        closefile(ncid);
        return;
    }
    const size_t ns = static_cast<size_t>(n);
    const size_t nr = static_cast<size_t>(m);
    std::vector<int> ibuf(static_cast<size_t>(std::max(std::max(n, m), 1)), 0);
    auto readxo = [&](std::vector<size_t> start, std::vector<size_t> count) {
        if (n > 0 && getslice(ncid, "SpeciesIC", start, count, ibuf.data()) == NC_NOERR) {
            for (int s = 1; s <= n; ++s) {
                xo[s] = ibuf[s - 1];
            }
        }
    };
    auto readgrowth = [&]() {
        firstvalue(ncid, "Volume", vo);
        firstvalue(ncid, "CellGrowthTime", cellgrowthtime);
        firstvalue(ncid, "CellGrowthTimeSD", cellgrowthtimesd);
    };
    const bool perModel = exptype == 4;
    const std::vector<size_t> spStart = perModel ? std::vector<size_t>{mi, 0} : std::vector<size_t>{0};
    const std::vector<size_t> spCount = perModel ? std::vector<size_t>{1, ns} : std::vector<size_t>{ns};
    if (exptype == 1) {
        if (model > 1) {
            say(MSG_SINGLE_MODEL);
        }
        readgrowth();
        readflags(ncid, "SpeciesSplitOnDivision", spStart, spCount, splitondivision, true);
        readflags(ncid, "SaveSpeciesData", spStart, spCount, savespeciesdata, true);
        readxo({0}, {ns});
    } else if (exptype <= 3) {
        readxo({mi, 0}, {1, ns});
        readgrowth();
        readflags(ncid, "SpeciesSplitOnDivision", spStart, spCount, splitondivision, false);
        readflags(ncid, "SaveSpeciesData", spStart, spCount, savespeciesdata, true);
    } else {
        readgrowth();
        readxo({mi, 0}, {1, ns});
        readflags(ncid, "SpeciesSplitOnDivision", spStart, spCount, splitondivision, false);
        readflags(ncid, "SaveSpeciesData", spStart, spCount, savespeciesdata, true);
    }
    const std::vector<size_t> rStart = perModel ? std::vector<size_t>{mi, 0} : std::vector<size_t>{0};
    const std::vector<size_t> rCount = perModel ? std::vector<size_t>{1, nr} : std::vector<size_t>{nr};
    auto readrxnints = [&](const char* name, int rxnrecord::*field) {
        if (m > 0 && getslice(ncid, name, rStart, rCount, ibuf.data()) == NC_NOERR) {
            for (int j = 1; j <= m; ++j) {
                rxndata[j].*field = ibuf[j - 1];
            }
        }
    };
    readrxnints("Reaction_OptionalData", &rxnrecord::optional_data);
    readrxnints("Reaction_Rate_Laws", &rxnrecord::rate_law);
    readrxnints("Reaction_DListLen", &rxnrecord::dlist_len);
    readrxnints("Reaction_StoichListLen", &rxnrecord::stoich_list_len);
    for (int j = 1; j <= m; ++j) {
        const rxnrecord& r = rxndata[j];
        if (r.stoich_list_len > MAXSTOICHLIST || r.dlist_len > MAXDEPLIST) {
            closefile(ncid);
            stopprogram("Error: model " + std::to_string(model) + ": reaction " + std::to_string(j) + " has " +
                        std::to_string(r.stoich_list_len) + " stoichiometry entries and " +
                        std::to_string(r.dlist_len) + " dependency species; at most " +
                        std::to_string(MAXSTOICHLIST) + " and " + std::to_string(MAXDEPLIST) + " are allowed.");
        }
    }
    for (int j = 1; j <= m; ++j) {
        rxnrecord& r = rxndata[j];
        const size_t ji = static_cast<size_t>(j - 1);
        auto liststart = [&]() { return perModel ? std::vector<size_t>{mi, ji, 0} : std::vector<size_t>{ji, 0}; };
        auto listcount = [&](int len) {
            return perModel ? std::vector<size_t>{1, 1, static_cast<size_t>(len)}
                            : std::vector<size_t>{1, static_cast<size_t>(len)};
        };
        const int sl = r.stoich_list_len > 0 ? r.stoich_list_len : 0;
        const int dl = r.dlist_len > 0 ? r.dlist_len : 0;
        if (sl > 0) {
            getslice(ncid, "Reaction_StoichCoeff", liststart(), listcount(sl), r.stoich_coeff + 1);
        }
        const std::vector<size_t> cStart =
            exptype == 1 ? std::vector<size_t>{ji, 0} : std::vector<size_t>{mi, ji, 0};
        const std::vector<size_t> cCount =
            exptype == 1 ? std::vector<size_t>{1, NUMRATECONSTANTS} : std::vector<size_t>{1, 1, NUMRATECONSTANTS};
        getslice(ncid, "Reaction_Rate_Constants", cStart, cCount, r.rate_constants + 1);
        if (sl > 0) {
            getslice(ncid, "Reaction_StoichSpecies", liststart(), listcount(sl), r.stoich_species + 1);
        }
        if (dl > 0) {
            getslice(ncid, "Reaction_DepList", liststart(), listcount(dl), r.dep_list + 1);
        }
    }
    closefile(ncid);

    makedgraph(dgraph, rxndata);
    calcelist(m, rxndata);
    for (int j = 1; j <= m; ++j) {
        if (rxndata[j].rate_law == RATELAW_DELAYED) {
            rxndata[j].optional_data = static_cast<int>(rxndata[j].rate_constants[2]);
        }
    }
    cellgrowthtime *= 60.0;
    cellgrowthtimesd *= 60.0;
    validatemodel(model);
    // Every model converts the perturbation values afresh from the file's units.
    perturbationdata = fileperturbations;
    convertkineticparameters(rxndata, vo, numperturbations, perturbationids, perturbationdata);
}

bool intersect(const std::vector<int>& x, const std::vector<int>& y)
{
    for (int v : x) {
        for (int w : y) {
            if (v == w) {
                return true;
            }
        }
    }
    return false;
}

void makedgraph(std::vector<std::vector<int>>& graph, const std::vector<rxnrecord>& rxns)
{
    const int nr = static_cast<int>(rxns.size()) - 1;
    std::vector<std::vector<int>> dl(static_cast<size_t>(nr) + 1), sl(static_cast<size_t>(nr) + 1);
    for (int j = 1; j <= nr; ++j) {
        dl[j].assign(rxns[j].dep_list + 1, rxns[j].dep_list + 1 + std::max(rxns[j].dlist_len, 0));
        sl[j].assign(rxns[j].stoich_species + 1, rxns[j].stoich_species + 1 + std::max(rxns[j].stoich_list_len, 0));
    }
    graph.assign(static_cast<size_t>(nr) + 1, std::vector<int>{});
    for (int j = 1; j <= nr; ++j) {
        for (int k = 1; k <= nr; ++k) {
            if (intersect(dl[j], dl[k]) || intersect(dl[j], sl[k]) || intersect(sl[j], dl[k]) ||
                intersect(sl[j], sl[k])) {
                graph[j].push_back(k);
            }
        }
        if (dl[j].empty() && sl[j].empty()) {
            // A reaction without species still renews its own firing time.
            graph[j].push_back(j);
        }
    }
}

void calcelist(int nreactions, std::vector<rxnrecord>& rxns)
{
    std::vector<std::pair<int, int>> pairs;  // (species, delayed reaction)
    for (int i = 1; i <= nreactions; ++i) {
        const rxnrecord& r = rxns[i];
        if (r.rate_law != RATELAW_DELAYED) {
            continue;
        }
        for (int s = 1; s <= r.stoich_list_len; ++s) {
            if (r.stoich_coeff[s] < 0) {
                pairs.emplace_back(r.stoich_species[s], i);
            }
        }
    }
    for (int j = 1; j <= nreactions; ++j) {
        rxnrecord& r = rxns[j];
        for (int l = 1; l <= MAXDELAYLINKS; ++l) {
            r.delay_rxn[l] = 0;
            r.delay_coeff[l] = 0;
        }
        int count = 0;
        if (r.stoich_list_len > 0 && !pairs.empty()) {
            for (int s = 1; s <= r.stoich_list_len; ++s) {
                for (const auto& pr : pairs) {
                    if (r.stoich_species[s] == pr.first && pr.second != j) {
                        ++count;
                        if (count > MAXDELAYLINKS) {
                            stopprogram("Error: reaction " + std::to_string(j) + " is linked to more than " +
                                        std::to_string(MAXDELAYLINKS) + " delayed reactions.");
                        }
                        r.delay_rxn[count] = pr.second;
                        r.delay_coeff[count] = r.stoich_coeff[s];
                    }
                }
            }
        }
        r.num_delay_links = count;
    }
}

}  // namespace veltrane
