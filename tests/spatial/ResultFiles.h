/*
 * Lets tests inspect what a run leaves behind, through a shell and through the HDF5 C API. run
 * executes a command through popen and collects its standard output, which archiveEntries and
 * extract use to list or unpack archives with the unzip at UNZIP_PATH. File holds a read-only HDF5
 * handle that every reader takes. Each reader opens its own dataset, space, type or attribute ids,
 * reads into native C++ values and closes those ids before returning. Most readers report a
 * missing dataset or attribute as a non-fatal gtest failure and return an empty or zero value, so
 * a test keeps checking.
 */
#pragma once
// Readers of what a spatial run leaves behind: archives (through unzip) and
// HDF5 files (through the HDF5 C API, independent of the writers' helpers).
#include <gtest/gtest.h>
#include <hdf5.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// Reads the pipe in chunks of up to 4096 bytes until fread returns 0. If popen fails, the loop
// never runs and an empty string comes back, so a failed command looks like one with no output.
// The exit status from pclose is discarded.
inline std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    std::size_t n;
    while (pipe != nullptr && (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        out.append(buffer, n);
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return out;
}

inline bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Splits on newlines, and a trailing newline adds no empty last element: "a\nb\n" gives {"a",
// "b"}.
inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        result.push_back(line);
    }
    return result;
}

/// The entry names of an archive, listed by unzip.
inline std::vector<std::string> archiveEntries(const std::string& archive)
{
    // -Z1 prints one entry name per line, and stderr is dropped, so an unreadable archive gives an
    // empty list.
    return lines(run(std::string(UNZIP_PATH) + " -Z1 '" + archive + "' 2>/dev/null"));
}

inline void extract(const std::string& archive, const std::string& dir)
{
    // -o overwrites existing files without prompting, and the output is ignored.
    run(std::string(UNZIP_PATH) + " -o -q '" + archive + "' -d '" + dir + "'");
}

// ---- HDF5 readers (the C API, independent of the writers' helpers) ----

struct File {
    // id is negative when the open fails, and every reader then fails at its first HDF5 call on
    // it.
    explicit File(const std::string& name) : id(H5Fopen(name.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT)) {}
    ~File()
    {
        // Only a valid, non-negative id is closed.
        if (id >= 0) {
            H5Fclose(id);
        }
    }
    hid_t id;
};

inline bool hasObject(const File& file, const std::string& name)
{
    // H5Lexists returns a negative value on error, so the > 0 test maps both absence and error to
    // false.
    return H5Lexists(file.id, name.c_str(), H5P_DEFAULT) > 0;
}

inline std::vector<double> readDataset(const File& file, const std::string& name)
{
    hid_t dataset = H5Dopen2(file.id, name.c_str(), H5P_DEFAULT);
    if (dataset < 0) {
        ADD_FAILURE() << "no dataset " << name;
        return {};
    }
    hid_t space = H5Dget_space(dataset);
    // Counts elements over all dimensions, so a multi-dimensional dataset comes back flattened in
    // the dataset's storage order.
    std::vector<double> values(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
    // The read is skipped for an empty dataset, whose vector may have no buffer to write into.
    if (!values.empty()) {
        H5Dread(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    }
    H5Sclose(space);
    H5Dclose(dataset);
    return values;
}

/// One member of a compound dataset, read by name into native values of type T.
template <class T>
inline std::vector<T> readField(const File& file, const std::string& name, const char* member, hid_t nativeType)
{
    hid_t dataset = H5Dopen2(file.id, name.c_str(), H5P_DEFAULT);
    if (dataset < 0) {
        ADD_FAILURE() << "no dataset " << name;
        return {};
    }
    hid_t space = H5Dget_space(dataset);
    std::vector<T> values(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
    // The memory type is a compound holding only the named member at offset 0, sized to T. HDF5
    // matches compound members by name, so the read pulls just that field of each record,
    // converted to nativeType.
    hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(T));
    H5Tinsert(type, member, 0, nativeType);
    if (!values.empty()) {
        H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    }
    H5Tclose(type);
    H5Sclose(space);
    H5Dclose(dataset);
    return values;
}

inline std::vector<double> doubleField(const File& file, const std::string& name, const char* member)
{
    return readField<double>(file, name, member, H5T_NATIVE_DOUBLE);
}

inline std::vector<int> intField(const File& file, const std::string& name, const char* member)
{
    return readField<int>(file, name, member, H5T_NATIVE_INT);
}

template <class T>
inline T readAttribute(const File& file, const std::string& object, const char* name, hid_t nativeType)
{
    // Zero-initialized, so a missing attribute yields 0 after the failure is recorded.
    T value{};
    hid_t attribute = H5Aopen_by_name(file.id, object.c_str(), name, H5P_DEFAULT, H5P_DEFAULT);
    if (attribute < 0) {
        ADD_FAILURE() << "no attribute " << name << " on " << object;
        return value;
    }
    // Reads into a single T, so only scalar attributes fit.
    H5Aread(attribute, nativeType, &value);
    H5Aclose(attribute);
    return value;
}

inline double doubleAttribute(const File& file, const std::string& object, const char* name)
{
    return readAttribute<double>(file, object, name, H5T_NATIVE_DOUBLE);
}

inline int intAttribute(const File& file, const std::string& object, const char* name)
{
    return readAttribute<int>(file, object, name, H5T_NATIVE_INT);
}

inline bool hasAttribute(const File& file, const std::string& object, const char* name)
{
    // As in hasObject, both an error and a missing attribute give false.
    return H5Aexists_by_name(file.id, object.c_str(), name, H5P_DEFAULT) > 0;
}

/// A fixed-length string attribute, without trailing zeros.
inline std::string stringAttribute(const File& file, const std::string& object, const char* name)
{
    hid_t attribute = H5Aopen_by_name(file.id, object.c_str(), name, H5P_DEFAULT, H5P_DEFAULT);
    if (attribute < 0) {
        ADD_FAILURE() << "no attribute " << name << " on " << object;
        return "";
    }
    hid_t type = H5Aget_type(attribute);
    // The buffer is sized to the stored fixed length, and reading with the attribute's own type
    // copies its raw bytes. The substr then cuts at the first zero: 8 stored bytes "abc" plus five
    // zeros give "abc". With no zero, find returns npos and the whole text is kept.
    std::string text(H5Tget_size(type), '\0');
    H5Aread(attribute, type, &text[0]);
    H5Tclose(type);
    H5Aclose(attribute);
    return text.substr(0, text.find('\0'));
}

inline std::vector<std::string> stringListAttribute(const File& file, const std::string& object, const char* name)
{
    hid_t attribute = H5Aopen_by_name(file.id, object.c_str(), name, H5P_DEFAULT, H5P_DEFAULT);
    hid_t space = H5Aget_space(attribute);
    std::vector<char*> pointers(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
    // A variable-length C string type makes HDF5 allocate one buffer per element and fill pointers
    // with them. Each is copied into result and then released with H5free_memory.
    hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, H5T_VARIABLE);
    H5Aread(attribute, type, pointers.data());
    std::vector<std::string> result;
    for (char* p : pointers) {
        result.push_back(p);
        H5free_memory(p);
    }
    H5Tclose(type);
    H5Sclose(space);
    H5Aclose(attribute);
    return result;
}

inline std::vector<int> intListAttribute(const File& file, const std::string& object, const char* name)
{
    hid_t attribute = H5Aopen_by_name(file.id, object.c_str(), name, H5P_DEFAULT, H5P_DEFAULT);
    hid_t space = H5Aget_space(attribute);
    // One int per element of the attribute's dataspace, in storage order.
    std::vector<int> values(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
    H5Aread(attribute, H5T_NATIVE_INT, values.data());
    H5Sclose(space);
    H5Aclose(attribute);
    return values;
}

/// One fixed-length string member of a compound dataset, without trailing zeros.
inline std::vector<std::string> stringField(const File& file, const std::string& name, const char* member,
                                            std::size_t size)
{
    hid_t dataset = H5Dopen2(file.id, name.c_str(), H5P_DEFAULT);
    if (dataset < 0) {
        ADD_FAILURE() << "no dataset " << name;
        return {};
    }
    hid_t space = H5Dget_space(dataset);
    std::size_t count = static_cast<std::size_t>(H5Sget_simple_extent_npoints(space));
    // Records are read packed back to back, each size bytes, because the compound type's size
    // equals its one member's size. For count 3 and size 8, the buffer is 25 bytes and element i
    // starts at offset 8i; the extra zero byte keeps the buffer non-empty when count is 0.
    std::vector<char> buffer(count * size + 1, '\0');
    hid_t text = H5Tcopy(H5T_C_S1);
    H5Tset_size(text, size);
    hid_t type = H5Tcreate(H5T_COMPOUND, size);
    H5Tinsert(type, member, 0, text);
    if (count > 0) {
        H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
    }
    std::vector<std::string> values;
    for (std::size_t i = 0; i < count; i++) {
        // Each slice of size bytes is cut at its first zero, as in stringAttribute.
        std::string value(&buffer[i * size], size);
        values.push_back(value.substr(0, value.find('\0')));
    }
    H5Tclose(type);
    H5Tclose(text);
    H5Sclose(space);
    H5Dclose(dataset);
    return values;
}

/// The number of elements of a dataset, or -1 when there is none.
inline long datasetSize(const File& file, const std::string& name)
{
    // Checked first, so a missing name returns -1 without an HDF5 error, while an existing empty
    // dataset returns 0.
    if (H5Lexists(file.id, name.c_str(), H5P_DEFAULT) <= 0) {
        return -1;
    }
    hid_t dataset = H5Dopen2(file.id, name.c_str(), H5P_DEFAULT);
    hid_t space = H5Dget_space(dataset);
    long size = static_cast<long>(H5Sget_simple_extent_npoints(space));
    H5Sclose(space);
    H5Dclose(dataset);
    return size;
}
