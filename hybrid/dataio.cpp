#include "dataio.h"

#include <netcdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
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

void closefile(int ncid)
{
    check(nc_close(ncid));
}

}  // namespace

namespace {
/// While the up-front checks read the models, the library's error texts are
/// held back: they are printed only when the checks end in a refusal, since
/// the run prints them when it reads the same variables again.
bool holdreports = false;
std::vector<std::string> heldreports;

/// Largest number of values one trial's trajectory may hold (time points
/// times species); the run keeps two arrays of that size per trial.
constexpr long long MAX_TRIAL_VALUES = 1LL << 27;

/// What the read-only inspection found out about the result part of the file.
struct ResultLayout {
    bool hasTimePoints = false;   ///< NumTimePoints exists
    int timePointsLength = 0;     ///< its length, or the length it will be defined with
    int savedcount = 0;           ///< species stored in State (types 1 to 3)
    bool hasSaveSpecies = false;  ///< NumSaveSpecies exists
    int saveSpeciesLength = 0;
    bool hasState = false;
    std::vector<size_t> stateShape;  ///< file order, when State exists
    bool hasTime = false;
    std::vector<size_t> timeShape;
    long long filesize = 0;
};
ResultLayout layout;

extern "C" void openfault(int)
{
    static const char text[] = " Error: Can not open NetCDF file.\n";
    ssize_t written = write(STDOUT_FILENO, text, sizeof text - 1);
    (void)written;
    _exit(0);
}

/// Where the values of one variable lie in a classic-format file, as its
/// header gives them.
struct ValueExtent {
    std::string name;
    unsigned long long begin;  ///< offset of its first value (of the first record)
    unsigned long long bytes;  ///< its values (of one record), without padding
    bool record;               ///< stored once per record
};

/// a + b, or ULLONG_MAX when the sum does not fit: an end past every file.
unsigned long long addclamped(unsigned long long a, unsigned long long b)
{
    unsigned long long r;
    return __builtin_add_overflow(a, b, &r) ? ULLONG_MAX : r;
}

unsigned long long mulclamped(unsigned long long a, unsigned long long b)
{
    unsigned long long r;
    return __builtin_mul_overflow(a, b, &r) ? ULLONG_MAX : r;
}

/// Every variable's values must lie inside the file: a non-record variable
/// from its begin for its size, a record variable in each of the `numrecs`
/// records, record r starting r record sizes after its begin. The library
/// reads bytes past the end of a file as zeros, and a run would write them
/// back as the model's values. The record size is the library's: the sizes
/// of the record variables each padded to 4 bytes, or the one record
/// variable's own size when there is only one. Of the variables that do not
/// fit, the refusal names the one whose values are lost first in the file
/// (where the file was cut), with the record. Returns "" when all fit.
std::string cutrefusal(const std::vector<ValueExtent>& extents, unsigned long long numrecs,
                       unsigned long long filesize)
{
    unsigned long long recsize = 0;
    const ValueExtent* onlyrecord = nullptr;
    int recordvars = 0;
    for (const ValueExtent& e : extents) {
        if (e.record) {
            recsize = addclamped(recsize, (e.bytes + 3) / 4 * 4);  // bytes <= filesize
            onlyrecord = &e;
            ++recordvars;
        }
    }
    if (recordvars == 1) {
        recsize = onlyrecord->bytes;
    }
    const ValueExtent* lost = nullptr;
    unsigned long long lostat = ULLONG_MAX, loststart = 0, lostend = 0, lostrecord = 0;
    for (const ValueExtent& e : extents) {
        if (e.record && (numrecs == 0 || recsize == 0)) {
            continue;  // no records stored
        }
        // The first record (0 for a non-record variable) whose values end past the file.
        unsigned long long record = 0;
        const unsigned long long firstend = addclamped(e.begin, e.bytes);
        if (e.record && firstend <= filesize) {
            const unsigned long long lastend = addclamped(firstend, mulclamped(numrecs - 1, recsize));
            if (lastend <= filesize) {
                continue;
            }
            record = (filesize - firstend) / recsize + 1;  // < numrecs, as the last record does not fit
        } else if (firstend <= filesize) {
            continue;
        }
        const unsigned long long start = addclamped(e.begin, mulclamped(record, recsize));
        const unsigned long long at = std::max(start, filesize);
        if (at < lostat) {
            lost = &e;
            lostat = at;
            loststart = start;
            lostend = addclamped(start, e.bytes);
            lostrecord = record;
        }
    }
    if (lost == nullptr) {
        return "";
    }
    const bool beyond = loststart >= filesize;
    return "Error: the values of the variable " + lost->name +
           (lost->record ? " in record " + std::to_string(lostrecord + 1) + " of " + std::to_string(numrecs) : "") +
           (beyond ? " begin at byte " + std::to_string(loststart) : " end at byte " + std::to_string(lostend)) +
           ", past the end of a file of " + std::to_string(filesize) + " bytes.";
}

/// Walks the header of a classic-format file (CDF-1, CDF-2, CDF-5) and
/// checks every count and length in it against the size of the file. The
/// library trusts these words: a damaged count makes its nc_open run for
/// minutes or read outside its buffers, and a damaged record count or
/// dimension length makes it move or allocate that much when result
/// variables are added. A file in any other format is not a model file and
/// is not handed to the library: netCDF-4 files go through the HDF5 library,
/// which faults on some damaged ones.
/// Returns "" for a plausible header, else the refusal: MSG_CANNOT_OPEN for
/// a file that is no classic netCDF file or whose header is damaged, or a
/// text naming the record count, the dimension or the variable that the file
/// cannot hold. Every variable's values must fit in the file (the library
/// pads a file it has written to its full size when it closes it) and lie
/// inside it where the header places them (a file cut short holds a header
/// the library accepts), and the record count must be 0 when there is no
/// record dimension.
std::string headerrefusal(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return "";  // the library reports it
    }
    // The first 16 MB at most: the header, as long as a header may be here.
    constexpr size_t LIMIT = size_t(1) << 24;
    std::string h;
    char chunk[65536];
    size_t got;
    while (h.size() < LIMIT && (got = std::fread(chunk, 1, std::min(sizeof chunk, LIMIT - h.size()), f)) > 0) {
        h.append(chunk, got);
    }
    std::fclose(f);
    struct stat st {};
    const unsigned long long filesize =
        stat(path.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_size) : h.size();
    if (h.size() < 4 || h.compare(0, 3, "CDF") != 0) {
        return MSG_CANNOT_OPEN;
    }
    const int version = h[3];
    if (version != 1 && version != 2 && version != 5) {
        return MSG_CANNOT_OPEN;
    }
    const bool wide = version == 5;  // 64-bit counts
    const bool truncated = h.size() == LIMIT;
    size_t pos = 4;
    bool ok = true;
    auto word = [&](bool w) -> unsigned long long {
        const size_t len = w ? 8 : 4;
        if (!ok || h.size() - pos < len) {
            ok = false;
            return 0;
        }
        unsigned long long v = 0;
        for (size_t i = 0; i < len; ++i) {
            v = (v << 8) | static_cast<unsigned char>(h[pos + i]);
        }
        pos += len;
        return v;
    };
    auto skip = [&](unsigned long long bytes) {
        if (!ok || bytes > h.size() - pos) {
            ok = false;
        } else {
            pos += static_cast<size_t>(bytes);
        }
    };
    auto count = [&](unsigned long long entrysize) {
        const unsigned long long c = word(wide);
        if (ok && c > (h.size() - pos) / entrysize) {
            ok = false;
        }
        return ok ? c : 0;
    };
    auto name = [&]() {
        const unsigned long long len = word(wide);
        if (ok && len > h.size() - pos) {
            ok = false;
            return std::string();
        }
        // As a message may show it: up to a NUL, other control bytes as '?'.
        std::string text = h.substr(pos, static_cast<size_t>(len));
        text = text.substr(0, text.find('\0'));
        for (char& c : text) {
            c = (static_cast<unsigned char>(c) < 32 || c == 127) ? '?' : c;
        }
        skip((len + 3) / 4 * 4);
        return text;
    };
    auto typesize = [&](unsigned long long type) -> unsigned long long {
        switch (type) {
        case 1: case 2: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 5: case 9: return 4;
        case 6: case 10: case 11: return 8;
        default: ok = false; return 1;
        }
    };
    auto attributes = [&]() {
        word(false);  // the list's tag
        const unsigned long long n = count(12);
        for (unsigned long long i = 0; ok && i < n; ++i) {
            name();
            const unsigned long long size = typesize(word(false));
            const unsigned long long values = word(wide);
            if (ok && values > (h.size() - pos) / size) {
                ok = false;
            }
            skip((values * size + 3) / 4 * 4);
        }
    };
    const unsigned long long numrecs = word(wide);
    word(false);
    const unsigned long long ndims = count(8);
    std::vector<std::string> dimnames;
    std::vector<unsigned long long> dimlengths;
    for (unsigned long long i = 0; ok && i < ndims; ++i) {
        dimnames.push_back(name());
        dimlengths.push_back(word(wide));  // 0 for the record dimension
    }
    attributes();
    word(false);
    const unsigned long long nvars = count(16);
    // What the file must hold: the values of every variable, each record
    // variable's once per record. Sizes are bounded by the file size first,
    // so that no product can overflow.
    std::string refusal;
    auto toolong = [&](const std::string& what, unsigned long long length) {
        if (refusal.empty()) {
            refusal = "Error: " + what + " is " + std::to_string(length) + ", more than a file of " +
                      std::to_string(filesize) + " bytes can hold.";
        }
    };
    unsigned long long recordsize = 0;
    bool hasrecords = false;
    std::vector<ValueExtent> extents;
    for (unsigned long long i = 0; ok && i < nvars; ++i) {
        const std::string varname = name();
        const unsigned long long rank = count(wide ? 8 : 4);
        std::vector<unsigned long long> dims;
        for (unsigned long long k = 0; ok && k < rank; ++k) {
            const unsigned long long d = word(wide);
            if (d >= ndims) {
                ok = false;
            }
            dims.push_back(d);
        }
        attributes();
        const unsigned long long size = typesize(word(false));
        word(wide);  // vsize
        const unsigned long long begin = word(version != 1);
        unsigned long long values = size;  // at most filesize + 8 after each step
        bool record = false;
        for (size_t k = 0; ok && k < dims.size(); ++k) {
            const unsigned long long length = dimlengths[static_cast<size_t>(dims[k])];
            if (length == 0) {
                record = k == 0;
                hasrecords = hasrecords || record;
                continue;
            }
            if (length > filesize / values) {
                toolong("the length of " + dimnames[static_cast<size_t>(dims[k])] + " (in the variable " + varname + ")",
                        length);
                values = filesize + 1;
                break;
            }
            values *= length;
        }
        if (ok && !record && values > filesize) {
            toolong("the size in bytes of the variable " + varname, values);
        }
        if (ok && record) {
            recordsize = std::min(recordsize + values, filesize + 1);
        }
        extents.push_back({varname, begin, values, record});
    }
    if (!ok) {
        return truncated ? "" : MSG_CANNOT_OPEN;
    }
    if (!refusal.empty()) {
        return refusal;
    }
    bool recorddim = false;
    for (unsigned long long length : dimlengths) {
        recorddim = recorddim || length == 0;
    }
    // The last record may end short of its full size.
    const unsigned long long records = recordsize > 0 ? filesize / recordsize + 1 : filesize;
    if ((!recorddim && numrecs != 0) || (hasrecords && numrecs > records) || (recorddim && numrecs > filesize)) {
        return "Error: the record count in the header of the NetCDF file is " + std::to_string(numrecs) +
               (recorddim ? std::string(", more than a file of ") + std::to_string(filesize) + " bytes can hold."
                          : "; the file has no record dimension, so it must be 0.");
    }
    return cutrefusal(extents, numrecs, filesize);
}

/// Why the last ncopen refused the file before the library saw it.
std::string openrefusal;

/// nc_open with a guard: a damaged header can make the library itself fault
/// (an integer division by zero while it checks the sizes of the variables);
/// the program then stops as for any file that cannot be opened.
int ncopen(int mode, int& ncid)
{
    std::fflush(stdout);
    struct sigaction guard {};
    struct sigaction previous {};
    guard.sa_handler = openfault;
    sigemptyset(&guard.sa_mask);
    openrefusal = headerrefusal(ncname());
    if (!openrefusal.empty()) {
        return NC_ENOTNC;
    }
    sigaction(SIGFPE, &guard, &previous);
    const int status = nc_open(ncname().c_str(), mode, &ncid);
    sigaction(SIGFPE, &previous, nullptr);
    return status;
}

std::vector<size_t> varshape(int ncid, const char* name)
{
    std::vector<size_t> shape;
    int v, nd;
    if (nc_inq_varid(ncid, name, &v) != NC_NOERR || nc_inq_varndims(ncid, v, &nd) != NC_NOERR) {
        return shape;
    }
    std::vector<int> dims(static_cast<size_t>(nd > 0 ? nd : 1));
    nc_inq_vardimid(ncid, v, dims.data());
    for (int k = 0; k < nd; ++k) {
        size_t len = 0;
        nc_inq_dimlen(ncid, dims[static_cast<size_t>(k)], &len);
        shape.push_back(len);
    }
    return shape;
}

std::string shapetext(const std::vector<size_t>& shape)
{
    if (shape.empty()) {
        return "a scalar";
    }
    std::string text;
    for (size_t i = 0; i < shape.size(); ++i) {
        text += (i ? " x " : "") + std::to_string(shape[i]);
    }
    return text;
}

/// A count taken from a dimension must fit the file: an input variable with
/// that many values needs at least four bytes for each (classic formats hold
/// every value uncompressed). Returns the refusal text, or "" when it fits.
std::string fitsfile(const char* what, long long count)
{
    if (count <= layout.filesize / 4) {
        return "";
    }
    return std::string("Error: ") + what + " is " + std::to_string(count) + ", more than a file of " +
           std::to_string(layout.filesize) + " bytes can hold.";
}

[[noreturn]] void refuse(const std::string& message)
{
    stopprogram(message);
}

std::string finitetext(const char* name, double value)
{
    return std::string("Error: ") + name + " is " + numbertext(value) + "; it must be a finite number.";
}


/// Largest total length of the rows of the reaction dependency graph.
constexpr long long MAX_GRAPH_LINKS = 1LL << 25;

/// Largest number of pending delayed firings a trial may start with: one
/// per molecule of a delayed reaction's reactant, each held in the
/// scheduled-event heap (a time and an id).
constexpr long long MAX_PENDING_FIRINGS = 1LL << 27;

/// What the model reader is reading, put before its refusals ("model 2: ").
std::string readcontext;

[[noreturn]] void refuseread(int ncid, const std::string& what)
{
    nc_close(ncid);
    refuse("Error: " + readcontext + what);
}

/// Every dimension length taken as a count passes here. The count must fit
/// the 32-bit counts of the model state; a count that sizes input variables
/// (`sizesinput`) must also fit what the file can hold: a classic-format
/// file stores every value.
/// A missing dimension that the run needs (`required`) stops the program
/// naming it; any other is reported through check and `value` keeps what it had.
void dimlen(int ncid, const char* name, int& value, bool sizesinput = false, bool required = true)
{
    int d;
    if (nc_inq_dimid(ncid, name, &d) != NC_NOERR) {
        if (required) {
            refuseread(ncid, std::string("the dimension ") + name + " is not in the NetCDF file; the run needs it.");
        }
        check(NC_EBADDIM);
        return;
    }
    size_t len;
    if (check(nc_inq_dimlen(ncid, d, &len)) != NC_NOERR) {
        return;
    }
    const std::string what = std::string("the length of ") + name;
    if (len > static_cast<size_t>(INT_MAX)) {
        refuseread(ncid, what + " is " + std::to_string(len) + "; at most " + std::to_string(INT_MAX) +
                             " are allowed.");
    }
    if (sizesinput) {
        const std::string fits = fitsfile(what.c_str(), static_cast<long long>(len));
        if (!fits.empty()) {
            nc_close(ncid);
            refuse(fits);
        }
    }
    value = static_cast<int>(len);
}

[[noreturn]] void missingvariable(int ncid, const char* name)
{
    refuseread(ncid, std::string("the variable ") + name + " is not in the NetCDF file; the run needs it.");
}

const char* typetext(nc_type type)
{
    switch (type) {
    case NC_BYTE: return "byte";
    case NC_UBYTE: return "ubyte";
    case NC_CHAR: return "char";
    case NC_SHORT: return "short";
    case NC_USHORT: return "ushort";
    case NC_INT: return "int";
    case NC_UINT: return "uint";
    case NC_INT64: return "int64";
    case NC_UINT64: return "uint64";
    case NC_FLOAT: return "float";
    case NC_DOUBLE: return "double";
    case NC_STRING: return "string";
    default: return "user-defined";
    }
}

bool numbertype(nc_type type)
{
    return type != NC_CHAR && type != NC_STRING && type >= NC_BYTE && type <= NC_UINT64;
}

/// Values read as doubles, handed to an int field: each must be a whole
/// number in the 32-bit range, else the program stops naming the field.
void wholevalues(int ncid, const std::string& what, const double* in, int* out, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const double v = in[i];
        if (!(v >= static_cast<double>(INT_MIN) && v <= static_cast<double>(INT_MAX)) || v != std::floor(v)) {
            refuseread(ncid, what + " holds " + numbertext(v) + (count > 1 ? " at position " + std::to_string(i + 1) : "") +
                                 "; it must be a whole number from " + std::to_string(INT_MIN) + " to " +
                                 std::to_string(INT_MAX) + ".");
        }
        out[i] = static_cast<int>(v);
    }
}

/// Every read of a variable passes here. A missing variable that the run
/// needs (`required`) stops the program naming it, since reading it as zeros
/// would run another model than the file describes; an optional one is
/// reported through check and its status returned (the reading goes on, the
/// field keeps what it had). A variable that exists must hold numbers, must have
/// as many dimensions as `start` has entries (file order, slowest first),
/// each at least as long as the slice read needs; int fields take only whole
/// numbers in the 32-bit range. Anything else stops the program naming the
/// variable, before a value is taken.
template <typename T>
int getslice(int ncid, const char* name, const std::vector<size_t>& start, const std::vector<size_t>& count, T* out,
             bool required = true)
{
    int v;
    const int status = nc_inq_varid(ncid, name, &v);
    if (status != NC_NOERR) {
        if (required) {
            missingvariable(ncid, name);
        }
        return check(status);
    }
    nc_type type = NC_NAT;
    int nd = 0;
    int dims[NC_MAX_VAR_DIMS];
    check(nc_inq_var(ncid, v, nullptr, &type, &nd, dims, nullptr));
    const std::string what = std::string("the variable ") + name;
    if (!numbertype(type)) {
        refuseread(ncid, what + " is of the netCDF type " + typetext(type) + "; it must hold numbers.");
    }
    std::vector<size_t> shape(static_cast<size_t>(nd > 0 ? nd : 0), 0);
    for (size_t k = 0; k < shape.size(); ++k) {
        check(nc_inq_dimlen(ncid, dims[k], &shape[k]));
    }
    bool fits = shape.size() == start.size();
    std::vector<size_t> needed(start.size());
    for (size_t k = 0; k < start.size(); ++k) {
        needed[k] = start[k] + count[k];
        fits = fits && needed[k] <= shape[k];
    }
    if (!fits) {
        refuseread(ncid, what + " has the shape " + shapetext(shape) + "; reading it needs " +
                             (start.empty() ? std::string("a scalar") : "at least " + shapetext(needed)) + ".");
    }
    size_t total = 1;
    for (size_t c : count) {
        total *= c;  // at most the variable's own size, checked above
    }
    std::vector<double> values(total > 0 ? total : 1);
    // A scalar is read with one-entry start and count arrays, which the library ignores.
    std::vector<size_t> from = start, edges = count;
    from.push_back(0);
    edges.push_back(1);
    const int readstatus = check(nc_get_vara_double(ncid, v, from.data(), edges.data(), values.data()));
    if (readstatus != NC_NOERR) {
        return readstatus;
    }
    if constexpr (std::is_same_v<T, double>) {
        std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(total), out);
    } else {
        wholevalues(ncid, what, values.data(), out, total);
    }
    return NC_NOERR;
}

/// The first value of a variable, through getslice's checks: a scalar, or
/// the first value of a longer variable, as the library reads a scalar from
/// one. A variable that holds no value at all is refused: nothing could be
/// read from it. A missing one stops the program when the run needs it.
template <typename T>
void firstvalue(int ncid, const char* name, T& value, bool required = true)
{
    int v, nd = 0;
    if (nc_inq_varid(ncid, name, &v) != NC_NOERR || nc_inq_varndims(ncid, v, &nd) != NC_NOERR) {
        if (required) {
            missingvariable(ncid, name);
        }
        check(NC_ENOTVAR);
        return;
    }
    const std::vector<size_t> shape = varshape(ncid, name);
    for (size_t len : shape) {
        if (len == 0) {
            refuseread(ncid, std::string("the variable ") + name + " has the shape " + shapetext(shape) +
                                 "; it holds no value.");
        }
    }
    T tmp;
    if (getslice(ncid, name, std::vector<size_t>(shape.size(), 0), std::vector<size_t>(shape.size(), 1), &tmp) ==
        NC_NOERR) {
        value = tmp;
    }
}

/// Whether the file is marked as holding results: the global attribute
/// Data_Written with the value 1. Any other number passes; an attribute of
/// text or of several values, which no run writes, stops the program
/// naming it rather than guess whether results would be overwritten.
bool markedwritten(int ncid)
{
    const char* name = "Data_Written";
    nc_type type = NC_NAT;
    size_t len = 0;
    if (nc_inq_att(ncid, NC_GLOBAL, name, &type, &len) != NC_NOERR) {
        return false;
    }
    const std::string what = std::string("the attribute ") + name;
    if (!numbertype(type)) {
        refuseread(ncid, what + " is of the netCDF type " + typetext(type) + "; it must be one number.");
    }
    if (len != 1) {
        refuseread(ncid, what + " holds " + std::to_string(len) + " values; it must hold one.");
    }
    double v = 0.0;
    return check(nc_get_att_double(ncid, NC_GLOBAL, name, &v)) == NC_NOERR && v == 1.0;
}
}  // namespace

int check(int status)
{
    if (status != NC_NOERR) {
        std::string text = nc_strerror(status);
        if (text.size() > ERRTEXT_WIDTH) {
            text.resize(ERRTEXT_WIDTH);
        }
        if (holdreports) {
            heldreports.push_back(trimmed(text));
        } else {
            say(trimmed(text));
        }
    }
    return status;
}

void stopprogram(const std::string& message)
{
    for (const std::string& line : heldreports) {
        say(line);
    }
    heldreports.clear();
    say(trimmed(message));
    std::fflush(stdout);
    std::exit(0);
}

namespace {
/// The validation part of the definer, on the file opened read-only: a
/// refusal leaves the file exactly as it was. Fills `layout`.
void inspectfile(int& errorFlag, std::string& errorMessage)
{
    layout = ResultLayout{};
    int ncid;
    // Not in shared mode: with its small reads the library takes minutes over
    // some damaged headers that a plain open refuses at once.
    if (ncopen(NC_NOWRITE, ncid) != NC_NOERR) {
        errorFlag = 1;
        errorMessage = openrefusal.empty() ? MSG_CANNOT_OPEN : openrefusal;
        return;
    }
    auto fail = [&](const std::string& msg) {
        errorFlag = 1;
        errorMessage = msg;
        nc_close(ncid);
    };
    struct stat st {};
    layout.filesize = stat(ncname().c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;

    if (markedwritten(ncid) && overwritesolution == 0) {
        fail(MSG_DATA_WRITTEN);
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
        dimlen(ncid, "NumModels", nummodels, true);
    } else {
        nummodels = 1;
    }
    if (exptype <= 3) {
        dimlen(ncid, "NumSpecies", n, true);
        n_max = n;
    } else {
        dimlen(ncid, "MaxNumSpecies", n_max, true);
    }
    const int nspecies = exptype == 4 ? n_max : n;

    int savedcount = 0;
    if (hasvar(ncid, "SaveSpeciesData") && nspecies > 0) {
        std::vector<int> mask(static_cast<size_t>(nspecies), 0);
        // Type 4 holds a row per model: the first model's row is counted.
        std::vector<size_t> start(exptype == 4 ? 2 : 1, 0), count(start.size(), 1);
        count.back() = static_cast<size_t>(nspecies);
        if (getslice(ncid, "SaveSpeciesData", start, count, mask.data()) == NC_NOERR) {
            // Counted as the writer stores them: every positive value.
            for (int value : mask) {
                savedcount += value > 0 ? 1 : 0;
            }
        } else {
            savedcount = nspecies;
        }
    } else {
        savedcount = nspecies;
    }
    layout.savedcount = savedcount;

    int depdim = 0;
    dimlen(ncid, "NumMaxDepList", depdim, false, false);  // absent: the check below names it
    if (depdim != NUMRATECONSTANTS) {
        fail(MSG_DEPLIST);
        return;
    }
    for (const auto& [name, value] : {std::pair<const char*, double>{"TStart", tstart}, {"TEnd", tend},
                                      {"SaveTime", savetime}}) {
        if (!std::isfinite(value)) {
            fail(finitetext(name, value));
            return;
        }
    }
    int tpdim = -1;
    if (hasdim(ncid, "NumTimePoints", &tpdim)) {
        dimlen(ncid, "NumTimePoints", timepoints, false, false);
        layout.hasTimePoints = true;
    } else {
        const double span = tend - tstart;
        const double q = span / savetime;
        if (savetime > 0.0 && savetime <= span && q < static_cast<double>(INT_MAX - 1)) {
            timepoints = static_cast<int>(q) + 1;
        } else {
            fail(MSG_SAVETIME);
            return;
        }
    }
    layout.timePointsLength = timepoints;
    int d;
    layout.hasSaveSpecies = hasdim(ncid, "NumSaveSpecies", &d);
    if (layout.hasSaveSpecies) {
        dimlen(ncid, "NumSaveSpecies", layout.saveSpeciesLength, false, false);
    }
    layout.hasState = hasvar(ncid, "State");
    layout.stateShape = varshape(ncid, "State");
    layout.hasTime = hasvar(ncid, "Time");
    layout.timeShape = varshape(ncid, "Time");
    closefile(ncid);
}

/// The definition part of the definer: adds the result dimensions and
/// variables the file lacks. Runs only after every check has passed; a
/// definition the library refuses is abandoned and leaves the file as it was.
void defineresults(int& errorFlag, std::string& errorMessage)
{
    int ncid;
    if (ncopen(NC_WRITE | NC_SHARE, ncid) != NC_NOERR) {
        errorFlag = 1;
        errorMessage = MSG_CANNOT_OPEN;
        return;
    }
    if (exptype < 1 || exptype > 4) {
        closefile(ncid);
        return;
    }
    int failed = NC_NOERR;
    auto note = [&](int status) {
        if (check(status) != NC_NOERR && failed == NC_NOERR) {
            failed = status;
        }
        return status;
    };
    int oldfill;
    note(nc_set_fill(ncid, NC_NOFILL, &oldfill));
    note(nc_redef(ncid));

    int tpdim = -1;
    if (!hasdim(ncid, "NumTimePoints", &tpdim)) {
        note(nc_def_dim(ncid, "NumTimePoints", static_cast<size_t>(timepoints), &tpdim));
    }
    if (!hasvar(ncid, "Time")) {
        int v;
        note(nc_def_var(ncid, "Time", NC_DOUBLE, 1, &tpdim, &v));
    }
    auto dimid = [&](const char* name) {
        int id = -1;
        note(nc_inq_dimid(ncid, name, &id));
        return id;
    };
    auto definestate = [&](std::vector<int> dims, std::vector<long long> sizes) {
        say("Defining State variable in NetCDF file. This may take some time.");
        std::string text = "Solution data size = ";
        for (size_t i = 0; i < sizes.size(); ++i) {
            text += (i ? "x" : "") + std::to_string(sizes[i]);
        }
        say(text);
        int v;
        note(nc_def_var(ncid, "State", NC_DOUBLE, static_cast<int>(dims.size()), dims.data(), &v));
    };
    const bool hasstate = hasvar(ncid, "State");
    if (exptype <= 3) {
        const char* speciesdim = "NumSpecies";
        int speciescount = n;
        if (layout.savedcount != n) {
            speciesdim = "NumSaveSpecies";
            speciescount = layout.savedcount;
            if (!hasdim(ncid, "NumSaveSpecies")) {
                int nd;
                note(nc_def_dim(ncid, "NumSaveSpecies", static_cast<size_t>(layout.savedcount), &nd));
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
    if (failed == NC_NOERR) {
        note(nc_enddef(ncid));
    }
    if (failed != NC_NOERR) {
        nc_abort(ncid);
        errorFlag = 1;
        errorMessage = "Error: The result variables could not be defined in the NetCDF file; it is left as it was.";
        return;
    }
    closefile(ncid);
}

/// The run-wide values the header reader found, and the result part the
/// writer will fill, checked before anything is written.
void validateheader()
{
    if (exptype < 1 || exptype > 4) {
        return;
    }
    if (!std::isfinite(tstart)) {
        refuse(finitetext("TStart", tstart));
    }
    if (!std::isfinite(tend)) {
        refuse(finitetext("TEnd", tend));
    }
    if (!std::isfinite(savetime)) {
        refuse(finitetext("SaveTime", savetime));
    }
    const double q = (tend - tstart) / savetime;
    if (!(savetime > 0.0) || !(q >= 0.0) || !(q < static_cast<double>(INT_MAX - 1))) {
        refuse(MSG_SAVETIME);
    }
    if (lasttrial < 0 || lasttrial > trials) {
        refuse("Error: LastTrial is " + std::to_string(lasttrial) + "; it must lie between 0 and the number of trials (" +
               std::to_string(trials) + ").");
    }
    if (lastmodel < 0 || lastmodel > nummodels) {
        refuse("Error: LastModel is " + std::to_string(lastmodel) +
               "; it must lie between 0 and the number of models (" + std::to_string(nummodels) + ").");
    }
    const long long species = std::max(n_max, 1);
    if (static_cast<long long>(timepoints) * species > MAX_TRIAL_VALUES) {
        refuse("Error: a trial would store " + std::to_string(timepoints) + " time points of " +
               std::to_string(species) + " species; at most " + std::to_string(MAX_TRIAL_VALUES) +
               " values are allowed.");
    }
    for (int k = 1; k <= numperturbations; ++k) {
        for (int c = 1; c <= 2 && c <= datalen; ++c) {
            const double value = perturbationdata(k, c);
            if (!std::isfinite(value)) {
                refuse("Error: PerturbationData of perturbation " + std::to_string(k) + " is " + numbertext(value) +
                       " in field " + std::to_string(c) + "; it must be a finite number.");
            }
        }
    }

    // The shape the writer needs, file order: [models][trials][time points][species].
    const int stored = exptype == 4 ? n_max : layout.savedcount;
    std::vector<size_t> needed = {static_cast<size_t>(trials), static_cast<size_t>(timepoints),
                                  static_cast<size_t>(stored)};
    if (exptype >= 2) {
        needed.insert(needed.begin(), static_cast<size_t>(nummodels));
    }
    std::vector<size_t> shape = layout.stateShape;
    if (!layout.hasState) {
        if (exptype <= 3 && stored == 0 && n > 0) {
            refuse("Error: SaveSpeciesData marks no species to be saved; at least one must be 1.");
        }
        size_t speciesLength = static_cast<size_t>(exptype == 4 ? n_max : (stored == n ? n : stored));
        if (exptype <= 3 && stored != n && layout.hasSaveSpecies) {
            speciesLength = static_cast<size_t>(layout.saveSpeciesLength);
        }
        shape = needed;
        shape[shape.size() - 2] = static_cast<size_t>(layout.timePointsLength);
        shape.back() = speciesLength;
    }
    bool fits = shape.size() == needed.size();
    for (size_t k = 0; fits && k < shape.size(); ++k) {
        fits = shape[k] >= needed[k];
    }
    if (!fits) {
        refuse(std::string("Error: The results variable State ") + (layout.hasState ? "in" : "to be defined in") +
               " the NetCDF file has the shape " + shapetext(shape) + "; the results need " + shapetext(needed) +
               (exptype >= 2 ? " (models x trials x time points x species)." : " (trials x time points x species)."));
    }
    const std::vector<size_t> timeshape =
        layout.hasTime ? layout.timeShape : std::vector<size_t>{static_cast<size_t>(layout.timePointsLength)};
    if (timeshape.size() != 1 || timeshape[0] < static_cast<size_t>(timepoints)) {
        refuse("Error: The results variable Time in the NetCDF file has the shape " + shapetext(timeshape) +
               "; the results need " + std::to_string(timepoints) + " time points.");
    }
}
}  // namespace

void checkanddefinevariables(int& errorFlag, std::string& errorMessage)
{
    inspectfile(errorFlag, errorMessage);
    if (errorFlag == 1) {
        return;
    }
    defineresults(errorFlag, errorMessage);
}

namespace {
/// The header reader proper (the file opened read-only).
void readheader()
{
    int ncid;
    const int openstatus = ncopen(NC_SHARE, ncid);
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
        dimlen(ncid, "NumPerturbations", numperturbations, true);
        dimlen(ncid, "DataLen", datalen, true);
        // Both lengths fit 32 bits, so their product fits 64.
        const long long values = static_cast<long long>(numperturbations) * datalen;
        const char* what = "the number of perturbation values (NumPerturbations x DataLen)";
        std::string refusal = fitsfile(what, values);
        if (!refusal.empty()) {
            nc_close(ncid);
            refuse(refusal);
        }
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
            // Kept and not used: it may be absent.
            firstvalue(ncid, "MaxNumModels", maxnummodels, false);
            dimlen(ncid, "NumModels", nummodels, true);
        }
        if (overwritesolution == 1) {
            lastmodel = 0;
            lasttrial = 0;
        }
        dimlen(ncid, "NumTrials", trials);
        int deplist = 0;
        dimlen(ncid, "NumMaxDepList", deplist, false, false);
        if (exptype <= 3) {
            dimlen(ncid, "NumReactions", m, true);
            dimlen(ncid, "NumSpecies", n, true);
            n_max = n;
            m_max = m;
        } else {
            dimlen(ncid, "MaxNumReactions", m_max, true);
            dimlen(ncid, "MaxNumSpecies", n_max, true);
        }
    }
    closefile(ncid);
}
}  // namespace

void inputmodeldatainit()
{
    // Everything is checked on the file opened read-only before the file is
    // opened for writing, so that a refused file stays byte for byte as it was.
    int errorFlag = 0;
    std::string message;
    inspectfile(errorFlag, message);
    if (errorFlag == 1) {
        stopprogram(message);
    }
    readheader();
    validateheader();
    if (exptype >= 1 && exptype <= 4) {
        // Every model still to run is read once, quietly, to refuse a bad one now.
        holdreports = true;
        const int nsaved = n, msaved = m;
        for (long long model = static_cast<long long>(lastmodel) + 1; model <= nummodels; ++model) {
            inputmodeldata(static_cast<int>(model));
        }
        n = nsaved;
        m = msaved;
        perturbationdata = fileperturbations;
        holdreports = false;
        heldreports.clear();
    }
    defineresults(errorFlag, message);
    if (errorFlag == 1) {
        stopprogram(message);
    }
}

void printmodeldata()
{
    say("Filename: ", ncname());
    say("Number of Reactions: ", m_max, ". Number of Species: ", n_max);
    say("Experimental Type: ", exptype, ". Number of System Perturbations: ", numperturbations);
    say("Number of Models: ", nummodels, ". Number of Trials: ", trials);
    const double q = std::floor((tend - tstart) / savetime);
    const long long points = (q >= 0.0 && q < 9e18) ? static_cast<long long>(q) + 1 : timepoints;
    say("Start Time: ", tstart, ". End Time: ", tend, ". Number of Timepoints: ", points);
}

void writestatedata(int expType, int trial, int model, const table1<double>& XState, const std::vector<double>& Time)
{
    if (expType < 1 || expType > 4) {
        return;
    }
    int ncid;
    if (check(ncopen(NC_WRITE | NC_SHARE, ncid)) != NC_NOERR) {
        return;
    }
    int v = -1;
    check(nc_inq_varid(ncid, "State", &v));
    // The library takes as many start and count entries as the variable has
    // dimensions: a State of another rank must not be written at all.
    int rank = -1;
    if (v >= 0 && nc_inq_varndims(ncid, v, &rank) == NC_NOERR && rank != (expType == 1 ? 3 : 4)) {
        check(NC_EEDGE);
        v = -1;
    }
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
        if (v < 0 || c == 0) {
            // nothing to store
        } else if (expType == 1) {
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
        if (v >= 0 && c > 0) {
            check(nc_put_vara_double(ncid, v, start, count, buf.data()));
        }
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
               bool positive, bool required)
{
    std::vector<int> values(static_cast<size_t>(n > 0 ? n : 1), 0);
    if (n <= 0) {
        return;
    }
    if (getslice(ncid, name, start, count, values.data(), required) != NC_NOERR) {
        return;
    }
    for (int s = 1; s <= n; ++s) {
        out[s] = positive ? values[s - 1] > 0 : values[s - 1] == 1;
    }
}

/// The values of a model as the file gives them: counts, sizes and times
/// that a simulation cannot start from are refused here.
void validatevalues(int model)
{
    const std::string md = "Error: model " + std::to_string(model) + ": ";
    auto positive = [&](const char* name, double value, bool zeroAllowed) {
        if (!std::isfinite(value) || value < 0.0 || (!zeroAllowed && value == 0.0)) {
            stopprogram(md + name + " is " + numbertext(value) + "; it must be a finite number " +
                        (zeroAllowed ? "of 0 or more." : "above 0."));
        }
    };
    positive("Volume", vo, false);
    positive("CellGrowthTime", cellgrowthtime, true);
    positive("CellGrowthTimeSD", cellgrowthtimesd, true);
    for (int s = 1; s <= n; ++s) {
        if (xo[s] < 0) {
            stopprogram(md + "SpeciesIC of species " + std::to_string(s) + " is " + std::to_string(xo[s]) +
                        "; an initial count must be 0 or more.");
        }
    }
    for (int j = 1; j <= m; ++j) {
        for (int c = 1; c <= NUMRATECONSTANTS; ++c) {
            const double value = rxndata[j].rate_constants[c];
            if (!std::isfinite(value)) {
                stopprogram(md + "Reaction_Rate_Constants of reaction " + std::to_string(j) + " is " +
                            numbertext(value) + " at position " + std::to_string(c) + "; it must be a finite number.");
            }
        }
    }
}

/// Rate constants and perturbation values after the conversion to molecule
/// units: a volume near the ends of the number range can make them infinite.
void validateconverted(int model)
{
    const std::string md = "Error: model " + std::to_string(model) + ": ";
    for (int j = 1; j <= m; ++j) {
        for (int c = 1; c <= NUMRATECONSTANTS; ++c) {
            const double value = rxndata[j].rate_constants[c];
            if (!std::isfinite(value)) {
                stopprogram(md + "Reaction_Rate_Constants of reaction " + std::to_string(j) + " at position " +
                            std::to_string(c) + " becomes " + numbertext(value) +
                            " in molecule units with the Volume " + numbertext(vo) + ".");
            }
        }
    }
    for (int k = 1; k <= numperturbations; ++k) {
        for (int c = 1; c <= 2 && c <= datalen; ++c) {
            if (!std::isfinite(perturbationdata(k, c))) {
                stopprogram(md + "PerturbationData of perturbation " + std::to_string(k) + " becomes " +
                            numbertext(perturbationdata(k, c)) + " in molecule units with the Volume " +
                            numbertext(vo) + ".");
            }
        }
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
    // Each division schedules the next one CellGrowthTime later: one too short
    // to move the clock at the times of the run would divide without end.
    const double latest = std::max(std::fabs(tstart), std::fabs(tend));
    if (cellgrowthtime > 0.0 && latest + cellgrowthtime == latest) {
        reject("CellGrowthTime is " + numbertext(cellgrowthtime / 60.0) +
               " minutes, too short to move the clock at the times of the run (up to " + numbertext(latest) +
               " s): the cells would divide without end.");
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
    // Every trial starts with one pending firing per molecule of the reactant
    // of each delayed reaction whose propensity is positive then.
    std::vector<double> initial(static_cast<size_t>(n) + 1, 0.0);
    for (int s = 1; s <= n; ++s) {
        initial[static_cast<size_t>(s)] = static_cast<double>(xo[s]);
    }
    long long pending = 0;
    for (int j = 1; j <= m; ++j) {
        const rxnrecord& r = rxndata[j];
        if (r.rate_law == RATELAW_DELAYED && r.stoich_list_len >= 1 && propensity(r, initial, 1.0, 0.0) > 0.0) {
            const int s = r.stoich_species[1];
            pending += xo[s];  // each at least 0
            if (pending > MAX_PENDING_FIRINGS) {
                reject("reaction " + std::to_string(j) + " is delayed and its reactant, species " + std::to_string(s) +
                       ", starts with " + std::to_string(xo[s]) +
                       " molecules, a pending firing each; the delayed reactions may start with at most " +
                       std::to_string(MAX_PENDING_FIRINGS) + " pending firings.");
            }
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
    if (check(ncopen(NC_SHARE, ncid)) != NC_NOERR) {
        stopprogram(MSG_CANNOT_OPEN);
    }
    readcontext = "model " + std::to_string(model) + ": ";
    struct ContextEnd {
        ~ContextEnd() { readcontext.clear(); }
    } contextend;
    const size_t mi = static_cast<size_t>(model - 1);
    if (exptype == 4) {
        getslice(ncid, "NumReactions", {mi}, {1}, &m);
        getslice(ncid, "NumSpecies", {mi}, {1}, &n);
        // The model's own counts must fit the file's maxima before anything is sized by them.
        if (n < 0 || n > n_max || m < 0 || m > m_max) {
            nc_close(ncid);
            stopprogram("Error: model " + std::to_string(model) + ": NumSpecies is " + std::to_string(n) +
                        " and NumReactions is " + std::to_string(m) + "; they must lie between 0 and MaxNumSpecies (" +
                        std::to_string(n_max) + ") and MaxNumReactions (" + std::to_string(m_max) + ").");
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
        // The spread of the division times matters only when cells grow.
        firstvalue(ncid, "CellGrowthTimeSD", cellgrowthtimesd, cellgrowthtime > 0.0);
    };
    // Which species halve matters only when cells divide.
    auto dividing = [&]() { return cellgrowthtime > 0.0; };
    const bool perModel = exptype == 4;
    const std::vector<size_t> spStart = perModel ? std::vector<size_t>{mi, 0} : std::vector<size_t>{0};
    const std::vector<size_t> spCount = perModel ? std::vector<size_t>{1, ns} : std::vector<size_t>{ns};
    if (exptype == 1) {
        if (model > 1) {
            say(MSG_SINGLE_MODEL);
        }
        readgrowth();
        readflags(ncid, "SpeciesSplitOnDivision", spStart, spCount, splitondivision, true, dividing());
        readflags(ncid, "SaveSpeciesData", spStart, spCount, savespeciesdata, true, false);
        readxo({0}, {ns});
    } else if (exptype <= 3) {
        readxo({mi, 0}, {1, ns});
        readgrowth();
        readflags(ncid, "SpeciesSplitOnDivision", spStart, spCount, splitondivision, false, dividing());
        readflags(ncid, "SaveSpeciesData", spStart, spCount, savespeciesdata, true, false);
    } else {
        readgrowth();
        readxo({mi, 0}, {1, ns});
        readflags(ncid, "SpeciesSplitOnDivision", spStart, spCount, splitondivision, false, dividing());
        readflags(ncid, "SaveSpeciesData", spStart, spCount, savespeciesdata, true, false);
    }
    const std::vector<size_t> rStart = perModel ? std::vector<size_t>{mi, 0} : std::vector<size_t>{0};
    const std::vector<size_t> rCount = perModel ? std::vector<size_t>{1, nr} : std::vector<size_t>{nr};
    auto readrxnints = [&](const char* name, int rxnrecord::*field, bool required) {
        if (m > 0 && getslice(ncid, name, rStart, rCount, ibuf.data(), required) == NC_NOERR) {
            for (int j = 1; j <= m; ++j) {
                rxndata[j].*field = ibuf[j - 1];
            }
        }
    };
    // The optional datum is replaced for delayed reactions and read by no other rate law.
    readrxnints("Reaction_OptionalData", &rxnrecord::optional_data, false);
    readrxnints("Reaction_Rate_Laws", &rxnrecord::rate_law, true);
    readrxnints("Reaction_DListLen", &rxnrecord::dlist_len, true);
    readrxnints("Reaction_StoichListLen", &rxnrecord::stoich_list_len, true);
    for (int j = 1; j <= m; ++j) {
        const rxnrecord& r = rxndata[j];
        const std::pair<const char*, int> lengths[2] = {{"Reaction_StoichListLen", r.stoich_list_len},
                                                         {"Reaction_DListLen", r.dlist_len}};
        const int limits[2] = {MAXSTOICHLIST, MAXDEPLIST};
        for (int k = 0; k < 2; ++k) {
            if (lengths[k].second < 0 || lengths[k].second > limits[k]) {
                closefile(ncid);
                stopprogram("Error: model " + std::to_string(model) + ": " + lengths[k].first + " of reaction " +
                            std::to_string(j) + " is " + std::to_string(lengths[k].second) +
                            "; it must lie between 0 and " + std::to_string(limits[k]) + ".");
            }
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
    validatevalues(model);

    makedgraph(dgraph, rxndata);
    calcelist(m, rxndata);
    for (int j = 1; j <= m; ++j) {
        if (rxndata[j].rate_law == RATELAW_DELAYED) {
            // The gamma shape is the integer part of the second rate constant,
            // checked as the file holds it before it becomes an int.
            const double c2 = rxndata[j].rate_constants[2];
            if (!(c2 >= 1.0 && c2 < 2147483648.0)) {
                stopprogram("Error: model " + std::to_string(model) + ": reaction " + std::to_string(j) +
                            " is delayed with the second rate constant (its gamma shape) " + numbertext(c2) +
                            "; the shape's integer part must lie between 1 and 2147483647.");
            }
            rxndata[j].optional_data = static_cast<int>(c2);
        }
    }
    cellgrowthtime *= 60.0;
    cellgrowthtimesd *= 60.0;
    validatemodel(model);
    // Every model converts the perturbation values afresh from the file's units.
    perturbationdata = fileperturbations;
    convertkineticparameters(rxndata, vo, numperturbations, perturbationids, perturbationdata);
    validateconverted(model);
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
    // Row j lists, in increasing order, every reaction k whose dependency or
    // stoichiometry species meet those of j. The rows are gathered through
    // the reactions naming each species rather than by comparing every pair
    // of reactions, and their total length is bounded before it is stored.
    const int nr = static_cast<int>(rxns.size()) - 1;
    auto species = [&](int j) {
        const rxnrecord& r = rxns[static_cast<size_t>(j)];
        std::vector<int> s(r.dep_list + 1, r.dep_list + 1 + std::max(r.dlist_len, 0));
        s.insert(s.end(), r.stoich_species + 1, r.stoich_species + 1 + std::max(r.stoich_list_len, 0));
        std::sort(s.begin(), s.end());
        s.erase(std::unique(s.begin(), s.end()), s.end());
        return s;
    };
    std::vector<std::pair<int, int>> uses;  // (species, reaction)
    for (int j = 1; j <= nr; ++j) {
        for (int s : species(j)) {
            uses.emplace_back(s, j);
        }
    }
    std::sort(uses.begin(), uses.end());
    graph.assign(static_cast<size_t>(nr) + 1, std::vector<int>{});
    std::vector<int> seen(static_cast<size_t>(nr) + 1, 0);
    long long links = 0;
    for (int j = 1; j <= nr; ++j) {
        std::vector<int>& row = graph[static_cast<size_t>(j)];
        const std::vector<int> own = species(j);
        if (own.empty()) {
            // A reaction without species still renews its own firing time.
            row.push_back(j);
            ++links;
            continue;
        }
        for (int s : own) {
            auto it = std::lower_bound(uses.begin(), uses.end(), std::make_pair(s, 0));
            for (; it != uses.end() && it->first == s; ++it) {
                if (seen[static_cast<size_t>(it->second)] != j) {
                    seen[static_cast<size_t>(it->second)] = j;
                    row.push_back(it->second);
                    if (links + static_cast<long long>(row.size()) > MAX_GRAPH_LINKS) {
                        stopprogram("Error: " + readcontext +
                                    "the reactions share species so widely that their dependency graph would hold "
                                    "more than " +
                                    std::to_string(MAX_GRAPH_LINKS) + " links.");
                    }
                }
            }
        }
        std::sort(row.begin(), row.end());
        links += static_cast<long long>(row.size());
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

namespace veltrane {

namespace {
/// Half of Avogadro's number as the simulator holds it (single precision).
constexpr double HALF_AVOGADRO = static_cast<double>(3.011e23f);

template <typename T>
void putslice(int ncid, const char* name, std::vector<size_t> start, std::vector<size_t> count, const T* values)
{
    int v;
    if (check(nc_inq_varid(ncid, name, &v)) != NC_NOERR) {
        return;
    }
    if constexpr (std::is_same_v<T, double>) {
        check(nc_put_vara_double(ncid, v, start.data(), count.data(), values));
    } else {
        check(nc_put_vara_int(ncid, v, start.data(), count.data(), values));
    }
}

template <typename T>
void putfirst(int ncid, const char* name, T value)
{
    int v, nd;
    if (check(nc_inq_varid(ncid, name, &v)) != NC_NOERR) {
        return;
    }
    nc_inq_varndims(ncid, v, &nd);
    const std::vector<size_t> start(static_cast<size_t>(nd > 0 ? nd : 1), 0), count(start.size(), 1);
    putslice(ncid, name, start, count, &value);
}
}  // namespace

void writemodeldata(int type, int model)
{
    if (type < 1 || type > 4) {
        return;
    }
    // Rate constants back in the file's units.
    std::vector<rxnrecord> rxns = rxndata;
    const double N = AVOGADRO;
    for (int j = 1; j <= m; ++j) {
        double* c = rxns[j].rate_constants;
        switch (rxns[j].rate_law) {
        case 1:
            c[1] = c[1] / N / vo;
            break;
        case 3:
            c[1] = c[1] * N * vo;
            break;
        case 4:
            c[1] = c[1] * vo * HALF_AVOGADRO;
            break;
        case 6:
            c[2] = c[2] / vo / N;
            break;
        case 7:
        case 8:
        case 9:
            c[2] = c[2] / vo / N;
            c[3] = c[3] / vo / N;
            break;
        case 10:
            c[2] = c[2] / vo / N;
            c[3] = c[3] / vo / N;
            c[4] = c[4] / vo / N;
            break;
        default:
            break;
        }
    }
    int ncid;
    if (check(nc_open(ncname().c_str(), NC_WRITE | NC_SHARE, &ncid)) != NC_NOERR) {
        return;
    }
    if (type == 1 && model > 1) {
        say(MSG_SINGLE_MODEL);
    }
    const size_t mi = static_cast<size_t>(model - 1);
    const size_t ns = static_cast<size_t>(n > 0 ? n : 0);
    const size_t nr = static_cast<size_t>(m > 0 ? m : 0);
    const bool perModel = type == 4;
    if (perModel) {
        putslice(ncid, "NumReactions", {mi}, {1}, &m);
        putslice(ncid, "NumSpecies", {mi}, {1}, &n);
    }
    putfirst(ncid, "Volume", vo);
    // The model reader keeps growth times in seconds; the file holds minutes.
    putfirst(ncid, "CellGrowthTime", cellgrowthtime / 60.0);
    putfirst(ncid, "CellGrowthTimeSD", cellgrowthtimesd / 60.0);
    if (ns > 0) {
        const std::vector<size_t> icStart = type == 1 ? std::vector<size_t>{0} : std::vector<size_t>{mi, 0};
        const std::vector<size_t> icCount = type == 1 ? std::vector<size_t>{ns} : std::vector<size_t>{1, ns};
        putslice(ncid, "SpeciesIC", icStart, icCount, xo.data() + 1);
        const std::vector<size_t> spStart = perModel ? std::vector<size_t>{mi, 0} : std::vector<size_t>{0};
        const std::vector<size_t> spCount = perModel ? std::vector<size_t>{1, ns} : std::vector<size_t>{ns};
        std::vector<int> values(ns);
        for (size_t s = 0; s < ns; ++s) {
            values[s] = splitondivision[s + 1] ? 1 : 0;
        }
        putslice(ncid, "SpeciesSplitOnDivision", spStart, spCount, values.data());
        for (size_t s = 0; s < ns; ++s) {
            values[s] = savespeciesdata[s + 1] ? 1 : 0;
        }
        putslice(ncid, "SaveSpeciesData", spStart, spCount, values.data());
    }
    if (nr > 0) {
        const std::vector<size_t> rStart = perModel ? std::vector<size_t>{mi, 0} : std::vector<size_t>{0};
        const std::vector<size_t> rCount = perModel ? std::vector<size_t>{1, nr} : std::vector<size_t>{nr};
        std::vector<int> values(nr);
        auto put = [&](const char* name, int rxnrecord::*field) {
            for (size_t j = 0; j < nr; ++j) {
                values[j] = rxns[j + 1].*field;
            }
            putslice(ncid, name, rStart, rCount, values.data());
        };
        put("Reaction_OptionalData", &rxnrecord::optional_data);
        put("Reaction_Rate_Laws", &rxnrecord::rate_law);
        put("Reaction_DListLen", &rxnrecord::dlist_len);
        put("Reaction_StoichListLen", &rxnrecord::stoich_list_len);
    }
    for (int j = 1; j <= m; ++j) {
        const rxnrecord& r = rxns[j];
        const size_t ji = static_cast<size_t>(j - 1);
        const std::vector<size_t> lStart = perModel ? std::vector<size_t>{mi, ji, 0} : std::vector<size_t>{ji, 0};
        auto lcount = [&](int len) {
            return perModel ? std::vector<size_t>{1, 1, static_cast<size_t>(len)}
                            : std::vector<size_t>{1, static_cast<size_t>(len)};
        };
        if (r.stoich_list_len > 0) {
            putslice(ncid, "Reaction_StoichCoeff", lStart, lcount(r.stoich_list_len), r.stoich_coeff + 1);
            putslice(ncid, "Reaction_StoichSpecies", lStart, lcount(r.stoich_list_len), r.stoich_species + 1);
        }
        if (r.dlist_len > 0) {
            putslice(ncid, "Reaction_DepList", lStart, lcount(r.dlist_len), r.dep_list + 1);
        }
        const std::vector<size_t> cStart = type == 1 ? std::vector<size_t>{ji, 0} : std::vector<size_t>{mi, ji, 0};
        const std::vector<size_t> cCount =
            type == 1 ? std::vector<size_t>{1, NUMRATECONSTANTS} : std::vector<size_t>{1, 1, NUMRATECONSTANTS};
        putslice(ncid, "Reaction_Rate_Constants", cStart, cCount, r.rate_constants + 1);
    }
    if (type == 3) {
        putfirst(ncid, "LastModel", lastmodel);
        putfirst(ncid, "MaxNumModels", maxnummodels);
        putfirst(ncid, "NumModels", nummodels);
    }
    closefile(ncid);
}

}  // namespace veltrane
