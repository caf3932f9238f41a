#include "tonvale_gui.h"

namespace tonvale {

// The analysis worker plugs in here: run_analysis starts one run on its own
// thread, the two handlers show its outcome.
void TonvaleGUI::run_analysis() {}

void TonvaleGUI::_on_analysis_finished(const AnalysisResult& result) { analysis_result = result; }

void TonvaleGUI::_on_analysis_error(const QString&) {}

}  // namespace tonvale
