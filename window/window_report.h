// A window's run writes report.xml (report/dfxml_report.h) into its output
// folder, as quillfen-carve does, while the window shows what it always
// showed: the run's news go on to the window unchanged, and the report
// takes its facts from them on the way.
#pragma once

#include <string>

#include "carving/run.h"

namespace quillfen::design {

// Carves InputPath into the folder of OutputText as RunScan does, through
// Window, with the streams described for the report, and writes report.xml
// there once the run has begun: named when it ends, also when it ends in an
// error, which then passes on. A report that cannot be made or written
// does not stop the run; a run that ends well but whose report cannot be
// named throws what naming it threw (EWriteError, EFCreateError).
TScanOutcome RunScanWithReport(const std::string& InputPath, const std::string& OutputText, TScanProgress& Window);

}  // namespace quillfen::design
