#include "engine/sparse.h"

#include "engine/model.h"

namespace hydra {

// ---- completed by the sparse matrix component ----
int createSparseMatrix(model&) { return 0; }
void freeSparse(model& m) { m.sparse = sparseState{}; }
int choleskySolve(const sparseState&, int, double*, double*, double*) { return 0; }

}  // namespace hydra
