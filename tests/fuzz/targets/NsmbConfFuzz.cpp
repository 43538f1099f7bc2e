// ~/Library/Preferences/nsmb.conf as the SMB performance switch and the engine's server section
// read and rewrite it.
#include "FuzzEngine.h"
#include "FuzzTarget.h"
#include "KivoClientKit/SMBPerformanceController.h"

// Runs the input as nsmb.conf through the performance controller and the engine. The file is
// restored before the deletion and before each engine update, so those steps start from the raw
// input, not from an earlier rewrite.
VESSAMONT_FUZZ_TARGET(nsmb_conf) {
    static fuzzing::FuzzEngine fuzz;
    static kivo::SMBPerformanceController controller(fuzz.logger().shared_from_this());
    const std::string path = fuzzing::home() + "/Library/Preferences/nsmb.conf";
    fuzzing::writeFile(path, input);
    (void)controller.smbPerformanceEhancementEnabledStatus();
    (void)controller.enableOrAppendSmbPerformanceEhancement();
    fuzzing::writeFile(path, input);
    (void)controller.deleteSmbPerformanceSettings();
    fuzzing::writeFile(path, input);
    fuzz.engine().updateNsmbFile("10.0.0.1");
    fuzzing::writeFile(path, input);
    fuzz.engine().updateNsmbFile("");
}
