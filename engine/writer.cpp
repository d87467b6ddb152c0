// Input file writer: the open network written back in the input format, in
// the user's units, with the sections the engine does not keep in writable
// form ([RULES], [VERTICES], [LABELS], [BACKDROP], [TAGS]) copied from the
// network file. The file is built in memory and written once, so a failed
// write is always seen.

#include "engine/writer.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "engine/files.h"
#include "engine/model.h"
#include "engine/reader.h"
#include "engine/report.h"
#include "engine/rounder.h"
#include "engine/status.h"

namespace hydra {

namespace {

// Tank diameters are rebuilt from their areas with this value, so it must match the one the areas
// were derived with or a saved tank changes size.
constexpr double pi = 3.141592654;
// Used only by userMinorLoss, which multiplies a stored minor loss by the diameter to the fourth
// power and by this factor to get the user's coefficient back.
constexpr double minorLossFactor = 39.729837107667856;  // 1 / 0.02517
// The emitter exponent (as n = 1 / exponent) a junction is read with; only an
// EMITTER EXPONENT option read after its outflow line changes it.
constexpr double readExponent = 2.0;

// printf-style append; every format here is our own, never outside text.
[[gnu::format(printf, 2, 3)]] void appendf(std::string& out, const char* format, ...) {
  // Most lines fit in this buffer, so the heap copy below is taken only for long lines such as a
  // title or a long chemical name.
  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf consumes args, so a copy is kept in case the text has to be formatted a
  // second time into a larger buffer.
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  // A formatting error appends nothing; the copy is still released so that no va_list is left
  // open.
  if (n < 0) {
    va_end(copy);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
  } else {
    // One extra byte holds the terminator vsnprintf always writes; only the n characters before it
    // are appended.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, copy);
    out.append(big.data(), static_cast<std::size_t>(n));
  }
  va_end(copy);
}

// An ID as the reader will read it back: quoted when it holds a separator,
// starts with "[" or holds a ";".
std::string idText(const std::string& id) {
  // An empty ID is quoted as well, so that it still fills its column and the tokens after it keep
  // their places.
  const bool quote = id.empty() || id.front() == '[' || id.find_first_of(" \t;") != std::string::npos;
  return quote ? "\"" + id + "\"" : id;
}
// Gathers the whole file in out, one section per method; writeNetworkFile calls them in a fixed
// order because some sections depend on what was written before them.
struct sectionWriter {
  const model& m;
  std::string out;

  // Multiplying by a unit factor turns an internal value back into the user's units.
  double factor(int quantity) const { return m.unitFactors[static_cast<std::size_t>(quantity)]; }
  std::string nodeId(int i) const { return idText(m.nodes[static_cast<std::size_t>(i)].id); }
  std::string linkId(int k) const { return idText(m.links[static_cast<std::size_t>(k)].id); }
  std::string patternId(int p) const { return idText(m.patterns[static_cast<std::size_t>(p)].id); }
  std::string curveId(int c) const { return idText(m.curves[static_cast<std::size_t>(c)].id); }

  void title() {
    out += "[TITLE]";
    for (const std::string& line : m.options.titleLines) {
      // Empty title lines are dropped, so a title with blank lines comes back without them.
      if (line.empty()) continue;
      // The reader keeps a title line's line feed as a final blank; that
      // blank becomes the line feed again, so a saved title stays the same.
      const bool feed = line.back() == ' ';
      // For example, a stored "Main line " is written as "Main line", and the reader adds the
      // final blank back when it meets the line feed.
      appendf(out, "\n%s", line.substr(0, line.size() - (feed ? 1 : 0)).c_str());
    }
  }

  void pdd() {
    static const char* const names[] = {"", "WAGNER", "TUCCIARELLI", "FUJIWARA", "BBLAWN", "EVRIALE"};
    const int model = m.options.pddModel;
    // Models outside 1 to 5 write no [PDD] section at all; for example, pddModel 3 writes
    // "Type\tFUJIWARA".
    if (model < 1 || model > 5) return;
    out += "\n\n[PDD]\n; Option\tValue\n";
    appendf(out, "Type\t%s\n", names[model]);
  }

  void junctions() {
    out += "\n\n[JUNCTIONS]";
    for (int i = 1; i <= m.counts.junctionCount; ++i) {
      appendf(out, "\n %-31s %12.4f", nodeId(i).c_str(), m.nodes[static_cast<std::size_t>(i)].elevation * factor(ELEV));
    }
    out += "\n\n[PDD_JUNCTIONS]\n; Node ID     Pcritical    PMinimum";
    // Only junctions that take the exponent from the main [OPTIONS] go here; the others are
    // written later by junctionsAfterExponent.
    pddJunctions(false);
  }

  // The EMITTER EXPONENT option applies to the junctions of models 1, 2 and 4
  // read before it; one read after it keeps the exponent it was read with.
  // Such junctions are written after the option, in sections of their own.
  bool readAfterExponent(const nodeRecord& n) const {
    // Models 3 and 5 are never moved, since they always carry their own exponent in the
    // three-column emitter form.
    const bool followsOption = n.outflowModel == 1 || n.outflowModel == 2 || n.outflowModel == 4;
    // For example, with the option at n = 1.6667 (exponent 0.6), a model 2 junction still at n =
    // 2.0 is moved; when the option is also 2.0, none is.
    return followsOption && n.emitterHeadlossExponent == readExponent &&
           m.options.emitterHeadlossExponent != readExponent;
  }
  // Decides both whether junctionsAfterExponent runs and whether the main [OPTIONS] section leaves
  // out its EMITTER EXPONENT line.
  bool anyReadAfterExponent() const {
    for (int i = 1; i <= m.counts.junctionCount; ++i) {
      if (readAfterExponent(m.nodes[static_cast<std::size_t>(i)])) return true;
    }
    return false;
  }

  // Pressures in full: the reader raises a Pcritical below RQTOL to RQTOL,
  // so a rounded one could come back as another value.
  void pddJunctions(bool afterExponent) {
    for (int i = 1; i <= m.counts.junctionCount; ++i) {
      const nodeRecord& n = m.nodes[static_cast<std::size_t>(i)];
      // Only models 1, 4 and 5 carry Pcritical and PMinimum; the other outflow models are skipped
      // here.
      if (n.outflowModel != 1 && n.outflowModel != 4 && n.outflowModel != 5) continue;
      if (readAfterExponent(n) != afterExponent) continue;
      appendf(out, "\n %-31s %12.12g %12.12g", nodeId(i).c_str(), n.pCritical * factor(PRESSURE),
              n.pMinimum * factor(PRESSURE));
    }
  }

  void emitterExponent() {
    // The option stores n = 1/exponent, so this writes the exponent itself: n = 2.0 is written as
    // 0.5000.
    appendf(out, "\n EMITTER EXPONENT    %-.4f", 1.0 / m.options.emitterHeadlossExponent);
  }

  // Junctions that keep the exponent they were read with, after the option.
  void junctionsAfterExponent() {
    // This extra [OPTIONS] section holds only the exponent, so that the junctions after it are
    // read with the option already set.
    out += "\n\n[OPTIONS]";
    emitterExponent();
    appendf(out, "\n\n[PDD_JUNCTIONS]\n; Read after EMITTER EXPONENT: these keep the exponent %-.4f",
            1.0 / readExponent);
    pddJunctions(true);
    out += "\n\n[EMITTERS]";
    // Must run after demandsAndEmitters, so that its [EMITTERS] section follows the first one and
    // the option line in the file.
    emitters(true);
  }

  void reservoirsAndTanks() {
    out += "\n\n[RESERVOIRS]";
    for (int t = 1; t <= m.counts.tankCount; ++t) {
      const tankRecord& tank = m.tanks[static_cast<std::size_t>(t)];
      // An area of 0 marks a reservoir; any other area is a tank, written in the next loop.
      if (tank.area != 0.0) continue;
      std::string first;
      appendf(first, " %-31s %12.4f", nodeId(tank.node).c_str(),
              m.nodes[static_cast<std::size_t>(tank.node)].elevation * factor(ELEV));
      std::string second;
      if (tank.pattern >= 1) appendf(second, " %-31s", patternId(tank.pattern).c_str());
      // With no pattern, second is empty and the line ends in blanks, which the reader ignores.
      appendf(out, "\n%s %s", first.c_str(), second.c_str());
    }
    out += "\n\n[TANKS]";
    const double f = factor(ELEV);
    for (int t = 1; t <= m.counts.tankCount; ++t) {
      const tankRecord& tank = m.tanks[static_cast<std::size_t>(t)];
      if (tank.area == 0.0) continue;
      const double el = m.nodes[static_cast<std::size_t>(tank.node)].elevation;
      std::string first;
      // Levels are stored as heads, so the elevation is taken off each one; an area of 78.54 is
      // written as a diameter of sqrt(4 * 78.54 / pi), which is 10.
      appendf(first, " %-31s %12.4f %12.4f %12.4f %12.4f %12.4f %12.4f", nodeId(tank.node).c_str(), el * f,
              (tank.initialLevel - el) * f, (tank.minLevel - el) * f, (tank.maxLevel - el) * f,
              std::sqrt(4.0 * tank.area / pi) * f, tank.minVolume * f * f * f);
      std::string second;
      if (tank.volumeCurve >= 1) appendf(second, "%-31s", curveId(tank.volumeCurve).c_str());
      appendf(out, "\n%s %s", first.c_str(), second.c_str());
    }
  }

  double userMinorLoss(const linkRecord& l) const {
    const double d = l.diameter;
    // For example, a diameter of 1 and a stored value of 0.02517 give 0.02517 * 39.7298, which is
    // a coefficient of 1.0.
    return d * d * d * d * l.minorLoss * minorLossFactor;
  }

  void pipes() {
    out += "\n\n[PIPES]";
    for (int k = 1; k <= m.counts.linkCount; ++k) {
      const linkRecord& l = m.links[static_cast<std::size_t>(k)];
      if (l.type != CV && l.type != PIPE) continue;
      std::string first;
      appendf(first, " %-31s %-31s %-31s %12.4f %12.4f", linkId(k).c_str(), nodeId(l.fromNode).c_str(),
              nodeId(l.toNode).c_str(), l.length * factor(LENGTH), l.diameter * factor(DIAM));
      // Only formula 1 (D-W in the options list) stores roughness in another unit and is scaled
      // back; the other formulas write their coefficient unchanged.
      const double roughness =
          m.options.headlossFormula == 1 ? l.roughness * factor(ELEV) * 1000.0 : l.roughness;
      std::string second;
      appendf(second, "%12.4f %12.4f", roughness, userMinorLoss(l));
      const bool leaks = l.leakExponent != 0.0 || l.leakCoefficient != 0.0;
      // A leaking pipe that is open still gets "OPEN", so that the status column is filled and the
      // two leak values fall in the ninth and tenth places.
      const char* status = l.type == CV ? "CV" : (l.initialStatus == CLOSED ? "CLOSED" : (leaks ? "OPEN" : ""));
      if (leaks) {
        // The ten-token form keeps the pipe's leakage law.
        appendf(out, "\n%s %s %s %.12g %.12g", first.c_str(), second.c_str(), status, l.leakExponent,
                l.leakCoefficient);
      } else {
        appendf(out, "\n%s %s %s", first.c_str(), second.c_str(), status);
      }
    }
  }

  void pumps() {
    out += "\n\n[PUMPS]";
    for (int p = 1; p <= m.counts.pumpCount; ++p) {
      const pumpRecord& pump = m.pumps[static_cast<std::size_t>(p)];
      const int k = pump.link;
      const linkRecord& l = m.links[static_cast<std::size_t>(k)];
      std::string line;
      appendf(line, " %-31s %-31s %-31s", linkId(k).c_str(), nodeId(l.fromNode).c_str(), nodeId(l.toNode).c_str());
      if (pump.curveType == 0) {
        // A pump given by its power alone keeps that power in the link's minor loss field.
        appendf(line, "  POWER %.4f", l.minorLoss);
      } else if (pump.headCurve >= 1) {
        appendf(line, "  HEAD %s", curveId(pump.headCurve).c_str());
      } else {
        const double h0 = -pump.shutoffHead;
        // For example, shutoffHead -100, curveCoefficient 0.01, curveExponent 2 and initialFlow 10
        // give h0 = 100 and h1 = 100 - 0.01 * 100, which is 99.
        const double h1 = -pump.shutoffHead - pump.curveCoefficient * std::pow(pump.initialFlow, pump.curveExponent);
        appendf(out, "\n%s %12.4f %12.4f %12.4f          0.0 %12.4f", line.c_str(), h0 * factor(HEAD),
                h1 * factor(HEAD), pump.initialFlow * factor(FLOW), pump.maxFlow * factor(FLOW));
        // A pump on this three-point form skips the PATTERN and SPEED words; its speed is written
        // in [STATUS] instead.
        continue;
      }
      if (pump.speedPattern >= 1) appendf(line, "   PATTERN  %s", patternId(pump.speedPattern).c_str());
      // Speed is kept in the link's roughness, and the default of 1.0 is not written.
      if (l.roughness != 1.0) appendf(line, "  SPEED %.4f", l.roughness);
      appendf(out, "\n%s", line.c_str());
    }
  }

  void valves() {
    // Indexed by link type; the first three entries stand for types that are never valves here.
    static const char* const words[] = {"", "", "", "PRV", "PSV", "PBV", "FCV", "TCV", "GPV"};
    out += "\n\n[VALVES]";
    for (int v = 1; v <= m.counts.valveCount; ++v) {
      const int k = m.valves[static_cast<std::size_t>(v)].link;
      const linkRecord& l = m.links[static_cast<std::size_t>(k)];
      // A valve's setting is stored in its roughness; a missing one is written as 0, and its open
      // or closed state goes to [STATUS].
      double s = l.roughness == missingValue ? 0.0 : l.roughness;
      if (l.type == PRV || l.type == PSV || l.type == PBV) s *= factor(PRESSURE);
      // Only the pressure valves and the FCV are scaled; any other setting, a TCV's for instance,
      // is written as stored.
      if (l.type == FCV) s *= factor(FLOW);
      std::string first;
      appendf(first, " %-31s %-31s %-31s %12.4f %5s", linkId(k).c_str(), nodeId(l.fromNode).c_str(),
              nodeId(l.toNode).c_str(), l.diameter * factor(DIAM), words[l.type]);
      std::string second;
      // A GPV keeps its head-loss curve's index in the roughness field, rounded to an integer
      // here.
      const int curve = l.type == GPV ? roundHalfUp(l.roughness) : 0;
      if (l.type == GPV && curve >= 1) {
        appendf(second, "%-31s %12.4f", curveId(curve).c_str(), userMinorLoss(l));
      } else {
        appendf(second, "%12.4f %12.4f", s, userMinorLoss(l));
      }
      appendf(out, "\n%s %s", first.c_str(), second.c_str());
    }
  }

  void demandsAndEmitters() {
    out += "\n\n[DEMANDS]";
    for (int i = 1; i <= m.counts.junctionCount; ++i) {
      const auto& demands = m.nodes[static_cast<std::size_t>(i)].demands;
      // Oldest first, so that the primary demand stays primary on reading.
      for (auto d = demands.rbegin(); d != demands.rend(); ++d) {
        std::string first;
        // Base demands are written with six decimals, where most other values get four.
        appendf(first, " %-31s %14.6f", nodeId(i).c_str(), d->baseDemand * factor(DEMAND));
        std::string second;
        if (d->pattern >= 1) appendf(second, "   %s", patternId(d->pattern).c_str());
        appendf(out, "\n%s %s", first.c_str(), second.c_str());
      }
    }
    out += "\n\n[EMITTERS]";
    emitters(false);
  }

  void emitters(bool afterExponent) {
    for (int i = 1; i <= m.counts.junctionCount; ++i) {
      const nodeRecord& n = m.nodes[static_cast<std::size_t>(i)];
      // Models 0 and 1 have no emitter, and a coefficient below 1e-6 in size is taken as none, so
      // the junction gets no emitter line.
      if (n.outflowModel < 2 || std::fabs(n.emitterCoefficient) < 1e-6) continue;
      if (readAfterExponent(n) != afterExponent) continue;
      // The stored head-loss coefficient (h = ke q^n) is turned back into the user's flow
      // coefficient, with q = k p^(1/n) in user flow and pressure units.
      const double k = factor(FLOW) / std::pow(factor(PRESSURE) * n.emitterCoefficient, 1.0 / n.emitterHeadlossExponent);
      // Models 2 and 4 take the engine's exponent from [OPTIONS] when read
      // back before it, and keep the one they are read with after it; any
      // other exponent is kept in the three-column form.
      const bool ownExponent =
          n.outflowModel == 3 || n.outflowModel == 5 ||
          (!afterExponent && n.emitterHeadlossExponent != m.options.emitterHeadlossExponent);
      if (ownExponent) {
        appendf(out, "\n %-31s %12.4f %.12g", nodeId(i).c_str(), k, 1.0 / n.emitterHeadlossExponent);
      } else {
        appendf(out, "\n %-31s %12.4f", nodeId(i).c_str(), k);
      }
    }
  }

  void status() {
    out += "\n\n[STATUS]";
    for (int k = 1; k <= m.counts.linkCount; ++k) {
      const linkRecord& l = m.links[static_cast<std::size_t>(k)];
      const std::string id = linkId(k);
      // These link types get a line only when their initial status differs from the default the
      // reader gives them.
      if (l.type == CV || l.type == PIPE || l.type == PUMP || l.type == GPV) {
        bool numberCurvePump = false;
        if (l.type == PUMP) {
          // The pump's index is taken from the link's diameter field, rounded to an integer.
          const pumpRecord& pump = m.pumps[static_cast<std::size_t>(roundHalfUp(l.diameter))];
          // Only pumps on the three-point form get a speed here, and only when that speed is not
          // 1.0.
          numberCurvePump = pump.headCurve == 0 && pump.curveType != 0 && l.roughness != 1.0;
        }
        // A speed line opens a pump, so it comes before a "closed" line.
        if (numberCurvePump) appendf(out, "\n %-31s %-.4f", id.c_str(), l.roughness);
        if (l.initialStatus == CLOSED) {
          appendf(out, "\n %-31s %s", id.c_str(), "closed");
        } else if (l.type == GPV && l.initialStatus == OPEN) {
          appendf(out, "\n %-31s %s", id.c_str(), "open");
        }
      } else if (l.roughness == missingValue) {
        if (l.initialStatus == OPEN) appendf(out, "\n %-31s %s", id.c_str(), "open");
        if (l.initialStatus == CLOSED) appendf(out, "\n%-31s %s", id.c_str(), "closed");
      }
    }
  }

  void patternsAndCurves() {
    out += "\n\n[PATTERNS]";
    for (int p = 1; p <= m.counts.patternCount; ++p) {
      const auto& factors = m.patterns[static_cast<std::size_t>(p)].factors;
      for (std::size_t j = 0; j < factors.size(); ++j) {
        // Each pattern line starts with the ID and holds at most six factors; for example, 14
        // factors make three lines of 6, 6 and 2.
        if (j % 6 == 0) appendf(out, "\n %-31s", patternId(p).c_str());
        appendf(out, " %12.4f", factors[j]);
      }
    }
    out += "\n\n[CURVES]";
    for (int c = 1; c <= m.counts.curveCount; ++c) {
      const curveRecord& curve = m.curves[static_cast<std::size_t>(c)];
      // Curves are written one point per line, each line headed by the curve's ID.
      for (int j = 0; j < curve.pointCount(); ++j) {
        appendf(out, "\n %-31s %12.4f %12.4f", curveId(c).c_str(), curve.xValues[static_cast<std::size_t>(j)],
                curve.yValues[static_cast<std::size_t>(j)]);
      }
    }
  }

  void controls() {
    // Indexed by control status, with larger values clamped to 4: statuses 0 to 2 read as closed,
    // 3 as open and 4 or more as active.
    static const char* const statusWords[] = {"closed", "closed", "closed", "open", "active"};
    out += "\n\n[CONTROLS]";
    for (int c = 1; c <= m.counts.controlCount; ++c) {
      const controlRecord& control = m.controls[static_cast<std::size_t>(c)];
      // A control that names no link writes nothing.
      if (control.link < 1) continue;
      const linkRecord& l = m.links[static_cast<std::size_t>(control.link)];
      std::string part;
      // A GPV's control is read as a status word only.
      if (control.setting == missingValue || l.type == GPV) {
        appendf(part, " LINK %s %s ", linkId(control.link).c_str(), statusWords[std::min<int>(control.status, 4)]);
      } else {
        double s = control.setting;
        if (l.type == PRV || l.type == PSV || l.type == PBV) s *= factor(PRESSURE);
        if (l.type == FCV) s *= factor(FLOW);
        appendf(part, " LINK %s %.4f", linkId(control.link).c_str(), s);
      }
      switch (control.controlType) {
        case 0:
        case 1: {
          const double el = m.nodes[static_cast<std::size_t>(control.node)].elevation;
          // The stored grade is a head, so the elevation is taken off: a junction's level is
          // written as a pressure, and a tank's or reservoir's in head units.
          const double f = m.isJunction(control.node) ? factor(PRESSURE) : factor(HEAD);
          appendf(out, "\n%s IF NODE %s %s %.4f", part.c_str(), nodeId(control.node).c_str(),
                  control.controlType == 0 ? "BELOW" : "ABOVE", (control.grade - el) * f);
          break;
        }
        case 2:
          // h:mm:ss keeps every second of the time.
          appendf(out, "\n%s AT %s %s", part.c_str(), "TIME", clockTime(control.time).c_str());
          break;
        default:
          // Every type other than 0, 1 and 2 is written as a clock-time control.
          appendf(out, "\n%s AT %s %s", part.c_str(), "CLOCKTIME", clockTime(control.time).c_str());
          break;
      }
    }
  }

  void coordinatesQualitySources() {
    out += "\n\n[COORDS]";
    for (int i = 1; i <= m.counts.nodeCount; ++i) {
      const nodeRecord& n = m.nodes[static_cast<std::size_t>(i)];
      // Coordinates are written for every node, with two decimals.
      appendf(out, "\n %-31s %12.2f %12.2f", nodeId(i).c_str(), n.x, n.y);
    }
    out += "\n\n[QUALITY]";
    for (int i = 1; i <= m.counts.nodeCount; ++i) {
      const nodeRecord& n = m.nodes[static_cast<std::size_t>(i)];
      // Only a nonzero initial quality is written; 0 is what the reader gives a node that has no
      // line.
      if (n.initialQuality != 0.0) appendf(out, "\n %-31s %14.6f", nodeId(i).c_str(), n.initialQuality * factor(QUALITY));
    }
    static const char* const sourceWords[] = {"CONCEN", "MASS", "SETPOINT", "FLOWPACED"};
    out += "\n\n[SOURCES]";
    for (int i = 1; i <= m.counts.nodeCount; ++i) {
      const nodeRecord& n = m.nodes[static_cast<std::size_t>(i)];
      if (!n.source) continue;
      std::string first;
      // The source type is clamped to 3, so any larger value is written as FLOWPACED.
      appendf(first, " %-31s %-8s %14.6f", nodeId(i).c_str(), sourceWords[std::min<int>(n.source->sourceType, 3)],
              n.source->sourceQuality);
      std::string second;
      if (n.source->pattern >= 1) appendf(second, "%s", patternId(n.source->pattern).c_str());
      appendf(out, "\n%s %s", first.c_str(), second.c_str());
    }
  }

  void mixingAndReactions() {
    static const char* const mixWords[] = {"MIXED", "2COMP", "FIFO", "LIFO"};
    out += "\n\n[MIXING]";
    for (int t = 1; t <= m.counts.tankCount; ++t) {
      const tankRecord& tank = m.tanks[static_cast<std::size_t>(t)];
      if (tank.area == 0.0) continue;
      appendf(out, "\n %-31s %-8s %12.4f", nodeId(tank.node).c_str(), mixWords[std::min<int>(tank.mixModel, 3)],
              tank.maxVolume != 0.0 ? tank.mixZoneVolume / tank.maxVolume : 1.0);
    }
    const optionSettings& o = m.options;
    out += "\n\n[REACTIONS]";
    appendf(out, "\n ORDER  BULK            %-.2f", o.bulkOrder);
    appendf(out, "\n ORDER  WALL            %-.0f", o.wallOrder);
    appendf(out, "\n ORDER  TANK            %-.2f", o.tankOrder);
    // Reaction coefficients are multiplied by 86400 when they are written.
    appendf(out, "\n GLOBAL BULK            %-.6f", o.bulkCoefficient * 86400.0);
    appendf(out, "\n GLOBAL WALL            %-.6f", o.wallCoefficient * 86400.0);
    if (o.limitingPotential > 0.0) {
      appendf(out, "\n LIMITING POTENTIAL     %-.6f", o.limitingPotential * factor(QUALITY));
    }
    if (o.roughnessFactor != missingValue && o.roughnessFactor != 0.0) {
      appendf(out, "\n ROUGHNESS CORRELATION  %-.6f", o.roughnessFactor);
    }
    for (int k = 1; k <= m.counts.linkCount; ++k) {
      const linkRecord& l = m.links[static_cast<std::size_t>(k)];
      if (l.type != CV && l.type != PIPE) continue;
      // Pipe and tank coefficients are written only where they differ from the global one, since a
      // missing line takes the global value when read.
      if (l.pipeBulkCoefficient != o.bulkCoefficient) {
        appendf(out, "\n BULK   %-31s %-.6f", linkId(k).c_str(), l.pipeBulkCoefficient * 86400.0);
      }
      if (l.pipeWallCoefficient != o.wallCoefficient) {
        appendf(out, "\n WALL   %-31s %-.6f", linkId(k).c_str(), l.pipeWallCoefficient * 86400.0);
      }
    }
    for (int t = 1; t <= m.counts.tankCount; ++t) {
      const tankRecord& tank = m.tanks[static_cast<std::size_t>(t)];
      if (tank.area == 0.0 || tank.tankBulkCoefficient == o.bulkCoefficient) continue;
      appendf(out, "\n TANK   %-31s %-.6f", nodeId(tank.node).c_str(), tank.tankBulkCoefficient * 86400.0);
    }
  }

  void energy() {
    const optionSettings& o = m.options;
    out += "\n\n[ENERGY]";
    if (o.energyPrice != 0.0) appendf(out, "\n GLOBAL PRICE        %-.4f", o.energyPrice);
    // A price pattern of 0 means none, so no line is written.
    if (o.energyPricePattern != 0) appendf(out, "\n GLOBAL PATTERN      %s", patternId(o.energyPricePattern).c_str());
    appendf(out, "\n GLOBAL EFFIC        %-.4f", o.pumpEfficiency);
    appendf(out, "\n DEMAND CHARGE       %-.4f", o.demandCharge);
    for (int p = 1; p <= m.counts.pumpCount; ++p) {
      const pumpRecord& pump = m.pumps[static_cast<std::size_t>(p)];
      const std::string id = linkId(pump.link);
      if (pump.pumpEnergyPrice > 0.0) appendf(out, "\n PUMP %-31s PRICE   %-.4f", id.c_str(), pump.pumpEnergyPrice);
      if (pump.pricePattern > 0) appendf(out, "\n PUMP %-31s PATTERN %s", id.c_str(), patternId(pump.pricePattern).c_str());
      if (pump.efficiencyCurve > 0) appendf(out, "\n PUMP %-31s EFFIC   %s", id.c_str(), curveId(pump.efficiencyCurve).c_str());
    }
  }

  void times() {
    static const char* const statistics[] = {"NONE", "AVERAGE", "MINIMUM", "MAXIMUM", "RANGE"};
    const timeSettings& t = m.times;
    out += "\n\n[TIMES]";
    appendf(out, "\n DURATION            %s", clockTime(t.duration).c_str());
    appendf(out, "\n HYDRAULIC TIMESTEP  %s", clockTime(t.hydraulicStep).c_str());
    appendf(out, "\n QUALITY TIMESTEP    %s", clockTime(t.qualityStep).c_str());
    appendf(out, "\n REPORT TIMESTEP     %s", clockTime(t.reportStep).c_str());
    appendf(out, "\n REPORT START        %s", clockTime(t.reportStart).c_str());
    appendf(out, "\n PATTERN TIMESTEP    %s", clockTime(t.patternStep).c_str());
    appendf(out, "\n PATTERN START       %s", clockTime(t.patternStart).c_str());
    appendf(out, "\n RULE TIMESTEP       %s", clockTime(t.ruleStep).c_str());
    appendf(out, "\n START CLOCKTIME     %s", clockTime(t.startTime).c_str());
    // A statistic type above 4 is clamped to RANGE, so the index never runs past the table.
    appendf(out, "\n STATISTIC           %s", statistics[std::min<int>(m.options.statisticType, 4)]);
  }

  void options(bool exponentWritten) {
    static const char* const flowWords[] = {"CFS", "GPM", "MGD", "IMGD", "AFD", "LPS", "LPM", "MLD", "CMH", "CMD"};
    static const char* const pressureWords[] = {"PSI", "KPA", "METERS"};
    static const char* const headlossWords[] = {"H-W", "D-W", "C-M"};
    const optionSettings& o = m.options;
    out += "\n\n[OPTIONS]";
    // Each code is clamped to the last entry of its table, so an out-of-range code writes that
    // word rather than reading past the table.
    appendf(out, "\n UNITS               %s", flowWords[std::min<int>(o.flowUnits, 9)]);
    appendf(out, "\n PRESSURE            %s", pressureWords[std::min<int>(o.pressureUnits, 2)]);
    appendf(out, "\n HEADLOSS            %s", headlossWords[std::min<int>(o.headlossFormula, 2)]);
    if (o.defaultPattern >= 1 && o.defaultPattern <= m.counts.patternCount) {
      appendf(out, "\n PATTERN             %s", patternId(o.defaultPattern).c_str());
    }
    // Mode 0 writes USE and 1 writes SAVE; any other mode writes no hydraulics line.
    if (m.files.hydraulicsFileMode == 0) appendf(out, "\n HYDRAULICS USE      %s", idText(m.files.hydraulicsFileName).c_str());
    if (m.files.hydraulicsFileMode == 1) appendf(out, "\n HYDRAULICS SAVE     %s", idText(m.files.hydraulicsFileName).c_str());
    // extraTrials -1 stops the run, 0 or more continues for that many trials, and anything below
    // -1 writes no line, so the reader's default applies.
    if (o.extraTrials == -1) {
      out += "\n UNBALANCED          STOP";
    } else if (o.extraTrials >= 0) {
      appendf(out, "\n UNBALANCED          CONTINUE %d", o.extraTrials);
    }
    switch (o.qualityType) {
      case 1:
        appendf(out, "\n QUALITY             %s %s", idText(o.chemicalName).c_str(), idText(o.chemicalUnits).c_str());
        break;
      case 3:
        // Quality type 3 traces from a node; 1 is a chemical with its name and units, and 2 is
        // water age.
        appendf(out, "\n QUALITY             TRACE %-31s", nodeId(o.traceNode).c_str());
        break;
      case 2:
        out += "\n QUALITY             AGE";
        break;
      default:
        out += "\n QUALITY             NONE";
        break;
    }
    appendf(out, "\n DEMAND MULTIPLIER   %-.4f", o.demandMultiplier);
    // Written once: read again here it would reach the junctions written
    // after it.
    if (!exponentWritten) emitterExponent();
    appendf(out, "\n VISCOSITY           %-.6f", o.viscosity / 1.1e-5);
    appendf(out, "\n DIFFUSIVITY         %-.6f", o.diffusivity / 1.3e-8);
    appendf(out, "\n SPECIFIC GRAVITY    %-.6f", o.specificGravity);
    appendf(out, "\n TRIALS              %-d", o.maxTrials);
    appendf(out, "\n ACCURACY            %-.8f", o.hydraulicAccuracy);
    appendf(out, "\n TOLERANCE           %-.8f", o.qualityTolerance * factor(QUALITY));
    appendf(out, "\n CHECKFREQ           %-d", o.checkFrequency);
    appendf(out, "\n MAXCHECK            %-d", o.maxCheck);
    appendf(out, "\n DAMPLIMIT           %-.8f", o.dampLimit);
    // The solver's tolerances, so that a saved network solves as the original.
    appendf(out, "\n HTOL                %.12g", o.headTolerance);
    appendf(out, "\n QTOL                %.12g", o.flowTolerance);
    appendf(out, "\n RQTOL               %.12g", o.resistanceTolerance);
  }

  void report() {
    static const char* const levels[] = {"NO", "YES", "FULL"};
    const reportSettings& r = m.report;
    out += "\n\n[REPORT]";
    appendf(out, "\n PAGESIZE            %d", r.pageSize);
    appendf(out, "\n STATUS              %s", levels[std::min<int>(r.statusReport, 2)]);
    appendf(out, "\n SUMMARY             %s", levels[std::min<int>(r.summaryOn, 2)]);
    appendf(out, "\n ENERGY              %s", levels[std::min<int>(r.energyReport, 2)]);
    // The lambda returns an empty ID for a node not selected, and selection skips those.
    selection("NODES", r.nodeReport, m.counts.nodeCount, [&](int i) {
      return m.nodes[static_cast<std::size_t>(i)].reported == 1 ? nodeId(i) : std::string();
    });
    selection("LINKS", r.linkReport, m.counts.linkCount, [&](int k) {
      return m.links[static_cast<std::size_t>(k)].reported == 1 ? linkId(k) : std::string();
    });
    for (int q = 0; q <= REACTRATE; ++q) {
      // Link quality shares its name with node quality, which is what the
      // reader selects for it: writing it would overwrite node quality.
      if (q == LINKQUAL) continue;
      const reportFieldRecord& field = r.fields[static_cast<std::size_t>(q)];
      if (!field.enabled) {
        appendf(out, "\n  %-20sNO", field.name.c_str());
        continue;
      }
      appendf(out, "\n %-20sPRECISION %d", field.name.c_str(), field.precision);
      // A limit is written only when it differs from 1e10 or -1e10, so limits that were never set
      // are left out.
      if (field.lowerLimit < 1e10) appendf(out, "\n %-20sBELOW %.6f", field.name.c_str(), field.lowerLimit);
      if (field.upperLimit > -1e10) appendf(out, "\n %-20sABOVE %.6f", field.name.c_str(), field.upperLimit);
    }
  }

  template <typename Selected>
  void selection(const char* word, int mode, int count, Selected selected) {
    // Mode 0 writes NONE and mode 1 writes ALL; any other mode lists the selected IDs.
    if (mode == 0) {
      appendf(out, "\n %-20s%s", word, "NONE");
    } else if (mode == 1) {
      appendf(out, "\n %-20s%s", word, "ALL");
    } else {
      int written = 0;
      for (int i = 1; i <= count; ++i) {
        const std::string id = selected(i);
        if (id.empty()) continue;
        // At most five IDs go on each line, each line headed by the keyword; for example, 12 IDs
        // make lines of 5, 5 and 2.
        if (written % 5 == 0) appendf(out, "\n %-20s", word);
        appendf(out, "%s ", id.c_str());
        ++written;
      }
    }
  }
};

bool isCopiedSection(int section) {
  return section == sRULES || section == sVERTICES || section == sLABELS || section == sBACKDROP || section == sTAGS;
}

// Lines of the sections the engine keeps in no writable form, copied from
// the network file; false when the file could not be read back.
bool copyAuxiliarySections(const model& m, std::string& copy) {
  std::FILE* in = m.files.inputFile.get();
  // With no network file open there is nothing to copy; this is not an error.
  if (in == nullptr) return true;
  // The reader has already read the file to its end, so it is rewound before its lines are read
  // again.
  std::rewind(in);
  int section = -1;
  std::string line;
  bool first = true;
  for (int c = 0; c != EOF;) {
    line.clear();
    while ((c = std::fgetc(in)) != EOF) {
      // Each line keeps its own line feed, so the copied lines are appended as they are, with no
      // separator added.
      line.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    // An empty line here means the end of the file: any line that was read holds at least its line
    // feed.
    if (line.empty()) break;
    // The file is read as the reader read it: without its byte order mark.
    if (first) line.erase(0, byteOrderMarkLength(line));
    first = false;
    const std::size_t start = line.find_first_not_of(" \t\r\n");
    // Blank lines and comment lines are left out of the copy, even inside the copied sections.
    if (start == std::string::npos || line[start] == ';') continue;
    if (line[start] == '[') {
      const int s = findSectionKeyword(line.substr(start, line.find_first_of(" \t\r\n", start) - start));
      // An unknown section keyword leaves the current section as it was, and its header line is
      // not copied.
      if (s < 0) continue;
      // Nothing after [END] is copied; the writer adds its own [END] after the copy.
      if (s == sEND) break;
      section = s;
      if (isCopiedSection(section)) copy += line;
      continue;
    }
    if (isCopiedSection(section)) copy += line;
  }
  // A read error fails the whole save, so that the saved file never lacks these sections without
  // the caller knowing.
  return std::ferror(in) == 0;
}

}  // namespace

int writeNetworkFile(model& m, const std::string& fileName) {
  // The network, report and output files are open for the run, so writing over any of them is
  // refused; an output file that was never named is not checked.
  if (sameFileName(fileName, m.files.inputFileName) || sameFileName(fileName, m.files.reportFileName) ||
      (!m.files.outputFileName.empty() && sameFileName(fileName, m.files.outputFileName))) {
    return errSameFileNames;
  }
  std::string copy;
  // The sections are copied first, before anything is built or any file is opened, so a failed
  // read returns before anything is written.
  if (!copyAuxiliarySections(m, copy)) return errSaveResults;

  sectionWriter w{m, {}};
  w.title();
  w.pdd();
  w.junctions();
  w.reservoirsAndTanks();
  w.pipes();
  w.pumps();
  w.valves();
  w.demandsAndEmitters();
  // Must follow demandsAndEmitters and come before options, which drop the exponent line when it
  // has already been written here.
  const bool exponentWritten = w.anyReadAfterExponent();
  if (exponentWritten) w.junctionsAfterExponent();
  w.status();
  w.patternsAndCurves();
  w.controls();
  w.coordinatesQualitySources();
  w.mixingAndReactions();
  w.energy();
  w.times();
  w.options(exponentWritten);
  w.report();
  // The copied sections come after [REPORT] and before the final [END].
  w.out += "\n";
  w.out += copy;
  w.out += "\n\n[END]";

  filePtr file(std::fopen(fileName.c_str(), "w"));
  if (!file) return errSaveResults;
  const bool written = std::fwrite(w.out.data(), 1, w.out.size(), file.get()) == w.out.size();
  // The pointer is released first, so that it does not close the file a second time; a failed
  // close counts as a failed save, since buffered bytes may not have reached the file.
  const bool closed = std::fclose(file.release()) == 0;
  return written && closed ? 0 : errSaveResults;
}

}  // namespace hydra
