#pragma once
// Sparse matrix ordering and Cholesky solver of the junction-head system.
// The ordering and the compressed column structure are computed once per
// model: the network's links and nodes do not change while it is open, so
// every opening of the hydraulic solver after the first takes up the same
// structure; the elimination schedule is derived from it at each opening.
// Each trial only refills and refactors values on it, using work arrays
// allocated at the opening. The plain adjacency
// lists (every link at both its end nodes, newest first) are offered to
// other components while the solver is open.

#include <cstdint>
#include <vector>

namespace hydra {

struct model;

struct adjacencyEntry {
  int node = 0;  // the neighbour
  int link = 0;  // the connecting link
  friend bool operator==(const adjacencyEntry&, const adjacencyEntry&) = default;
};

struct sparseState {
  // Per node 1..nodeCount, its entries in list order (newest first).
  std::vector<std::vector<adjacencyEntry>> adjacencyLists;
  std::vector<int> orderedNodes;          // node eliminated at each position
  std::vector<int> nodeRows;              // matrix row of each junction
  std::vector<int> linkCoefficientIndex;  // off-diagonal position of each link
  // Strictly lower triangle by columns 1..junctionCount, rows increasing.
  std::vector<int> columnStart, columnRows, columnCoefficients;
  int coefficientCount = 0;

  // Elimination schedule, fixed with the structure: for each column j, the
  // stored entries of earlier columns that lie in row j, in the order the
  // factorisation folds them into column j. Entry u is the pair
  // (position p, end of p's column) at updates[2u], updates[2u + 1]; column
  // j's entries are u = updateStart[j] .. updateStart[j + 1] - 1.
  std::vector<int> updateStart, updates;

  // Work space of the factorisation: one value per row and, for a large
  // structure only, the off-diagonal values in column order (one per
  // stored entry).
  std::vector<double> choleskyTemp, columnValues;

  // The structure outlives the solver: closing keeps the ordering and the
  // columns (the lists, the schedule and the work space, cheap to make again
  // from them, are freed) for the next opening, which takes them up again
  // while the network's links and nodes are the ones they were built from
  // (key).
  bool kept = false;
  std::uint64_t key = 0;

  // The lists are offered: the solver is open.
  [[nodiscard]] bool built() const { return !adjacencyLists.empty(); }
};

// The most remaining junctions whose links the ordering may keep as a bit
// matrix (8 MB at most); it orders the same either way.
inline constexpr int defaultDenseRows = 8192;

// Opens the structure for the solver: takes up the kept one when the network
// is the one it was built from, else builds it; 0 or 101.
[[nodiscard]] int createSparseMatrix(model& m, int denseRows = defaultDenseRows);
// Closes it for the solver, keeping it for the next opening.
void closeSparse(model& m);
// Frees all of it (the model is closed).
void freeSparse(model& m);

// Factorises and solves on the fixed structure. 0 on success (b then holds
// the solution, diag and off the factor), j > 0 when the pivot of row j is
// not a positive number (the first such row; nothing after it is touched
// and b is not solved), -101 when the work space is missing.
[[nodiscard]] int choleskySolve(sparseState& s, int n, double* diag, double* off, double* b);

// The same for a matrix that differs from the one factorised in factorDiag
// and factorOff (by either call, with success) only in the columns of the
// rows marked in `changed` (n + 1 marks, by row): a marked row's diagonal
// value and the coefficients below it (a coefficient that joins two rows is
// stored under the earlier one: marking both covers it). diag and off are
// the new matrix's values. Only the columns those rows reach in the
// elimination are factorised again, by the same operations in the same
// order as a whole factorisation, so factor and solution come out the same
// to the bit. The marks are left extended to the columns redone. Results as
// choleskySolve's.
[[nodiscard]] int choleskyRefactorSolve(sparseState& s, int n, const double* diag, const double* off,
                                        std::vector<std::uint8_t>& changed, double* factorDiag, double* factorOff,
                                        double* b);

}  // namespace hydra
