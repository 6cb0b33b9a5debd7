// What a window asks before a run whose output folder lies on storage that
// its input lies on too: writing there could overwrite the deleted files
// still to be searched. The same question for every toolkit; each shows it
// its own way.
#pragma once

#include <optional>
#include <string>

namespace quillfen::design {

// The question, as shown: texts in UTF-8.
struct TStorageQuestion {
  std::string Caption;
  // Names the output folder, the device it lies on and the input, and says
  // why that matters.
  std::string Text;
  // The default answer's button ("Choose another folder"), then the other's.
  std::string ChooseAnother;
  std::string WriteAnyway;
};

enum TStorageAnswer {
  saChooseAnother,  // nothing is written; the folder's edit gets the focus
  saWriteAnyway,    // the run goes on into the folder
};

// The question for a run into Folder, given what the platform's check told
// of the storage the folder shares with an input (Overlap, as
// platform::WritingReachesInput words it: "on /dev/sdb1, the input
// itself"). Nothing where Overlap is nothing, whether no storage is shared
// or the system cannot tell: the run then goes on unasked.
std::optional<TStorageQuestion> StorageQuestion(const std::string& Folder, const std::optional<std::string>& Overlap);

// Question's text for a box whose only buttons are Yes, the default, for
// ChooseAnother and No for WriteAnyway, each answer named beside its button.
std::string YesNoText(const TStorageQuestion& Question);

}  // namespace quillfen::design
