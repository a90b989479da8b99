// A small owner of HDF5 identifiers for the spatial solver's file writers.
#pragma once

#include <hdf5.h>

#include <string>

/// Closes one HDF5 identifier with its matching close call when it goes out of scope.
class Hid {
public:
    using Closer = herr_t (*)(hid_t);
    Hid(hid_t id, Closer closer) : id(id), closer(closer) {}
    ~Hid()
    {
        if (id >= 0) {
            closer(id);
        }
    }
    Hid(const Hid&) = delete;
    Hid& operator=(const Hid&) = delete;
    operator hid_t() const { return id; }
    bool ok() const { return id >= 0; }

private:
    hid_t id;
    Closer closer;
};

/// Writes a scalar attribute of the given native type.
inline void writeScalarAttribute(hid_t location, const char* name, hid_t type, const void* value)
{
    Hid space(H5Screate(H5S_SCALAR), H5Sclose);
    Hid attribute(H5Acreate2(location, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    H5Awrite(attribute, type, value);
}

/// Writes a fixed-length string attribute exactly as long as the text (no terminating zero).
inline void writeFixedStringAttribute(hid_t location, const char* name, const std::string& text)
{
    Hid type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type, text.empty() ? 1 : text.size());
    Hid space(H5Screate(H5S_SCALAR), H5Sclose);
    Hid attribute(H5Acreate2(location, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    std::string value = text.empty() ? std::string(1, '\0') : text;
    H5Awrite(attribute, type, value.data());
}

/// Writes a one-dimensional double dataset of count values.
inline void writeDoubleDataset(hid_t location, const std::string& name, const double* values, hsize_t count,
                               hid_t* datasetOut = nullptr)
{
    Hid space(H5Screate_simple(1, &count, nullptr), H5Sclose);
    hid_t dataset = H5Dcreate2(location, name.c_str(), H5T_NATIVE_DOUBLE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    if (count > 0 && values != nullptr) {
        H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values);
    }
    if (datasetOut != nullptr) {
        *datasetOut = dataset;
    } else if (dataset >= 0) {
        H5Dclose(dataset);
    }
}
