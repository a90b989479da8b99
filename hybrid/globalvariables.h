#pragma once
/// Shared store of the Veltrane hybrid simulator: run settings, the current
/// model, its dependency graph, the perturbation table and the seed.
///
/// Everything here is single-instance process state. Species and reactions
/// are numbered from 1; every per-model array is sized count + 1 and its
/// element 0 is unused, so indices read exactly as in the model file.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace veltrane {

/// Per-entry flags (one byte each, 0 or 1).
using flags = std::vector<char>;

/// Limits of one reaction record.
constexpr int MAXDEPLIST = 6;
constexpr int MAXSTOICHLIST = 25;
constexpr int MAXDELAYLINKS = 6;
constexpr int NUMRATECONSTANTS = 6;

/// "Never" as a time or heap key: 1e20 taken in single precision.
constexpr double NEVER = static_cast<double>(1e20f);

/// One reaction of the model; list entries are used from index 1.
struct rxnrecord {
    double rate_constants[NUMRATECONSTANTS + 1] = {};
    int rate_law = 0;
    int optional_data = 0;
    int stoich_list_len = 0;
    int dlist_len = 0;
    int num_delay_links = 0;
    int dep_list[MAXDEPLIST + 1] = {};
    int delay_rxn[MAXDELAYLINKS + 1] = {};
    int delay_coeff[MAXDELAYLINKS + 1] = {};
    int stoich_species[MAXSTOICHLIST + 1] = {};
    int stoich_coeff[MAXSTOICHLIST + 1] = {};
};

/// A table with rows and columns numbered from 1.
template <typename T>
class table1 {
public:
    table1() = default;
    table1(int rows, int cols) { resize(rows, cols); }
    void resize(int rows, int cols)
    {
        nrows = rows > 0 ? rows : 0;
        ncols = cols > 0 ? cols : 0;
        data.assign(static_cast<size_t>(nrows + 1) * static_cast<size_t>(ncols + 1), T{});
    }
    void clear() { resize(0, 0); }
    T& operator()(int r, int c) { return data[static_cast<size_t>(r) * static_cast<size_t>(ncols + 1) + c]; }
    const T& operator()(int r, int c) const { return data[static_cast<size_t>(r) * static_cast<size_t>(ncols + 1) + c]; }
    int rows() const { return nrows; }
    int cols() const { return ncols; }
    void fill(const T& v) { std::fill(data.begin(), data.end(), v); }

private:
    int nrows = 0;
    int ncols = 0;
    std::vector<T> data;
};

// Run settings from the command line.
extern std::string filename;
extern int overwritesolution;
extern std::vector<int32_t> randseed;
extern int taskid;

// Run settings from the file header.
extern int exptype;
extern int nummodels;
extern int maxnummodels;
extern int lastmodel;
extern int lasttrial;
extern int trials;
extern double tstart;
extern double tend;
extern double savetime;
extern int timepoints;
extern int m;
extern int n;
extern int m_max;
extern int n_max;
extern int numperturbations;
extern int datalen;
/// Perturbation k: (k,1) kind, (k,2) target, (k,3) rate-constant index.
extern table1<int> perturbationids;
/// Perturbation k: (k,1) time, (k,2) value.
extern table1<double> perturbationdata;

// The current model.
extern double vo;
extern double cellgrowthtime;
extern double cellgrowthtimesd;
extern double timelastcelldivision;
extern int browniantreewarningcount;

extern std::vector<int> xo;
extern flags splitondivision;
extern flags savespeciesdata;
extern std::vector<rxnrecord> rxndata;
/// Row j: the reactions whose propensity changes when reaction j fires,
/// in increasing order (the row's length is its count).
extern std::vector<std::vector<int>> dgraph;

/// Replaces the per-model arrays by fresh ones for n species and m reactions.
void allocatelocalmodel(int nspecies, int nreactions);
/// Releases the per-model arrays.
void deallocatelocalmodel();

}  // namespace veltrane
