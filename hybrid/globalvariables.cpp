/*
 * Defines the single copies of the shared run settings and current-model state. It resizes or
 * releases the per-model arrays together, so the species arrays share one length and the reaction
 * arrays share another.
 */
#include "globalvariables.h"

namespace veltrane {

std::string filename;
int overwritesolution = 0;
std::vector<int32_t> randseed;
int taskid = 0;

int exptype = 0;
int nummodels = 0;
int maxnummodels = 0;
int lastmodel = 0;
int lasttrial = 0;
int trials = 0;
double tstart = 0.0;
double tend = 0.0;
double savetime = 0.0;
int timepoints = 0;
int m = 0;
int n = 0;
int m_max = 0;
int n_max = 0;
int numperturbations = 0;
int datalen = 0;
table1<int> perturbationids;
table1<double> perturbationdata;

double vo = 0.0;
double cellgrowthtime = 0.0;
double cellgrowthtimesd = 0.0;
double timelastcelldivision = 0.0;
int browniantreewarningcount = 0;

std::vector<int> xo;
flags splitondivision;
flags savespeciesdata;
std::vector<rxnrecord> rxndata;
std::vector<std::vector<int>> dgraph;

void allocatelocalmodel(int nspecies, int nreactions)
{
    deallocatelocalmodel();
    // Clearing first rebuilds each array from default entries. A count at or below zero is
    // clamped, so allocatelocalmodel(-2, 0) leaves one-element arrays that hold only the unused
    // slot 0.
    const size_t ns = static_cast<size_t>(nspecies > 0 ? nspecies : 0) + 1;
    const size_t nr = static_cast<size_t>(nreactions > 0 ? nreactions : 0) + 1;
    xo.assign(ns, 0);
    splitondivision.assign(ns, 0);
    savespeciesdata.assign(ns, 0);
    rxndata.assign(nr, rxnrecord{});
    dgraph.assign(nr, std::vector<int>{});
}

void deallocatelocalmodel()
{
    xo.clear();
    splitondivision.clear();
    savespeciesdata.clear();
    rxndata.clear();
    dgraph.clear();
}

}  // namespace veltrane
