#pragma once
/// The HybridNetcdfFile: validation and definition of the result variables,
/// the run-wide header, the model reader, and the writing of each trial's
/// trajectory. Every routine opens and closes the file itself.

#include <string>
#include <vector>

#include "globalvariables.h"

namespace veltrane {

/// Fixed texts of the file routines.
extern const char* const MSG_CANNOT_OPEN;
extern const char* const MSG_DATA_WRITTEN;
extern const char* const MSG_DEPLIST;
extern const char* const MSG_SAVETIME;
extern const char* const MSG_NO_EXPTYPE1;
extern const char* const MSG_NO_EXPTYPE2;
extern const char* const MSG_SINGLE_MODEL;

/// Prints the library's error text for a failed call; returns the status.
int check(int status);
void checkanddefinevariables(int& errorFlag, std::string& errorMessage);
void inputmodeldatainit();
void printmodeldata();
/// Writes one trial's trajectory; XState(time point, species) is a table.
void writestatedata(int expType, int trial, int model, const table1<double>& XState, const std::vector<double>& Time);

/// Loads model `model` (from 1) into the model state.
void inputmodeldata(int model);
void makedgraph(std::vector<std::vector<int>>& graph, const std::vector<rxnrecord>& rxns);
bool intersect(const std::vector<int>& x, const std::vector<int>& y);
void calcelist(int nreactions, std::vector<rxnrecord>& rxns);
/// Writes the current model back into the file (rate constants in the file's units).
void writemodeldata(int type, int model);

/// Stops the program after a fatal input problem (exit status 0).
[[noreturn]] void stopprogram(const std::string& message);

}  // namespace veltrane
