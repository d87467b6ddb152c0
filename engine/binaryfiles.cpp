// The hydraulics file: prolog, one record per hydraulic step and its time
// step word, the end marker. Written by a saving hydraulic run, replayed by
// the quality run, checked against the model when an existing file is used.

#include "engine/binaryfiles.h"

#include <sys/stat.h>

#include <initializer_list>
#include <new>
#include <optional>
#include <vector>

#include "engine/binaryio.h"
#include "engine/files.h"
#include "engine/model.h"
#include "engine/status.h"

namespace hydra {

namespace {

using binary::byteBlock;

// The result arrays hold entry 0 plus one entry per element.
bool arraysFit(const model& m) {
  const auto n = static_cast<std::size_t>(m.counts.nodeCount) + 1;
  const auto l = static_cast<std::size_t>(m.counts.linkCount) + 1;
  return m.nodeDemands.size() >= n && m.nodeHeads.size() >= n && m.linkFlows.size() >= l &&
         m.linkStatuses.size() >= l && m.linkSettings.size() >= l;
}

std::size_t recordSize(const model& m) {
  const auto n = static_cast<std::size_t>(m.counts.nodeCount);
  const auto l = static_cast<std::size_t>(m.counts.linkCount);
  return 4 + 8 * n + 12 * l;
}

byteBlock hydraulicsProlog(const model& m) {
  byteBlock b;
  b.putInt(fileMagic);
  b.putInt(hydraulicsVersion);
  b.putInt(m.counts.nodeCount);
  b.putInt(m.counts.linkCount);
  b.putInt(m.counts.tankCount);
  b.putInt(m.counts.pumpCount);
  b.putInt(m.counts.valveCount);
  b.putInt(m.times.duration);
  return b;
}

// Writes the prolog at the start of the file and leaves the file just after it.
bool writeHydraulicsProlog(model& m) {
  std::FILE* f = m.files.hydraulicsFile.get();
  return binary::seekTo(f, 0) && hydraulicsProlog(m).writeTo(f) && std::fflush(f) == 0;
}

// 0 when the prolog of a used file matches the model, else 306.
int checkHydraulicsProlog(model& m) {
  std::vector<unsigned char> b;
  if (!binary::readBytes(m.files.hydraulicsFile.get(), hydraulicsPrologSize, b)) {
    return errHydraulicsMismatch;
  }
  const std::int32_t expected[] = {fileMagic,          hydraulicsVersion,  m.counts.nodeCount,
                                   m.counts.linkCount, m.counts.tankCount, m.counts.pumpCount,
                                   m.counts.valveCount, m.times.duration};
  for (std::size_t i = 0; i < 8; ++i) {
    if (binary::intAt(b, i) != expected[i]) return errHydraulicsMismatch;
  }
  return 0;
}

}  // namespace

int openHydraulicsFile(model& m) {
  fileState& f = m.files;
  if (f.hydraulicsFile) {
    if (f.hydraulicsFileMode != 0) {
      // The scratch file stays open from one saving run to the next; its
      // prolog is rewritten because the duration or the counts may differ.
      if (!writeHydraulicsProlog(m)) return errOpenHydraulics;
      f.hydraulicsOffset = binary::positionOf(f.hydraulicsFile.get());
      return f.hydraulicsOffset < 0 ? errOpenHydraulics : 0;
    }
    f.hydraulicsFile.reset();
  }

  switch (f.hydraulicsFileMode) {
    case 0:
      f.hydraulicsFile = openRegularFile(f.hydraulicsFileName, "rb");
      break;
    case 1: {
      // A file to save is written to a scratch file of this run's own, beside
      // it, and put in its place whole when the run is complete
      // (publishHydraulicsFile): runs that name the same file never read
      // each other's records, and no reader sees a mix of two runs. What
      // stands in the name's place must be a file it can replace.
      struct stat existing {};
      if (::stat(f.hydraulicsFileName.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) break;
      if (f.hydraulicsFileName.empty()) break;
      f.hydraulicsFile = createTemporaryFile(directoryOf(f.hydraulicsFileName));
      break;
    }
    default:
      // A scratch file has no name to remove or to copy over.
      f.hydraulicsFile = createTemporaryFile(f.tempDirectory);
      f.hydraulicsFileName.clear();
      break;
  }
  if (!f.hydraulicsFile) return errOpenHydraulics;

  if (f.hydraulicsFileMode == 0) {
    const int code = checkHydraulicsProlog(m);
    if (code != 0) return code;
    m.flags.hydraulicsSaved = true;
  } else if (!writeHydraulicsProlog(m)) {
    return errOpenHydraulics;
  }
  f.hydraulicsOffset = binary::positionOf(f.hydraulicsFile.get());
  return f.hydraulicsOffset < 0 ? errOpenHydraulics : 0;
}

void rewindHydraulicsFile(model& m) {
  (void)binary::seekTo(m.files.hydraulicsFile.get(), m.files.hydraulicsOffset);
}

int writeHydraulicsStep(model& m, std::int32_t time) {
  const int n = m.counts.nodeCount;
  const int l = m.counts.linkCount;
  if (!arraysFit(m)) return errMemory;
  try {
    byteBlock b;
    b.reserve(recordSize(m));
    b.putInt(time);
    for (int i = 1; i <= n; ++i) b.putReal(m.nodeDemands[static_cast<std::size_t>(i)]);
    for (int i = 1; i <= n; ++i) b.putReal(m.nodeHeads[static_cast<std::size_t>(i)]);
    for (int k = 1; k <= l; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      b.putReal(m.linkStatuses[kk] <= CLOSED ? 0.0 : m.linkFlows[kk]);
    }
    for (int k = 1; k <= l; ++k) b.putReal(m.linkStatuses[static_cast<std::size_t>(k)]);
    for (int k = 1; k <= l; ++k) b.putReal(m.linkSettings[static_cast<std::size_t>(k)]);
    return b.writeTo(m.files.hydraulicsFile.get()) ? 0 : errSaveResults;
  } catch (const std::bad_alloc&) {
    return errMemory;
  }
}

namespace {

// Copies the first `size` bytes of `source` into a file written whole; the
// source keeps its position. 307 when the source cannot be read, 308 when
// the copy cannot be written or put in place, 301 when the entry it would
// replace has become one of `kept` (nothing replaced).
int copyWhole(std::FILE* source, std::int64_t size, wholeFileWriter& target,
              const std::vector<fileIdentity>& kept) {
  const std::int64_t at = binary::positionOf(source);
  int code = binary::seekTo(source, 0) ? 0 : errReadHydraulics;
  std::vector<unsigned char> chunk(1 << 16);
  for (std::int64_t left = size; code == 0 && left > 0;) {
    const std::size_t n =
        left < static_cast<std::int64_t>(chunk.size()) ? static_cast<std::size_t>(left) : chunk.size();
    if (std::fread(chunk.data(), 1, n, source) != n) {
      code = errReadHydraulics;
    } else if (std::fwrite(chunk.data(), 1, n, target.stream()) != n) {
      code = errSaveResults;
    }
    left -= static_cast<std::int64_t>(n);
  }
  if (code == 0) {
    switch (target.commit(kept)) {
      case wholeFileWriter::outcome::done: break;
      case wholeFileWriter::outcome::refused: code = errSameFileNames; break;
      case wholeFileWriter::outcome::failed: code = errSaveResults; break;
    }
  }
  if (at >= 0) (void)binary::seekTo(source, at);
  return code;
}

// The files whose names a copy put in place must never take: the network
// and the report as opened, the caller's files as their names lead now (and
// those names' own entries), and `more`. Taken anew for each judgement.
std::vector<fileIdentity> keptFiles(const fileState& f, std::initializer_list<int> more = {}) {
  std::vector<fileIdentity> kept;
  auto add = [&kept](std::optional<fileIdentity> identity) {
    if (identity) kept.push_back(*identity);
  };
  if (f.inputFile) add(identityOf(::fileno(f.inputFile.get())));
  if (f.reportFile != nullptr) add(identityOf(::fileno(f.reportFile)));
  for (const std::string& name : f.protectedFileNames) {
    add(identityOf(name, true));
    add(identityOf(name, false));
  }
  for (const int descriptor : more) add(identityOf(descriptor));
  return kept;
}

// Puts the complete hydraulics of a saving run in the place of the file the
// network names, whole: the run itself goes on reading its own scratch file.
int publishHydraulicsFile(model& m) {
  fileState& f = m.files;
  std::FILE* source = f.hydraulicsFile.get();
  const std::int64_t size = binary::positionOf(source);
  if (size < 0) return errSaveResults;
  // The name is replaced, never written through, so a link in its place
  // costs nothing. But its entry may now be the network's own, the
  // report's or a caller's file's (through a directory put in a directory's
  // place since the names were judged): 301, nothing replaced. It is judged
  // in the directory held from here to the rename, before the copy and
  // again just before the rename.
  bool clash = false;
  for (const std::string& name : f.protectedFileNames) clash = clash || sameFileName(f.hydraulicsFileName, name);
  wholeFileWriter target;
  if (!clash && !target.begin(f.hydraulicsFileName)) return errOpenHydraulics;
  clash = clash || target.wouldReplace(keptFiles(f));
  const int code = clash ? errSameFileNames : copyWhole(source, size, target, keptFiles(f));
  if (code == errSameFileNames) f.clashingFileName = f.hydraulicsFileName;
  return code;
}

}  // namespace

int writeHydraulicsTimeStep(model& m, std::int32_t step) {
  std::FILE* f = m.files.hydraulicsFile.get();
  byteBlock b;
  b.putInt(step);
  if (step == 0) b.putByte(hydraulicsEndMarker);
  if (!b.writeTo(f)) return errSaveResults;
  // The run is complete only when every record reached the file: the flush
  // and the stream's error flag also reveal an earlier failed write.
  if (step == 0 && (std::fflush(f) != 0 || std::ferror(f) != 0)) return errSaveResults;
  if (step == 0 && m.files.hydraulicsFileMode == 1) {
    try {
      return publishHydraulicsFile(m);
    } catch (const std::bad_alloc&) {
      return errMemory;
    }
  }
  return 0;
}

void captureHydraulicsStep(const model& m, std::int32_t time, hydraulicsRecord& record,
                           const hydraulicsArrays& into) {
  const auto n = static_cast<std::size_t>(m.counts.nodeCount);
  const auto l = static_cast<std::size_t>(m.counts.linkCount);
  // Each value goes through single precision, as through the file.
  auto rounded = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  record.time = time;
  for (std::size_t i = 1; i <= n; ++i) {
    into.demands[i] = rounded(m.nodeDemands[i]);
    into.heads[i] = rounded(m.nodeHeads[i]);
  }
  // A file holds statuses 0-9 only; anything else would fail to read.
  bool readable = true;
  for (std::size_t k = 1; k <= l; ++k) {
    const std::uint8_t status = m.linkStatuses[k];
    into.flows[k] = rounded(status <= CLOSED ? 0.0 : m.linkFlows[k]);
    into.statuses[k] = status;
    into.settings[k] = rounded(m.linkSettings[k]);
    readable = readable && status < 10;
  }
  record.pending = readable;
}

namespace {

// The step's values are in the model's arrays already (captureHydraulicsStep).
bool readRecordStep(const hydraulicsRecord& r, std::int32_t& time) {
  if (!r.pending) return false;
  time = r.time;
  return true;
}

}  // namespace

bool readHydraulicsStep(model& m, std::int32_t& time) {
  if (m.quality.replay != nullptr) return arraysFit(m) && readRecordStep(*m.quality.replay, time);
  std::FILE* f = m.files.hydraulicsFile.get();
  const auto n = static_cast<std::size_t>(m.counts.nodeCount);
  const auto l = static_cast<std::size_t>(m.counts.linkCount);
  if (!arraysFit(m)) return false;
  std::vector<unsigned char> b;
  if (!binary::readBytes(f, 4, b)) return false;
  time = binary::intAt(b, 0);

  auto readInto = [&](std::vector<double>& target, std::size_t count) {
    if (!binary::readBytes(f, 4 * count, b)) return false;
    for (std::size_t i = 0; i < count; ++i) target[i + 1] = binary::floatAt(b, i);
    return true;
  };
  if (!readInto(m.nodeDemands, n)) return false;
  if (!readInto(m.nodeHeads, n)) return false;
  if (!readInto(m.linkFlows, l)) return false;

  if (!binary::readBytes(f, 4 * l, b)) return false;
  // A status outside 0-9 means the file is not what it claims to be.
  for (std::size_t k = 0; k < l; ++k) {
    const float s = binary::floatAt(b, k);
    if (!(s >= 0.0f && s < 10.0f)) return false;
  }
  for (std::size_t k = 0; k < l; ++k) {
    m.linkStatuses[k + 1] = static_cast<std::uint8_t>(binary::floatAt(b, k));
  }
  return readInto(m.linkSettings, l);
}

bool readHydraulicsTimeStep(model& m, std::int32_t& step) {
  if (hydraulicsRecord* r = m.quality.replay) {
    if (!r->pending) return false;
    r->pending = false;
    step = r->step;
    return true;
  }
  std::vector<unsigned char> b;
  if (!binary::readBytes(m.files.hydraulicsFile.get(), 4, b)) return false;
  step = binary::intAt(b, 0);
  return true;
}

int copyHydraulicsFile(model& m, const std::string& fileName) {
  const fileState& files = m.files;
  std::FILE* source = files.hydraulicsFile.get();
  if (source == nullptr) return errNoHydraulics;
  // Opening the copy with "w+b" would truncate the file it is copied from
  // (or another file the engine has open).
  for (const std::string* open : {&files.hydraulicsFileName, &files.inputFileName,
                                  &files.reportFileName, &files.outputFileName}) {
    if (!open->empty() && sameFileName(fileName, *open)) return errOpenHydraulics;
  }
  const std::int64_t kept = binary::positionOf(source);

  // The file ends at the end marker after the first step word of 0; a
  // longer earlier run may have left stale records beyond it.
  std::int64_t end = -1;
  if (binary::seekTo(source, files.hydraulicsOffset)) {
    std::vector<unsigned char> b;
    std::int64_t at = files.hydraulicsOffset;
    const auto record = static_cast<std::int64_t>(recordSize(m));
    while (binary::seekTo(source, at + record) && binary::readBytes(source, 4, b)) {
      at += record + 4;
      if (binary::intAt(b, 0) == 0) {
        end = at + 1;
        break;
      }
    }
  }
  int code = 0;
  if (end < 0) code = errReadHydraulics;

  if (code == 0) {
    // Written whole, beside the name and renamed over it: a partial copy is
    // no copy, and a reader never sees one.
    try {
      wholeFileWriter target;
      const int output = files.outputFile ? ::fileno(files.outputFile.get()) : -1;
      const std::vector<fileIdentity> engineFiles = keptFiles(files, {::fileno(source), output});
      code = !target.begin(fileName) || target.wouldReplace(engineFiles) ? errOpenHydraulics
                                                                          : copyWhole(source, end, target, engineFiles);
    } catch (const std::bad_alloc&) {
      code = errMemory;
    }
    // The copy's own failures, and an entry that became an open file of the
    // engine's, were always told as the file that cannot be made.
    if (code == errSaveResults || code == errSameFileNames) code = errOpenHydraulics;
  }
  if (kept >= 0) (void)binary::seekTo(source, kept);
  return code;
}

}  // namespace hydra
