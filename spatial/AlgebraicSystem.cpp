/*
 * Runs Newton's method on a system the subclass defines. solveSystem calls updateMatrix to refill
 * the augmented matrix from currentValues, then solveGauss to reduce it and back-substitute the
 * step into lastUpdate. It then adds that step to currentValues and sums the step's size. The
 * matrix must be rebuilt on every iteration because solveGauss overwrites it.
 */
#include "AlgebraicSystem.h"

#include <cmath>

namespace {
/// Newton iterations before the solve is declared divergent.
constexpr int MAX_NEWTON_ITERATIONS = 100;
/// Unknowns smaller than this in magnitude are measured by absolute change.
constexpr double ABSOLUTE_CHANGE_BELOW = 1e-5;
} // namespace

// Each of the n rows has n + 1 zero-initialized entries; the last one holds the right-hand side.
AlgebraicSystem::AlgebraicSystem(int n)
    : unknownCount(n), lastUpdate(new double[n]()), currentValues(new double[n]()), matrix(new double*[n])
{
    for (int i = 0; i < n; i++) {
        matrix[i] = new double[n + 1]();
    }
}

AlgebraicSystem::~AlgebraicSystem()
{
    for (int i = 0; i < unknownCount; i++) {
        delete[] matrix[i];
    }
    delete[] matrix;
    delete[] currentValues;
    delete[] lastUpdate;
}

void AlgebraicSystem::setMatrix(int row, int col, double value)
{
    // Column may equal unknownCount, to address the right-hand side; row may not.
    if (row < 0 || row >= unknownCount || col < 0 || col > unknownCount) {
        throw "AlgebraicSystem::setMatrix() : index out of bound";
    }
    matrix[row][col] = value;
}

void AlgebraicSystem::setX(int i, double value)
{
    if (i < 0 || i >= unknownCount) {
        throw "AlgebraicSystem::setX() : index out of bound";
    }
    currentValues[i] = value;
}

void AlgebraicSystem::solveGauss()
{
    const int n = unknownCount;
    for (int k = 0; k < n - 1; k++) {
        // Rows are swapped only when the pivot is exactly zero, using the first lower row that is
        // nonzero in column k. Columns left of k are never read again, so the swap starts at k.
        if (matrix[k][k] == 0) {
            int swapRow = -1;
            for (int r = k + 1; r < n; r++) {
                if (matrix[r][k] != 0) {
                    swapRow = r;
                    break;
                }
            }
            if (swapRow < 0) {
                throw "AlgebraicSystem::solveSystem() : Matrix is singular";
            }
            for (int c = k; c <= n; c++) {
                double tmp = matrix[k][c];
                matrix[k][c] = matrix[swapRow][c];
                matrix[swapRow][c] = tmp;
            }
        }
        // The diagonal entry stays as it is and counts as 1 from here on.
        double pivot = matrix[k][k];
        for (int c = k + 1; c <= n; c++) {
            matrix[k][c] /= pivot;
        }
        for (int r = k + 1; r < n; r++) {
            double factor = matrix[r][k];
            for (int c = k + 1; c <= n; c++) {
                matrix[r][c] -= factor * matrix[k][c];
            }
        }
    }
    if (matrix[n - 1][n - 1] == 0) {
        throw "AlgebraicSystem::solveSystem() : Matrix is singular";
    }
    // The loop above stops before the last row, so that row's diagonal was never scaled to 1 and
    // is divided here; with n = 1 this line alone gives the answer.
    lastUpdate[n - 1] = matrix[n - 1][n] / matrix[n - 1][n - 1];
    for (int i = n - 2; i >= 0; i--) {
        double sum = matrix[i][n];
        for (int j = i + 1; j < n; j++) {
            sum -= matrix[i][j] * lastUpdate[j];
        }
        // There is no division here because every row but the last was scaled by its pivot during
        // elimination.
        lastUpdate[i] = sum;
    }
}

void AlgebraicSystem::solveSystem()
{
    for (int iteration = 1; iteration <= MAX_NEWTON_ITERATIONS; iteration++) {
        updateMatrix();
        solveGauss();
        double change = 0;
        for (int j = 0; j < unknownCount; j++) {
            currentValues[j] += lastUpdate[j];
            // For example, x = 2 after a step of 0.1 adds 0.05, while x = 1e-6 after a step of
            // 1e-6 adds 1e-6.
            if (std::fabs(currentValues[j]) < ABSOLUTE_CHANGE_BELOW) {
                change += std::fabs(lastUpdate[j]);
            } else {
                change += std::fabs(lastUpdate[j] / currentValues[j]);
            }
        }
        // A change that is not a number means the iterate has broken down:
        // that is a failure, never convergence.
        if (std::isnan(change)) {
            // Leaving the loop this way reaches the throw below.
            break;
        }
        if (change <= convergenceTolerance) {
            return;
        }
    }
    throw "AlgebraicSystem::solveSystem() : Iterations do not converge";
}
