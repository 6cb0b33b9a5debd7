/*
 * Writes the found streams one after another from a single input: ExtractStreams walks the list
 * and names each record, and SaveBuffer checks its range, copies it and commits it. A dry run
 * leaves out only SaveBuffer, so numbers, names and progress are still reported.
 */
#include "extraction.h"

#include <algorithm>

#include "errors.h"
#include "platform.h"

namespace quillfen {

std::string OutputFileName(const std::string& OutputDir, std::int32_t Index, int Width) {
  std::string number = std::to_string(Index);
  if (static_cast<int>(number.size()) < Width) number.insert(0, Width - number.size(), '0');
  return OutputDir + number + ".ogg";
}

void SaveBuffer(TFileStream& Input, std::int64_t Start, std::int64_t Size, const std::string& FileName,
                TYieldPacer& Pacer) {
  // A stream whose walk ran past the input's end gets no file at all.
  if (Start < 0 || Size < 0 || Size > Input.Size() - Start) throw EReadError();
  // Nothing is written over the input, whatever name leads to it.
  if (Input.IsSameFile(FileName)) throw EFCreateError(FileName, platform::InputInUseCode());
  // Created only after both checks, so a refused stream leaves no output; a throw while copying
  // skips the Commit below.
  platform::TOutputFile output(FileName);
  Input.Seek(Start, TSeekOrigin::soFromBeginning);
  Input.CopyTo(output, Size, [&](std::int64_t) { Pacer.Advance(Input.Position()); });
  output.Commit();
}

void ExtractStreams(TFileStream& Input, const TFoundStreamList& Found, const std::string& OutputDir,
                    TScanProgress& Progress, bool DryRun) {
  // The highest number sets the width: with 12 streams it is 2, and the first is 01.ogg.
  const int width = static_cast<int>(std::to_string(Found.FoundCount).size());
  TYieldPacer pacer(Progress, Input.Size());
  const TFoundStream* record = Found.FoundHead;
  for (std::int32_t index = 1; index <= Found.FoundCount && record != nullptr; ++index, record = record->Next) {
    Progress.ShowNumber(index);
    const std::string name = OutputFileName(OutputDir, index, width);
    if (!DryRun) SaveBuffer(Input, record->Start, record->Size, name, pacer);
    Progress.ShowStream(index, record->Start, record->Size, name);
    // Capped because a dry run also lists records reaching past the input's end.
    pacer.YieldAt(std::min(record->Start + record->Size, Input.Size()));
  }
}

}  // namespace quillfen
