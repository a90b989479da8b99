// The fvinput target of fuzz_fvinput.cpp, built against the two-dimensional
// library (ebsolver2d's reader, grid set-up and initialisation).
#include "fuzz_fvinput.cpp"
