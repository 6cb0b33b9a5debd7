/*
 * Words the question about a shared output folder, and its form for a plain Yes/No box, by joining
 * fixed texts with the folder and overlap given.
 */
#include "window/storage_question.h"

namespace quillfen::design {

std::optional<TStorageQuestion> StorageQuestion(const std::string& Folder, const std::optional<std::string>& Overlap) {
  if (!Overlap) return std::nullopt;
  // Overlap continues the sentence after "is", so it has to start like "on /dev/sdb1".
  return TStorageQuestion{
      "Output folder on the input's storage",
      "The output folder \"" + Folder + "\" is " + *Overlap +
          ".\n\nWriting there can overwrite deleted files that are still to be searched, and lose them for good.",
      "Choose another folder",
      "Write there anyway",
  };
}

std::string YesNoText(const TStorageQuestion& Question) {
  return Question.Text + "\n\nYes: " + Question.ChooseAnother + ".\nNo: " + Question.WriteAnyway + ".";
}

}  // namespace quillfen::design
