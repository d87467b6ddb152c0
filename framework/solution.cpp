/*
 * Implements a solution's copy, stream form and evaluation cycle. copyTo hands each owning set to
 * the target's assignFrom, so sets are copied deep and the target's frog is untouched. write and
 * read share one field order with no streamable header, ending with a one-byte frog flag. The
 * default hooks do nothing or empty their set; initialise and evaluate call the hooks in a fixed
 * order.
 */
#include "framework/solution.h"

#include "framework/names.h"

namespace telvo {

solution::solution() : streamable(names::solution()) {}

solution::~solution() {
  // The frog goes first; the members then go in reverse order of declaration.
  frog.reset();
}

void solution::copyTo(base* target) const {
  guardedCopy([&] {
    streamable::copyTo(target);
    auto* to = dynamic_cast<solution*>(target);
    // A target that is not a solution receives only the streamable part.
    if (to == nullptr) return;
    to->tagA = tagA;
    to->tagB = tagB;
    to->valid = valid;
    to->evaluated = evaluated;
    to->labelText = labelText;
    to->valueH = valueH;
    to->valueG = valueG;
    to->decisionVariables.assignFrom(&decisionVariables);
    to->constraints.assignFrom(&constraints);
    to->evaluationCount = evaluationCount;
    to->stochasticVariables.assignFrom(&stochasticVariables);
    to->objectives.assignFrom(&objectives);
    to->results.assignFrom(&results);
    to->tagD = tagD;
    to->tagE = tagE;
    to->flagC = flagC;
    to->tagK = tagK;
    to->valueI = valueI;
    to->valueF = valueF;
    to->flagJ = flagJ;
    to->context = context;
  });
}

// This order, not declaration order, is the stream form, and read must follow it exactly; tagD and
// context are copied but never streamed.
void solution::write(buffer& b) const {
  writeValue(b, tagA);
  writeValue(b, tagB);
  writeValue(b, valid);
  writeValue(b, evaluated);
  writeString(b, labelText);
  writeValue(b, valueH);
  writeValue(b, valueG);
  decisionVariables.write(b);
  constraints.write(b);
  writeValue(b, evaluationCount);
  stochasticVariables.write(b);
  objectives.write(b);
  results.write(b);
  writeValue(b, tagE);
  writeValue(b, flagC);
  writeValue(b, tagK);
  writeValue(b, valueI);
  writeValue(b, valueF);
  writeValue(b, flagJ);
  // One presence byte tells read whether a frog's form follows; with no frog, the form ends after
  // this byte.
  const std::uint8_t frogPresent = frog ? 1 : 0;
  writeValue(b, frogPresent);
  if (frog) frog->write(b);
}

void solution::read(buffer& b) {
  readValue(b, tagA);
  readValue(b, tagB);
  readValue(b, valid);
  readValue(b, evaluated);
  std::string text = readString(b);
  labelText = std::move(text);
  readValue(b, valueH);
  readValue(b, valueG);
  decisionVariables.read(b);
  constraints.read(b);
  readValue(b, evaluationCount);
  stochasticVariables.read(b);
  objectives.read(b);
  results.read(b);
  readValue(b, tagE);
  readValue(b, flagC);
  readValue(b, tagK);
  readValue(b, valueI);
  readValue(b, valueF);
  readValue(b, flagJ);
  std::uint8_t frogPresent = 0;
  readValue(b, frogPresent);
  // With no frog in the stream, any frog the solution already holds is kept unchanged.
  if (frogPresent == 0) return;
  // The stream carries no class code for the frog: only a frog the solution
  // already holds can be read.
  if (!frog) throw streamError("stream holds a frog but the solution has none");
  frog->read(b);
}

void solution::beforeEvaluate() {}
void solution::afterEvaluate() {}
// Each default set-up hook leaves its set empty; a derived hook fills it.
void solution::setupObjectives() { objectives.clear(); }
void solution::setupDecisionVariables() { decisionVariables.clear(); }
void solution::setupStochasticVariables() { stochasticVariables.clear(); }
void solution::setupResults() { results.clear(); }
void solution::setupConstraints() { constraints.clear(); }
const std::string& solution::label() const { return labelText; }

// Objectives are reset before bounds; both loops touch only elements already in the sets.
void solution::reset() {
  tagK = 0;
  resetObjectives();
  resetDecisionVariableBounds();
}

// By default a solution offers no seeds, and makeSeed does nothing.
std::int32_t solution::seedCount() const { return 0; }
void solution::makeSeed(std::int32_t /*seedNumber*/) {}

void solution::initialise() {
  setupObjectives();
  setupDecisionVariables();
  setupStochasticVariables();
  setupResults();
  setupConstraints();
}

// The count is raised before any hook runs, and evaluated is set only after all return, so a
// throwing hook leaves evaluated as it was.
void solution::evaluate() {
  countEvaluation();
  beforeEvaluate();
  simulate();
  afterEvaluate();
  markEvaluated();
}

void solution::countEvaluation() { ++evaluationCount; }
void solution::markEvaluated() { evaluated = 1; }

void solution::resetObjectives() {
  // Each objective goes back to its worst start value, according to its own minimise flag.
  for (objective* element : objectives.items()) element->reset();
}

void solution::resetDecisionVariableBounds() {
  for (decisionVariable* element : decisionVariables.items()) element->resetBounds();
}

}  // namespace telvo
