# Every outside library comes in once, here, as an imported target.
# scripts/setup-deps installs the Debian packages behind them.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

# HDF5 (serial): hdf5::hdf5
find_package(HDF5 REQUIRED COMPONENTS C)

# SUNDIALS 6: SUNDIALS::cvode SUNDIALS::ida SUNDIALS::nvecserial ...
find_package(SUNDIALS 6 REQUIRED COMPONENTS cvode ida nvecserial sunmatrixdense sunlinsoldense)

# netCDF classic: netCDF::netcdf
find_package(netCDF REQUIRED)

pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)     # PkgConfig::TINYXML
find_package(EXPAT REQUIRED)                                     # EXPAT::EXPAT
pkg_check_modules(LIBSBML REQUIRED IMPORTED_TARGET libsbml)     # PkgConfig::LIBSBML
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)       # PkgConfig::LIBZIP
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)           # PkgConfig::ZLIB
pkg_check_modules(MUPARSER IMPORTED_TARGET muparser)            # benchmarks only
pkg_check_modules(NLOPT IMPORTED_TARGET nlopt)                  # benchmarks only
find_package(Eigen3 3.3 REQUIRED NO_MODULE)                      # Eigen3::Eigen

# Java: JNI headers for the libraries, javac/java for the tests.
if(NOT DEFINED ENV{JAVA_HOME} AND NOT JAVA_HOME AND EXISTS /usr/lib/jvm/java-17-openjdk-amd64)
  set(JAVA_HOME /usr/lib/jvm/java-17-openjdk-amd64)
endif()
find_package(JNI REQUIRED COMPONENTS JVM)
find_package(Java 17 REQUIRED COMPONENTS Development Runtime)
include(UseJava)
