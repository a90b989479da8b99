package dastra.korvel.math;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * A table of named columns and rows of doubles, as the native solvers return
 * their time courses: column 0 is "t", then one column per model variable.
 */
public class RowColumnResultSet {
    private final String[] columnNames;
    private final List<double[]> rows = new ArrayList<>();

    /** A table with the given columns and no rows. */
    public RowColumnResultSet(String[] columnNames) {
        if (columnNames == null) {
            throw new IllegalArgumentException("column names must not be null");
        }
        this.columnNames = columnNames.clone();
    }

    /** Appends a copy of one row; it must hold one value per column. */
    public void addRow(double[] row) {
        if (row == null || row.length != columnNames.length) {
            throw new IllegalArgumentException("a row must hold " + columnNames.length + " values");
        }
        rows.add(row.clone());
    }

    public int getColumnCount() {
        return columnNames.length;
    }

    public String[] getColumnNames() {
        return columnNames.clone();
    }

    public String getColumnName(int index) {
        return columnNames[index];
    }

    /** The index of the column with this name, or -1. */
    public int findColumn(String name) {
        return Arrays.asList(columnNames).indexOf(name);
    }

    public int getRowCount() {
        return rows.size();
    }

    /** A copy of row i. */
    public double[] getRow(int index) {
        return rows.get(index).clone();
    }

    /** The value in row `row` and column `column`. */
    public double getValue(int row, int column) {
        return rows.get(row)[column];
    }

    /** All values of one column, in row order. */
    public double[] extractColumn(int column) {
        double[] values = new double[rows.size()];
        for (int r = 0; r < values.length; r++) {
            values[r] = rows.get(r)[column];
        }
        return values;
    }
}
