#pragma once

/**
 * A small non-linear system F(x) = 0 of n unknowns solved by Newton's method.
 *
 * Each iteration solves J(x) dx = -F(x) by Gaussian elimination on the
 * n x (n + 1) augmented matrix that the subclass fills in updateMatrix
 * (columns 0..n-1: the Jacobian dF_i/dx_j, column n: -F_i), then x += dx.
 * It stops when the summed change, absolute for unknowns below 1e-5 in
 * magnitude and relative otherwise, is at most the tolerance, and fails
 * after 100 iterations.
 */
class AlgebraicSystem {
public:
    explicit AlgebraicSystem(int n);
    virtual ~AlgebraicSystem();
    AlgebraicSystem(const AlgebraicSystem&) = delete;
    AlgebraicSystem& operator=(const AlgebraicSystem&) = delete;

    /// Stores entry (row, col); col n is the right-hand side.
    void setMatrix(int row, int col, double value);
    /// Stores unknown i.
    void setX(int i, double value);
    double getX(int i) const { return currentValues[i]; }
    double getMatrix(int row, int col) const { return matrix[row][col]; }
    int getDimension() const { return unknownCount; }
    double getTolerance() const { return convergenceTolerance; }
    void setTolerance(double tolerance) { convergenceTolerance = tolerance; }

    /// Fills every matrix entry from the current unknowns.
    virtual void updateMatrix() = 0;
    /// Solves the matrix's linear system into the increment, destroying the matrix.
    void solveGauss();
    /// Newton iteration on the unknowns, in place.
    void solveSystem();

protected:
    int unknownCount;
    double* lastUpdate;
    double convergenceTolerance = 0;
    double* currentValues;
    double** matrix;
};
